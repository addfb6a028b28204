/*
 * Turns port accesses into steps of an adapter state machine and carries out disk commands on the
 * attached drives. Attention and request writes choose a transition, and step() applies it and
 * starts a countdown for states that take time. Status polls run that countdown down, and when it
 * reaches zero delay_elapsed() moves on or runs the work that the last complete unit left in
 * work_. Data words fill or drain buffer_ until block_arrived() sees the expected count. A step
 * with a zero delay runs straight on into the next one, so block_, work_, buffer_ and the word
 * counters must be set before step() is called.
 */
#include "sim/st506_adapter.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace quarnex::sim {
namespace {

// Attention register codes.
constexpr std::uint8_t kAttnResetAssert = 0xC0;
constexpr std::uint8_t kAttnResetRelease = 0x00;
constexpr std::uint8_t kAttnResetDone = 0x40;
constexpr std::uint8_t kAttnPio = 0x64;
constexpr std::uint8_t kAttnDma = 0x65;

// Request register: one block bit, the drive in bits 2-3.
constexpr std::uint8_t kRequestCcb = 0x80;
constexpr std::uint8_t kRequestCsb = 0x40;
constexpr std::uint8_t kRequestSsb = 0x20;
constexpr std::uint8_t kRequestData = 0x10;
constexpr std::uint8_t kRequestBlockBits = 0xF0;
constexpr std::uint8_t kRequestReservedBits = 0x03;

// Unit lengths in 16-bit words. The 3 words of a CCB are the 6 bytes start_command() indexes as 0
// to 5, and the 7 words of CSB and SSB are the 14-byte arrays they are copied to or from, so a
// length and its array have to change together.
constexpr std::size_t kCcbWords = 3;
constexpr std::size_t kCsbWords = 7;
constexpr std::size_t kSsbWords = 7;
constexpr std::size_t kSectorWords = kSectorBytes / 2;
constexpr std::size_t kIdBytes = 5;
// The only sector size the adapter formats and writes: code 2, 512 bytes.
constexpr std::uint8_t kSectorSizeCode = 2;

// Pads to two digits but does not cut wider values, so a DMA address prints in full.
std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

}  // namespace

// The log, CPU, DMA controller and fault plan are held by reference and must outlive the adapter.
St506Adapter::St506Adapter(ViolationLog& log, const Cpu& cpu, DmaController& dma,
                           FaultPlan& faults, AdapterTiming timing, std::uint8_t arbitration_level)
    : log_(log), cpu_(cpu), dma_(dma), faults_(faults), timing_(timing), level_(arbitration_level) {
    // 255 is the largest count a CCB byte can hold, so no unit outgrows this capacity: a format's
    // IDs take at most 1276 bytes with padding, and programmed I/O brings one sector at a time.
    buffer_.reserve(255 * kSectorBytes);
}

// An open drive command is closed first, while command_ still names its drive. The fault plan is
// restarted before it is asked about a hung or missing card, and those answers come last because
// they override the PowerOn state and the cleared removed_ flag set above. buffer_ may keep old
// bytes, since write_request() clears it before each unit it accepts.
void St506Adapter::power_on() {
    end_drive_command();
    state_ = AdapterState::PowerOn;
    countdown_ = 0;
    interrupt_pending_ = false;
    interrupt_status_ = 0;
    ssb_ = {};
    configurations_ = {};
    removed_ = false;
    block_ = Block::None;
    work_ = Work::None;
    words_expected_ = words_moved_ = 0;
    status_polls_ = 0;
    commands_ = 0;
    faults_.power_on();
    if (faults_.never_ready()) state_ = AdapterState::Hung;
    if (faults_.card_removed()) remove_card();
}

// ---------------------------------------------------------------- ports

