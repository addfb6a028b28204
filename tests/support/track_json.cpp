/*
 * Reads the JSON reports back with regular expressions instead of a parser, so the keys must keep
 * the exact order and spacing of the patterns.
 */
#include "tests/support/track_json.h"

#include <regex>

namespace quarnex::test {

std::vector<TrackSlotReport> parse_track_json(const std::string& json) {
    // The id, cylinder and head are matched but not captured, leaving groups 1 to 4 as slot,
    // sector, bad and damaged.
    static const std::regex slot_pattern(
        R"re("slot": (\d+), "id": \[[^\]]*\], "cylinder": \d+, "head": \d+, "sector": (\d+), "bad": (true|false), "damaged": (true|false))re");
    std::vector<TrackSlotReport> slots;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), slot_pattern); it != std::sregex_iterator(); ++it) {
        slots.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), (*it)[3] == "true", (*it)[4] == "true"});
    }
    return slots;
}

std::vector<LabelSpot> parse_label_json(const std::string& json) {
    static const std::regex spot_pattern(
        R"re(\{"cylinder": (\d+), "head": (\d+), "offset": (\d+), "length": (\d+), "intermittent": (true|false)\})re");
    std::vector<LabelSpot> spots;
    // Text that does not match is passed over, so a report without spots gives an empty vector.
    for (auto it = std::sregex_iterator(json.begin(), json.end(), spot_pattern); it != std::sregex_iterator(); ++it) {
        spots.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4]),
                         (*it)[5] == "true"});
    }
    return spots;
}

}  // namespace quarnex::test
