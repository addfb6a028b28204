// Every track of a disk image as it reads back, to hold a run that failed
// part way to "each track either as it was or as it was to become".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnex::test {

struct TrackReading {
    bool damaged = false;  // the image refuses the record
    // The record as a read-only open gives it (the journal's copy for the
    // journal's track), or, when damaged, the bytes the file holds there.
    std::vector<std::uint8_t> bytes;
    bool operator==(const TrackReading&) const = default;
};

struct ImageTracks {
    std::string error;  // the image did not open
    unsigned heads = 1;
    std::vector<TrackReading> tracks;
};

// Opened read-only with the host's own file calls in place.
ImageTracks read_back_tracks(const std::string& path);

// The tracks of `now` that read neither as in `before` nor as in `after`,
// named "cylinder C head H"; a problem with the images themselves (one did
// not open, they differ in size) is named too.
std::vector<std::string> tracks_neither_old_nor_new(const ImageTracks& now, const ImageTracks& before,
                                                    const ImageTracks& after);

}  // namespace quarnex::test
