// A drive whose surface lives in a disk image file: the in-memory model,
// loaded from the file at open, with every changed track stored in the file
// before the change takes effect.
#pragma once

#include <memory>
#include <string>

#include "sim/disk_image.h"
#include "sim/surface.h"

namespace quarnex::sim {

class ImageDrive : public Surface {
public:
    explicit ImageDrive(std::unique_ptr<DiskImage> image);

    const std::string& path() const { return image_->path(); }
    const DiskImage& image() const { return *image_; }
    // Why the last format or write answered WriteFault.
    const std::string& last_error() const { return image_->last_error(); }

protected:
    bool persist(std::size_t track_index, const TrackContents& next) override {
        return image_->write_track(track_index, next);
    }

private:
    std::unique_ptr<DiskImage> image_;
};

struct ImageDriveOpened {
    std::unique_ptr<ImageDrive> drive;
    std::string error;  // names the file and the problem
};

// ReadOnly: for inspection; formats and writes answer WriteFault.
ImageDriveOpened open_image_drive(const std::string& path, ImageAccess access);

}  // namespace quarnex::sim
