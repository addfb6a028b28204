// Base fixture for in-process tests of the console and of the operations
// built on it. Each case starts from a PC at power-on, an empty DOS heap with
// the program's two buffers allocated, default program state, and a headless
// front end with no keys.
//
//   class MenuTest : public ConsoleFixture {};
//
//   TEST_F(MenuTest, QuitEndsWithStatusZero) {
//       keys("Q{Enter}");
//       EXPECT_EQ(run_to_exit([] { quarnex::select_menu_item(); }), 0);
//       EXPECT_EQ(row(3), " ...");
//   }
//
// A call of exit_program anywhere in a case throws ProgramExited; run_to_exit
// catches it and returns the status (an uncaught one fails the case). When
// the program waits for a key and the script is used up, the run ends with
// status 3 and the screen dump is kept in printed().
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/headless_front_end.h"
#include "platform/pc.h"

namespace quarnex::test {

// Thrown by exit_program during a case; a what() that names the status makes
// an exit outside run_to_exit easy to read in the failure.
struct ProgramExited : std::exception {
    explicit ProgramExited(int exit_status)
        : status(exit_status), message("program exited with status " + std::to_string(exit_status)) {}
    const char* what() const noexcept override { return message.c_str(); }
    int status;
    std::string message;
};

class ConsoleFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds the keys of a script (see platform/key_script.h) behind those not
    // yet typed; a malformed script fails the case.
    void keys(std::string_view script);

    std::string row(int r) const;
    // `length` characters of row r from column c, trailing blanks kept.
    std::string text_at(int r, int c, int length) const;
    const platform::Cell& cell(int r, int c) const;
    unsigned bells() const;
    // The 25-line dump of the screen as it is now.
    std::string screen_text() const;
    // The 25 rows as row() gives them.
    std::vector<std::string> screen_rows() const;
    // Compares the whole screen with a golden file named from tests/
    // ("defects/golden/new_defects.txt"; tests/support/golden_screen.h).
    void expect_screen(const std::string& golden) const;
    // What the front end printed (the dump when a script was used up).
    std::string printed() const { return printed_.str(); }
    platform::HeadlessFrontEnd& front_end() { return *front_end_; }

    // Runs body; returns the exit status if it ended the program, or -1 if it
    // returned normally.
    int run_to_exit(const std::function<void()>& body);

private:
    std::ostringstream printed_;
    std::unique_ptr<platform::HeadlessFrontEnd> front_end_;
};

}  // namespace quarnex::test
