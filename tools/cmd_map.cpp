#include <cstdio>
#include <iostream>

#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quarnex::tools {
namespace {

constexpr const char* kUsage = "quarnex-disk map FILE";
constexpr const char* kHelp =
    "Draws the surface, one character per track, the heads of a cylinder side by\n"
    "side and several cylinders to a line:\n"
    "\n"
    "  .  unformatted\n"
    "  o  formatted, every slot sound\n"
    "  -  formatted without sectors\n"
    "  B  IDs flagged bad cover every damaged slot\n"
    "  i  a slot damaged by an intermittent spot whose ID is not flagged bad\n"
    "  X  a slot damaged by a permanent spot whose ID is not flagged bad\n";

// A damaged slot that is flagged bad is dealt with; one that is not is what
// a technician must still see, the permanent kind first.
char track_mark(const sim::ImageDrive& drive, std::uint16_t c, std::uint8_t h) {
    if (!drive.track_formatted(c, h)) return '.';
    const auto slots = drive.track_slots(c, h);
    if (slots.empty()) return '-';
    bool bad = false, intermittent = false;
    for (const sim::TrackSlot& s : slots) {
        if (s.id.bad()) {
            bad = true;
            continue;
        }
        if (s.damaged && !s.intermittent_only) return 'X';
        if (s.damaged) intermittent = true;
    }
    if (intermittent) return 'i';
    return bad ? 'B' : 'o';
}

}  // namespace

int run_map(const std::vector<std::string>& words) {
    const CommandLine line = parse_command("map", words, {}, 1, kUsage, kHelp);
    if (!line.ok) return line.exit_status();
    const auto drive = open_for_reading(line.arguments.positionals[0]);
    if (!drive) return kExitError;
    const sim::Geometry& g = drive->geometry();

    std::cout << "Surface of " << drive->path() << ": " << g.cylinders << " cylinders x " << int(g.heads)
              << " heads, heads 0-" << int(g.heads) - 1 << " left to right in each group\n"
              << "Legend: . unformatted  o sound  - no sectors  B flagged bad  i intermittent  X damaged\n\n";
    const std::size_t per_line = std::max<std::size_t>(1, 64 / (g.heads + 1u));
    std::size_t counts[128] = {};
    for (std::size_t first = 0; first < g.cylinders; first += per_line) {
        char label[16];
        std::snprintf(label, sizeof label, "%5zu:", first);
        std::cout << label;
        for (std::size_t c = first; c < std::min<std::size_t>(first + per_line, g.cylinders); ++c) {
            std::cout << ' ';
            for (std::uint8_t h = 0; h < g.heads; ++h) {
                const char mark = track_mark(*drive, static_cast<std::uint16_t>(c), h);
                ++counts[static_cast<unsigned char>(mark)];
                std::cout << mark;
            }
        }
        std::cout << "\n";
    }
    std::cout << "\nTracks: " << counts['.'] << " unformatted, " << counts['o'] << " sound, " << counts['-']
              << " without sectors, " << counts['B'] << " flagged bad, " << counts['i'] << " intermittent, "
              << counts['X'] << " damaged\n";
    return kExitOk;
}

}  // namespace quarnex::tools
