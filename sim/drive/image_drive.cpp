#include "sim/drive/image_drive.h"

#include <utility>

namespace quarnex::sim {

// Braced initialisers run left to right, so get() takes the pointer before the move empties image.
ImageDrive::ImageDrive(std::unique_ptr<DiskImage> image) : ImageDrive(Opened{image.get(), std::move(image)}) {}

ImageDrive::ImageDrive(Opened opened)
    : Platter(opened.image->header().geometry, opened.image->header().defects, opened.image->header().seed,
              std::move(opened.owned)),
      image_(opened.image) {
    set_seek_profile(image_->header().seek_profile);
}

Result<void> ImageDrive::check_every_record() { return image_->check_every_record(); }

// A store that failed before this point has its problem kept by the image
// (an empty one is none).
Result<void> ImageDrive::sync_to_host() {
    if (!store_pending()) {
        if (!image_->problem().empty()) return Failure{image_->problem()};
        return done();
    }
    return image_->sync();
}

Result<std::unique_ptr<ImageDrive>> open_image_drive(const std::string& path, ImageAccess access) {
    Result<std::unique_ptr<DiskImage>> opened = DiskImage::open(path, access);
    if (!opened) return opened.failure();
    return std::make_unique<ImageDrive>(std::move(opened).value());
}

}  // namespace quarnex::sim
