#include "sim/drive/image_drive.h"

#include <utility>

namespace quarnex::sim {

ImageDrive::ImageDrive(std::unique_ptr<DiskImage> image) : ImageDrive(Opened{image.get(), std::move(image)}) {}

ImageDrive::ImageDrive(Opened opened)
    : Platter(opened.image->header().geometry, opened.image->header().defects, opened.image->header().seed,
              std::move(opened.owned)),
      image_(opened.image) {
    set_seek_profile(image_->header().seek_profile);
}

Result<void> ImageDrive::check_every_record() {
    if (auto damaged = image_->check_every_record()) return Failure{std::move(*damaged)};
    return done();
}

// A store that failed before this point has its problem kept by the image
// (an empty one is none).
Result<void> ImageDrive::sync_to_host() {
    if (!store_pending()) {
        if (!image_->problem().empty()) return Failure{image_->problem()};
        return done();
    }
    if (auto problem = image_->sync()) return Failure{std::move(*problem)};
    return done();
}

Result<std::unique_ptr<ImageDrive>> open_image_drive(const std::string& path, ImageAccess access) {
    DiskImage::Opened opened = DiskImage::open(path, access);
    if (!opened.image) return Failure{std::move(opened.error)};
    return std::make_unique<ImageDrive>(std::move(opened.image));
}

}  // namespace quarnex::sim
