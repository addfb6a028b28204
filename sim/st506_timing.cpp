// The drive's time of the adapter's commands: the heads seek by the drive's
// profile, the platter turns with the machine's clock, and each sector is
// met where its ID stands on the track. By default the clock leaps over the
// time a command takes once the adapter has worked out its outcome; with
// real timing the adapter stays busy until the clock gets there.
#include <algorithm>

#include "sim/st506_adapter.h"
#include "sim/st506_registers.h"
#include "sim/surface.h"

namespace quarnex::sim {

Rotation St506Adapter::rotation() const { return Rotation(drives_[command_.drive]->geometry().bytes_per_track); }

SeekProfile St506Adapter::seek_profile() const {
    return faults_.slow_drive() ? kSlowSeekProfile : drives_[command_.drive]->seek_profile();
}

// The drive takes the command up as soon as its heads are free.
void St506Adapter::begin_drive_time() {
    time_.timed = true;
    time_.start_ns = time_.at_ns = std::max(clock_.now(), heads_[command_.drive].free_at_ns);
}

// To the command's cylinder; an initialise recalibrates to cylinder 0. A
// head switch costs nothing.
void St506Adapter::seek_heads() {
    Heads& heads = heads_[command_.drive];
    const std::uint16_t to = command_.kind == CommandKind::Initialise ? 0 : command_.cylinder;
    const std::uint32_t distance = heads.cylinder > to ? heads.cylinder - to : to - heads.cylinder;
    time_.at_ns += seek_time_ns(seek_profile(), distance, drives_[command_.drive]->geometry().cylinders);
    heads.cylinder = to;
}

// One sector of a verify or a write: the drive waits for the sector's slot
// to come round (for a write, one whose data field begins after the data is
// in) and reads or writes it as it passes. The wait for any sector but the
// first of a command is what the interleave costs.
void St506Adapter::pass_sector(unsigned number, SectorStatus status, std::uint64_t data_ready_ns) {
    const Rotation r = rotation();
    std::optional<SectorPlace> place;
    if (number <= 0xFF) {
        place = drives_[command_.drive]->sector_place(command_.cylinder, command_.head,
                                                      static_cast<std::uint8_t>(number));
    }
    if (!place) {
        // No ID answers: the search gives up once the index has passed twice.
        time_.at_ns = r.next_index(r.next_index(time_.at_ns) + 1);
        return;
    }
    std::uint64_t from = time_.at_ns;
    const std::uint64_t lead = r.byte_ns(kDataFieldOffset);
    if (data_ready_ns > from + lead) from = data_ready_ns - lead;
    const Rotation::Pass pass = r.slot_pass(from, place->id_count, place->slot);
    if (time_.sectors > 0) time_.lost_ns += pass.start - time_.at_ns;
    ++time_.sectors;
    time_.at_ns = pass.end;
    // Read again on the next turn.
    if (status == SectorStatus::RetryCorrected) time_.at_ns += r.revolution_ns();
}

// A format waits for the index, then writes the track in one revolution.
void St506Adapter::format_revolution() {
    const Rotation r = rotation();
    std::uint64_t ready = std::max(time_.at_ns, clock_.now());
    if (command_.by_dma) {
        ready = std::max(ready, time_.dma_start_ns + command_.count * st506::kIdBytes * kDmaByteNs);
    }
    time_.at_ns = r.next_index(ready) + r.revolution_ns();
}

void St506Adapter::record_drive_time() {
    if (!time_.timed) return;
    time_.timed = false;
    heads_[command_.drive].free_at_ns = time_.at_ns;
    drive_times_.command(command_.kind, command_.cylinder, command_.head, time_.at_ns - time_.start_ns,
                         time_.lost_ns);
}

// Counted timing: the clock leaps to the moment the drive is done. Real
// timing: the step waits for the clock, moved on by the program's polls.
void St506Adapter::after_drive(Held step) {
    if (time_.at_ns > clock_.now()) {
        if (mode_ == TimingMode::Real) {
            held_ = step;
            held_until_ns_ = time_.at_ns;
            return;
        }
        clock_.leap_to(time_.at_ns);
    }
    run_held(step);
}

void St506Adapter::run_held(Held step) {
    switch (step) {
    case Held::Finish:
        if (final_interrupt_) raise_interrupt(*final_interrupt_);
        this->step(AdapterEvent::Finished);
        break;
    case Held::NextSector:
        buffer_.clear();
        words_moved_ = 0;
        words_expected_ = st506::kSectorWords;
        this->step(AdapterEvent::NextSector);
        break;
    case Held::None: break;
    }
}

}  // namespace quarnex::sim
