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

std::optional<std::string> ImageDrive::sync_to_host() {
    if (!store_pending()) return image_->problem();
    return image_->sync();
}

ImageDriveOpened open_image_drive(const std::string& path, ImageAccess access) {
    DiskImage::Opened opened = DiskImage::open(path, access);
    if (!opened.image) return {nullptr, std::move(opened.error)};
    return {std::make_unique<ImageDrive>(std::move(opened.image)), {}};
}

}  // namespace quarnex::sim
