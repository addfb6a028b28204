/*
 * Builds a simulated machine around a drive image so that the program's own adapter code can run
 * against it. Constructing ProgramOnImage resets the global PC, heap and program state, then
 * installs a front end and a port backend; the destructor takes both out again. Two instances
 * alive together would overwrite each other's globals.
 */
#include "bench/bench_machine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "adapter/discovery.h"
#include "host/dos_heap_memory.h"
#include "platform/dos_heap.h"
#include "platform/key_script.h"
#include "platform/pc.h"
#include "port/port_backend.h"
#include "sim/drive/disk_image.h"
#include "sim/drive/image_drive.h"
#include "state/program_state.h"

namespace quarnex::bench {

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnex-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern then holds the real directory name.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

bool create_image(const std::string& path, const DriveShape& shape) {
    sim::ImageHeader header;
    header.geometry = {shape.cylinders, shape.heads, shape.bytes_per_track};
    header.seed = 1;
    if (const auto made = sim::DiskImage::create(path, header, true); !made) {
        std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), made.error().c_str());
        return false;
    }
    return true;
}

ProgramOnImage::ProgramOnImage(const std::string& image, const DriveShape& shape, std::string& error,
                               platform::FrontEnd* front_end) {
    platform::reset_pc();
    platform::reset_dos_heap();
    // Must come before the buffers and geometry are stored, or this assignment would wipe them.
    state = ProgramState{};
    state.format_buffer = pc::dos_allocate(kHeapBlockBytes);
    state.read_buffer = pc::dos_allocate(kHeapBlockBytes);
    DriveParameters& d = state.drive_parameters;
    d.cylinders = shape.cylinders;
    d.heads = shape.heads;
    d.sectors_per_track = shape.sectors_per_track;

    auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
    if (!opened) {
        // The object is left without a machine or port backend, so the caller must look at error
        // before running any command.
        error = opened.error();
        return;
    }
    // A front end passed in stays the caller's; just the headless one made here is owned.
    if (front_end == nullptr) {
        front_end_ = std::make_unique<platform::HeadlessFrontEnd>(std::vector<platform::ScriptKey>{});
        front_end = front_end_.get();
    }
    platform::install_front_end(front_end);
    sim::MachineConfig config;
    config.memory = host::dos_heap_memory();
    machine_ = std::make_unique<sim::Machine>(config);
    machine_->attach_drive(0, std::move(*opened));
    install_port_backend(machine_.get());
    // Has to come last: it reads the POS ports through the backend just installed, and ends the
    // program if no usable adapter answers.
    check_adapter();
}

ProgramOnImage::~ProgramOnImage() {
    // The global pointers are withdrawn before the machine behind them is destroyed.
    install_port_backend(nullptr);
    platform::install_front_end(nullptr);
    machine_.reset();
}

void ProgramOnImage::keys(const std::string& script) {
    // With a caller's own front end, the script is ignored.
    if (front_end_) front_end_->add_keys(platform::parse_key_script(script).value());
}

}  // namespace quarnex::bench