std::uint16_t St506Adapter::read(std::uint16_t port, Width width) {
    // With the card gone neither the state nor the countdown moves any more, but status polls are
    // still counted.
    if (removed_) {
        // Nothing drives the bus: every line floats high.
        if (port == kAdapterAttentionPort) ++status_polls_;
        return width == Width::Word ? 0xFFFF : 0xFF;
    }
    switch (port) {
    case kAdapterDataPort: return read_data();
    case kAdapterAttentionPort: return read_status();
    default: return read_interrupt_status();
    }
}

void St506Adapter::write(std::uint16_t port, Width, std::uint16_t value) {
    // Writes to a removed card vanish without a violation being recorded.
    if (removed_) return;
    switch (port) {
    case kAdapterDataPort: write_data(value); break;
    case kAdapterAttentionPort: write_attention(static_cast<std::uint8_t>(value)); break;
    default: write_request(static_cast<std::uint8_t>(value)); break;
    }
}

// Words that all fit the unit being received are taken in one go; anything
// else (no DRQ, a unit ending inside the string) goes word by word, so it
// meets exactly the checks a single write meets.
void St506Adapter::write_words(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) {
    const bool receiving = state_ == AdapterState::ReceivingBlock || state_ == AdapterState::ReceivingData;
    // A string that would run past the unit takes the slow path. With 250 of 256 words moved and
    // 10 more offered, the first 6 complete the sector and the other 4 are judged one by one in
    // whatever state follows.
    if (removed_ || port != kAdapterDataPort || !receiving || count == 0 || words_moved_ + count > words_expected_) {
        PortDevice::write_words(port, bytes, count);
        return;
    }
    // The bytes are already in memory order, low byte first, which is the order write_data()
    // stores them in, so a plain copy fills the buffer identically.
    buffer_.insert(buffer_.end(), bytes, bytes + 2 * count);
    words_moved_ += count;
    if (words_moved_ == words_expected_) block_arrived();
}

std::uint8_t St506Adapter::read_status() {
    ++status_polls_;
    // reported_stretch_ starts with all bits set, so the first stretch is not mistaken for one
    // already reported.
    if (!cpu_.interrupts_enabled && reported_stretch_ != cpu_.disabled_stretches) {
        // Once per stretch with interrupts off: a wait runs half a million polls.
        reported_stretch_ = cpu_.disabled_stretches;
        log_.record("status register polled with interrupts left disabled", kAdapterAttentionPort,
                    0, state_name());
    }
    check_cut_short(kAdapterAttentionPort, 0);
    // The poll that uses up the countdown also returns the new state's bits, since the status is
    // composed afterwards. With a countdown of 3, two polls still show the old state and the third
    // performs the change, including any interrupt it raises.
    if (countdown_ > 0 && --countdown_ == 0) delay_elapsed();
    return static_cast<std::uint8_t>(status_bits(state_) |
                                     (interrupt_pending_ ? kStatusInterruptBit : 0));
}

std::uint8_t St506Adapter::read_interrupt_status() {
    // Must run before the interrupt is acknowledged and the value returned, because abandoning a
    // half-moved unit can step the state machine and change both.
    check_cut_short(kAdapterRequestPort, 0);
    // Reading acknowledges the interrupt; the value stays until the next one.
    interrupt_pending_ = false;
    return interrupt_status_;
}

std::uint16_t St506Adapter::read_data() {
    if (state_ != AdapterState::SendingBlock) {
        const bool inbound = state_ == AdapterState::ReceivingBlock ||
                             state_ == AdapterState::ReceivingData;
        refuse(inbound ? "data word read while the adapter expects words from the program"
                       : "data word read with no DRQ",
               kAdapterDataPort, 0);
        return 0xFFFF;
    }
    const std::size_t at = words_moved_ * 2;
    // The lower-addressed byte goes in the low half: bytes 0x12, 0x34 read as 0x3412. The word is
    // taken before the counter moves, because the last word triggers block_arrived(), which can
    // run on into further steps.
    const auto word = static_cast<std::uint16_t>(buffer_[at] | (buffer_[at + 1] << 8));
    if (++words_moved_ == words_expected_) block_arrived();
    return word;
}

