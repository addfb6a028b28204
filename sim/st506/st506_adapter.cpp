/*
 * Turns the program's port accesses into events for the adapter's state machine and moves blocks
 * and sector data through one buffer, a 16-bit word at a time. A request fixes which block is due
 * and how many words it has; when the last word has moved, block_arrived() notes the work to do
 * and starts a busy spell. Status polls count that spell down, and at its end do_work() acts on
 * what arrived. Commands for a drive end in finish_command(), which may wait for the drive's time,
 * the other exchanges in finish_exchange(). Protocol errors go to the violation log together with
 * the state they met.
 */
#include "sim/st506/st506_adapter.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "sim/st506/st506_registers.h"

namespace quarnex::sim {

using namespace st506;

// Transfers are counted in words but stored in bytes, so a full count of words must fill exactly
// one sector.
static_assert(kSectorWords * 2 == kSectorBytes);

// The log, processor, DMA controller, fault plan and clock are held by reference and must outlive
// the adapter. Real timing turns the drive's time on whatever the last argument says.
St506Adapter::St506Adapter(ViolationLog& log, const Cpu& cpu, DmaController& dma,
                           FaultPlan& faults, AdapterTiming timing, std::uint8_t arbitration_level,
                           SimClock& clock, TimingMode mode, bool work_out_drive_time)
    : log_(log),
      cpu_(cpu),
      dma_(dma),
      faults_(faults),
      timing_(timing),
      level_(arbitration_level),
      clock_(clock),
      mode_(mode),
      drive_time_(work_out_drive_time || mode == TimingMode::Real) {
    // 255 sectors is the most an 8-bit count can name. clear() keeps the capacity, so filling the
    // buffer up to that size does not allocate again.
    buffer_.reserve(255 * kSectorBytes);
}

// Attached drives and handlers stay; the protocol state, configurations, head positions and counts
// start again. The fault plan is restarted before it is asked anything, so a fault that holds from
// power-on takes effect here: the adapter comes up hung or with its card gone.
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
    heads_ = {};
    time_ = {};
    sector_run_ = {};
    held_ = Held::None;
    final_interrupt_.reset();
    status_polls_ = 0;
    commands_ = 0;
    faults_.power_on();
    if (faults_.never_ready()) state_ = AdapterState::Hung;
    if (faults_.card_removed()) remove_card();
}

// ---------------------------------------------------------------- ports

std::uint16_t St506Adapter::read(std::uint16_t port, Width width) {
    // removed_ is tested here too: a poll of a missing card must go to read_other(), which answers
    // with floating lines.
    if (port == kStatus && !removed_) [[likely]] return read_status();
    return read_other(port, width);
}

std::uint16_t St506Adapter::read_other(std::uint16_t port, Width width) {
    if (removed_) {
        // Nothing drives the bus: every line floats high.
        if (port == kStatus) ++status_polls_;
        return width == Width::Word ? 0xFFFF : 0xFF;
    }
    // Any port other than data and status reads the interrupt status, and so acknowledges the
    // interrupt.
    switch (port) {
    case kData: return read_data();
    case kStatus: return read_status();
    default: return read_interrupt_status();
    }
}

void St506Adapter::write(std::uint16_t port, Width, std::uint16_t value) {
    // Writes to a missing card vanish without a violation. Below, attention and request keep only
    // the low byte of the value.
    if (removed_) return;
    switch (port) {
    case kData: write_data(value); break;
    case kAttention: write_attention(static_cast<std::uint8_t>(value)); break;
    default: write_request(static_cast<std::uint8_t>(value)); break;
    }
}

