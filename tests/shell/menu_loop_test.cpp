// The whole program against the simulated machine: start-up, the menu loop
// and an operation run from it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_heap.h"
#include "platform/program_exit.h"
#include "port/port_backend.h"
#include "shell/startup.h"
#include "sim/machine.h"
#include "state/operation.h"
#include "state/program_state.h"
#include "state/run_events.h"
#include "tests/shell/args.h"
#include "tests/support/program_on_machine.h"

namespace quarnex {
namespace {

using test::Track;

// The program is started as the process starts it: no buffers yet and the
// adapter not yet found.
class MenuLoopTest : public test::ProgramOnMachine {
protected:
    void SetUp() override {
        ProgramOnMachine::SetUp();
        platform::reset_dos_heap();
        state.format_buffer = nullptr;
        state.read_buffer = nullptr;
        install_machine(sim::make_memory_drive({}, {}, 7));
    }

    int run(test::Args& args) {
        return run_to_exit([&args] { program_main(args.argc(), args.argv()); });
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

// What the menu tells the run's watcher: each item's letter runs its own
// operation, told once before it runs; Quit tells nothing.
struct ItemCase {
    const char* letter;
    Operation operation;
    const char* name;
};

class MenuOperationTest : public test::ProgramOnMachine, public ::testing::WithParamInterface<ItemCase> {
protected:
    void SetUp() override {
        ProgramOnMachine::SetUp();
        saved_ = run_events;
        started().clear();
        ended_count() = 0;
        run_events.operation_started = [](Operation operation) { started().push_back(operation); };
        run_events.operation_ended = [] { ++ended_count(); };
        start_drive({2, 1});
    }
    void TearDown() override {
        run_events = saved_;
        ProgramOnMachine::TearDown();
    }
    static std::vector<Operation>& started() {
        static std::vector<Operation> seen;
        return seen;
    }
    static int& ended_count() {
        static int count = 0;
        return count;
    }

private:
    RunEvents saved_;
};

TEST_P(MenuOperationTest, TheItemsLetterStartsItsOwnOperation) {
    const auto& [letter, operation, name] = GetParam();
    // The letter and Enter; no key after, so the operation stops at its first
    // wait for one (or at its end) and the script's end stops the run.
    keys(std::string(letter) + "{Enter}");
    run_to_exit([] {
        select_menu_item();
        run_menu_item(state.menu_choice);
    });
    EXPECT_EQ(started(), std::vector<Operation>{operation});
}

INSTANTIATE_TEST_SUITE_P(EveryItem, MenuOperationTest,
                         ::testing::Values(ItemCase{"c", Operation::Parameters, "Change"},
                                           ItemCase{"f", Operation::Format, "Format"},
                                           ItemCase{"v", Operation::Verify, "Verify"},
                                           ItemCase{"b", Operation::BadSectorEntry, "BadSectorEntry"},
                                           ItemCase{"s", Operation::SurfaceTest, "SurfaceTest"}),
                         [](const ::testing::TestParamInfo<ItemCase>& item) { return std::string(item.param.name); });

TEST_F(MenuOperationTest, QuitStartsNoOperation) {
    keys("q{Enter}");
    EXPECT_EQ(run_to_exit([] {
                  select_menu_item();
                  run_menu_item(state.menu_choice);
              }),
              kExitAfterQuit);
    EXPECT_TRUE(started().empty());
    EXPECT_EQ(ended_count(), 0);
}

TEST_F(MenuOperationTest, AnOperationThatReturnsIsToldEndedOnce) {
    keys("v{Enter}x");  // verify a clean two tracks, a key for its summary
    run_operation([] {
        select_menu_item();
        run_menu_item(state.menu_choice);
    });
    EXPECT_EQ(started(), std::vector<Operation>{Operation::Verify});
    EXPECT_EQ(ended_count(), 1);
}

}  // namespace
}  // namespace quarnex
