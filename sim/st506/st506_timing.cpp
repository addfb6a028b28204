// The drive's time of the adapter's commands: the heads seek by the drive's
// profile, the platter turns with the machine's clock, and each sector is
// met where its ID stands on the track. By default the clock leaps over the
// time a command takes once the adapter has worked out its outcome; with
// real timing the adapter stays busy until the clock gets there.
#include <algorithm>
#include <cstring>

#include "sim/st506/st506_adapter.h"
#include "sim/st506/st506_registers.h"
#include "sim/drive/platter.h"

namespace quarnex::sim {

const std::array<std::uint8_t, 256> St506Adapter::kNoPlaces = [] {
    std::array<std::uint8_t, 256> none{};
    none.fill(TrackPlaces::kNoSlot);
    return none;
}();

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
    const bool recalibrate = command_.kind == CommandKind::Initialise;
    const std::uint16_t to = recalibrate ? 0 : command_.cylinder;
    if (heads.cylinder == to) {
        // A recalibrate steps out until the drive reports track 0 and then
        // settles, even when the heads were there already.
        if (recalibrate) time_.at_ns += seek_profile().settle_us * std::uint64_t{1000};
        return;
    }
    const std::uint32_t distance = heads.cylinder > to ? heads.cylinder - to : to - heads.cylinder;
    time_.at_ns += seek_time_ns(seek_profile(), distance, drives_[command_.drive]->geometry().cylinders);
    heads.cylinder = to;
}

// One sector of a write: the drive waits for the sector's slot to come
// round, in a pass whose data field begins after the data is in, and writes
// it as it passes.
void St506Adapter::pass_sector(unsigned number, SectorStatus status, std::uint64_t data_ready_ns) {
    if (!time_.places_known) look_up_places();
    const std::uint8_t slot = number <= 0xFF ? time_.places.slot_of_sector[number] : TrackPlaces::kNoSlot;
    if (slot == TrackPlaces::kNoSlot) {
        missed_sector();
        return;
    }
    const std::uint64_t lead = slot_times_.data_lead_ns();
    Rotation::Pass pass;
    if (data_ready_ns > time_.at_ns + lead) {
        pass = slot_times_.pass(data_ready_ns - lead, slot);
    } else if (time_.angle != kUnknownAngle) {
        pass = slot_times_.pass_at(time_.at_ns, time_.angle, slot);
    } else {
        pass = slot_times_.pass(time_.at_ns, slot);
    }
    // Waiting for any sector but a command's first is what the interleave costs.
    if (time_.sectors > 0) time_.lost_ns += pass.start - time_.at_ns;
    ++time_.sectors;
    time_.at_ns = pass.end;
    time_.angle = slot_times_.end_angle(slot);
    if (status == SectorStatus::RetryCorrected) time_.at_ns += kRevolutionNs;
}

// The sectors of a verify or a DMA write, from the first it asked for, each
// as it comes round after the one before; a sector that needed a second
// turn adds one revolution, which leaves every angle after it as it was.
// The run of sectors is worked out from the first one's slot, the same
// whenever the same run is met on the same track: the program writes a
// track and verifies it three times in a row, so the last run is kept.
void St506Adapter::pass_run_of_sectors() {
    if (time_.run_sectors == 0) return;
    SectorRun& run = sector_run_;
    const bool same = run.valid && run.drive == command_.drive && run.cylinder == command_.cylinder &&
                      run.head == command_.head && run.first == command_.sector && run.count == time_.run_sectors;
    if (!same && !time_.places_known) look_up_places();
    // A write's first sector waits for its data to be in by its data field.
    std::uint64_t from = time_.at_ns;
    const std::uint64_t lead = same ? run.data_lead_ns : slot_times_.data_lead_ns();
    if (time_.first_ready_ns > from + lead) from = time_.first_ready_ns - lead;
    if (!same && !laid_out_alike() && !work_out_sector_run(from)) return;
    const std::uint64_t start = Rotation::next_pass(from, run.first_start_ns);
    time_.at_ns = start + run.span_ns + time_.retried * kRevolutionNs;
    time_.lost_ns += run.lost_ns;
    time_.angle = run.end_angle_ns;
}

