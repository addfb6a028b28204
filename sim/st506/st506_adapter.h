// The ST-506 disk adapter behind ports 0x320 (data, words both ways), 0x322
// (attention write, status read) and 0x324 (request write, interrupt status
// read); its register bits are in st506_registers.h. It follows the protocol
// of st506_state.h strictly: anything the program does that the adapter
// does not expect is recorded as a violation,
// and the adapter goes on as the hardware would. Busy spells, DRQ and the
// interrupt come a configurable number of status polls later, so the
// program's waits really wait.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/st506/st506_outcome.h"
#include "sim/st506/st506_state.h"
#include "sim/board/bus.h"
#include "sim/board/dma_controller.h"
#include "sim/drive/drive.h"
#include "sim/st506/st506_drive_time_log.h"
#include "sim/st506/st506_faults.h"
#include "sim/drive/rotation.h"
#include "sim/board/sim_clock.h"
#include "sim/board/violations.h"

namespace quarnex::sim {

inline constexpr std::size_t kAdapterDrives = 4;  // the request byte has room for 4

// The bus rate of a DMA data phase: 2 MB/s, a 16-bit word a microsecond.
inline constexpr std::uint64_t kDmaByteNs = 500;

// How many status polls each busy spell lasts. 0 ends the spell at once.
struct AdapterTiming {
    unsigned reset_polls = 3;
    unsigned drq_polls = 2;
    unsigned execute_polls = 3;
    unsigned dma_polls = 2;
    // After a command or an exchange has ended (its interrupt is raised).
    unsigned settle_polls = 2;
};

// What the last configuration block said about a drive.
struct DriveConfiguration {
    std::array<std::uint8_t, 14> csb{};
    std::uint16_t precomp_cylinder = 0;
    std::uint16_t cylinders = 0;
    std::uint8_t sectors_per_track = 0;
    std::uint8_t heads = 0;
};

// A format, verify or write command for a track, as the adapter takes it in:
// which drive and track it names, and whether that track lies outside the
// drive (the command is then refused, "last cylinder" or a bad head, and the
// drive is not touched).
struct TrackCommand {
    CommandKind kind = CommandKind::Verify;
    std::uint8_t drive = 0;
    std::uint16_t cylinder = 0;
    std::uint8_t head = 0;
    bool outside_drive = false;
};

class St506Adapter : public PortDevice {
public:
    St506Adapter(ViolationLog& log, const Cpu& cpu, DmaController& dma, FaultPlan& faults,
                 AdapterTiming timing, std::uint8_t arbitration_level, SimClock& clock,
                 TimingMode mode = TimingMode::Counted, bool work_out_drive_time = true);

    // Drives 0 and 1 (not owned; nullptr for an absent drive).
    void attach_drive(std::size_t number, Drive* drive) {
        drives_.at(number) = drive;
        sector_run_.valid = false;
    }
    // Called when an injected fault takes the card out of its slot.
    void on_card_removed(std::function<void()> handler) { card_removed_ = std::move(handler); }
    // Called when a drive cannot do what the host must for it (read a track's
    // record, store a write), with the drive's account of why. The command
    // then ends with an adapter error, if the handler returns at all.
    void on_host_fault(std::function<void(const HostFault&)> handler) { host_fault_ = std::move(handler); }
    // Told of every command for a track (the run record's tracks).
    void on_track_command(std::function<void(const TrackCommand&)> listener) {
        track_command_ = std::move(listener);
    }

    void power_on();

    AdapterState state() const { return state_; }
    std::uint8_t interrupt_status() const { return interrupt_status_; }
    const std::array<std::uint8_t, 14>& ssb() const { return ssb_; }
    const std::optional<DriveConfiguration>& configuration(std::size_t drive) const {
        return configurations_.at(drive);
    }
    bool removed() const { return removed_; }
    std::uint8_t arbitration_level() const { return level_; }
    std::uint64_t status_polls() const { return status_polls_; }
    std::uint32_t commands() const { return commands_; }
    const DriveTimeLog& drive_times() const { return drive_times_; }
    DriveTimeLog& drive_times() { return drive_times_; }
    // Where a drive's heads are (cylinder 0 at power-on).
    std::uint16_t head_cylinder(std::size_t drive) const { return heads_.at(drive).cylinder; }

