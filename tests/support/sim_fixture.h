// A fixture for tests against the simulated machine: it builds a Machine with
// in-memory drives, installs it behind the port layer and gives a DOS-heap
// buffer for DMA. Its helpers speak the adapter's protocol byte by byte
// through the port layer, each wait bounded so that a stuck state machine
// fails the test instead of hanging it. TearDown fails the test when the
// machine recorded a violation the test did not say it expects.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "sim/drive/drive.h"
#include "sim/machine.h"
#include "tests/support/sector_ids.h"

namespace quarnex::test {

// A drive that passes every access to a real platter model and keeps a log of
// the accesses; a test can force the answer for one sector.
class RecordingDrive : public sim::Drive {
public:
    struct Access {
        char kind;  // 'F' format, 'V' verify, 'W' write
        std::uint16_t cylinder;
        std::uint8_t head;
        std::uint8_t sector;  // 0 for a format
        bool operator==(const Access&) const = default;
    };

    explicit RecordingDrive(std::unique_ptr<sim::Drive> inner) : inner_(std::move(inner)) {}

    // A write as the drive received it: where, and the bytes that tell the
    // test patterns apart (the first eight and the last).
    struct Write {
        std::uint16_t cylinder;
        std::uint8_t head;
        std::uint8_t sector;
        std::array<std::uint8_t, 8> first;
        std::uint8_t last;
        bool operator==(const Write&) const = default;
    };

    void force(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector, sim::SectorStatus status) {
        forced_[{cylinder, head, sector}] = status;
    }
    void force_format(sim::FormatStatus status) { forced_format_ = status; }
    const std::vector<Access>& accesses() const { return accesses_; }
    const std::vector<Write>& writes() const { return writes_; }
    // Forgets the accesses and writes logged so far.
    void clear_log() {
        accesses_.clear();
        writes_.clear();
    }
    const std::vector<sim::SectorId>& last_format_ids() const { return last_ids_; }
    sim::Drive& inner() { return *inner_; }

    const sim::Geometry& geometry() const override { return inner_->geometry(); }
    const std::vector<sim::DefectSpot>& defects() const override { return inner_->defects(); }
    sim::FormatStatus format_track(std::uint16_t cylinder, std::uint8_t head,
                                   std::span<const sim::SectorId> ids) override;
    sim::SectorStatus verify_sector(std::uint16_t cylinder, std::uint8_t head,
                                    std::uint8_t sector) override;
    sim::SectorStatus write_sector(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector,
                                   std::span<const std::uint8_t, sim::kSectorBytes> data) override;
    bool track_formatted(std::uint16_t cylinder, std::uint8_t head) const override {
        return inner_->track_formatted(cylinder, head);
    }
    std::vector<sim::TrackSlot> track_slots(std::uint16_t cylinder, std::uint8_t head) const override {
        return inner_->track_slots(cylinder, head);
    }
    std::optional<std::array<std::uint8_t, sim::kSectorBytes>> read_sector(
        std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) const override {
        return inner_->read_sector(cylinder, head, sector);
    }
    sim::SeekProfile seek_profile() const override { return inner_->seek_profile(); }
    std::optional<sim::TrackPlaces> track_places(std::uint16_t cylinder, std::uint8_t head) const override {
        return inner_->track_places(cylinder, head);
    }

private:
    std::unique_ptr<sim::Drive> inner_;
    std::vector<Access> accesses_;
    std::vector<Write> writes_;
    std::vector<sim::SectorId> last_ids_;
    std::map<std::tuple<std::uint16_t, std::uint8_t, std::uint8_t>, sim::SectorStatus> forced_;
    std::optional<sim::FormatStatus> forced_format_;
};

// Fails the case when the machine recorded a protocol violation, listing
// every one: the check both machine fixtures end a case with.
void expect_no_violations(const sim::Machine& machine);

// The configuration with the program's memory behind the machine's DMA, as
// the host start-up hands it over: the DOS heap the fixtures allocate from.
sim::MachineConfig on_dos_heap(sim::MachineConfig config = {});

// A 6-byte command block.
std::array<std::uint8_t, 6> ccb(std::uint8_t command, std::uint16_t cylinder, std::uint8_t head,
                                std::uint8_t sector, std::uint8_t count, std::uint8_t size_code = 2);

inline constexpr std::array<std::uint8_t, 14> kDefaultCsb = {
    0x00, 0x83, 0x04, 0x0B, 0x0D, 0x1B, 0x00, 0x00, 0x01, 0x32, 0x02, 0x67, 0x11, 0x04};
inline constexpr std::uint8_t kVerify = 0x27;
inline constexpr std::uint8_t kWrite = 0x95;
inline constexpr std::uint8_t kFormat = 0xF5;
inline constexpr std::uint8_t kInitialise = 0x80;

class SimMachineTest : public ::testing::Test {
protected:
    // The bound on every wait of the helpers, in status polls.
    static constexpr int kPumpLimit = 10000;

