// The whole program in process: the first line of the input is its command
// line, the rest its key script, on a simulated machine whose drive 0 keeps
// its surface in an image file. Properties: the program ends only in one of
// its documented ways, the machine records no protocol violation, and
// afterwards the image opens again and holds what the drive held.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/dos_heap_memory.h"
#include "platform/headless_front_end.h"
#include "platform/key_script.h"
#include "platform/pc.h"
#include "platform/program_exit.h"
#include "platform/screen_text.h"
#include "port/port_backend.h"
#include "shell/startup.h"
#include "sim/drive/disk_image.h"
#include "sim/drive/image_drive.h"
#include "sim/machine.h"

namespace {

using namespace quarnex;
using fuzz::TrackView;
using fuzz::every_track;

constexpr sim::Geometry kGeometry{6, 2, sim::kMfmBytesPerTrack};
constexpr std::size_t kMaxKeys = 600;
// Port accesses a run may make: a few whole operations on the small drive.
constexpr std::uint64_t kPortBudget = 6'000'000;

// The machine behind a counter that ends a run past its budget.
class BudgetedPorts final : public PortBackend {
public:
    explicit BudgetedPorts(sim::Machine& machine) : machine_(machine) {}
    std::uint8_t read_byte(std::uint16_t port) override { return spend(), machine_.read_byte(port); }
    void write_byte(std::uint16_t port, std::uint8_t value) override { spend(), machine_.write_byte(port, value); }
    std::uint16_t read_word(std::uint16_t port) override { return spend(), machine_.read_word(port); }
    void write_word(std::uint16_t port, std::uint16_t value) override { spend(), machine_.write_word(port, value); }
    void write_words(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) override {
        spend(), machine_.write_words(port, bytes, count);
    }
    void disable_interrupts() override { machine_.disable_interrupts(); }
    void enable_interrupts() override { machine_.enable_interrupts(); }
    std::uint32_t physical_address(const void* buffer) override { return machine_.physical_address(buffer); }

private:
    void spend() {
        if (++spent_ > kPortBudget) throw fuzz::BudgetSpent{};
    }
    sim::Machine& machine_;
    std::uint64_t spent_ = 0;
};

bool documented_ending(int status) { return status == 0 || status == 1 || status == 3; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    const std::string command_line = input.substr(0, line_end);
    const std::string script = line_end == std::string::npos ? std::string() : input.substr(line_end + 1);
    auto keys = platform::parse_key_script(script);
    if (!keys.ok() || keys->size() > kMaxKeys) return 0;

    const std::string path = fuzz::scratch_directory() + "/drive0.img";
    const Result<void> made =
        sim::DiskImage::create(path, {kGeometry, {{2, 1, 3000, 30, false}, {4, 0, 700, 8, true}}, 11}, true);
    FUZZ_CHECK(made.ok(), made.error());
    auto opened = sim::open_image_drive(path, sim::ImageAccess::ReadWrite);
    FUZZ_CHECK(opened.ok(), opened.error());
    sim::Drive* drive = (*opened).get();

    fuzz::reset_program_world();
    std::ostringstream printed;
    platform::HeadlessFrontEnd::Options front_options;
    front_options.out = &printed;
    platform::HeadlessFrontEnd front_end(std::move(keys).value(), front_options);
    platform::install_front_end(&front_end);
    sim::MachineConfig config;
    config.memory = host::dos_heap_memory();
    auto machine = std::make_unique<sim::Machine>(config);
    machine->attach_drive(0, std::move(*opened));
    BudgetedPorts ports(*machine);
    install_port_backend(&ports);

    std::vector<std::string> words = fuzz::words_of(command_line);
    if (words.size() > 12) words.resize(12);
    std::vector<std::string> arguments{"quarnex"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    int status = -1;
    bool budget_spent = false;
    try {
        program_main(static_cast<int>(arguments.size()), argv.data());
    } catch (const fuzz::ProgramEnded& ended) {
        status = ended.status;
    } catch (const fuzz::BudgetSpent&) {
        budget_spent = true;
    }
    install_port_backend(nullptr);
    platform::install_front_end(nullptr);
    platform::set_exit_handler(nullptr);
    // To see what an input does: QUARNEX_FUZZ_SHOW=1 prog_fuzzer FILE.
    if (std::getenv("QUARNEX_FUZZ_SHOW") != nullptr)
        std::fprintf(stderr, "status %d%s\n%s", status, budget_spent ? " (budget spent)" : "",
                     platform::screen_text(platform::screen()).c_str());
    FUZZ_CHECK(budget_spent || documented_ending(status), "the program ended with status " + std::to_string(status));
    FUZZ_CHECK(machine->violations().empty(), "protocol violations:\n" + machine->violation_report());

    // What the drive holds, once a write command left open is stored (as its
    // end would store it), must be what the file holds.
    drive->end_command();
    const std::vector<TrackView> held = every_track(*drive, kGeometry);
    machine.reset();
    auto again = sim::open_image_drive(path, sim::ImageAccess::ReadOnly);
    FUZZ_CHECK(again.ok(), "the image does not open again: " + again.error());
    FUZZ_CHECK((*again)->check_every_record().ok(), "a damaged record after the run");
    FUZZ_CHECK(every_track(**again, kGeometry) == held, "the image does not hold what the drive held");
    return 0;
}
