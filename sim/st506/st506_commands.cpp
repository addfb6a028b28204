// The adapter's commands as they execute once their control block is in:
// checking the block against the configuration and the drive, verify sector
// by sector, the data phase of a format or a write by programmed I/O or DMA,
// and the drive's answers turned into the command's outcome.
#include "sim/st506/st506_adapter.h"

#include <algorithm>
#include <array>

#include "sim/st506/st506_registers.h"

namespace quarnex::sim {

using namespace st506;

void St506Adapter::start_command() {
    // Field by field into the command in hand: a command built aside and
    // copied in whole is read back in wide pieces over its narrow stores,
    // which the processor cannot forward (a stall of every command).
    const std::uint8_t* ccb = buffer_.data();
    Command& c = command_;
    c.kind = CommandKind::Initialise;
    c.drive = request_drive_;
    c.cylinder = static_cast<std::uint16_t>(((ccb[1] & 0x0F) << 8) | ccb[2]);
    c.head = static_cast<std::uint8_t>(ccb[1] >> 4);
    c.sector = ccb[3];
    c.count = ccb[5];
    c.sectors_done = 0;
    c.retried = false;
    c.retried_sector = 0;
    const std::uint8_t size_code = ccb[4];
    const std::uint8_t code = ccb[0] >> 4;
    // Only a run that works the drive time out reads time_ (begin_drive_time
    // marks it timed): the others need not clear it for every command.
    if (drive_time_) time_ = {};
    switch (code) {
    case 0x8: command_.kind = CommandKind::Initialise; break;
    case 0x2: command_.kind = CommandKind::Verify; break;
    case 0x9: command_.kind = CommandKind::Write; break;
    case 0xF: command_.kind = CommandKind::Format; break;
    default:
        log_.record("command " + hex_text(buffer_[0]) + " unknown to the adapter", kData,
                    buffer_[0], state_name());
        finish_command(outcome::kInvalidCommand, c.sector);
        return;
    }
    const auto& configuration = configurations_[c.drive];
    if (!configuration) {
        finish_command(outcome::kCommandRejected, c.sector);
        return;
    }
    Drive* drive = drives_[c.drive];
    if (drive == nullptr) {
        finish_command(outcome::kDriveNotReady, c.sector);
        return;
    }
    if (command_.kind == CommandKind::Initialise) {
        drive_times_.begin_operation();
        if (drive_time_) {
            begin_drive_time();
            seek_heads();  // recalibrate: the heads go to cylinder 0
        }
        finish_command(outcome::kSuccess, 0);
        return;
    }
    if (size_code != kSectorSizeCode || c.count == 0) {
        finish_command(outcome::kInvalidCommand, c.sector);
        return;
    }
    const Geometry& g = drive->geometry();
    const bool past_last_cylinder = c.cylinder >= configuration->cylinders || c.cylinder >= g.cylinders;
    const bool bad_head = c.head >= configuration->heads || c.head >= g.heads;
    if (track_command_) {
        track_command_(TrackCommand{command_.kind, static_cast<std::uint8_t>(c.drive), c.cylinder, c.head,
                                    past_last_cylinder || bad_head});
    }
    if (past_last_cylinder) {
        finish_command(outcome::kLastCylinder, c.sector);
        return;
    }
    if (bad_head) {
        finish_command(bad_head_outcome(command_.kind), c.sector);
        return;
    }
    // The heads move while a format or a write waits for its data.
    if (drive_time_) {
        begin_drive_time();
        seek_heads();
    }
    if (command_.kind != CommandKind::Verify) {
        if (command_.kind == CommandKind::Write) {
            drive->begin_command();
            drive_command_open_ = true;
        }
        accept_command();
        return;
    }
    // Verify: sectors s .. s+count-1 in sector-number order, stopping at the
    // first that fails.
    const std::size_t on_track = sectors_within_numbers(c.sector, c.count);
    std::array<SectorStatus, 256> statuses;
    const std::size_t answered = drive->verify_run(c.cylinder, c.head, c.sector, on_track, statuses.data());
    // The sectors the drive looked for, a number past 255 included: their
    // time is worked out as the command ends (finish_command).
    time_.run_sectors = run_length(statuses.data(), answered);
    if (!sectors_answered(statuses.data(), answered)) return;
    finish_sectors(static_cast<std::uint8_t>(c.sector + c.count - 1));
}

// A run can name sector numbers past 255, which no ID holds.
std::size_t St506Adapter::sectors_within_numbers(std::uint8_t first, std::size_t count) {
    return first + count <= 256 ? count : 256 - first;
}

// The per-sector step for each answer of a run, then for a number past 255
// when the run reached one. False once the command has ended.
bool St506Adapter::sectors_answered(const SectorStatus* statuses, std::size_t answered) {
    for (std::size_t i = 0; i < answered; ++i) {
        // A sector that answered Ok leaves nothing to note (the usual case).
        if (statuses[i] == SectorStatus::Ok) continue;
        if (!sector_answered(statuses[i], command_.sector + i)) return false;
    }
    if (answered < command_.count) return sector_answered(SectorStatus::IdNotFound, command_.sector + answered);
    return true;
}

// The sectors a run's drive looked for: those it answered, and a number past
// 255 when every one of them passed and the command goes on past it.
unsigned St506Adapter::run_length(const SectorStatus* statuses, std::size_t answered) const {
    const bool past_255 = answered < command_.count && (answered == 0 || Drive::passes(statuses[answered - 1]));
    return static_cast<unsigned>(past_255 ? answered + 1 : answered);
}

// The step every sector of a verify or a write ends with: a drive that could
// not do the host's part is reported; a failure ends the command naming that
// sector; a retry that corrected it is remembered for the command's final
// status. False once the command has ended.
bool St506Adapter::sector_answered(SectorStatus status, unsigned number) {
    if (status == SectorStatus::HostFault) report_host_fault(*drives_[command_.drive], HostFaultKind::DamagedRecord);
    if (status == SectorStatus::WriteFault) report_if_host_io_failed(*drives_[command_.drive]);
    const Outcome o = outcome_of(status, command_.kind);
    if (o.failed()) {
        finish_command(o, static_cast<std::uint8_t>(number));
        return false;
    }
    if (status == SectorStatus::RetryCorrected) {
        // Read again on the next turn.
        ++time_.retried;
        command_.retried = true;
        command_.retried_sector = static_cast<std::uint8_t>(number);
    }
    return true;
}

// Every sector went through: the command ends in success, or in success after
// a retry naming the sector retried.
void St506Adapter::finish_sectors(std::uint8_t last_sector) {
    finish_command(command_.retried ? outcome::kRetryCorrected : outcome::kSuccess,
                   command_.retried ? command_.retried_sector : last_sector);
}

void St506Adapter::format_track() {
    Drive* drive = drives_[command_.drive];
    sector_run_.valid = false;
    for (std::size_t i = 0; i < command_.count; ++i) {
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(i * kIdBytes), kIdBytes,
                    format_ids_[i].bytes.begin());
    }
    const FormatStatus status = drive->format_track(
        command_.cylinder, command_.head, std::span<const SectorId>(format_ids_.data(), command_.count));
    if (status == FormatStatus::WriteFault) report_if_host_io_failed(*drive);
    if (time_.timed) format_revolution();
    finish_command(outcome_of(status), 0);
}