    void SetUp() override;
    void TearDown() override;

    // Builds a fresh machine (and drives) from a configuration.
    void build(sim::MachineConfig config);
    // The configuration SetUp builds with: drive 0 present (615 cylinders,
    // 4 heads), drive 1 absent, the DOS heap as the machine's memory.
    static sim::MachineConfig default_config();

    sim::Machine& machine() { return *machine_; }
    RecordingDrive& drive0() { return *drive0_; }
    // Attaches a recording in-memory drive as drive `number` and returns it.
    RecordingDrive& attach_memory_drive(std::size_t number, sim::Geometry geometry = {},
                                        std::vector<sim::DefectSpot> defects = {});

    // The test provokes violations on purpose: TearDown does not fail on them.
    void expect_violations() { violations_expected_ = true; }
    // How many recorded violations mention `text`.
    std::size_t violations_mentioning(const std::string& text) const;

    // ----- the protocol, through the port layer
    std::uint8_t status();
    std::uint8_t interrupt_status();
    // Polls the status register until (status & mask) == want; false after kPumpLimit polls.
    bool poll_until(std::uint8_t mask, std::uint8_t want, int limit = kPumpLimit);
    bool wait_ready() { return poll_until(0x15, 0x00); }
    bool wait_drq() { return poll_until(0x10, 0x10); }
    // Waits for the interrupt bit and reads (acknowledges) the interrupt status.
    std::uint8_t run_until_interrupt();
    void reset();
    // attention 0x64, the request byte, DRQ, then the bytes as words.
    void send_block(std::uint8_t request, std::span<const std::uint8_t> bytes);
    void configure(std::uint8_t drive = 0, std::span<const std::uint8_t> csb = kDefaultCsb);
    // Reset, default configuration, initialise: the adapter as a disk operation leaves it.
    void prepare(std::uint8_t drive = 0);
    // Sends a CCB and returns the interrupt status that answers it.
    std::uint8_t command(std::span<const std::uint8_t, 6> block, std::uint8_t drive = 0);
    std::array<std::uint8_t, 14> read_ssb_bytes(std::uint8_t drive = 0);
    // The data phase by programmed I/O: DRQ, then the bytes as words.
    void send_pio_words(std::span<const std::uint8_t> bytes);
    // Programs a DMA channel as the program does (address and count with
    // interrupts disabled) and unmasks it.
    void program_dma(std::uint8_t channel, std::uint32_t address, std::uint16_t count,
                     std::uint8_t mode = 0x44);
    void set_light(bool on);

    // Whole commands, ending with the final interrupt status.
    std::uint8_t format_by_pio(std::uint16_t cylinder, std::uint8_t head,
                               std::span<const std::uint8_t> ids, std::uint8_t drive = 0);
    std::uint8_t format_by_dma(std::uint16_t cylinder, std::uint8_t head,
                               std::span<const std::uint8_t> ids, std::uint8_t drive = 0);
    std::uint8_t write_by_pio(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector,
                              std::uint8_t count, std::uint8_t drive = 0);
    std::uint8_t write_by_dma(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector,
                              std::uint8_t count, std::uint8_t drive = 0);

    // A 16,384-byte block of the DOS heap (the program's FormatBuffer).
    std::uint8_t* buffer() { return buffer_; }
    std::uint32_t buffer_address() { return machine_->physical_address(buffer_); }

private:
    std::unique_ptr<sim::Machine> machine_;
    RecordingDrive* drive0_ = nullptr;
    std::uint8_t* buffer_ = nullptr;
    bool violations_expected_ = false;
};

}  // namespace quarnex::test
