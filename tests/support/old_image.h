// Disk images as earlier versions of the program wrote them: the header of
// that version, the records in its layout, everything else a hole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/drive/disk_image.h"

namespace quarnex::test {

struct OldTrack {
    std::size_t track = 0;
    std::uint64_t sequence = 1;
    sim::TrackContents contents;
};

// False when the file could not be written.
bool write_old_image(const std::string& path, const sim::ImageHeader& header, std::uint32_t version,
                     const std::vector<OldTrack>& tracks);

}  // namespace quarnex::test