void St506Adapter::write_data(std::uint16_t value) {
    if (state_ != AdapterState::ReceivingBlock && state_ != AdapterState::ReceivingData) {
        refuse(state_ == AdapterState::SendingBlock
                   ? "data word written while the adapter is sending the SSB"
                   : "data word written with no DRQ",
               kAdapterDataPort, value);
        return;
    }
    // Each word carries the lower-addressed byte in its low half.
    buffer_.push_back(static_cast<std::uint8_t>(value & 0xFF));
    buffer_.push_back(static_cast<std::uint8_t>(value >> 8));
    if (++words_moved_ == words_expected_) block_arrived();
}

void St506Adapter::write_attention(std::uint8_t value) {
    // Comes before the code is decoded, so even an unknown attention code ends a half-moved unit,
    // and the event below is judged against the state that results.
    check_cut_short(kAdapterAttentionPort, value);
    AdapterEvent event;
    switch (value) {
    case kAttnResetAssert: event = AdapterEvent::ResetAssert; break;
    case kAttnResetRelease: event = AdapterEvent::ResetRelease; break;
    case kAttnResetDone: event = AdapterEvent::ResetDone; break;
    case kAttnPio: event = AdapterEvent::PioAttention; break;
    case kAttnDma: event = AdapterEvent::DmaAttention; break;
    default:
        log_.record("unknown attention code " + hex(value), kAdapterAttentionPort, value,
                    state_name());
        return;
    }
    if (!step(event)) {
        refuse("attention " + hex(value), kAdapterAttentionPort, value);
        return;
    }
    // Clearing depends on the state really being ResetAsserted, so an accepted assert that leads
    // elsewhere wipes nothing. The open drive command is closed first, which stores the sectors
    // already written.
    if (event == AdapterEvent::ResetAssert && state_ == AdapterState::ResetAsserted) {
        end_drive_command();
        // A reset forgets everything: configuration, pending interrupt, sense.
        configurations_ = {};
        interrupt_pending_ = false;
        interrupt_status_ = 0;
        ssb_ = {};
        block_ = Block::None;
        work_ = Work::None;
        buffer_.clear();
        words_expected_ = words_moved_ = 0;
    }
}

void St506Adapter::write_request(std::uint8_t value) {
    check_cut_short(kAdapterRequestPort, value);
    // This and the reserved-bit check only record a violation and the request still goes ahead. A
    // wrong number of block bits ends it, because no unit could be chosen.
    if (interrupt_pending_) {
        log_.record("request written while an interrupt is pending unread", kAdapterRequestPort,
                    value, state_name());
    }
    if ((value & kRequestReservedBits) != 0) {
        log_.record("request byte with bits 0-1 set", kAdapterRequestPort, value, state_name());
    }
    const std::uint8_t block_bits = value & kRequestBlockBits;
    if (std::popcount(block_bits) != 1) {
        log_.record(block_bits == 0 ? "request byte with no block bit"
                                    : "request byte with more than one block bit",
                    kAdapterRequestPort, value, state_name());
        return;
    }
    const std::size_t drive = (value >> 2) & 0x03;
    AdapterEvent event = AdapterEvent::DataRequest;
    if (block_bits == kRequestCcb || block_bits == kRequestCsb) event = AdapterEvent::BlockInRequest;
    if (block_bits == kRequestSsb) event = AdapterEvent::BlockOutRequest;

    const AdapterState before = state_;
    // The transition is only tested here and taken at the end of the method. A refused request
    // therefore leaves the buffer and word counters as they were, while an accepted one has its
    // unit fully set up before step() can run on.
    if (!next_state(before, event)) {
        refuse("request " + hex(value), kAdapterRequestPort, value);
        return;
    }
    buffer_.clear();
    words_moved_ = 0;
    switch (block_bits) {
    case kRequestCcb:
        block_ = Block::Ccb;
        words_expected_ = kCcbWords;
        request_drive_ = drive;
        break;
    case kRequestCsb:
        block_ = Block::Csb;
        words_expected_ = kCsbWords;
        request_drive_ = drive;
        break;
    case kRequestSsb:
        block_ = Block::Ssb;
        words_expected_ = kSsbWords;
        // The sense block is copied when requested, so the words sent come from this snapshot and
        // not from ssb_ itself.
        buffer_.assign(ssb_.begin(), ssb_.end());
        break;
    default:
        // A mismatch is only recorded; the transfer continues for the drive named in the CCB.
        if (drive != command_.drive) {
            log_.record("data request for drive " + std::to_string(drive) + " after a command for drive " +
                            std::to_string(command_.drive),
                        kAdapterRequestPort, value, state_name());
        }
        block_ = command_.kind == CommandKind::Format ? Block::IdTable : Block::Sector;
        // A format takes its whole ID table as one unit, while a write takes one sector per unit
        // and asks for the next through NextSector.
        words_expected_ = command_.kind == CommandKind::Format ? data_words_of_command() : kSectorWords;
        command_.sectors_done = 0;
        break;
    }
    step(event);
}