    std::uint16_t read(std::uint16_t port, Width width) override;
    void write(std::uint16_t port, Width width, std::uint16_t value) override;
    void write_words(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) override;
    std::string state_name() const override;

private:
    enum class Block : std::uint8_t { None, Ccb, Csb, Ssb, IdTable, Sector };
    // What Executing does when its delay has passed.
    enum class Work : std::uint8_t { None, Configure, SenseSent, Command, Format, WriteSector, DmaWrite };
    // The step that waits for the drive's time to pass on the clock.
    enum class Held : std::uint8_t { None, Finish, NextSector };

    // A drive's heads: where they are, and when they are free for the next
    // command (the one in hand may have been abandoned by a reset).
    struct Heads {
        std::uint16_t cylinder = 0;
        std::uint64_t free_at_ns = 0;
    };
    // The drive's time of the command in hand: the moment its mechanics have
    // reached (seek done, last sector passed), where it began, the waits for
    // the next sector to come round, and its sectors passed so far.
    static constexpr std::uint64_t kUnknownAngle = ~std::uint64_t{0};
    struct CommandTime {
        bool timed = false;
        std::uint64_t start_ns = 0;
        std::uint64_t at_ns = 0;
        std::uint64_t lost_ns = 0;
        std::size_t sectors = 0;
        std::uint64_t data_ready_ns = 0;  // programmed I/O: the sector in the buffer arrived
        bool by_dma = false;  // the data phase went by DMA, from dma_start_ns
        std::uint64_t dma_start_ns = 0;
        bool places_known = false;  // looked up at the first sector
        TrackPlaces places;
        std::uint64_t angle = kUnknownAngle;  // of at_ns past the index, once a sector has passed
        // A verify's or a DMA write's run: the sectors the drive looked for,
        // from the first asked, how many of them it read again on a second
        // turn, and when the first sector's data is in (0 for a verify).
        unsigned run_sectors = 0;
        unsigned retried = 0;
        std::uint64_t first_ready_ns = 0;
    };

    struct Command {
        CommandKind kind = CommandKind::Initialise;
        std::size_t drive = 0;
        std::uint16_t cylinder = 0;
        std::uint8_t head = 0;
        std::uint8_t sector = 0;
        std::uint8_t count = 0;
        std::size_t sectors_done = 0;
        bool retried = false;
        std::uint8_t retried_sector = 0;
    };

    std::uint8_t read_status();
    // The other reads, and the held step a status poll may run: out of the
    // line of the poll, which then keeps to a few registers.
    [[gnu::noinline]] std::uint16_t read_other(std::uint16_t port, Width width);
    [[gnu::noinline]] void poll_held_step();
    // Words that are not all one unit's, each with the checks of a single write.
    [[gnu::noinline]] void write_words_one_by_one(std::uint16_t port, const std::uint8_t* bytes, std::size_t count);
    std::uint8_t read_interrupt_status();
    std::uint16_t read_data();
    void write_attention(std::uint8_t value);
    void write_request(std::uint8_t value);
    void write_data(std::uint16_t value);

    // Moves by `event`; false (nothing changed) when the state has no step for it.
    bool step(AdapterEvent event);
    void refuse(std::string_view what, std::uint16_t port, std::uint16_t value);
    void check_cut_short(std::uint16_t port, std::uint16_t value);
    // What these checks record, out of the line of every poll.
    [[gnu::noinline]] void cut_short(std::uint16_t port, std::uint16_t value);
    [[gnu::noinline]] void polled_with_interrupts_disabled();
    [[gnu::noinline]] void delay_elapsed();
    void block_arrived();
    void do_work();
    // The command execution (st506_commands.cpp).
    void start_command();
    void format_track();
    void take_dma_data();
    void write_next_sector();
    void write_dma_sectors();
    static std::size_t sectors_within_numbers(std::uint8_t first, std::size_t count);
    bool sector_answered(SectorStatus status, unsigned number);
    bool sectors_answered(const SectorStatus* statuses, std::size_t answered);
    unsigned run_length(const SectorStatus* statuses, std::size_t answered) const;
    // The drive's mechanics (st506_timing.cpp), called only in a run that
    // works the drive time out: the callers test drive_time_ or time_.timed.
    SeekProfile seek_profile() const;
    void begin_drive_time();
    void seek_heads();
    // A programmed I/O write's sector; a verify's or a DMA write's sectors
    // are timed together when the command ends.
    void pass_sector(unsigned number, SectorStatus status, std::uint64_t data_ready_ns);
    void pass_run_of_sectors();
    bool work_out_sector_run(std::uint64_t from_ns);
    bool laid_out_alike();
    void look_up_places();
    void missed_sector();
    static const std::array<std::uint8_t, 256> kNoPlaces;
    void format_revolution();
    void record_drive_time();
    // Counted timing: the clock leaps to the moment the drive is done. Real
    // timing: the step waits for the clock, moved on by the program's polls.
    void after_drive(Held step) {
        if (time_.at_ns > clock_.now()) {
            wait_for_drive(step);
            return;
        }
        run_held(step);
    }
    void wait_for_drive(Held step);
    void run_held(Held step);
    void finish_sectors(std::uint8_t last_sector);