// Programmed I/O: the sector whose words the buffer holds.
void St506Adapter::write_next_sector() {
    Drive* drive = drives_[command_.drive];
    const std::size_t index = command_.sectors_done;
    const unsigned number = command_.sector + index;
    SectorStatus status = SectorStatus::IdNotFound;
    if (number <= 0xFF) {
        std::span<const std::uint8_t, kSectorBytes> data(buffer_.data(), kSectorBytes);
        status = drive->write_sector(command_.cylinder, command_.head,
                                     static_cast<std::uint8_t>(number), data);
    }
    // The sector's data is in once its last word arrived.
    if (time_.timed) pass_sector(number, status, time_.data_ready_ns);
    if (!sector_answered(status, number)) return;
    ++command_.sectors_done;
    if (command_.sectors_done < command_.count) {
        // DRQ for the next sector once this one is written.
        after_drive(Held::NextSector);
        return;
    }
    finish_sectors(static_cast<std::uint8_t>(number));
}

// DMA brought every sector of the write: the drive takes them as one run.
void St506Adapter::write_dma_sectors() {
    Drive* drive = drives_[command_.drive];
    const std::size_t on_track = sectors_within_numbers(command_.sector, command_.count);
    std::array<SectorStatus, 256> statuses;
    const std::size_t answered =
        drive->write_run(command_.cylinder, command_.head, command_.sector, on_track, dma_data_.data(), statuses.data());
    // Timed as a verify's run, but for the first sector's data: the bus
    // brings a sector faster than the platter passes one, so once the first
    // sector is in, each next one is in before its slot comes round.
    static_assert(kSectorBytes * kDmaByteNs * kRllBytesPerTrack < kSectorBytes * kRevolutionNs);
    time_.run_sectors = run_length(statuses.data(), answered);
    time_.first_ready_ns = time_.dma_start_ns + kSectorBytes * kDmaByteNs;
    if (!sectors_answered(statuses.data(), answered)) return;
    finish_sectors(static_cast<std::uint8_t>(command_.sector + command_.count - 1));
}

