/*
 * Prints what a drive image says about itself, either as one JSON object or as an aligned text
 * report. Damaged track records do not stop it: they are collected first, named on standard error,
 * and turned into the exit status that both forms return. Keeping those messages off standard
 * output leaves the JSON parseable. The image is opened read-only and the drive object stays alive
 * for the whole function, since the geometry is held by reference.
 */
#include <cstdio>
#include <iostream>

#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quarnex::tools {
namespace {

constexpr const char* kUsage = "quarnex-disk info FILE [--json]";
constexpr const char* kHelp =
    "Shows the drive's geometry, its seek profile, its factory defect label and how\n"
    "many tracks are formatted. An image with damaged track records is shown too:\n"
    "each damaged record is named on standard error, its track is not counted as\n"
    "formatted, and the exit status is 1 (quarnex-disk repair resets them).\n"
    "\n"
    "  --json   one JSON object: cylinders, heads, bytes_per_track, tracks,\n"
    "           formatted_tracks, seed (as a string), seek_profile_us\n"
    "           (track_to_track, average, full_stroke, settle), defects\n"
    "           (cylinder, head, offset, length, intermittent) and\n"
    "           damaged_records (cylinder, head)\n";

}  // namespace

int run_info(const std::vector<std::string>& words) {
    const CommandLine line = parse_command("info", words, {{"json", OptionKind::Flag}}, 1, kUsage, kHelp);
    if (!line.ok) return line.exit_status();
    // Not refused for a damaged track record: the label and the geometry are
    // what one wants to see before a repair.
    auto opened = sim::open_image_drive(line.arguments.positionals[0], sim::ImageAccess::ReadOnly);
    if (!opened) return fail(opened.error());
    const std::unique_ptr<sim::ImageDrive> drive = std::move(*opened);
    const sim::Geometry& g = drive->geometry();
    // Kept in a local because it is used for the messages, the exit status and whichever output
    // form is chosen.
    const auto damaged = drive->damaged_records();
    for (const auto& record : damaged) std::cerr << "quarnex-disk: " << record.problem << "\n";
    // Settled before the output form is chosen, so a script gets the same status with and without
    // --json.
    const int status = damaged.empty() ? kExitOk : kExitDamageFound;

    if (line.arguments.has("json")) {
        const sim::SeekProfile seek = drive->seek_profile();
        // The head count is cast to int because a one-byte integer would be streamed as a
        // character. The seed is written in quotes: many JSON readers hold numbers as doubles,
        // which are exact only up to 2^53.
        std::cout << "{\"cylinders\": " << g.cylinders << ", \"heads\": " << int(g.heads)
                  << ", \"bytes_per_track\": " << g.bytes_per_track << ", \"tracks\": " << drive->track_count()
                  << ", \"formatted_tracks\": " << drive->formatted_track_count() << ", \"seed\": \""
                  << drive->seed() << "\", \"seek_profile_us\": {\"track_to_track\": " << seek.track_to_track_us
                  << ", \"average\": " << seek.average_us << ", \"full_stroke\": " << seek.full_stroke_us
                  << ", \"settle\": " << seek.settle_us << "}, \"defects\": [";
        // Empty before the first element and a comma afterwards, so an empty list comes out as []
        // and no comma trails, which JSON does not allow.
        const char* separator = "";
        for (const sim::DefectSpot& d : drive->defects()) {
            std::cout << separator << "{\"cylinder\": " << d.cylinder << ", \"head\": " << int(d.head)
                      << ", \"offset\": " << d.offset << ", \"length\": " << d.length
                      << ", \"intermittent\": " << (d.intermittent ? "true" : "false") << "}";
            separator = ", ";
        }
        std::cout << "], \"damaged_records\": [";
        // Has to be reset, or the second array would begin with a comma whenever there were
        // defects.
        separator = "";
        for (const auto& record : damaged) {
            // Record tracks are numbered cylinder by cylinder, so with 4 heads track 9 is cylinder
            // 9 / 4 = 2 and head 9 % 4 = 1.
            std::cout << separator << "{\"cylinder\": " << record.track / g.heads << ", \"head\": " << record.track % g.heads
                      << "}";
            separator = ", ";
        }
        std::cout << "]}\n";
        return status;
    }

    // The note after the seek profile appears only for format versions below the first one that
    // stores a profile, so that a default is not taken for something read from the image.
    std::cout << "Image:             " << drive->path() << "\n"
              << "Cylinders:         " << g.cylinders << "\n"
              << "Heads:             " << int(g.heads) << "\n"
              << "Bytes per track:   " << g.bytes_per_track << " (room for " << sim::max_ids_per_track(g.bytes_per_track)
              << " sectors)\n"
              << "Intermittent seed: " << drive->seed() << "\n"
              << "Seek profile:      " << sim::describe(drive->seek_profile())
              << (drive->image().version() < sim::kFirstVersionWithSeekProfile ? " (the default: an image of format version " +
                                                                       std::to_string(drive->image().version()) + ")"
                                                                 : std::string())
              << "\n"
              << "Formatted tracks:  " << drive->formatted_track_count() << " of " << drive->track_count() << "\n";
    // The line is left out when nothing is damaged.
    if (!damaged.empty())
        std::cout << "Damaged records:   " << damaged.size() << " (not counted above; quarnex-disk check lists them,\n"
                  << "                   quarnex-disk repair resets them to unformatted)\n";
    std::cout
              << "Defect label:      " << drive->defects().size() << (drive->defects().size() == 1 ? " spot" : " spots")
              << "\n";
    // The table heading depends on there being at least one spot, so an empty label ends with the
    // count of 0.
    if (!drive->defects().empty()) {
        std::cout << "   Cyl  Head  Bytes from index  Length  Kind\n";
        for (const sim::DefectSpot& d : drive->defects()) {
            // The widths in the format are minimums, not limits. Even with 10-digit values in the
            // four number columns, a row takes 69 characters and the terminator, which fits the
            // buffer.
            char row[96];
            std::snprintf(row, sizeof row, "  %4u  %4u  %16u  %6u  %s\n", unsigned(d.cylinder), unsigned(d.head),
                          unsigned(d.offset), unsigned(d.length), d.intermittent ? "intermittent" : "permanent");
            std::cout << row;
        }
    }
    return status;
}

}  // namespace quarnex::tools
