// The ST-506 disk adapter behind ports 0x320 (data, words both ways), 0x322
// (attention write, status read) and 0x324 (request write, interrupt status
// read); its register bits are in st506_registers.h. It follows the protocol
// of adapter_state.h strictly: anything the program does that the adapter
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

#include "sim/adapter_outcome.h"
#include "sim/adapter_state.h"
#include "sim/bus.h"
#include "sim/dma_controller.h"
#include "sim/drive.h"
#include "sim/faults.h"
#include "sim/violations.h"

namespace quarnex::sim {

inline constexpr std::size_t kAdapterDrives = 4;  // the request byte has room for 4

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

class St506Adapter : public PortDevice {
public:
    St506Adapter(ViolationLog& log, const Cpu& cpu, DmaController& dma, FaultPlan& faults,
                 AdapterTiming timing, std::uint8_t arbitration_level);

    // Drives 0 and 1 (not owned; nullptr for an absent drive).
    void attach_drive(std::size_t number, Drive* drive) { drives_.at(number) = drive; }
    // Called when an injected fault takes the card out of its slot.
    void on_card_removed(std::function<void()> handler) { card_removed_ = std::move(handler); }
    // Called when a drive cannot do what the host must for it (read a track's
    // record, store a write), with the drive's account of why. The command
    // then ends with an adapter error, if the handler returns at all.
    void on_host_fault(std::function<void(const std::string&)> handler) { host_fault_ = std::move(handler); }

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

    std::uint16_t read(std::uint16_t port, Width width) override;
    void write(std::uint16_t port, Width width, std::uint16_t value) override;
    void write_words(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) override;
    std::string state_name() const override;

private:
    enum class Block : std::uint8_t { None, Ccb, Csb, Ssb, IdTable, Sector };
    // What Executing does when its delay has passed.
    enum class Work : std::uint8_t { None, Configure, SenseSent, Command, Format, WriteSector, DmaWrite };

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
    std::uint8_t read_interrupt_status();
    std::uint16_t read_data();
    void write_attention(std::uint8_t value);
    void write_request(std::uint8_t value);
    void write_data(std::uint16_t value);

    // Moves by `event`; false (nothing changed) when the state has no step for it.
    bool step(AdapterEvent event);
    void refuse(std::string_view what, std::uint16_t port, std::uint16_t value);
    void check_cut_short(std::uint16_t port, std::uint16_t value);
    void delay_elapsed();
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
    void finish_sectors(std::uint8_t last_sector);

    void raise_interrupt(std::uint8_t status);
    void accept_command();
    void finish_command(Outcome outcome, std::uint8_t sector);
    void finish_exchange();
    void remove_card();
    // A command's writes are stored when it ends, or when a reset abandons it.
    void end_drive_command();
    void report_host_fault(const Drive& drive);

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
    std::function<void(const std::string&)> host_fault_;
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

    std::uint64_t status_polls_ = 0;
    std::uint32_t commands_ = 0;
    std::uint64_t reported_stretch_ = ~std::uint64_t{0};
};

}  // namespace quarnex::sim
