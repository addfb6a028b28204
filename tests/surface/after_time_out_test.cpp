// The whole-disk passes on a drive whose every seek outlasts a wait's
// polls: the command the wait gave up on ends later, and the next command
// must not meet the adapter still busy with it or with its interrupt pending
// unread. TearDown fails a case on any protocol violation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "adapter/discovery.h"
#include "sim/drive/drive.h"
#include "sim/machine.h"
#include "state/program_state.h"
#include "surface/format_disk.h"
#include "surface/write_patterns.h"
#include "surface/verify_disk.h"
#include "tests/support/program_on_machine.h"
#include "tests/support/sector_ids.h"

namespace quarnex {
namespace {

class AfterATimeOut : public test::ProgramOnMachine {
protected:
    static constexpr std::uint8_t kSectors = 4;

    // Seeks of 2 to 3 s (the slow-drive fault) on a clock that holds each
    // command's end until its drive time has passed: a wait's 524,288 polls
    // of 1 us port accesses last about a second, so every seek is outlasted,
    // the recalibrate of an initialise included. Commands on one cylinder
    // end in time.
    // The passes cover the first cylinders of a 60-cylinder drive (a seek
    // of one cylinder takes 2 s, a little more than two waits) in tracks of
    // four sectors, which keep the case short: every time-out costs a wait's
    // polls.
    void start_slow_drive(std::uint16_t cylinders, std::uint8_t heads) {
        state.drive_parameters.sectors_per_track = kSectors;
        state.drive_parameters.cylinders = cylinders;
        state.drive_parameters.heads = heads;
        sim::MachineConfig config;
        config.clock.mode = sim::TimingMode::Real;
        add_faults(config, {"slow-drive"});
        install_machine(sim::make_memory_drive({60, heads}, {}, 7), std::move(config));
        check_adapter();
    }
    // Every track formatted on the drive itself, in the plain layout.
    void format_on_drive() {
        const DriveParameters& d = state.drive_parameters;
        for (std::uint16_t c = 0; c < d.cylinders; ++c) {
            for (std::uint8_t h = 0; h < d.heads; ++h) {
                std::vector<sim::SectorId> ids;
                for (std::uint8_t s = 1; s <= kSectors; ++s) ids.push_back(test::sector_id(c, h, s));
                ASSERT_EQ(drive().inner().format_track(c, h, ids), sim::FormatStatus::Ok);
            }
        }
    }
    // Each failed initialisation waits for a key on its message, and how many
    // fail depends on where the heads are on their way: keys enough for all.
    void run_with_keys(const std::function<void()>& body) {
        keys(std::string(500, 'x'));
        EXPECT_EQ(run_to_exit(body), -1) << "the pass did not come to its end:\n" << screen_text();
    }
    // Every sector of cylinder 1: after each time-out the initialise
    // recalibrates to cylinder 0, so each single-sector verify seeks again
    // and runs out of time again.
    static std::vector<std::string> every_sector_of_cylinder_1(std::uint8_t heads) {
        std::vector<std::string> out;
        for (int h = 0; h < heads; ++h)
            for (int s = 1; s <= kSectors; ++s) out.push_back("1/" + std::to_string(h) + "/" + std::to_string(s));
        return out;
    }
};

TEST_F(AfterATimeOut, AVerifyListsTheSectorsThatRanOutOfTime) {
    start_slow_drive(2, 2);
    format_on_drive();
    run_with_keys([] { verify_disk(); });
    EXPECT_EQ(entries(state.new_defect_list), every_sector_of_cylinder_1(2));
    EXPECT_EQ(state.marked_defect_list.count, 0);
    EXPECT_EQ(text_at(15, 30, 20), "Found  8  errors !  ");
}

TEST_F(AfterATimeOut, ASurfaceTestGoesOnAfterWritesAndVerifiesThatRanOutOfTime) {
    start_slow_drive(2, 1);
    format_on_drive();
    run_with_keys([] { surface_test(); });
    EXPECT_EQ(entries(state.new_defect_list), every_sector_of_cylinder_1(1));
    EXPECT_EQ(text_at(15, 30, 20), "Found  4  errors !  ");
}

TEST_F(AfterATimeOut, AFormatGoesOnAfterATrackThatRanOutOfTime) {
    start_slow_drive(6, 1);
    run_with_keys([] { format_disk(); });
    EXPECT_EQ(text_at(15, 30, 20), "Format complete.....");
    ASSERT_FALSE(formatted().empty());
    EXPECT_EQ(formatted().front(), test::Track(0, 0));
}

}  // namespace
}  // namespace quarnex