// The run held was worked out on another track whose IDs place the same
// sectors in the same slots (tracks without skews): it is this one's too.
bool St506Adapter::laid_out_alike() {
    SectorRun& run = sector_run_;
    if (!run.valid || run.first != command_.sector || run.count != time_.run_sectors ||
        run.bytes_per_track != slot_times_.bytes_per_track() || run.id_count != slot_times_.id_count())
        return false;
    const std::size_t numbered = std::min<std::size_t>(run.count, 256 - run.first);
    if (std::memcmp(run.slots.data(), time_.places.slot_of_sector + run.first, numbered) != 0) return false;
    run.drive = command_.drive;
    run.cylinder = command_.cylinder;
    run.head = command_.head;
    return true;
}

// False when a sector of the run has no ID: the command stopped there, and
// the time up to its end is in time_ already.
bool St506Adapter::work_out_sector_run(std::uint64_t from_ns) {
    SectorRun& run = sector_run_;
    run = {};
    const std::uint8_t* slots = time_.places.slot_of_sector;
    const std::uint64_t* starts = slot_times_.starts();
    const std::uint64_t* end_angles = slot_times_.end_angles();
    const unsigned first = command_.sector;
    const unsigned end = first + time_.run_sectors;
    std::uint64_t span = 0;  // from the first sector's slot start
    std::uint64_t lost = 0;
    std::uint64_t angle = 0;
    for (unsigned number = first; number < end; ++number) {
        const std::uint8_t slot = number <= 0xFF ? slots[number] : TrackPlaces::kNoSlot;
        if (slot == TrackPlaces::kNoSlot) {
            // Only the last sector of a run can be one without an ID: the command stops there.
            if (number > first) time_.at_ns = Rotation::next_pass(from_ns, starts[slots[first]]) + span;
            time_.at_ns += time_.retried * kRevolutionNs;
            time_.lost_ns += lost;
            missed_sector();
            return false;
        }
        const std::uint64_t target = starts[slot];
        if (number == first) {
            run.first_start_ns = target;
        } else {
            const std::uint64_t wait = target >= angle ? target - angle : target + kRevolutionNs - angle;
            lost += wait;
            span += wait;
        }
        span += starts[slot + 1] - target;
        angle = end_angles[slot];
    }
    run.valid = true;
    run.drive = command_.drive;
    run.cylinder = command_.cylinder;
    run.head = command_.head;
    run.first = first;
    run.count = time_.run_sectors;
    run.span_ns = span;
    run.lost_ns = lost;
    run.end_angle_ns = angle;
    run.data_lead_ns = slot_times_.data_lead_ns();
    run.bytes_per_track = slot_times_.bytes_per_track();
    run.id_count = slot_times_.id_count();
    std::memcpy(run.slots.data(), slots + first, std::min<std::size_t>(run.count, 256 - first));
    return true;
}

void St506Adapter::look_up_places() {
    // A command stays on one track, and a write changes no ID.
    const Drive& drive = *drives_[command_.drive];
    time_.places = drive.track_places(command_.cylinder, command_.head).value_or(TrackPlaces{});
    if (time_.places.slot_of_sector == nullptr) time_.places.slot_of_sector = kNoPlaces.data();
    time_.places_known = true;
    slot_times_.use(drive.geometry().bytes_per_track, time_.places.id_count);
}

void St506Adapter::missed_sector() {
    // No ID answers: the search gives up once the index has passed twice.
    time_.at_ns = Rotation::next_index(Rotation::next_index(time_.at_ns) + 1);
    time_.angle = 0;
}

// A format waits for the index, then writes the track in one revolution.
void St506Adapter::format_revolution() {
    std::uint64_t ready = std::max(time_.at_ns, clock_.now());
    if (time_.by_dma) {
        ready = std::max(ready, time_.dma_start_ns + command_.count * st506::kIdBytes * kDmaByteNs);
    }
    time_.at_ns = Rotation::next_index(ready) + kRevolutionNs;
}

void St506Adapter::record_drive_time() {
    if (!time_.timed) return;
    time_.timed = false;
    heads_[command_.drive].free_at_ns = time_.at_ns;
    drive_times_.command(command_.kind, command_.cylinder, command_.head, time_.at_ns - time_.start_ns,
                         time_.lost_ns);
}

// The step comes before the drive is done: held, or the clock leaps there.
void St506Adapter::wait_for_drive(Held step) {
    if (mode_ == TimingMode::Real) {
        held_ = step;
        held_until_ns_ = time_.at_ns;
        return;
    }
    clock_.leap_to(time_.at_ns);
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