    void raise_interrupt(std::uint8_t status);
    void accept_command();
    void finish_command(Outcome outcome, std::uint8_t sector);
    void finish_exchange();
    void remove_card();
    // A command's writes are stored when it ends, or when a reset abandons it.
    void end_drive_command();
    void report_host_fault(const Drive& drive, HostFaultKind kind);
    // A write the drive could not store because the host's file failed.
    void report_if_host_io_failed(const Drive& drive);

    std::uint16_t data_words_of_command() const;
    std::string_view block_name() const;

    ViolationLog& log_;
    const Cpu& cpu_;
    DmaController& dma_;
    FaultPlan& faults_;
    AdapterTiming timing_;
    std::uint8_t level_;
    std::array<Drive*, kAdapterDrives> drives_{};
    std::function<void()> card_removed_;
    std::function<void(const HostFault&)> host_fault_;
    std::function<void(const TrackCommand&)> track_command_;
    bool drive_command_open_ = false;

    AdapterState state_ = AdapterState::PowerOn;
    unsigned countdown_ = 0;
    bool interrupt_pending_ = false;
    std::uint8_t interrupt_status_ = 0;
    std::array<std::uint8_t, 14> ssb_{};
    std::array<std::optional<DriveConfiguration>, kAdapterDrives> configurations_{};
    bool removed_ = false;

    Block block_ = Block::None;
    Work work_ = Work::None;
    std::size_t request_drive_ = 0;
    std::vector<std::uint8_t> buffer_;  // the block or data words as they arrive
    std::array<SectorId, 256> format_ids_{};  // a format's IDs, for the drive
    std::span<const std::uint8_t> dma_data_;  // a write's sectors in memory, as DMA reaches them
    std::size_t words_expected_ = 0;
    std::size_t words_moved_ = 0;
    Command command_;

    SimClock& clock_;
    TimingMode mode_;
    bool drive_time_;  // the drive's time is worked out (ClockConfig)
    std::array<Heads, kAdapterDrives> heads_{};
    CommandTime time_;
    // The last run of sectors timed, from its first sector's slot start.
    // Only a format moves IDs: it, a drive attached and a power-on forget it.
    struct SectorRun {
        bool valid = false;
        std::size_t drive = 0;
        std::uint16_t cylinder = 0;
        std::uint8_t head = 0;
        unsigned first = 0;
        unsigned count = 0;
        std::uint64_t first_start_ns = 0;
        std::uint64_t span_ns = 0;
        std::uint64_t lost_ns = 0;
        std::uint64_t end_angle_ns = 0;
        std::uint64_t data_lead_ns = 0;  // of the track's layout
        // The run's slots as the track's IDs place them, and the layout:
        // another track laid out alike (no skew) has the same run.
        std::uint32_t bytes_per_track = 0;
        std::size_t id_count = 0;
        std::array<std::uint8_t, 256> slots{};
    };
    SectorRun sector_run_;
    SlotTimes slot_times_;
    Held held_ = Held::None;
    std::uint64_t held_until_ns_ = 0;
    std::optional<std::uint8_t> final_interrupt_;
    DriveTimeLog drive_times_;

    std::uint64_t status_polls_ = 0;
    std::uint32_t commands_ = 0;
    std::uint64_t reported_stretch_ = ~std::uint64_t{0};
};

}  // namespace quarnex::sim