// ---------------------------------------------------------------- steps

bool St506Adapter::step(AdapterEvent event) {
    // An empty result means the state has no such transition; nothing has changed and the caller
    // decides whether to report it.
    const auto next = next_state(state_, event);
    if (!next) return false;
    state_ = *next;
    countdown_ = 0;
    if (!is_timed(state_)) return true;
    switch (state_) {
    case AdapterState::Resetting: countdown_ = timing_.reset_polls; break;
    case AdapterState::PreparingReceive:
    case AdapterState::PreparingSend:
    case AdapterState::PreparingData: countdown_ = timing_.drq_polls; break;
    case AdapterState::DmaTransfer: countdown_ = timing_.dma_polls; break;
    case AdapterState::Settling: countdown_ = timing_.settle_polls; break;
    default: countdown_ = timing_.execute_polls; break;
    }
    // A zero delay ends the spell inside this call, and the next state may do the same. After
    // step() returns, state_ can thus be several transitions further on, so callers must not
    // assume the state they asked for.
    if (countdown_ == 0) delay_elapsed();
    return true;
}

void St506Adapter::refuse(std::string_view what, std::uint16_t port, std::uint16_t value) {
    std::string text(what);
    text += is_busy(state_) ? " while the adapter is busy" : " not expected in this state";
    log_.record(std::move(text), port, value, state_name());
}

// Any access to the attention or request port while a unit is partly moved abandons that unit. A
// unit with no words moved yet is left alone, so polling status between DRQ and the first word is
// harmless. Clearing work_ keeps the abandoned unit from being acted on.
void St506Adapter::check_cut_short(std::uint16_t port, std::uint16_t value) {
    const bool moving = state_ == AdapterState::ReceivingBlock ||
                        state_ == AdapterState::SendingBlock ||
                        state_ == AdapterState::ReceivingData;
    if (!moving || words_moved_ == 0 || words_moved_ >= words_expected_) return;
    log_.record(std::string(block_name()) + " of " + std::to_string(words_expected_) +
                    " words cut short after " + std::to_string(words_moved_),
                port, value, state_name());
    buffer_.clear();
    words_moved_ = 0;
    work_ = Work::None;
    step(AdapterEvent::Abandoned);
}

void St506Adapter::delay_elapsed() {
    switch (state_) {
    case AdapterState::Resetting:
    case AdapterState::Settling: step(AdapterEvent::DelayElapsed); break;
    case AdapterState::PreparingReceive:
    case AdapterState::PreparingSend:
    case AdapterState::PreparingData:
        // The fault plan is asked when the delay ends, not when it starts, so the program sees the
        // normal busy spell before DRQ fails to appear.
        step(faults_.take_no_drq() ? AdapterEvent::DrqWithheld : AdapterEvent::DelayElapsed);
        break;
    case AdapterState::DmaTransfer:
        if (faults_.take_no_drq()) {
            step(AdapterEvent::DrqWithheld);
        } else {
            take_dma_data();
        }
        // The DMA path has no DRQ for the program to answer; the whole transfer is checked and
        // taken in one go when the delay ends.
        break;
    case AdapterState::Executing: do_work(); break;
    default: break;
    }
}

