// A drive's defect label as a text file, in the form printed on the drive:
// one spot a line as cylinder, head, bytes from index and, optionally, its
// length in bytes; fields apart by blanks or tabs. A line may end with the
// word "intermittent" for a spot that fails only now and then (a simulated
// drive's label needs to say so; a printed one never does). "#" starts a
// comment to the end of its line; blank lines are skipped.
//
//   # CYL  HEAD   BFI  LEN
//     37     1   2104
//    112     0   4551    2
//    245     3   7020    3  intermittent
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "result/result.h"
#include "sim/drive/drive.h"

namespace quarnex::tools {

struct LabelSpot {
    sim::DefectSpot spot;
    std::size_t line = 0;  // from 1, for messages about the spot
};

struct LabelParse {
    // The spots in file order; with an error, those of the lines before it.
    std::vector<LabelSpot> spots;
    std::optional<std::string> error;  // "line N: ..." for the first refused line, if one was
};

// Reads the spots in file order. A spot is checked against the drive only by
// check_label_spots, since the geometry may come from elsewhere.
LabelParse parse_defect_label(const std::string& text);

// Fails with the first spot that does not lie on the drive, as "line N: ...".
Result<void> check_label_spots(const std::vector<LabelSpot>& spots, const sim::Geometry& geometry);

}  // namespace quarnex::tools
