// The whole program against the simulated machine: start-up, the menu loop
// and an operation run from it.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/dos_heap.h"
#include "platform/program_exit.h"
#include "port/port_io.h"
#include "shell/startup.h"
#include "sim/machine.h"
#include "state/program_state.h"
#include "tests/shell/args.h"
#include "tests/support/console_fixture.h"
#include "tests/support/sim_fixture.h"

namespace quarnex {
namespace {

using Track = std::pair<std::uint16_t, std::uint8_t>;

class MenuLoopTest : public test::ConsoleFixture {
protected:
    void SetUp() override {
        test::ConsoleFixture::SetUp();
        platform::reset_dos_heap();
        state.format_buffer = nullptr;
        state.read_buffer = nullptr;
        machine_ = std::make_unique<sim::Machine>(test::on_dos_heap());
        auto drive = std::make_unique<test::RecordingDrive>(sim::make_memory_drive({}, {}, 7));
        drive_ = drive.get();
        machine_->attach_drive(0, std::move(drive));
        install_port_backend(machine_.get());
    }

    void TearDown() override {
        EXPECT_TRUE(machine_->violation_log().empty()) << "violations recorded:\n" << machine_->violation_report();
        install_port_backend(nullptr);
        machine_.reset();
        test::ConsoleFixture::TearDown();
    }

    int run(test::Args& args) {
        return run_to_exit([&args] { program_main(args.argc(), args.argv()); });
    }

    std::vector<Track> formatted() const {
        std::vector<Track> out;
        for (const auto& a : drive_->accesses())
            if (a.kind == 'F') out.emplace_back(a.cylinder, a.head);
        return out;
    }

    int pointer_row() const {
        int found = -1;
        for (int r = 0; r < platform::kScreenRows; ++r) {
            if (cell(r, 18).character == 0x10) {
                if (found != -1) return -2;  // more than one pointer
                found = r;
            }
        }
        return found;
    }

    std::unique_ptr<sim::Machine> machine_;
    test::RecordingDrive* drive_ = nullptr;
};

TEST_F(MenuLoopTest, ParametersChangedFromTheMenuReachTheNextFormatAndThePointerComesBackOnFormat) {
    // Item C: two cylinders and one head, everything else confirmed. Then
    // item F, and a key for "Format complete". The script ends in the menu.
    keys("{Enter}{Enter}2{Enter}1{Enter}{Enter*7}"
         "f{Enter}x");
    test::Args args{"0"};
    EXPECT_EQ(run(args), platform::kExitKeyScriptUsedUp) << screen_text();
    EXPECT_EQ(formatted(), (std::vector<Track>{{0, 0}, {1, 0}}));
    EXPECT_EQ(state.menu_choice, 1);
    EXPECT_EQ(pointer_row(), 15) << "the pointer stands on the item that ran";
    EXPECT_EQ(row(11), std::string(30, ' ') + " ENTER MENU CHOICE") << "the menu was drawn again";
    EXPECT_EQ(row(16), "") << "nothing of the operation's screen is left between the items";
    EXPECT_EQ(row(5).substr(34, 4), "   2");
}

}  // namespace
}  // namespace quarnex