void St506Adapter::block_arrived() {
    switch (block_) {
    case Block::Ccb: work_ = Work::Command; break;
    case Block::Csb: work_ = Work::Configure; break;
    case Block::Ssb: work_ = Work::SenseSent; break;
    case Block::IdTable: work_ = Work::Format; break;
    case Block::Sector: work_ = Work::WriteSector; break;
    case Block::None: break;
    }
    // Only a complete CCB counts as a command and gives the fault plan its chance to act; other
    // units go straight on to their work.
    if (block_ != Block::Ccb) {
        step(AdapterEvent::UnitMoved);
        return;
    }
    ++commands_;
    // Byte 1 holds the head in its high four bits and the top of the cylinder in its low four.
    // Bytes 0x31, 0x2C give head 3 and cylinder 0x12C, which is 300.
    const std::uint16_t cylinder = static_cast<std::uint16_t>(((buffer_[1] & 0x0F) << 8) | buffer_[2]);
    faults_.command_received(commands_, cylinder, static_cast<std::uint8_t>(buffer_[1] >> 4));
    if (faults_.card_removed()) {
        remove_card();
        return;
    }
    if (faults_.never_ready()) {
        step(AdapterEvent::Hang);
        return;
    }
    step(AdapterEvent::UnitMoved);
}

void St506Adapter::do_work() {
    const Work work = work_;
    // Cleared before the work runs, so that a later Executing spell cannot repeat it.
    work_ = Work::None;
    switch (work) {
    case Work::Configure: {
        DriveConfiguration c;
        std::copy_n(buffer_.begin(), c.csb.size(), c.csb.begin());
        // CSB numbers have their high byte first: bytes 10 and 11 of 0x02, 0x64 make 612
        // cylinders. The values are stored unchecked here, and start_command() holds each command
        // against both them and the drive's own geometry.
        c.precomp_cylinder = static_cast<std::uint16_t>((c.csb[8] << 8) | c.csb[9]);
        c.cylinders = static_cast<std::uint16_t>((c.csb[10] << 8) | c.csb[11]);
        c.sectors_per_track = c.csb[12];
        c.heads = c.csb[13];
        configurations_[request_drive_] = c;
        finish_exchange();
        break;
    }
    case Work::SenseSent: finish_exchange(); break;
    case Work::Command: start_command(); break;
    case Work::Format: {
        // Not null here, because start_command() ends a command for an absent drive before any
        // data is asked for.
        Drive* drive = drives_[command_.drive];
        // The count is at most 255, so the 256 entries of format_ids_ suffice. An odd number of ID
        // bytes leaves one padding byte in the buffer, which is not copied.
        for (std::size_t i = 0; i < command_.count; ++i) {
            std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(i * kIdBytes), kIdBytes,
                        format_ids_[i].bytes.begin());
        }
        const FormatStatus status = drive->format_track(
            command_.cylinder, command_.head, std::span<const SectorId>(format_ids_.data(), command_.count));
        finish_command(outcome_of(status), 0);
        break;
    }
    case Work::WriteSector: write_next_sector(); break;
    // All sectors are written within one Executing spell. The loop ends because finish_command(),
    // after the last sector or the first failure, steps out of Executing.
    case Work::DmaWrite:
        while (state_ == AdapterState::Executing) write_next_sector();
        break;
    // Nothing was left to do, so the state moves on without an interrupt and with the sense block
    // unchanged.
    case Work::None: step(AdapterEvent::Finished); break;
    }
}

