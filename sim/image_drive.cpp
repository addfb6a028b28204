/*
 * Loads a disk image's tracks into a drive, or passes on the error when the image cannot be
 * opened.
 */
#include "sim/image_drive.h"

#include <utility>

namespace quarnex::sim {

// The base is built before image_ takes the pointer, so its arguments can still read the header
// through `image`.
ImageDrive::ImageDrive(std::unique_ptr<DiskImage> image)
    : Surface(image->header().geometry, image->header().defects, image->header().seed),
      image_(std::move(image)) {
    std::vector<TrackContents> tracks = image_->take_tracks();
    for (std::size_t i = 0; i < tracks.size(); ++i) restore_track(i, std::move(tracks[i]));
}

ImageDriveOpened open_image_drive(const std::string& path, ImageAccess access) {
    DiskImage::Opened opened = DiskImage::open(path, access);
    if (!opened.image) return {nullptr, std::move(opened.error)};
    return {std::make_unique<ImageDrive>(std::move(opened.image)), {}};
}

}  // namespace quarnex::sim
