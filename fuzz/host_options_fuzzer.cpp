// The host options: any words at all. Properties: a refusal names what is
// wrong and leaves nothing half set that the caller would use; an accepted
// line hands the program every word that is not a host option, in order,
// with argv[0] first; parsing is the same the second time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/host_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarnex;
    if (size > 1024) return 0;
    // Words are split at NUL bytes and line breaks, so a word may hold blanks.
    std::vector<std::string> words{"quarnex"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\0' || c == '\n') {
            words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());

    const auto first = host::parse_host_options(static_cast<int>(argv.size()), argv.data());
    const auto second = host::parse_host_options(static_cast<int>(argv.size()), argv.data());
    FUZZ_CHECK(first.ok() == second.ok() && first.error() == second.error(), "the same words parse the same way");
    if (!first) {
        FUZZ_CHECK(!first.error().empty(), "a refusal that gives no reason");
        return 0;
    }
    FUZZ_CHECK(first->program_arguments == second->program_arguments, "program arguments differ");

    // The program's words: those that are not options (no "--" start, or
    // after a lone "--"), in order.
    std::vector<std::string> expected{"quarnex"};
    bool ended = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (!ended && w == "--") {
            ended = true;
            continue;
        }
        if (!ended && w.size() > 2 && w.compare(0, 2, "--") == 0) continue;
        expected.push_back(w);
    }
    FUZZ_CHECK(first->program_arguments == expected, "the program's words are not passed through in order");
    const host::HostOptions& o = *first;
    FUZZ_CHECK(!(o.keys && o.keys_file), "both key sources accepted");
    if (o.adapter_slot) FUZZ_CHECK(*o.adapter_slot <= 7, "slot out of range accepted");
    if (o.arb_level) FUZZ_CHECK(*o.arb_level <= 15, "level out of range accepted");
    if (o.pos2) FUZZ_CHECK(*o.pos2 <= 255, "POS byte out of range accepted");
    for (const auto* path : {&o.disk0, &o.disk1, &o.trace_file, &o.keys_file})
        if (*path) FUZZ_CHECK(!(*path)->empty(), "an empty file name accepted");
    return 0;
}
