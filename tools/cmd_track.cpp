/*
 * Shows one track of an image slot by slot, as JSON or as a table. The cylinder and head are
 * parsed as wide numbers, checked against the geometry, and only then narrowed to the types the
 * drive calls take. Both forms are built from the same slot list; the table is followed by the
 * defect spots that lie on the track. Cylinder, head and sector in a slot's row come from its
 * stored ID, so they may differ from the track that was asked for.
 */
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quarnex::tools {
namespace {

constexpr const char* kUsage = "quarnex-disk track FILE CYLINDER HEAD [--json]";
constexpr const char* kHelp =
    "Shows one track slot by slot: the five ID bytes as formatted, the cylinder,\n"
    "head and sector they name, the bad bit, whether a defect spot damages the\n"
    "slot (permanent or intermittent), and what the slot's data holds.\n"
    "\n"
    "  --json   one JSON object: cylinder, head, formatted, slot_length (null when\n"
    "           unformatted) and slots (slot, id, cylinder, head, sector, bad,\n"
    "           damaged, intermittent, data)\n";

const char* damage_text(const sim::TrackSlot& slot) {
    // Tested first, because the kind of spot matters only for a slot that is damaged.
    if (!slot.damaged) return "-";
    return slot.intermittent_only ? "intermittent" : "permanent";
}

}  // namespace

int run_track(const std::vector<std::string>& words) {
    const CommandLine line = parse_command("track", words, {{"json", OptionKind::Flag}}, 3, kUsage, kHelp);
    if (!line.ok) return line.exit_status();
    const auto& pos = line.arguments.positionals;
    // Parsed wide, so that a large number is reported as beyond the drive
    // rather than as no number at all.
    const auto cylinder = parse_number(pos[1], UINT64_MAX);
    if (!cylinder) return fail("track: cylinder " + pos[1] + " " + number_problem(pos[1]));
    const auto head = parse_number(pos[2], UINT64_MAX);
    if (!head) return fail("track: head " + pos[2] + " " + number_problem(pos[2]));
    const auto opened = open_for_reading(pos[0]);
    if (!opened) return fail(opened.error());
    const std::unique_ptr<sim::ImageDrive>& drive = *opened;
    const sim::Geometry& g = drive->geometry();
    // Has to come before the narrowing below: 65536 cast to 16 bits would become 0 and show the
    // wrong track. The head has the same problem at 256.
    if (*cylinder >= g.cylinders)
        return fail("track: cylinder " + pos[1] + " is beyond the drive (" + std::to_string(g.cylinders) +
                    " cylinders, 0 to " + std::to_string(g.cylinders - 1) + ")");
    if (*head >= g.heads)
        return fail("track: head " + pos[2] + " is beyond the drive (" + std::to_string(g.heads) + " heads, 0 to " +
                    std::to_string(g.heads - 1) + ")");
    const auto c = static_cast<std::uint16_t>(*cylinder);
    const auto h = static_cast<std::uint8_t>(*head);
    // Kept apart from the slot list, because a formatted track may have no slots and an empty list
    // alone would not tell the two cases apart.
    const bool formatted = drive->track_formatted(c, h);
    const auto slots = drive->track_slots(c, h);
    const std::uint32_t length = sim::slot_length(slots.size());

    if (line.arguments.has("json")) {
        // The slot length is null for an unformatted track, while the slots array is present in
        // either case and may be empty.
        std::cout << "{\"cylinder\": " << c << ", \"head\": " << int(h) << ", \"formatted\": "
                  << (formatted ? "true" : "false") << ", \"slot_length\": "
                  << (formatted ? std::to_string(length) : "null") << ", \"slots\": [";
        for (std::size_t k = 0; k < slots.size(); ++k) {
            const sim::TrackSlot& s = slots[k];
            std::cout << (k ? ", " : "") << "{\"slot\": " << k << ", \"id\": [";
            // The casts to int matter here: one-byte values would otherwise be streamed as
            // characters and break the JSON.
            for (std::size_t i = 0; i < 5; ++i) std::cout << (i ? ", " : "") << int(s.id.bytes[i]);
            std::cout << "], \"cylinder\": " << s.id.cylinder() << ", \"head\": " << int(s.id.head())
                      << ", \"sector\": " << int(s.id.sector()) << ", \"bad\": " << (s.id.bad() ? "true" : "false")
                      << ", \"damaged\": " << (s.damaged ? "true" : "false")
                      << ", \"intermittent\": " << (s.intermittent_only ? "true" : "false")
                      << ", \"data\": " << json_string(describe_data(s.data)) << "}";
        }
        std::cout << "]}\n";
        // The JSON form ends here, so the defect spots below belong to the text form only.
        return kExitOk;
    }

    std::cout << "Cylinder " << c << " head " << int(h) << ": ";
    if (!formatted) {
        std::cout << "unformatted\n";
    } else {
        std::cout << "formatted, " << slots.size() << " slot" << (slots.size() == 1 ? "" : "s") << " of " << length
                  << " bytes\n";
        // A formatted track without slots gets no table heading.
        if (!slots.empty())
            std::cout << "Slot  Bytes from index  ID bytes        Cyl  Head  Sec  Bad  Damage        Data\n";
        for (std::size_t k = 0; k < slots.size(); ++k) {
            const sim::TrackSlot& s = slots[k];
            std::string id;
            for (std::size_t i = 0; i < 5; ++i) id += (i ? " " : "") + hex_byte(s.id.bytes[i]);
            char row[160];
            // Slots lie end to end from the index, and the range shown is inclusive: with a length
            // of 600, slot 2 runs from 2 * 600 = 1200 to 3 * 600 - 1 = 1799. The temporary string
            // from describe_data lives until the call returns, so its c_str() may be passed
            // directly.
            std::snprintf(row, sizeof row, "%4zu  %7zu-%-8zu  %s  %4u  %4u  %3u  %-3s  %-12s  %s\n", k, k * length,
                          (k + 1) * length - 1, id.c_str(), unsigned(s.id.cylinder()), unsigned(s.id.head()),
                          unsigned(s.id.sector()), s.id.bad() ? "bad" : "-", damage_text(s),
                          describe_data(s.data).c_str());
            std::cout << row;
        }
    }
    // Makes the heading appear once, before the first matching spot, and not at all on a track
    // without spots. The list is printed for unformatted tracks too.
    bool any = false;
    for (const sim::DefectSpot& d : drive->defects()) {
        if (d.cylinder != c || d.head != h) continue;
        if (!any) std::cout << "Defect spots on this track:\n";
        any = true;
        // The last byte is inclusive, so offset 100 with length 11 prints as 100-110. The sum is
        // widened to 64 bits so that a large offset does not wrap around.
        std::cout << "  bytes " << d.offset << "-" << (static_cast<std::uint64_t>(d.offset) + d.length - 1) << " ("
                  << (d.intermittent ? "intermittent" : "permanent") << ")\n";
    }
    return kExitOk;
}

}  // namespace quarnex::tools