void St506Adapter::take_dma_data() {
    const std::uint16_t expected = static_cast<std::uint16_t>(data_words_of_command() - 1);
    auto fail = [&](std::string text) {
        log_.record(std::move(text), kRequest, expected, state_name());
        finish_command(outcome::kDataPhaseFailed, command_.sector);
    };
    if (level_ >= kDmaChannels) {
        fail("arbitration level " + std::to_string(level_) + " has no DMA channel");
        return;
    }
    const DmaChannel& ch = dma_.channel(level_);
    if (ch.masked) {
        if (const auto other = dma_.other_unmasked_channel(level_)) {
            fail("DMA channel " + std::to_string(*other) + " unmasked, but the adapter's channel is " +
                 std::to_string(level_));
        } else {
            fail("the adapter's DMA channel " + std::to_string(level_) + " is still masked");
        }
        return;
    }
    if (!ch.mode_set || !ch.address_set || !ch.count_set) {
        fail("DMA channel " + std::to_string(level_) + " unmasked without " +
             (!ch.mode_set ? "its mode" : !ch.address_set ? "its memory address" : "its transfer count"));
        return;
    }
    if (ch.mode != kDmaMode16BitToDevice) {
        fail("DMA channel mode " + hex_text(ch.mode) + " is not 16-bit memory to device (0x44)");
        return;
    }
    if (ch.count != expected) {
        fail("DMA transfer count " + std::to_string(ch.count) + " does not match the command's " +
             std::to_string(expected + 1) + " words minus one");
        return;
    }
    const auto bytes = dma_.transfer_to_device(level_);
    if (!bytes) {
        fail("DMA transfer at address " + hex_text(ch.address) + " reaches outside the program's buffers");
        return;
    }
    // A write's sectors are read from memory as the drive writes each, the
    // few polls between the transfer and the command's end that the program
    // spends waiting for that end, with its buffer untouched: the drive gets
    // the same bytes without a copy of every sector a whole-disk pass writes.
    time_.dma_start_ns = clock_.now();
    time_.by_dma = true;
    if (command_.kind == CommandKind::Write) {
        dma_data_ = *bytes;
    } else {
        buffer_.assign(bytes->begin(), bytes->end());
    }
    work_ = command_.kind == CommandKind::Format ? Work::Format : Work::DmaWrite;
    step(AdapterEvent::UnitMoved);
}

void St506Adapter::accept_command() {
    if (faults_.take_no_interrupt()) {
        step(AdapterEvent::Finished);  // the command is dropped without a word
        return;
    }
    raise_interrupt(kIntStatusSuccess);
    step(AdapterEvent::DataWanted);
}

std::uint16_t St506Adapter::data_words_of_command() const {
    if (command_.kind == CommandKind::Format) {
        return static_cast<std::uint16_t>((command_.count * kIdBytes + 1) / 2);
    }
    return static_cast<std::uint16_t>(command_.count * kSectorWords);
}

}  // namespace quarnex::sim
