// The whole program against the simulated machine: start-up, the menu loop
// and an operation run from it.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/dos_heap.h"
#include "platform/program_exit.h"
#include "port/port_backend.h"
#include "shell/startup.h"
#include "sim/machine.h"
#include "state/program_state.h"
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

}  // namespace
}  // namespace quarnex