void St506Adapter::start_command() {
    Command c;
    c.drive = request_drive_;
    c.cylinder = static_cast<std::uint16_t>(((buffer_[1] & 0x0F) << 8) | buffer_[2]);
    c.head = static_cast<std::uint8_t>(buffer_[1] >> 4);
    c.sector = buffer_[3];
    c.count = buffer_[5];
    const std::uint8_t size_code = buffer_[4];
    const std::uint8_t code = buffer_[0] >> 4;
    // Stored before any check, because finish_command() builds the sense block from command_ even
    // for a rejected command. The local copy keeps the default kind, so the code below must read
    // command_.kind.
    command_ = c;
    switch (code) {
    case 0x8: command_.kind = CommandKind::Initialise; break;
    case 0x2: command_.kind = CommandKind::Verify; break;
    case 0x9: command_.kind = CommandKind::Write; break;
    case 0xF: command_.kind = CommandKind::Format; break;
    default:
        log_.record("command " + hex(buffer_[0]) + " unknown to the adapter", kAdapterDataPort,
                    buffer_[0], state_name());
        finish_command(outcome::kInvalidCommand, c.sector);
        return;
    }
    // Power-on and reset drop the configurations, so each drive needs a new CSB before it accepts
    // commands again.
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
    // Settled before the size and count checks, so an initialise command may carry any values
    // there.
    if (command_.kind == CommandKind::Initialise) {
        finish_command(outcome::kSuccess, 0);  // recalibrate: the heads go to cylinder 0
        return;
    }
    // A count of 0 does not mean 256. Refusing it here also keeps the last-sector number and the
    // DMA count, both computed as a total minus one, from wrapping.
    if (size_code != kSectorSizeCode || c.count == 0) {
        finish_command(outcome::kInvalidCommand, c.sector);
        return;
    }
    const Geometry& g = drive->geometry();
    // The address must fit both what the program configured and what the drive really has, so the
    // smaller limit decides.
    if (c.cylinder >= configuration->cylinders || c.cylinder >= g.cylinders) {
        finish_command(outcome::kLastCylinder, c.sector);
        return;
    }
    if (c.head >= configuration->heads || c.head >= g.heads) {
        finish_command(bad_head_outcome(command_.kind), c.sector);
        return;
    }
    // Write and format still need data, so they only announce that they are ready for it; verify
    // moves none and finishes within this call.
    if (command_.kind != CommandKind::Verify) {
        if (command_.kind == CommandKind::Write) {
            // Opens a group of writes on the drive; finish_command() or end_drive_command() closes
            // it, and drive_command_open_ remembers that this is owed.
            drive->begin_command();
            drive_command_open_ = true;
        }
        accept_command();
        return;
    }
    // Verify: sectors s .. s+count-1 in sector-number order, stopping at the
    // first that fails.
    for (unsigned i = 0; i < c.count; ++i) {
        // Kept wider than a byte so that it cannot wrap: starting at sector 250, the seventh
        // sector is 256 and counts as not found instead of becoming sector 0.
        const unsigned number = c.sector + i;
        const SectorStatus status =
            number > 0xFF ? SectorStatus::IdNotFound
                          : drive->verify_sector(c.cylinder, c.head, static_cast<std::uint8_t>(number));
        if (status == SectorStatus::HostFault) report_host_fault(*drive);
        const Outcome o = outcome_of(status, CommandKind::Verify);
        if (o.failed()) {
            finish_command(o, static_cast<std::uint8_t>(number));
            return;
        }
        // A corrected sector does not stop the command. If several needed a retry, the last one is
        // the one reported.
        if (status == SectorStatus::RetryCorrected) {
            command_.retried = true;
            command_.retried_sector = static_cast<std::uint8_t>(number);
        }
    }
    finish_command(command_.retried ? outcome::kRetryCorrected : outcome::kSuccess,
                   command_.retried ? command_.retried_sector
                                    : static_cast<std::uint8_t>(c.sector + c.count - 1));
}