// Words that all fit the unit being received are taken in one go; anything
// else (no DRQ, a unit ending inside the string) goes word by word, so it
// meets exactly the checks a single write meets.
void St506Adapter::write_words(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) {
    const bool receiving = state_ == AdapterState::ReceivingBlock || state_ == AdapterState::ReceivingData;
    // With 100 words moved of 256 expected, 156 more pass this test and 157 do not.
    if (removed_ || port != kData || !receiving || count == 0 || words_moved_ + count > words_expected_) [[unlikely]] {
        write_words_one_by_one(port, bytes, count);
        return;
    }
    // The bytes are copied as they stand, which matches write_data() for words held low byte
    // first.
    buffer_.insert(buffer_.end(), bytes, bytes + 2 * count);
    words_moved_ += count;
    if (words_moved_ == words_expected_) block_arrived();
}

void St506Adapter::write_words_one_by_one(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) {
    // The qualified name picks the base class's version; a plain call would come straight back
    // through write_words() without end.
    PortDevice::write_words(port, bytes, count);
}

// The status is put together last, so it shows the state this very poll has led to. A pending
// interrupt is only shown: reading the interrupt status is what clears it.
std::uint8_t St506Adapter::read_status() {
    ++status_polls_;
    if (!cpu_.interrupts_enabled && reported_stretch_ != cpu_.disabled_stretches) [[unlikely]]
        polled_with_interrupts_disabled();
    check_cut_short(kStatus, 0);
    if (held_ != Held::None) [[unlikely]] poll_held_step();
    // With a countdown of 3, two polls still show the busy state; the third ends the spell and
    // already returns the state that follows.
    if (countdown_ > 0 && --countdown_ == 0) delay_elapsed();
    return static_cast<std::uint8_t>(status_bits(state_) |
                                     (interrupt_pending_ ? kStatusInterrupt : 0));
}

// The program polls through the drive's time: where a paced clock waits.
void St506Adapter::poll_held_step() {
    clock_.pace_if_due();
    // held_ is emptied before the step runs, so that a further step held meanwhile is not wiped
    // out.
    if (clock_.now() >= held_until_ns_) run_held(std::exchange(held_, Held::None));
}

// Once per stretch with interrupts off: a wait runs half a million polls.
void St506Adapter::polled_with_interrupts_disabled() {
    reported_stretch_ = cpu_.disabled_stretches;
    log_.record("status register polled with interrupts left disabled", kStatus, 0, state_name());
}

std::uint8_t St506Adapter::read_interrupt_status() {
    // Turning to this port with a block partly moved abandons the block first.
    check_cut_short(kInterruptStatus, 0);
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
               kData, 0);
        // A refused read moves nothing: state and word count stay as they were.
        return 0xFFFF;
    }
    // Word 3 lies in bytes 6 and 7, the lower one in the low half: 0x34 then 0x12 reads as 0x1234.
    const std::size_t at = words_moved_ * 2;
    const auto word = static_cast<std::uint16_t>(buffer_[at] | (buffer_[at + 1] << 8));
    if (++words_moved_ == words_expected_) block_arrived();
    return word;
}

void St506Adapter::write_data(std::uint16_t value) {
    if (state_ != AdapterState::ReceivingBlock && state_ != AdapterState::ReceivingData) {
        refuse(state_ == AdapterState::SendingBlock
                   ? "data word written while the adapter is sending the SSB"
                   : "data word written with no DRQ",
               kData, value);
        return;
    }
    // Each word carries the lower-addressed byte in its low half.
    buffer_.push_back(static_cast<std::uint8_t>(value & 0xFF));
    buffer_.push_back(static_cast<std::uint8_t>(value >> 8));
    if (++words_moved_ == words_expected_) block_arrived();
}

