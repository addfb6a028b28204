/*
 * Reports two separate views of an image's defects: the spots of its factory label, and the
 * sectors whose IDs carry the bad bit. Label spots are byte ranges on a track, so each is mapped
 * to slots through the layout the track has now, and the answer changes when the track is
 * formatted differently. The flagged sectors come from a scan of the whole disk that ignores the
 * label, so a sector flagged without a spot under it is still listed. The scan runs once, and its
 * result goes to either the JSON or the text printer.
 */
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quarnex::tools {
namespace {

constexpr const char* kUsage = "quarnex-disk defects FILE [--json]";
constexpr const char* kHelp =
    "Lists what the image knows of its defects: each spot of the defect label with\n"
    "the slots it falls in as its track is formatted now (and the sector number\n"
    "each slot's ID carries, and whether that ID is flagged bad), then every sector\n"
    "of the disk whose ID carries the bad bit.\n"
    "\n"
    "  --json   one JSON object: label (cylinder, head, offset, length,\n"
    "           intermittent, formatted, slots: slot, sector, flagged_bad) and\n"
    "           flagged_bad (cylinder, head, slot, sector)\n";

struct SpotSlot {
    std::size_t slot = 0;
    std::uint8_t sector = 0;
    bool flagged_bad = false;
};

// The slots of the track's current layout that the spot's bytes overlap; none
// for an unformatted track or a spot in the gap after the last slot.
std::vector<SpotSlot> slots_under(const std::vector<sim::TrackSlot>& slots, const sim::DefectSpot& d) {
    std::vector<SpotSlot> under;
    if (slots.empty()) return under;
    const std::uint64_t length = sim::slot_length(slots.size());
    const std::uint64_t first = d.offset / length;
    // The sum is widened because offset and length are both 32 bits and could wrap. The last byte
    // is offset + length - 1: with 569-byte slots, a spot at 4543 of length 20 ends at 4562, so it
    // covers slots 7 and 8.
    const std::uint64_t last = (static_cast<std::uint64_t>(d.offset) + d.length - 1) / length;
    // The second condition drops whatever lies past the last slot. With 17 slots of 569 bytes,
    // offset 10000 gives slot 17, which does not exist, so the result is empty.
    for (std::uint64_t k = first; k <= last && k < slots.size(); ++k)
        under.push_back({static_cast<std::size_t>(k), slots[k].id.sector(), slots[k].id.bad()});
    return under;
}

struct FlaggedSector {
    std::uint16_t cylinder = 0;
    std::uint8_t head = 0;
    std::size_t slot = 0;
    std::uint8_t sector = 0;
};

// Visits every track in order of cylinder, head and slot, which is also the order of the printed
// list. A track without slots adds nothing.
std::vector<FlaggedSector> flagged_sectors(const sim::ImageDrive& drive) {
    std::vector<FlaggedSector> flagged;
    const sim::Geometry& g = drive.geometry();
    for (std::uint16_t c = 0; c < g.cylinders; ++c) {
        for (std::uint8_t h = 0; h < g.heads; ++h) {
            const auto slots = drive.track_slots(c, h);
            for (std::size_t k = 0; k < slots.size(); ++k)
                if (slots[k].id.bad()) flagged.push_back({c, h, k, slots[k].id.sector()});
        }
    }
    return flagged;
}

// Each list starts with an empty separator that becomes a comma after its first element, so empty
// lists and last elements come out as valid JSON. The separator must be reset before the second
// list.
void print_json(const sim::ImageDrive& drive, const std::vector<FlaggedSector>& flagged) {
    std::cout << "{\"label\": [";
    const char* separator = "";
    for (const sim::DefectSpot& d : drive.defects()) {
        std::cout << separator << "{\"cylinder\": " << d.cylinder << ", \"head\": " << int(d.head)
                  << ", \"offset\": " << d.offset << ", \"length\": " << d.length
                  << ", \"intermittent\": " << (d.intermittent ? "true" : "false")
                  << ", \"formatted\": " << (drive.track_formatted(d.cylinder, d.head) ? "true" : "false")
                  << ", \"slots\": [";
        const char* inner = "";
        // An empty slots array has more than one cause; the formatted field before it tells an
        // unformatted track from a spot that meets no slot.
        for (const SpotSlot& s : slots_under(drive.track_slots(d.cylinder, d.head), d)) {
            std::cout << inner << "{\"slot\": " << s.slot << ", \"sector\": " << int(s.sector)
                      << ", \"flagged_bad\": " << (s.flagged_bad ? "true" : "false") << "}";
            inner = ", ";
        }
        std::cout << "]}";
        separator = ", ";
    }
    std::cout << "], \"flagged_bad\": [";
    separator = "";
    for (const FlaggedSector& f : flagged) {
        std::cout << separator << "{\"cylinder\": " << f.cylinder << ", \"head\": " << int(f.head)
                  << ", \"slot\": " << f.slot << ", \"sector\": " << int(f.sector) << "}";
        separator = ", ";
    }
    std::cout << "]}\n";
}

void print_text(const sim::ImageDrive& drive, const std::vector<FlaggedSector>& flagged) {
    const auto& defects = drive.defects();
    std::cout << "Defect label of " << drive.path() << ": " << defects.size()
              << (defects.size() == 1 ? " spot" : " spots") << "\n";
    if (!defects.empty()) std::cout << "   Cyl  Head  Bytes from index  Kind          Where now\n";
    for (const sim::DefectSpot& d : defects) {
        char bytes[32];
        const std::uint64_t end = static_cast<std::uint64_t>(d.offset) + d.length - 1;
        // A single byte is shown as one number, a longer spot as an inclusive range: offset 4543
        // with length 20 prints as 4543-4562.
        if (d.length == 1)
            std::snprintf(bytes, sizeof bytes, "%u", unsigned(d.offset));
        else
            std::snprintf(bytes, sizeof bytes, "%u-%llu", unsigned(d.offset), static_cast<unsigned long long>(end));
        std::string where;
        const auto slots = drive.track_slots(d.cylinder, d.head);
        // Asked before looking at the slots, because an empty slot list alone does not tell an
        // unformatted track from one formatted without sectors.
        if (!drive.track_formatted(d.cylinder, d.head)) {
            where = "track unformatted";
        } else if (slots.empty()) {
            where = "track formatted without sectors";
        } else {
            for (const SpotSlot& s : slots_under(slots, d)) {
                if (!where.empty()) where += ", ";
                where += "slot " + std::to_string(s.slot) + " sector " + std::to_string(s.sector) +
                         (s.flagged_bad ? " (flagged bad)" : " (not flagged)");
            }
            if (where.empty()) where = "in the gap after the last slot";
        }
        // Only the columns of bounded width go through this buffer. The slot text grows with the
        // number of slots a spot covers, so it stays a std::string and is streamed after the row.
        char row[96];
        std::snprintf(row, sizeof row, "  %4u  %4u  %16s  %-12s  ", unsigned(d.cylinder), unsigned(d.head), bytes,
                      d.intermittent ? "intermittent" : "permanent");
        std::cout << row << where << "\n";
    }
    std::cout << "Sectors flagged bad: " << flagged.size() << "\n";
    if (!flagged.empty()) std::cout << "   Cyl  Head  Slot  Sector\n";
    for (const FlaggedSector& f : flagged) {
        char row[64];
        std::snprintf(row, sizeof row, "  %4u  %4u  %4zu  %6u\n", unsigned(f.cylinder), unsigned(f.head), f.slot,
                      unsigned(f.sector));
        std::cout << row;
    }
}

}  // namespace

int run_defects(const std::vector<std::string>& words) {
    const CommandLine line = parse_command("defects", words, {{"json", OptionKind::Flag}}, 1, kUsage, kHelp);
    if (!line.ok) return line.exit_status();
    const auto opened = open_for_reading(line.arguments.positionals[0]);
    if (!opened) return fail(opened.error());
    // A reference to the pointer held inside opened, which keeps ownership and must outlive the
    // printing below.
    const std::unique_ptr<sim::ImageDrive>& drive = *opened;
    const std::vector<FlaggedSector> flagged = flagged_sectors(*drive);
    if (line.arguments.has("json"))
        print_json(*drive, flagged);
    else
        print_text(*drive, flagged);
    return kExitOk;
}

}  // namespace quarnex::tools
