// QUARNEX.COM under real DOS: DOSBox, headless, runs a batch file that loads
// a resident key typist (keyfeed.asm), starts the program, sorts its exit
// status with IF ERRORLEVEL (DOSBox 0.74 expands no %ERRORLEVEL%), saves the
// screens (savescr.asm) and then runs one more command, whose file shows
// that DOS went on working. DOSBox has no Micro Channel bus, so the program
// stops at start-up with its two adapter messages, each waiting for a key,
// and status 1. The expected screens are the golden files of
// tests/data/dos_screens, which the floppy test shares.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/dos_build.h"
#include "tests/support/files.h"
#include "tests/support/golden_screen.h"
#include "tests/support/run_binary.h"
#include "tests/support/video_memory.h"

namespace quarnex {
namespace {

using test::ProcessResult;
using test::TempDir;
using test::VideoScreen;

// One DOSBox session must end well inside this; a session that outlives it
// (the program waiting for a key the script does not hold, DOSBox stuck) is
// killed with its process group.
constexpr int kSessionSeconds = 30;

struct DosboxCase {
    const char* name;
    const char* command_line;          // as typed at the DOS prompt
    std::vector<std::string> keys;     // KEYFEED's keys: scan code and character, hex
    std::vector<std::string> at_keys;  // golden screens while the last keys were read, oldest first
    const char* final_screen;          // golden screen after the program ended
    const char* status;                // as the batch file's IF ERRORLEVEL chain sorted it
    // The build's file run as QUARNEX.COM: the program, or GROWN.COM, the same
    // with 20 KB more code and 12 KB more data planted in it.
    const char* program = "QUARNEX.COM";
};

std::ostream& operator<<(std::ostream& os, const DosboxCase& c) { return os << c.name; }

// The batch file: KEYFEED, the program, its status by IF ERRORLEVEL (each
// test catches every status from that number up, hence the order), the
// saved screens, and one more command after it.
std::string batch_file(const DosboxCase& c) {
    std::string keys;
    for (const std::string& key : c.keys) keys += " " + key;
    const std::vector<std::string> lines = {
        "@ECHO OFF",
        "KEYFEED" + keys,
        c.command_line,
        "IF ERRORLEVEL 3 GOTO HIGH",
        "IF ERRORLEVEL 2 GOTO TWO",
        "IF ERRORLEVEL 1 GOTO ONE",
        "SAVESCR 0",
        "GOTO AFTER",
        ":ONE",
        "SAVESCR 1",
        "GOTO AFTER",
        ":TWO",
        "SAVESCR 2",
        "GOTO AFTER",
        ":HIGH",
        "SAVESCR 3-255",
        ":AFTER",
        "ECHO DOS is still working> ALIVE.TXT",
    };
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// A configuration of the test's own: no sound, no serial ports, the fastest
// processor DOSBox offers, and the session as its autoexec.
std::string configuration(const std::string& folder) {
    return "[sdl]\nfullscreen=false\noutput=surface\nusescancodes=false\n"
           "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
           "[render]\nframeskip=0\n"
           "[cpu]\ncore=normal\ncycles=max\n"
           "[mixer]\nnosound=true\n"
           "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
           "[sblaster]\nsbtype=none\n"
           "[gus]\ngus=false\n"
           "[midi]\nmpu401=none\nmididevice=none\n"
           "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
           "[dos]\nkeyboardlayout=none\n"
           "[autoexec]\nmount c \"" +
           folder + "\"\nc:\ncall SESSION.BAT\nexit\n";
}

bool write_text(const std::string& path, const std::string& text) {
    return test::write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

class DosboxE2e : public ::testing::TestWithParam<DosboxCase> {
protected:
    TempDir home;  // DOSBox's home: nothing of the user's is read or written
    TempDir drive_c;

    std::string describe(const ProcessResult& r) const {
        return "DOSBox " + std::string(r.timed_out ? "timed out" : "ended") + ", status " +
               std::to_string(r.exit_status) + ", signal " + std::to_string(r.signal) + "\n" + r.out + r.err +
               "\nSTATUS.TXT: " + test::read_file(drive_c.file("STATUS.TXT"));
    }
};

TEST_P(DosboxE2e, StopsAtTheAdapterMessagesWithStatus1AndDosGoesOn) {
    const DosboxCase c = GetParam();
    const std::string program = test::dos_build_file(c.program);
    const auto image = test::try_read_file(program);
    ASSERT_TRUE(image.has_value()) << program << " is missing: make dos builds it";
    ASSERT_TRUE(test::write_file(drive_c.file("QUARNEX.COM"), std::vector<std::uint8_t>(image->begin(), image->end())));
    for (const char* helper : {"KEYFEED", "SAVESCR"}) {
        const std::string lower = std::string(helper) == "KEYFEED" ? "keyfeed" : "savescr";
        const ProcessResult built =
            test::assemble_test_program("dosbox_e2e/" + lower + ".asm", drive_c.file(std::string(helper) + ".COM"));
        ASSERT_EQ(built.exit_status, 0) << "nasm " << lower << ".asm: " << built.out << built.err;
    }
    ASSERT_TRUE(write_text(drive_c.file("SESSION.BAT"), batch_file(c)));
    ASSERT_TRUE(write_text(home.file("session.conf"), configuration(drive_c.path())));

    test::RunOptions options;
    options.search_path = true;
    options.timeout_seconds = kSessionSeconds;
    options.own_process_group = true;
    options.environment = {"HOME=" + home.path(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    const ProcessResult r = test::run_binary("dosbox", {"-conf", home.file("session.conf"), "-exit"}, options);
    ASSERT_FALSE(r.timed_out) << describe(r);
    ASSERT_TRUE(r.exited) << describe(r);

    // The status, as IF ERRORLEVEL sorted it and as DOS reported it to the
    // next program; every key typed, and every one of them read.
    EXPECT_EQ(test::read_file(drive_c.file("STATUS.TXT")),
              "status " + std::string(c.status) + "\r\ncode " + c.status + "\r\nkeys " + std::to_string(c.keys.size()) +
                  " of " + std::to_string(c.keys.size()) + "\r\n")
        << describe(r);
    EXPECT_EQ(test::read_file(drive_c.file("ALIVE.TXT")), "DOS is still working\r\n") << describe(r);

    // The screens at the last key reads: each message stands on the message
    // line while the program waits at the prompt, the cursor behind it.
    const std::string keys = test::read_file(drive_c.file("KEYS.BIN"));
    const std::size_t saved = std::min<std::size_t>(c.keys.size(), 4);
    ASSERT_EQ(keys.size(), saved * (test::kVideoMemoryBytes + 2)) << describe(r);
    const std::size_t first_checked = saved - c.at_keys.size();
    for (std::size_t i = 0; i < c.at_keys.size(); ++i) {
        SCOPED_TRACE("the screen while key " + std::to_string(c.keys.size() - saved + first_checked + i + 1) +
                     " was read");
        const auto screen =
            test::decode_video_memory(std::string_view(keys).substr((first_checked + i) * (test::kVideoMemoryBytes + 2)));
        ASSERT_TRUE(screen.has_value());
        EXPECT_TRUE(test::screen_matches_golden(test::golden_path("data/dos_screens/" + c.at_keys[i]), screen->rows));
        EXPECT_EQ(test::cells_not_in_attribute(*screen, 0x07), "");
        EXPECT_EQ(screen->cursor_row, 23);
        EXPECT_EQ(screen->cursor_column, 32);
    }

    const auto final_screen = test::decode_video_memory(test::read_file(drive_c.file("SCREEN.BIN")));
    ASSERT_TRUE(final_screen.has_value()) << describe(r);
    EXPECT_TRUE(test::screen_matches_golden(test::golden_path("data/dos_screens/") + c.final_screen,
                                            final_screen->rows));
    EXPECT_EQ(test::cells_not_in_attribute(*final_screen, 0x07), "");
}

const std::vector<std::string> kFormEnters(10, "1C0D");

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, DosboxE2e,
    ::testing::Values(
        // The parameters on the command line: no entry form; Enter, then the
        // space bar, through the two messages.
        DosboxCase{"command_line",
                   "QUARNEX 1 820 6 26 400 3 2 5 Y P",
                   {"1C0D", "3920"},
                   {"command_line_first_message.txt", "command_line_second_message.txt"},
                   "fatal_end.txt",
                   "1"},
        // Esc at the first message: the fatal mark behind the prompt, and
        // the program goes on to the second message as after any key.
        DosboxCase{"esc_at_the_first_message",
                   "QUARNEX 1 820 6 26 400 3 2 5 Y P",
                   {"011B", "1C0D"},
                   {"command_line_first_message.txt", "command_line_second_message_after_esc.txt"},
                   "fatal_end.txt",
                   "1"},
        // No arguments: the entry form, Enter on each of its ten fields
        // keeps the defaults, then the two messages.
        DosboxCase{"no_arguments_entry_form",
                   "QUARNEX",
                   joined(kFormEnters, {"1C0D", "1C0D"}),
                   {"defaults_first_message.txt", "defaults_second_message.txt"},
                   "fatal_end.txt",
                   "1"},
        // The same with the program whose code and data fill two segments.
        DosboxCase{"program_with_room_taken",
                   "QUARNEX",
                   joined(kFormEnters, {"1C0D", "1C0D"}),
                   {"defaults_first_message.txt", "defaults_second_message.txt"},
                   "fatal_end.txt",
                   "1",
                   "GROWN.COM"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace quarnex
