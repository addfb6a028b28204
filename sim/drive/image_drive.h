// A drive whose surface lives in a disk image file: the platter model over the
// image's track records, each changed track stored in the file before the
// change takes effect (a write command's sectors when the command ends).
#pragma once

#include <memory>
#include <string>

#include "result/result.h"
#include "sim/drive/disk_image.h"
#include "sim/drive/platter.h"

namespace quarnex::sim {

class ImageDrive : public Platter {
public:
    explicit ImageDrive(std::unique_ptr<DiskImage> image);

    const std::string& path() const { return image_->path(); }
    const DiskImage& image() const { return *image_; }
    // Checks every track record now (the drive otherwise checks a track when
    // it first touches it): fails with the first damaged one.
    Result<void> check_every_record();
    // The sectors of a command still open are stored first, so that the
    // file holds what the drive took however the run ends.
    Result<void> sync_to_host() override;
    std::vector<DiskImage::DamagedRecord> damaged_records() { return image_->damaged_records(); }

private:
    // The image and a pointer to it, taken in this order before the surface
    // that owns it as its store is made.
    struct Opened {
        DiskImage* image;
        std::unique_ptr<DiskImage> owned;
    };
    explicit ImageDrive(Opened opened);

    DiskImage* image_;  // owned by the surface as its store
};

// The drive on the image at `path`, or why it cannot be had (the reason
// names the file and the problem). ReadOnly: for inspection; formats and
// writes answer WriteFault.
Result<std::unique_ptr<ImageDrive>> open_image_drive(const std::string& path, ImageAccess access);

}  // namespace quarnex::sim
