#include "surface/write_patterns.h"

#include <cstring>

#include "adapter/disk_commands.h"
#include "adapter/disk_initialisation.h"
#include "console/screen_services.h"
#include "defects/defect_lists.h"
#include "defects/error_report.h"
#include "surface/error_summary.h"
#include "surface/operation_screen.h"
#include "surface/sector_id_table.h"
#include "surface/verify_disk.h"

namespace quarnex {
namespace {

constexpr std::size_t kPatternSectorBytes = 512;
static_assert(kMaxTestedSectorsPerTrack * kPatternSectorBytes <= kHeapBlockBytes);

constexpr std::uint8_t kFamilyBFrom = 18;

constexpr std::uint8_t kAa[] = {0xAA};
constexpr std::uint8_t k33[] = {0x33};
constexpr std::uint8_t k00[] = {0x00};
constexpr std::uint8_t kPeriod3[] = {0xDB, 0x6D, 0xB6};
constexpr std::uint8_t kPeriod5[] = {0x5A, 0xB6, 0xB5, 0xAB, 0x6B};

constexpr TestPhase kFamilyA[kTestPhases] = {
    {kAa, 1, 3},
    {k00, 1, 1},
    {kAa, 1, 3},
    {kPeriod3, 3, 3},
};
constexpr TestPhase kFamilyB[kTestPhases] = {
    {k33, 1, 3},
    {k00, 1, 1},
    {k33, 1, 3},
    {kPeriod5, 5, 3},
};

// One cylinder: each phase's writes, then a verify. The first non-zero
// result (a stop, or a full list) ends the test.
CompletionCode test_cylinder(const TestPhase* phases) {
    for (std::size_t p = 0; p < kTestPhases; ++p) {
        fill_test_pattern(phases[p]);
        for (std::uint8_t w = 0; w < phases[p].writes; ++w) {
            if (const CompletionCode rc = write_cylinder(); rc != completion::Success) return rc;
        }
        // Only the last verify takes a track through the test: the earlier
        // ones' count is taken back.
        const std::uint32_t completed = state.pass_tally.tracks_completed;
        const CompletionCode rc = verify_cylinder();
        if (p + 1 != kTestPhases) state.pass_tally.tracks_completed = completed;
        if (rc != completion::Success) return rc;
    }
    return completion::Success;
}

}  // namespace

const TestPhase* test_phases(std::uint8_t sectors_per_track) {
    return sectors_per_track >= kFamilyBFrom ? kFamilyB : kFamilyA;
}

namespace {

// Copies the first `filled` bytes on after themselves, doubling them, until
// `total` bytes are filled: a run that repeats every `filled` bytes (or any
// divisor of it) goes on repeating. A few long copies instead of a byte or a
// sector at a time: the surface test fills the buffer at every phase of
// every cylinder.
void repeat_prefix(std::uint8_t* bytes, std::size_t filled, std::size_t total) {
    while (filled < total) {
        const std::size_t more = filled < total - filled ? filled : total - filled;
        std::memcpy(bytes + filled, bytes, more);
        filled += more;
    }
}

}  // namespace

// The first sector is the pattern repeated; every other sector is a copy of
// it, since each starts the pattern afresh.
void fill_test_pattern(const TestPhase& phase) {
    const std::uint8_t sectors = state.drive_parameters.sectors_per_track;
    const std::size_t count = sectors < kMaxTestedSectorsPerTrack ? sectors : kMaxTestedSectorsPerTrack;
    if (count == 0) return;
    std::uint8_t* first = state.format_buffer;
    std::memcpy(first, phase.pattern, phase.period);
    repeat_prefix(first, phase.period, kPatternSectorBytes);
    repeat_prefix(first, kPatternSectorBytes, count * kPatternSectorBytes);
}

void surface_test() {
    state.pass_tally = PassTally{};
    prepare_operation_screen(" SURFACE TEST ", "Testing    cylinder: ");
    if (refuse_without_numbered_sectors()) return;
    // The pattern of a whole track is written from the FormatBuffer in one
    // command; a track that does not fit it is refused before anything is
    // written, and the lists of the last pass are kept.
    if (state.drive_parameters.sectors_per_track > kMaxTestedSectorsPerTrack) {
        show_message("Surface test takes 32 sectors at most");
        return;
    }
    // Emptied before the initialisation, so also when it fails.
    empty_defect_list(state.new_defect_list);
    empty_defect_list(state.marked_defect_list);
    if (initialize_disk() != completion::Success) return;  // it has shown why

    DriveParameters& d = state.drive_parameters;
    const TestPhase* phases = test_phases(d.sectors_per_track);
    for (d.current_cylinder = 0; d.current_cylinder < d.cylinders; ++d.current_cylinder) {
        show_progress_cylinder();
        // A stop or a full list returns to the menu with no summary.
        if (test_cylinder(phases) != completion::Success) return;
    }
    show_error_summary();
}

CompletionCode write_cylinder() {
    DriveParameters& d = state.drive_parameters;
    const std::uint8_t n = numbered_sector_count();
    d.sector_count = n;
    if (state.new_defect_list.count >= static_cast<int>(kDefectListCapacity)) return n;
    for (d.current_head = 0; d.current_head < d.heads; ++d.current_head) {
        show_progress_head();
        const CompletionCode rc = write_sectors();
        if (rc == completion::Success) continue;
        if (completion::is_stop_code(rc)) return rc;
        // Only the verify passes find defects: a failed write is reported in
        // error-detail mode and otherwise passed over.
        if (state.error_detail != 0) {
            if (const CompletionCode stop = report_error(rc); stop != completion::Success) return stop;
        }
    }
    return completion::Success;
}

}  // namespace quarnex
