// The program allocates nothing on the heap once an operation has begun:
// each menu item run from the main menu, from the moment the menu tells the
// run's watcher it starts until it tells it it ended, counted with every
// allocation of the simulated machine behind it. The drive is the default
// one (615 x 4 x 17 with its factory defect label) on an image file made for
// the case, so the first format meets a sparse, never written file; the
// image's commits go either way they can.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "adapter/discovery.h"
#include "port/port_backend.h"
#include "shell/startup.h"
#include "sim/drive/default_image.h"
#include "sim/drive/image_drive.h"
#include "sim/machine.h"
#include "state/program_state.h"
#include "state/run_events.h"
#include "tests/heap/counting_allocator.h"
#include "tests/support/console_fixture.h"
#include "tests/support/files.h"
#include "tests/support/sim_fixture.h"

namespace quarnex::test {
namespace {

// What the watcher saw of one operation.
struct Watched {
    int started = 0;
    int ended = 0;
    std::uint64_t allocations = 0;
};
Watched g_watched;

void on_started(Operation) {
    ++g_watched.started;
    start_counting();
}

void on_ended() {
    stop_counting();
    ++g_watched.ended;
    g_watched.allocations += allocations_counted();
}

// Both ways a commit reaches the image file: blocks given ahead by
// fallocate and stores through the mapping, or pwrite calls where the file
// system has no fallocate.
struct CommitPath {
    const char* name;
    bool allocate_ahead;
};
void PrintTo(const CommitPath& p, std::ostream* out) { *out << p.name; }
const CommitPath kCommitPaths[] = {{"ThroughTheMapping", true}, {"ByWriteCalls", false}};

class OperationHeap : public ConsoleFixture, public ::testing::WithParamInterface<CommitPath> {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        saved_events_ = run_events;
        run_events = RunEvents{};
        run_events.operation_started = on_started;
        run_events.operation_ended = on_ended;
        image_ = dir_.file("drive.img");
        ASSERT_TRUE(sim::DiskImage::create(image_, sim::default_image_header(), false).ok());
        Result<std::unique_ptr<sim::DiskImage>> opened =
            sim::DiskImage::open(image_, sim::ImageAccess::ReadWrite, {GetParam().allocate_ahead});
        ASSERT_TRUE(opened) << opened.error();
        auto drive = std::make_unique<sim::ImageDrive>(std::move(opened).value());
        drive_ = drive.get();
        machine_ = std::make_unique<sim::Machine>(on_dos_heap());
        machine_->attach_drive(0, std::move(drive));
        install_port_backend(machine_.get());
        check_adapter();
    }

    void TearDown() override {
        stop_counting();
        if (machine_) expect_no_violations(*machine_);
        install_port_backend(nullptr);
        machine_.reset();
        run_events = saved_events_;
        ConsoleFixture::TearDown();
    }

    // Runs one menu item as the program's menu loop does, with the keys
    // that take it through to its end; the allocations its run made.
    std::uint64_t run_item(const std::string& script) {
        g_watched = {};
        keys(script);
        EXPECT_EQ(run_to_exit([] {
                      draw_main_menu();
                      select_menu_item();
                      run_menu_item(state.menu_choice);
                  }),
                  -1)
            << "waited for a key not typed:\n"
            << screen_text();
        EXPECT_EQ(front_end().keys_left(), 0u) << "keys left over:\n" << screen_text();
        EXPECT_EQ(g_watched.started, 1) << "no operation ran:\n" << screen_text();
        EXPECT_EQ(g_watched.ended, 1);
        return g_watched.allocations;
    }

    sim::ImageDrive& drive() { return *drive_; }

private:
    TempDir dir_;
    std::string image_;
    std::unique_ptr<sim::Machine> machine_;
    sim::ImageDrive* drive_ = nullptr;
    RunEvents saved_events_;
};

// The count is worth its 0 only if it sees an allocation made while it runs.
TEST_P(OperationHeap, TheCountSeesAnAllocationMadeDuringAnOperation) {
    run_events.operation_started = [](Operation operation) {
        on_started(operation);
        const auto probe = std::make_unique<std::vector<int>>(64, 1);
        EXPECT_EQ(probe->size(), 64u);
    };
    EXPECT_EQ(run_item("F{Enter}x"), 2u) << "the vector and its elements";
}

bool slot_marked(sim::ImageDrive& drive, std::uint16_t cylinder, std::uint8_t head, std::size_t slot) {
    const std::vector<sim::TrackSlot> slots = drive.track_slots(cylinder, head);
    return slot < slots.size() && slots[slot].id.bad();
}

// The operations in the order a user prepares a disk in, each on the disk
// the ones before it left: the first format on the fresh image, a second on
// a written one. Each is seen to have done its work, so that a 0 is not that
// of an operation that stopped early: the passes find the six sectors the
// label's five spots spoil (slot 3 of 37/1, slots 7 and 8 of 112/0, the
// intermittent slot 12 of 245/3, slot 2 of 401/2, slot 15 of 588/1), and the
// marking flags both those offered and the spot entered by hand (cylinder 3,
// head 1, byte 2286: slot 4 of 569-byte slots).
TEST_P(OperationHeap, NoOperationAllocates) {
    struct Step {
        const char* name;
        const char* keys;
        TransferMode mode;
        const char* shown;  // on the screen when it ends
    };
    const Step steps[] = {
        {"format of the fresh image", "F{Enter}x", TransferMode::DmaWord, "Format complete"},
        {"verify", "V{Enter}x", TransferMode::DmaWord, "Found  6  errors !"},
        {"surface test by DMA", "S{Enter}x", TransferMode::DmaWord, "Found  6  errors !"},
        {"surface test by programmed I/O", "S{Enter}x", TransferMode::PioWord, "Found  6  errors !"},
        {"marking from bad sector entry", "B{Enter}y3{Enter}1{Enter}2286{Enter}M", TransferMode::DmaWord,
         "Current drive parameters are:"},
        {"format of the written image", "F{Enter}x", TransferMode::DmaWord, "Format complete"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        state.adapter_settings.data_mode = step.mode;
        EXPECT_EQ(run_item(step.keys), 0u);
        EXPECT_NE(screen_text().find(step.shown), std::string::npos) << screen_text();
        if (step.keys[0] == 'B') {
            EXPECT_TRUE(slot_marked(drive(), 3, 1, 4)) << "the spot entered";
            EXPECT_TRUE(slot_marked(drive(), 37, 1, 3)) << "a spot offered";
            EXPECT_TRUE(slot_marked(drive(), 588, 1, 15)) << "the last spot offered";
        }
    }
    EXPECT_EQ(drive().formatted_track_count(), 615u * 4u);
}

INSTANTIATE_TEST_SUITE_P(Commits, OperationHeap, ::testing::ValuesIn(kCommitPaths),
                         [](const ::testing::TestParamInfo<CommitPath>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quarnex::test
