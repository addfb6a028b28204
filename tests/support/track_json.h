// What `quarnex-disk track --json` and `quarnex-disk info --json` report,
// read back for end-to-end tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnex::test {

struct TrackSlotReport {
    int slot = 0;
    int sector = 0;
    bool bad = false;
    bool damaged = false;
};

struct LabelSpot {
    int cylinder = 0;
    int head = 0;
    int offset = 0;
    int length = 0;
    bool intermittent = false;
};

// The slots of a track report, in slot order.
std::vector<TrackSlotReport> parse_track_json(const std::string& json);
// The defect label of an info report.
std::vector<LabelSpot> parse_label_json(const std::string& json);

}  // namespace quarnex::test
