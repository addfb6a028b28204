/*
 * Describes how sectors are arranged on the disk and estimates what a full sequential read costs.
 * For each cylinder the stored IDs of its heads become one layout per head, and those layouts
 * become a text; consecutive cylinders with the same text are printed as one range. The last head
 * of the previous cylinder is carried along, because the cylinder skew spans two cylinders. The
 * drive time at the end is computed separately from the whole drive.
 */
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "sim/st506/st506_drive_time_log.h"
#include "sim/drive/rotation.h"
#include "sim/drive/track_layout.h"
#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quarnex::tools {
namespace {

constexpr const char* kUsage = "quarnex-disk interleave FILE";
constexpr const char* kHelp =
    "Reads the interleave and the skews off the IDs stored on every track, and\n"
    "works out what a read of the whole disk would cost the drive with them:\n"
    "every track in turn, one command a track, its sectors in number order, as\n"
    "the simulated drive times it (its seek profile, 3,600 rpm).\n"
    "\n"
    "  interleave     slots from one sector number to the next\n"
    "  head skew      slots from sector 1 of a head to sector 1 of the next head\n"
    "  cylinder skew  slots from sector 1 of a cylinder's last head to sector 1 of\n"
    "                 the next cylinder's head 0\n"
    "Consecutive cylinders laid out alike share a line; a cylinder whose heads\n"
    "differ gets a line for each head.\n";

// Returns one entry per head, in head order. An unformatted track contributes a layout made from
// an empty ID list instead of being skipped, so that an index in the result remains the head
// number.
std::vector<sim::TrackLayout> layouts_of_cylinder(const sim::ImageDrive& drive, std::uint16_t c) {
    std::vector<sim::TrackLayout> layouts;
    for (std::uint8_t h = 0; h < drive.geometry().heads; ++h) {
        std::vector<sim::SectorId> ids;
        if (drive.track_formatted(c, h)) {
            for (const sim::TrackSlot& s : drive.track_slots(c, h)) ids.push_back(s.id);
        }
        layouts.push_back(sim::layout_of(ids));
    }
    return layouts;
}

std::string track_text(const sim::TrackLayout& t) {
    if (t.ids == 0) return "unformatted or without sectors";
    // IDs without a first slot mean there is no sector 1 position to report, so this test has to
    // come before first_slot is dereferenced.
    if (!t.first_slot) return std::to_string(t.ids) + " IDs, no numbered sector";
    return std::to_string(t.ids) + " sectors, interleave " + std::to_string(t.interleave) + ", sector 1 in slot " +
           std::to_string(*t.first_slot);
}

// One cylinder in words; `previous_last` is the last head of the cylinder before.
std::string cylinder_text(const std::vector<sim::TrackLayout>& heads, const sim::TrackLayout* previous_last) {
    // Needs at least one head, since front() of an empty vector is undefined.
    const sim::TrackLayout& h0 = heads.front();
    bool alike = h0.ids != 0 && h0.first_slot.has_value();
    std::optional<std::size_t> head_skew;
    // Heads count as alike when each has head 0's interleave and each step from one head to the
    // next has the same skew. Skews of 3, 3, 3 pass; with 3, 3, 4 the last step differs from the
    // remembered 3 and the cylinder is listed head by head. A skew that cannot be determined also
    // ends the comparison.
    for (std::size_t h = 1; alike && h < heads.size(); ++h) {
        const auto skew = sim::skew_between(heads[h - 1], heads[h]);
        alike = skew && heads[h].interleave == h0.interleave && (!head_skew || *head_skew == *skew);
        head_skew = skew;
    }
    if (!alike) {
        bool unformatted = true;
        for (const sim::TrackLayout& t : heads) unformatted = unformatted && t.ids == 0;
        if (unformatted) return "unformatted";
        std::string text = "heads differ";
        for (std::size_t h = 0; h < heads.size(); ++h) {
            text += "\n      head " + std::to_string(h) + ": " + track_text(heads[h]);
        }
        return text;
    }
    std::string text = std::to_string(h0.ids) + " sectors, interleave " + std::to_string(h0.interleave);
    // Missing for a drive with a single head, where the loop above never runs.
    if (head_skew) text += ", head skew " + std::to_string(*head_skew);
    // Null for the first cylinder, which has nothing before it. The skew is also left out when
    // none can be determined between the two tracks.
    if (previous_last) {
        if (const auto skew = sim::skew_between(*previous_last, h0)) text += ", cylinder skew " + std::to_string(*skew);
    }
    return text;
}

}  // namespace

int run_interleave(const std::vector<std::string>& words) {
    const CommandLine line = parse_command("interleave", words, {}, 1, kUsage, kHelp);
    if (!line.ok) return line.exit_status();
    const auto opened = open_for_reading(line.arguments.positionals[0]);
    if (!opened) return fail(opened.error());
    const std::unique_ptr<sim::ImageDrive>& drive = *opened;
    const sim::Geometry& g = drive->geometry();

    std::cout << "Interleave and skews of " << drive->path() << " as its IDs stand (in slots):\n";
    std::vector<sim::TrackLayout> previous;
    std::string run_text;
    std::uint16_t run_first = 0;
    // Prints the run that ends at the given cylinder. The text is still empty before cylinder 0
    // has been taken in, and then there is nothing to print.
    auto flush = [&](std::uint16_t last) {
        if (run_text.empty()) return;
        const std::string where = run_first == last ? "cylinder " + std::to_string(run_first)
                                                    : "cylinders " + std::to_string(run_first) + "-" + std::to_string(last);
        std::cout << "  " << where << ": " << run_text << "\n";
    };
    for (std::uint16_t c = 0; c < g.cylinders; ++c) {
        const auto heads = layouts_of_cylinder(*drive, c);
        const std::string text = cylinder_text(heads, previous.empty() ? nullptr : &previous.back());
        // A new run starts when the text changes. A text with a line break lists heads one by one,
        // and such cylinders are never joined, even when equal. If cylinders 5 to 8 share a text
        // and 9 differs, c = 9 flushes 5-8 and sets run_first to 9.
        if (text != run_text || text.find('\n') != std::string::npos) {
            if (c > 0) flush(static_cast<std::uint16_t>(c - 1));
            run_text = text;
            run_first = c;
        }
        // Replaced only after the text is built, because cylinder_text gets a pointer into the old
        // vector.
        previous = heads;
    }
    // The loop prints a run only when the next one begins, so the last run has to be printed here.
    flush(static_cast<std::uint16_t>(g.cylinders - 1));

    const sim::ReadTime read = sim::full_read_time(*drive);
    char summary[160];
    // Lost time is shown in turns of the disk: at 3,600 rpm a turn takes about 16.67 ms, so 50 ms
    // lost prints as 3.0.
    std::snprintf(summary, sizeof summary, "  drive time %s, %.1f revolutions lost to interleave\n",
                  sim::seconds_text(read.drive_ns).c_str(),
                  static_cast<double>(read.lost_ns) / static_cast<double>(sim::kRevolutionNs));
    std::cout << "A read of every formatted track in turn, one command a track, sectors in number order:\n"
              << summary;
    return kExitOk;
}

}  // namespace quarnex::tools