void St506Adapter::write_attention(std::uint8_t value) {
    check_cut_short(kAttention, value);
    AdapterEvent event;
    switch (value) {
    case kAttnResetAssert: event = AdapterEvent::ResetAssert; break;
    case kAttnResetRelease: event = AdapterEvent::ResetRelease; break;
    case kAttnResetDone: event = AdapterEvent::ResetDone; break;
    case kAttnPioWord: event = AdapterEvent::PioAttention; break;
    case kAttnDmaWord: event = AdapterEvent::DmaAttention; break;
    default:
        log_.record("unknown attention code " + hex_text(value), kAttention, value,
                    state_name());
        return;
    }
    // No step for this event means the state is unchanged and the attention has no effect beyond
    // the record.
    if (!step(event)) {
        refuse("attention " + hex_text(value), kAttention, value);
        return;
    }
    if (event == AdapterEvent::ResetAssert && state_ == AdapterState::ResetAsserted) {
        // Closed before the rest is forgotten, so that the abandoned command's writes are still
        // stored. finish_command() does not run for it here, hence no new SSB and no interrupt.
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
        // The end of a command still running on the drive is never signalled;
        // the drive finishes its motion all the same (heads_ keeps when).
        held_ = Held::None;
    }
}

void St506Adapter::write_request(std::uint8_t value) {
    check_cut_short(kRequest, value);
    // A pending interrupt and the reserved bits are only recorded, and the request goes on; a
    // wrong choice of block bits ends it.
    if (interrupt_pending_) {
        log_.record("request written while an interrupt is pending unread", kRequest,
                    value, state_name());
    }
    if ((value & kRequestReservedBits) != 0) {
        log_.record("request byte with bits 0-1 set", kRequest, value, state_name());
    }
    // A value ANDed with itself less one loses its lowest set bit: 0x40 & 0x3F is 0, a single bit,
    // while 0x60 & 0x5F leaves 0x40, so more than one was set.
    const std::uint8_t block_bits = value & kRequestBlockBits;
    // Exactly one bit set, without the library call a population count
    // becomes on a processor the build does not assume has one.
    if (block_bits == 0 || (block_bits & (block_bits - 1)) != 0) {
        log_.record(block_bits == 0 ? "request byte with no block bit"
                                    : "request byte with more than one block bit",
                    kRequest, value, state_name());
        return;
    }
    // Bits 2-3 hold the drive: 0x48 gives 2. The mask keeps the number within 0 to 3, inside the
    // per-drive arrays.
    const std::size_t drive = (value >> 2) & 0x03;
    AdapterEvent event = AdapterEvent::DataRequest;
    if (block_bits == kRequestCcb || block_bits == kRequestCsb) event = AdapterEvent::BlockInRequest;
    if (block_bits == kRequestSsb) event = AdapterEvent::BlockOutRequest;

    const AdapterState before = state_;
    // Tested before anything is changed, so a refused request leaves the buffer and the block in
    // hand alone.
    if (!next_state(before, event)) {
        refuse("request " + hex_text(value), kRequest, value);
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
        // Kept until do_work() files the configuration under this drive.
        request_drive_ = drive;
        break;
    case kRequestSsb:
        block_ = Block::Ssb;
        words_expected_ = kSsbWords;
        // The words go out from this copy, not from ssb_ itself.
        buffer_.assign(ssb_.begin(), ssb_.end());
        break;
    default:
        // A mismatch is recorded but not followed: command_ keeps the drive it was given.
        if (drive != command_.drive) {
            log_.record("data request for drive " + std::to_string(drive) + " after a command for drive " +
                            std::to_string(command_.drive),
                        kRequest, value, state_name());
        }
        block_ = command_.kind == CommandKind::Format ? Block::IdTable : Block::Sector;
        // A format's ID table comes as one unit; a write's data comes a sector at a time, each a
        // unit of its own.
        words_expected_ = command_.kind == CommandKind::Format ? data_words_of_command() : kSectorWords;
        command_.sectors_done = 0;
        break;
    }
    // Comes last because, with a delay of 0, the step goes straight on to the next state, which
    // needs the block and its length in place.
    step(event);
}

// ---------------------------------------------------------------- steps

