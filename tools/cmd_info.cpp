#include <cstdio>
#include <iostream>

#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quarnex::tools {
namespace {

constexpr const char* kUsage = "quarnex-disk info FILE [--json]";
constexpr const char* kHelp =
    "Shows the drive's geometry, its seek profile, its factory defect label and how\n"
    "many tracks are formatted.\n"
    "\n"
    "  --json   one JSON object: cylinders, heads, bytes_per_track, tracks,\n"
    "           formatted_tracks, seed (as a string), seek_profile_us\n"
    "           (track_to_track, average, full_stroke, settle) and defects\n"
    "           (cylinder, head, offset, length, intermittent)\n";

}  // namespace

int run_info(const std::vector<std::string>& words) {
    const CommandLine line = parse_command("info", words, {{"json", OptionKind::Flag}}, 1, kUsage, kHelp);
    if (!line.ok) return line.exit_status();
    const auto drive = open_for_reading(line.arguments.positionals[0]);
    if (!drive) return kExitError;
    const sim::Geometry& g = drive->geometry();

    if (line.arguments.has("json")) {
        const sim::SeekProfile seek = drive->seek_profile();
        std::cout << "{\"cylinders\": " << g.cylinders << ", \"heads\": " << int(g.heads)
                  << ", \"bytes_per_track\": " << g.bytes_per_track << ", \"tracks\": " << drive->track_count()
                  << ", \"formatted_tracks\": " << drive->formatted_track_count() << ", \"seed\": \""
                  << drive->seed() << "\", \"seek_profile_us\": {\"track_to_track\": " << seek.track_to_track_us
                  << ", \"average\": " << seek.average_us << ", \"full_stroke\": " << seek.full_stroke_us
                  << ", \"settle\": " << seek.settle_us << "}, \"defects\": [";
        const char* separator = "";
        for (const sim::DefectSpot& d : drive->defects()) {
            std::cout << separator << "{\"cylinder\": " << d.cylinder << ", \"head\": " << int(d.head)
                      << ", \"offset\": " << d.offset << ", \"length\": " << d.length
                      << ", \"intermittent\": " << (d.intermittent ? "true" : "false") << "}";
            separator = ", ";
        }
        std::cout << "]}\n";
        return kExitOk;
    }

    std::cout << "Image:             " << drive->path() << "\n"
              << "Cylinders:         " << g.cylinders << "\n"
              << "Heads:             " << int(g.heads) << "\n"
              << "Bytes per track:   " << g.bytes_per_track << " (room for " << sim::max_ids_per_track(g.bytes_per_track)
              << " sectors)\n"
              << "Intermittent seed: " << drive->seed() << "\n"
              << "Seek profile:      " << sim::describe(drive->seek_profile())
              << (drive->image().version() < sim::kImageVersion ? " (the default: an image of format version " +
                                                                       std::to_string(drive->image().version()) + ")"
                                                                 : std::string())
              << "\n"
              << "Formatted tracks:  " << drive->formatted_track_count() << " of " << drive->track_count() << "\n"
              << "Defect label:      " << drive->defects().size() << (drive->defects().size() == 1 ? " spot" : " spots")
              << "\n";
    if (!drive->defects().empty()) {
        std::cout << "   Cyl  Head  Bytes from index  Length  Kind\n";
        for (const sim::DefectSpot& d : drive->defects()) {
            char row[96];
            std::snprintf(row, sizeof row, "  %4u  %4u  %16u  %6u  %s\n", unsigned(d.cylinder), unsigned(d.head),
                          unsigned(d.offset), unsigned(d.length), d.intermittent ? "intermittent" : "permanent");
            std::cout << row;
        }
    }
    return kExitOk;
}

}  // namespace quarnex::tools
