/*
 * Reads every track of an image into memory and compares three such readings track by track.
 * Tracks the image accepts come through its own record access; for a refused one the raw bytes are
 * taken from the file, so damaged tracks can be compared as well.
 */
#include "tests/support/image_tracks.h"

#include <fcntl.h>
#include <unistd.h>

#include "sim/drive/disk_image.h"

namespace quarnex::test {

ImageTracks read_back_tracks(const std::string& path) {
    ImageTracks result;
    const Result<std::unique_ptr<sim::DiskImage>> opened = sim::DiskImage::open(path, sim::ImageAccess::ReadOnly);
    if (!opened) {
        result.error = opened.error();
        return result;
    }
    sim::DiskImage& image = **opened;
    const sim::ImageLayout& layout = image.layout();
    result.heads = image.header().geometry.heads;
    // A second descriptor of its own, used only for records the image refuses.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (std::size_t t = 0; t < layout.tracks; ++t) {
        TrackReading reading;
        if (const std::uint8_t* record = image.record(t)) {
            reading.bytes.assign(record, record + layout.record_size);
        } else {
            reading.damaged = true;
            reading.bytes.resize(layout.record_size);
            // A short or failed read, also one on a descriptor that did not open, leaves the bytes
            // empty rather than partly filled.
            if (::pread(fd, reading.bytes.data(), layout.record_size, static_cast<off_t>(layout.record_offset(t))) !=
                static_cast<ssize_t>(layout.record_size))
                reading.bytes.clear();
        }
        result.tracks.push_back(std::move(reading));
    }
    if (fd >= 0) ::close(fd);
    return result;
}

std::vector<std::string> tracks_neither_old_nor_new(const ImageTracks& now, const ImageTracks& before,
                                                    const ImageTracks& after) {
    for (const ImageTracks* image : {&now, &before, &after})
        if (!image->error.empty()) return {image->error};
    // Equal sizes are settled first, since the loop below uses one index for all three.
    if (now.tracks.size() != before.tracks.size() || now.tracks.size() != after.tracks.size())
        return {"the images hold different numbers of tracks"};
    std::vector<std::string> neither;
    for (std::size_t t = 0; t < now.tracks.size(); ++t)
        if (now.tracks[t] != before.tracks[t] && now.tracks[t] != after.tracks[t])
            neither.push_back("cylinder " + std::to_string(t / now.heads) + " head " + std::to_string(t % now.heads));
    return neither;
}

}  // namespace quarnex::test