bool St506Adapter::step(AdapterEvent event) {
    const auto next = next_state(state_, event);
    if (!next) return false;
    state_ = *next;
    // An untimed state keeps 0, and polls then leave it alone.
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
    // A delay of 0 ends the spell inside this call, and delay_elapsed() may step again or run
    // do_work(). On return the state can therefore be several steps on, so callers must set work_,
    // block_ and the counts before they call.
    if (countdown_ == 0) delay_elapsed();
    return true;
}

// Only records; the caller decides what the program gets back.
void St506Adapter::refuse(std::string_view what, std::uint16_t port, std::uint16_t value) {
    std::string text(what);
    text += is_busy(state_) ? " while the adapter is busy" : " not expected in this state";
    log_.record(std::move(text), port, value, state_name());
}

void St506Adapter::check_cut_short(std::uint16_t port, std::uint16_t value) {
    const bool moving = state_ == AdapterState::ReceivingBlock ||
                        state_ == AdapterState::SendingBlock ||
                        state_ == AdapterState::ReceivingData;
    // A unit not yet begun may be polled freely, as a program waiting for DRQ does. Once begun, it
    // must be finished before another port is touched: of 7 words, the trouble spots are 1 to 6
    // moved.
    if (!moving || words_moved_ == 0 || words_moved_ >= words_expected_) [[likely]] return;
    cut_short(port, value);
}

void St506Adapter::cut_short(std::uint16_t port, std::uint16_t value) {
    // Recorded before the count is cleared, since both this text and state_name() quote it.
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
        // An injected fault is asked for just as DRQ is due, and replaces the normal end of the
        // delay.
        step(faults_.take_no_drq() ? AdapterEvent::DrqWithheld : AdapterEvent::DelayElapsed);
        break;
    case AdapterState::DmaTransfer:
        if (faults_.take_no_drq()) {
            step(AdapterEvent::DrqWithheld);
        } else {
            // No step is made here for the normal case; moving on from the DMA phase is left to
            // take_dma_data().
            take_dma_data();
        }
        break;
    case AdapterState::Executing: do_work(); break;
    default: break;
    }
}

