/*
 * Classifies the tracks of an image and shows the result either as a character map with totals or
 * as an SVG picture written to a file. The states are worked out once, into a vector ordered by
 * cylinder and then head, and both outputs take them from there. With --svg, the output path has
 * to pass two refusals, being the image itself and being something that must not be replaced,
 * before the picture is rendered and the file replaced.
 */
#include <array>
#include <cstdio>
#include <iostream>

#include "sim/drive/output_file.h"
#include "tools/commands.h"
#include "tools/svg_map.h"
#include "tools/tool_support.h"
#include "tools/track_state.h"

namespace quarnex::tools {
namespace {

constexpr const char* kUsage = "quarnex-disk map FILE [--svg=OUT]";
constexpr const char* kHelp =
    "Draws the surface, one character per track, the heads of a cylinder side by\n"
    "side and several cylinders to a line:\n"
    "\n"
    "  .  unformatted\n"
    "  o  formatted, every slot sound\n"
    "  -  formatted without sectors\n"
    "  B  IDs flagged bad cover every damaged slot\n"
    "  i  a slot damaged by an intermittent spot whose ID is not flagged bad\n"
    "  X  a slot damaged by a permanent spot whose ID is not flagged bad\n"
    "\n"
    "  --svg=OUT  writes the map as a picture to OUT instead (SVG, for a web\n"
    "             browser): cylinders across, heads down, one cell per track\n"
    "             coloured by the same states (unformatted #c8c8c8, sound\n"
    "             #3a9d3a, no sectors #f0e68c, flagged bad #2060c0, intermittent\n"
    "             #f09020, damaged #d02020), a legend with the count of each,\n"
    "             and each cell's cylinder, head and state in its tooltip.\n"
    "             OUT is replaced whole, never FILE itself.\n";

void print_text_map(const sim::ImageDrive& drive, const std::vector<TrackState>& states) {
    const sim::Geometry& g = drive.geometry();
    std::cout << "Surface of " << drive.path() << ": " << g.cylinders << " cylinders x " << int(g.heads)
              << " heads, heads 0-" << int(g.heads) - 1 << " left to right in each group\n"
              << "Legend: . unformatted  o sound  - no sectors  B flagged bad  i intermittent  X damaged\n\n";
    // A cylinder takes one character per head and a space, so 4 heads give 64 / 5 = 12 cylinders,
    // 60 characters after the label. From 64 heads up the division gives 0, and without the
    // minimum of 1 the loop below would never advance.
    const std::size_t per_line = std::max<std::size_t>(1, 64 / (g.heads + 1u));
    // Indexed by the numeric value of the state, so the enumerators have to stay below
    // kTrackStateCount. The braces set the counts to zero.
    std::array<std::size_t, kTrackStateCount> counts{};
    // Each line is labelled with its first cylinder. The inner bound cuts the last line short: 615
    // cylinders at 12 a line end with a line for 612 to 614.
    for (std::size_t first = 0; first < g.cylinders; first += per_line) {
        char label[16];
        std::snprintf(label, sizeof label, "%5zu:", first);
        std::cout << label;
        for (std::size_t c = first; c < std::min<std::size_t>(first + per_line, g.cylinders); ++c) {
            std::cout << ' ';
            for (std::uint8_t h = 0; h < g.heads; ++h) {
                // Relies on the order in which run_map fills the vector: with 4 heads, cylinder 2
                // head 1 is entry 2 * 4 + 1 = 9.
                const TrackState state = states[c * g.heads + h];
                // Counted while drawing, so the totals can be printed only after the whole map.
                ++counts[static_cast<std::size_t>(state)];
                std::cout << state_mark(state);
            }
        }
        std::cout << "\n";
    }
    const auto count = [&](TrackState s) { return counts[static_cast<std::size_t>(s)]; };
    std::cout << "\nTracks: " << count(TrackState::Unformatted) << " unformatted, " << count(TrackState::Sound)
              << " sound, " << count(TrackState::NoSectors) << " without sectors, " << count(TrackState::FlaggedBad)
              << " flagged bad, " << count(TrackState::Intermittent) << " intermittent, "
              << count(TrackState::Damaged) << " damaged\n";
}

}  // namespace

int run_map(const std::vector<std::string>& words) {
    const CommandLine line = parse_command("map", words, {{"svg", OptionKind::Value}}, 1, kUsage, kHelp);
    if (!line.ok) return line.exit_status();
    const auto svg_path = line.arguments.value("svg");
    // An option given as --svg= has a value, but an empty one. It is refused before the image is
    // opened.
    if (svg_path && svg_path->empty()) return fail("map: --svg needs a file name");
    const auto opened = open_for_reading(line.arguments.positionals[0]);
    if (!opened) return fail(opened.error());
    const std::unique_ptr<sim::ImageDrive>& drive = *opened;
    const sim::Geometry& g = drive->geometry();
    std::vector<TrackState> states;
    states.reserve(drive->track_count());
    // Cylinder outside, head inside: swapping the loops would put states in the wrong cells of the
    // text map, which computes its index from this order.
    for (std::uint16_t c = 0; c < g.cylinders; ++c)
        for (std::uint8_t h = 0; h < g.heads; ++h) states.push_back(track_state(*drive, c, h));

    if (!svg_path) {
        print_text_map(*drive, states);
        return kExitOk;
    }
    // Checked before anything is rendered or written, since replacing the image would destroy the
    // source of the map.
    if (same_file(drive->path(), *svg_path)) return fail("map: " + *svg_path + " is the image itself");
    // Replaced whole: never another disk image, a file a running program
    // holds, or a link.
    if (const auto replaceable = sim::may_replace_output(*svg_path, "map: --svg"); !replaceable)
        return fail(replaceable.error());
    // The states are moved into the argument, so the vector must not be used after this line. The
    // message below needs only the geometry.
    const std::string svg = render_svg_map({drive->path(), g, std::move(states)});
    if (const auto replaced = replace_file(*svg_path, svg); !replaced) return fail("map: " + replaced.error());
    std::cout << "Wrote " << *svg_path << ": " << g.cylinders << " x " << int(g.heads) << " tracks\n";
    return kExitOk;
}

}  // namespace quarnex::tools
