// The program's positional command line: any words at all, then the title
// screen's parameter panel drawn from what they gave. Properties: the parse
// never reads past the words it is given, it reports parameters exactly when
// words follow the optional E, and the panel shows each number as the field
// holds it (a 16-bit one as the signed number the DOS program printed).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "params/parameter_screen.h"
#include "platform/pc.h"
#include "shell/startup.h"
#include "state/program_state.h"

namespace {

using namespace quarnex;

bool row_shows(int row, long value) {
    return platform::screen().row_text(row).find(" " + std::to_string(value)) != std::string::npos;
}

// A 16-bit field is printed as the DOS program's signed int is ("%4d").
long as_printed(std::uint16_t word) { return static_cast<std::int16_t>(word); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 512) return 0;
    fuzz::reset_program_world();
    assign_defaults(state);
    std::vector<std::string> words = fuzz::words_of(std::string(reinterpret_cast<const char*>(data), size));
    if (words.size() > 14) words.resize(14);
    // Each argument in a buffer of exactly its own size, so that a read past
    // its end is seen by the address sanitizer.
    std::vector<std::vector<char>> storage;
    storage.push_back({'q', '\0'});
    for (const std::string& w : words) storage.emplace_back(w.c_str(), w.c_str() + w.size() + 1);
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    const int argc = static_cast<int>(storage.size());
    const std::uint16_t given = parse_command_line(argc, argv.data());
    const bool detail = !words.empty() && (words[0][0] == 'E' || words[0][0] == 'e');
    FUZZ_CHECK(state.error_detail == (detail ? 1 : 0), "error-detail switch");
    FUZZ_CHECK(given == (words.size() > (detail ? 1u : 0u) ? 1 : 0), "parameters reported given");

    draw_title_screen();
    show_parameters();
    const DriveParameters& d = state.drive_parameters;
    FUZZ_CHECK(row_shows(4, d.drive_number), "drive number shown");
    FUZZ_CHECK(row_shows(5, as_printed(d.cylinders)), "cylinders shown");
    FUZZ_CHECK(row_shows(6, d.heads), "heads shown");
    FUZZ_CHECK(row_shows(7, d.sectors_per_track), "sectors shown");
    FUZZ_CHECK(row_shows(8, as_printed(d.precomp_cylinder)), "precomp shown");
    FUZZ_CHECK(row_shows(4, d.interleave), "interleave shown");
    FUZZ_CHECK(row_shows(5, as_printed(d.head_skew)), "head skew shown");
    FUZZ_CHECK(row_shows(6, as_printed(d.cylinder_skew)), "cylinder skew shown");
    return 0;
}