void St506Adapter::block_arrived() {
    // work_ is set before the step below, which runs it at once when the execute delay is 0.
    switch (block_) {
    case Block::Ccb: work_ = Work::Command; break;
    case Block::Csb: work_ = Work::Configure; break;
    case Block::Ssb: work_ = Work::SenseSent; break;
    case Block::IdTable: work_ = Work::Format; break;
    case Block::Sector:
        work_ = Work::WriteSector;
        // Only a timed command places the sector by when its data came in.
        if (time_.timed) time_.data_ready_ns = clock_.now();
        break;
    case Block::None: break;
    }
    if (block_ != Block::Ccb) {
        step(AdapterEvent::UnitMoved);
        return;
    }
    ++commands_;
    // The low four bits of byte 1 lead the cylinder and byte 2 ends it: 0x53, 0x20 give cylinder
    // 0x320, 800, and 5 from the high four bits.
    const std::uint16_t cylinder = static_cast<std::uint16_t>(((buffer_[1] & 0x0F) << 8) | buffer_[2]);
    faults_.command_received(commands_, cylinder, static_cast<std::uint8_t>(buffer_[1] >> 4));
    // The plan has just been told of this command, so a fault tied to it strikes now, before any
    // work. A removed card makes no step: from here on removed_ stops reads and writes at the
    // ports. Removal is tested before a hang and wins over it.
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
    // Taken and cleared first, so that work queued by the handlers below is not erased afterwards.
    const Work work = work_;
    work_ = Work::None;
    switch (work) {
    case Work::Configure: {
        DriveConfiguration c;
        std::copy_n(buffer_.begin(), c.csb.size(), c.csb.begin());
        // Two-byte fields in the block have the high byte first, unlike the data words: bytes 10
        // and 11 of 0x02, 0x64 mean 612 cylinders.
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
    case Work::Format: format_track(); break;
    case Work::WriteSector: write_next_sector(); break;
    case Work::DmaWrite: write_dma_sectors(); break;
    // A spell with nothing queued ends without raising an interrupt here.
    case Work::None: step(AdapterEvent::Finished); break;
    }
}

// ---------------------------------------------------------------- endings

void St506Adapter::raise_interrupt(std::uint8_t status) {
    // There is one status and one pending flag, no queue: a status not yet read is replaced.
    interrupt_status_ = status;
    interrupt_pending_ = true;
}

// The order decides which result wins: the drive's failure to store replaces the caller's outcome,
// and an injected status replaces both. Only then is the SSB built, so it agrees with the
// interrupt status.
void St506Adapter::finish_command(Outcome outcome, std::uint8_t sector) {
    if (drive_command_open_) {
        Drive* drive = drives_[command_.drive];
        // Cleared before the drive and the host handler are called, so a handler that does not
        // return normally leaves no command to be ended twice.
        drive_command_open_ = false;
        if (drive != nullptr && !drive->end_command()) {
            // The sectors answered good could not be stored after all.
            report_if_host_io_failed(*drive);
            outcome = outcome_of(SectorStatus::WriteFault, CommandKind::Write);
        }
    }
    if (const auto status = faults_.take_status()) outcome = outcome_for_status(*status);
    make_ssb(ssb_, outcome, command_.cylinder, command_.head, sector);
    if (time_.timed) {
        // A verify's or DMA write's sectors are timed here as one run, which must come before the
        // command's time is recorded.
        pass_run_of_sectors();
        record_drive_time();
    }
    final_interrupt_.reset();
    // Left empty when a fault swallows the interrupt.
    if (!faults_.take_no_interrupt()) final_interrupt_ = outcome.interrupt_status;
    // The end waits until the clock reaches the drive's moment; if that is already past, it runs
    // within this call.
    after_drive(Held::Finish);
}

void St506Adapter::finish_exchange() {
    // Configuration and sense exchanges involve no drive motion, so they succeed at once, without
    // a held step.
    raise_interrupt(kIntStatusSuccess);
    step(AdapterEvent::Finished);
}

void St506Adapter::end_drive_command() {
    // Makes the call harmless when nothing is open, as at a first power-on or a reset between
    // commands. A failed store can reach only the host's handler here, as no outcome is left to
    // carry it.
    if (!drive_command_open_) return;
    drive_command_open_ = false;
    if (Drive* drive = drives_[command_.drive]; drive != nullptr && !drive->end_command())
        report_if_host_io_failed(*drive);
}

void St506Adapter::report_host_fault(const Drive& drive, HostFaultKind kind) {
    if (host_fault_) host_fault_(HostFault{kind, drive.host_problem()});
}

void St506Adapter::report_if_host_io_failed(const Drive& drive) {
    // A drive may fail to store for other reasons; only a failure of the host's file is passed on.
    if (drive.host_io_failed()) report_host_fault(drive, HostFaultKind::HostIo);
}

void St506Adapter::remove_card() {
    // Set before the handler runs, so the handler already sees the card as gone. power_on() puts
    // it back.
    removed_ = true;
    if (card_removed_) card_removed_();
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
    // Qualified because this member hides the free function of the same name.
    std::string text(sim::state_name(state_));
    if (removed_) return text + " (card removed)";
    const bool moving = state_ == AdapterState::ReceivingBlock ||
                        state_ == AdapterState::SendingBlock ||
                        state_ == AdapterState::ReceivingData;
    // The progress of a unit under way is added, such as "CCB 3/7" for three of seven words.
    if (moving) {
        text += " " + std::string(block_name()) + " " + std::to_string(words_moved_) + "/" +
                std::to_string(words_expected_);
    }
    // The longest tail, with " pending", takes 17 characters and the closing zero, well within 32.
    char tail[32];
    std::snprintf(tail, sizeof tail, ", IS 0x%02X%s", interrupt_status_,
                  interrupt_pending_ ? " pending" : "");
    return text + tail;
}

}  // namespace quarnex::sim
