// The drive the program uses when it is given no image: a file in the user's
// data directory, made on first use as a 615-cylinder, 4-head MFM drive with
// a short factory defect label.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "sim/drive/disk_image.h"
#include "sim/drive/image_drive.h"

namespace quarnex::sim {

inline constexpr std::uint64_t kDefaultImageSeed = 0x0615000400000001ULL;

// The header of a freshly made default drive.
ImageHeader default_image_header();

// $XDG_DATA_HOME/quarnex/drive0.img, or ~/.local/share/quarnex/drive0.img
// when XDG_DATA_HOME is unset, empty or relative (relative values are
// ignored, as the base directory convention asks). Empty when no home
// directory can be found. `getenv` is replaceable for tests.
std::string default_image_path(const std::function<const char*(const char*)>& getenv = ::getenv);

// Opens the image at `path` for the program (exclusive, read-write), making
// it and its directories first when it does not exist.
Result<std::unique_ptr<ImageDrive>> open_or_create_image(const std::string& path);
Result<std::unique_ptr<ImageDrive>> open_or_create_default_image();

}  // namespace quarnex::sim