void St506Adapter::write_next_sector() {
    Drive* drive = drives_[command_.drive];
    const std::size_t index = command_.sectors_done;
    const unsigned number = command_.sector + index;
    // Programmed I/O keeps one sector in the buffer; DMA brought them all.
    const std::uint8_t* sector_data =
        command_.by_dma ? dma_data_.data() + index * kSectorBytes : buffer_.data();
    // Stands when the sector number has passed 255, in which case the drive is not called at all.
    SectorStatus status = SectorStatus::IdNotFound;
    if (number <= 0xFF) {
        std::span<const std::uint8_t, kSectorBytes> data(sector_data, kSectorBytes);
        status = drive->write_sector(command_.cylinder, command_.head,
                                     static_cast<std::uint8_t>(number), data);
    }
    if (status == SectorStatus::HostFault) report_host_fault(*drive);
    const Outcome o = outcome_of(status, CommandKind::Write);
    if (o.failed()) {
        finish_command(o, static_cast<std::uint8_t>(number));
        return;
    }
    if (status == SectorStatus::RetryCorrected) {
        command_.retried = true;
        command_.retried_sector = static_cast<std::uint8_t>(number);
    }
    ++command_.sectors_done;
    // Programmed I/O returns to wait for another sector, while DMA returns still in Executing and
    // is called again by the loop in do_work(). With a count of 3, the first two sectors leave
    // here and the third falls through to the ending.
    if (command_.sectors_done < command_.count) {
        if (!command_.by_dma) {
            // Programmed I/O: DRQ for the next sector.
            buffer_.clear();
            words_moved_ = 0;
            words_expected_ = kSectorWords;
            step(AdapterEvent::NextSector);
        }
        return;
    }
    finish_command(command_.retried ? outcome::kRetryCorrected : outcome::kSuccess,
                   command_.retried ? command_.retried_sector : static_cast<std::uint8_t>(number));
}

void St506Adapter::take_dma_data() {
    // The controller is programmed with the number of words minus one: 17 sectors of 256 words are
    // 4352 words, so the count must be 4351.
    const std::uint16_t expected = static_cast<std::uint16_t>(data_words_of_command() - 1);
    // Records the violation and also ends the command with a data phase failure. It does not leave
    // the method, so each use must be followed by a return.
    auto fail = [&](std::string text) {
        log_.record(std::move(text), kAdapterRequestPort, expected, state_name());
        finish_command(outcome::kDataPhaseFailed, command_.sector);
    };
    // Has to come before the channel lookup, which takes the level as its index.
    if (level_ >= kDmaChannels) {
        fail("arbitration level " + std::to_string(level_) + " has no DMA channel");
        return;
    }
    const DmaChannel& ch = dma_.channel(level_);
    if (ch.masked) {
        // Tells a program that set up the wrong channel apart from one that forgot to unmask the
        // right one; the command fails either way.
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
        fail("DMA channel mode " + hex(ch.mode) + " is not 16-bit memory to device (0x44)");
        return;
    }
    if (ch.count != expected) {
        fail("DMA transfer count " + std::to_string(ch.count) + " does not match the command's " +
             std::to_string(expected + 1) + " words minus one");
        return;
    }
    // Asked for only after mode, address and count have been checked, so a badly programmed
    // channel moves no data.
    const auto bytes = dma_.transfer_to_device(level_);
    if (!bytes) {
        fail("DMA transfer at address " + hex(ch.address) + " reaches outside the program's buffers");
        return;
    }
    // A write's sectors are read from memory as the drive writes each, the
    // few polls between the transfer and the command's end that the program
    // spends waiting for that end, with its buffer untouched: the drive gets
    // the same bytes without a copy of every sector a whole-disk pass writes.
    if (command_.kind == CommandKind::Write) {
        dma_data_ = *bytes;
    } else {
        // A format's IDs are copied because do_work() reads them from buffer_, just as it does
        // after programmed I/O.
        buffer_.assign(bytes->begin(), bytes->end());
    }
    command_.by_dma = true;
    work_ = command_.kind == CommandKind::Format ? Work::Format : Work::DmaWrite;
    step(AdapterEvent::UnitMoved);
}

// ---------------------------------------------------------------- endings

