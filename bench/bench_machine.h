// The program's operations in process on the simulated machine with a real
// disk image file in a temporary directory, for the benchmarks: the PC at
// power-on, the program's two buffers, default program state, a headless
// front end that types the keys it is given, and the adapter found as at
// start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/headless_front_end.h"
#include "sim/drive/drive.h"
#include "sim/machine.h"

namespace quarnex::bench {

struct DriveShape {
    std::uint16_t cylinders = 615;
    std::uint8_t heads = 4;
    std::uint8_t sectors_per_track = 17;
    std::uint32_t bytes_per_track = sim::kMfmBytesPerTrack;
};
inline constexpr DriveShape kDefaultDrive{};
inline constexpr DriveShape kRllDrive{1024, 16, 26, sim::kRllBytesPerTrack};

// A directory under the system's temporary directory, removed with its files.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Makes an unformatted image of the shape (no defects); false with a message
// on standard error when it cannot.
bool create_image(const std::string& path, const DriveShape& shape);

class ProgramOnImage {
public:
    // Opens the image as drive 0 and sets the program's parameters to the
    // shape; `error` says why when drive() is null afterwards.
    ProgramOnImage(const std::string& image, const DriveShape& shape, std::string& error,
                   platform::FrontEnd* front_end = nullptr);
    ~ProgramOnImage();
    ProgramOnImage(const ProgramOnImage&) = delete;
    ProgramOnImage& operator=(const ProgramOnImage&) = delete;

    bool ready() const { return machine_ != nullptr; }
    sim::Machine& machine() { return *machine_; }
    // Adds keys (a key script) behind those not yet typed (headless only).
    void keys(const std::string& script);
    std::size_t keys_left() const { return front_end_ ? front_end_->keys_left() : 0; }
    std::size_t violations() const { return machine_->violations().size(); }

private:
    std::unique_ptr<platform::HeadlessFrontEnd> front_end_;
    std::unique_ptr<sim::Machine> machine_;
};

}  // namespace quarnex::bench