void St506Adapter::raise_interrupt(std::uint8_t status) {
    interrupt_status_ = status;
    interrupt_pending_ = true;
}

// The interrupt with status 0 tells the program that the command was accepted and data is wanted.
// It is raised before the step, which may run on at once if the delays are zero.
void St506Adapter::accept_command() {
    if (faults_.take_no_interrupt()) {
        step(AdapterEvent::Finished);  // the command is dropped without a word
        return;
    }
    raise_interrupt(0x00);
    step(AdapterEvent::DataWanted);
}

void St506Adapter::finish_command(Outcome outcome, std::uint8_t sector) {
    // Closing the drive's command comes first because storing the sectors can still fail and turn
    // a success into a write fault. An injected status then overrides whatever the result was.
    if (drive_command_open_) {
        Drive* drive = drives_[command_.drive];
        drive_command_open_ = false;
        if (drive != nullptr && !drive->end_command()) {
            // The sectors answered good could not be stored after all.
            outcome = outcome_of(SectorStatus::WriteFault, CommandKind::Write);
        }
    }
    if (const auto status = faults_.take_status()) outcome = outcome_for_status(*status);
    // The sense block is updated even when the fault plan withholds the interrupt, and both are
    // settled before the step that ends Executing.
    ssb_ = make_ssb(outcome, command_.cylinder, command_.head, sector);
    if (!faults_.take_no_interrupt()) raise_interrupt(outcome.interrupt_status);
    step(AdapterEvent::Finished);
}

// Ends a CSB or SSB exchange. ssb_ is left alone, so the last command's sense can be read again.
void St506Adapter::finish_exchange() {
    raise_interrupt(0x00);
    step(AdapterEvent::Finished);
}

// Used when a command is abandoned: sectors already written are stored, but no outcome, sense
// block or interrupt is produced. The flag makes repeated calls harmless.
void St506Adapter::end_drive_command() {
    if (!drive_command_open_) return;
    drive_command_open_ = false;
    if (Drive* drive = drives_[command_.drive]) drive->end_command();
}

void St506Adapter::report_host_fault(const Drive& drive) {
    if (host_fault_) host_fault_(drive.host_problem());
}

void St506Adapter::remove_card() {
    // Set before the handler runs, so a handler that looks at the adapter already finds the card
    // gone.
    removed_ = true;
    if (card_removed_) card_removed_();
}

std::uint16_t St506Adapter::data_words_of_command() const {
    if (command_.kind == CommandKind::Format) {
        // Rounds an odd byte count up to whole words: 17 IDs of 5 bytes are 85 bytes, or 43 words.
        // The largest write, 255 sectors of 256 words, is 65280 and still fits 16 bits.
        return static_cast<std::uint16_t>((command_.count * kIdBytes + 1) / 2);
    }
    return static_cast<std::uint16_t>(command_.count * kSectorWords);
}

std::string_view St506Adapter::block_name() const {
    switch (block_) {
    case Block::Ccb: return "CCB";
    case Block::Csb: return "CSB";
    case Block::Ssb: return "SSB";
    case Block::IdTable: return "ID table";
    case Block::Sector: return "sector";
    case Block::None: break;
    }
    return "block";
}

std::string St506Adapter::state_name() const {
    std::string text(sim::state_name(state_));
    if (removed_) return text + " (card removed)";
    const bool moving = state_ == AdapterState::ReceivingBlock ||
                        state_ == AdapterState::SendingBlock ||
                        state_ == AdapterState::ReceivingData;
    // Progress appears only while words are moving, for instance "CCB 2/3" after two of three
    // words; in other states the counters may be left over from an earlier unit.
    if (moving) {
        text += " " + std::string(block_name()) + " " + std::to_string(words_moved_) + "/" +
                std::to_string(words_expected_);
    }
    char tail[32];
    std::snprintf(tail, sizeof tail, ", IS 0x%02X%s", interrupt_status_,
                  interrupt_pending_ ? " pending" : "");
    return text + tail;
}

}  // namespace quarnex::sim
