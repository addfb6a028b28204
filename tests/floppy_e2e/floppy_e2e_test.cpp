// The bootable QUARNEX floppy (make dos-floppy): a FAT12 image whose boot
// sector and loader start QUARNEX.COM on a PC without DOS. The image is
// checked as a file system, and booted in QEMU, whose PC has no Micro
// Channel bus: the program's entry form (the floppy passes no arguments),
// Enter on each field, the two adapter messages, each waiting for a key, and
// the loader's halt line with exit status 1. A test build of the loader also
// reports the status on QEMU's isa-debug-exit port.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/dos_build.h"
#include "tests/support/files.h"
#include "tests/support/golden_screen.h"
#include "tests/support/qemu_machine.h"
#include "tests/support/run_binary.h"
#include "tests/support/video_memory.h"

namespace quarnex {
namespace {

using namespace std::chrono_literals;
using test::ProcessResult;
using test::QemuMachine;
using test::TempDir;
using test::VideoScreen;

constexpr std::size_t kFloppyBytes = 1474560;
// Each step of a boot normally takes well under a second; the limit only
// keeps a broken boot from hanging the run.
constexpr auto kStep = 20s;

std::string floppy_image() { return test::dos_build_file("quarnex-floppy.img"); }

ProcessResult run_tool(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment = {}) {
    test::RunOptions options;
    options.search_path = true;
    options.timeout_seconds = 60;
    options.environment = environment;
    return test::run_binary(program, args, options);
}

unsigned word_at(const std::string& bytes, std::size_t offset) {
    return static_cast<std::uint8_t>(bytes[offset]) | static_cast<std::uint8_t>(bytes[offset + 1]) << 8;
}

// ---- the image as a file ---------------------------------------------------

TEST(FloppyImage, IsACleanFat12FloppyWithQuarnexComOnIt) {
    const auto image = test::try_read_file(floppy_image());
    ASSERT_TRUE(image.has_value()) << floppy_image() << " is missing: make dos-floppy builds it";
    const auto program = test::try_read_file(test::dos_build_file("QUARNEX.COM"));
    ASSERT_TRUE(program.has_value());
    ASSERT_EQ(image->size(), kFloppyBytes);

    // A 1.44 MB parameter block: 512-byte sectors, one per cluster, two FATs
    // of 9 sectors, 224 root entries, 2880 sectors, media F0, 18 sectors a
    // track, 2 heads; and the boot signature.
    EXPECT_EQ(word_at(*image, 11), 512u);
    EXPECT_EQ(static_cast<std::uint8_t>((*image)[13]), 1);
    EXPECT_EQ(static_cast<std::uint8_t>((*image)[16]), 2);
    EXPECT_EQ(word_at(*image, 17), 224u);
    EXPECT_EQ(word_at(*image, 19), 2880u);
    EXPECT_EQ(static_cast<std::uint8_t>((*image)[21]), 0xF0);
    EXPECT_EQ(word_at(*image, 22), 9u);
    EXPECT_EQ(word_at(*image, 24), 18u);
    EXPECT_EQ(word_at(*image, 26), 2u);
    EXPECT_EQ(word_at(*image, 510), 0xAA55u);

    // The program fills the last reserved sectors, from the start of its
    // first one: what the boot sector loads.
    const std::size_t reserved = word_at(*image, 14);
    const std::size_t program_sectors = (program->size() + 511) / 512;
    ASSERT_GT(reserved, 1 + program_sectors);
    const std::size_t program_start = (reserved - program_sectors) * 512;
    EXPECT_EQ(image->substr(program_start, program->size()), *program);

    // dosfstools finds nothing to repair, and the file copied off with
    // mtools is the program, byte for byte.
    const ProcessResult checked = run_tool("fsck.fat", {"-n", floppy_image()});
    EXPECT_EQ(checked.exit_status, 0) << checked.out << checked.err;
    EXPECT_EQ(checked.out.find("Auto-"), std::string::npos) << checked.out;
    TempDir dir;
    const ProcessResult copied = run_tool("mcopy", {"-n", "-i", floppy_image(), "::QUARNEX.COM", dir.file("copy.com")});
    ASSERT_EQ(copied.exit_status, 0) << copied.out << copied.err;
    EXPECT_EQ(test::read_file(dir.file("copy.com")), *program);
}

// ---- booting it --------------------------------------------------------------

struct BootCase {
    const char* name;
    bool debug_exit;  // the loader's test build, which reports the status on port F4h
    // The program on it: QUARNEX.COM, or GROWN.COM, the same with 20 KB more
    // code and 12 KB more data, near the most the boot sector loads.
    const char* program = "QUARNEX.COM";
};

std::ostream& operator<<(std::ostream& os, const BootCase& c) { return os << c.name; }

class FloppyBoot : public ::testing::TestWithParam<BootCase> {
protected:
    TempDir dir;

    // The shipped image, or the test build of the loader around the same
    // program.
    std::string image_for(const BootCase& c) {
        if (!c.debug_exit) return floppy_image();
        const std::string image = dir.file("debug-exit.img");
        const ProcessResult built = run_tool(std::string(QUARNEX_SOURCE_DIR) + "/boot/make-floppy.sh",
                                             {test::dos_build_file(c.program), image, "--debug-exit"});
        EXPECT_EQ(built.exit_status, 0) << built.out << built.err;
        return image;
    }
};

// The pointer of the entry form, the character 0x10, beside each field in
// the form's order: rows 4 to 8 at column 6, then at column 42.
constexpr std::array<std::array<int, 2>, 10> kFormPointer = {
    {{4, 6}, {5, 6}, {6, 6}, {7, 6}, {8, 6}, {4, 42}, {5, 42}, {6, 42}, {7, 42}, {8, 42}}};

// Waits for the entry form (its prompt on row 10), then presses Enter on
// each of its ten fields once the form's pointer stands beside it.
void pass_the_entry_form(QemuMachine& machine) {
    ASSERT_TRUE(machine.wait_for_text("Enter drive specification at prompt or <CR> for default.", kStep))
        << machine.describe();
    for (const auto& [row, column] : kFormPointer) {
        SCOPED_TRACE("the field at row " + std::to_string(row) + ", column " + std::to_string(column));
        const auto give_up = std::chrono::steady_clock::now() + kStep;
        bool there = false;
        while (!there && std::chrono::steady_clock::now() < give_up) {
            const auto shown = machine.screen();
            ASSERT_TRUE(shown.has_value()) << machine.describe();
            there = test::code_at(*shown, row, column) == 0x10;
            if (!there) std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(there) << "the form's pointer never came to this field\n" << machine.describe();
        ASSERT_TRUE(machine.send_key("ret")) << machine.describe();
    }
}

// Waits until the screen is the golden screen, the cursor (when asked) in
// its place: the program draws a screen in several calls, so a screen read
// half-way is read again. A mismatch that lasts is reported with the screen.
::testing::AssertionResult wait_for_screen(QemuMachine& machine, const std::string& golden, int cursor_row = -1,
                                           int cursor_column = -1) {
    std::vector<std::string> expected;
    if (auto read = test::read_golden_screen(test::golden_path("data/dos_screens/" + golden), expected); !read)
        return read;
    const auto give_up = std::chrono::steady_clock::now() + kStep;
    while (true) {
        const auto shown = machine.screen();
        if (!shown) return ::testing::AssertionFailure() << "no screen\n" << machine.describe();
        const bool cursor_there =
            cursor_row < 0 || (shown->cursor_row == cursor_row && shown->cursor_column == cursor_column);
        if (shown->rows == expected && cursor_there) return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= give_up) {
            auto differs = test::screen_matches_golden(test::golden_path("data/dos_screens/" + golden), shown->rows);
            return ::testing::AssertionFailure() << (differs ? "the cursor is not in its place\n" : differs.message())
                                                 << "\n" << machine.describe();
        }
        std::this_thread::sleep_for(20ms);
    }
}

// The screen with the prompt and the message, the cursor behind the
// prompt, and still the same a moment later: the program waits for a key.
::testing::AssertionResult waiting_at_the_prompt(QemuMachine& machine, const std::string& golden) {
    if (auto shown = wait_for_screen(machine, golden, 23, 32); !shown) return shown;
    const std::vector<std::string> rows = machine.last_screen().rows;
    std::this_thread::sleep_for(300ms);
    const auto later = machine.screen();
    if (!later || later->rows != rows)
        return ::testing::AssertionFailure() << "the screen changed without a key\n" << machine.describe();
    return ::testing::AssertionSuccess();
}

TEST_P(FloppyBoot, StartsTheEntryFormThenStopsAtTheAdapterMessagesWithStatus1) {
    const BootCase c = GetParam();
    const std::string image = image_for(c);
    ASSERT_TRUE(test::try_read_file(image).has_value()) << image << " is missing: make dos-floppy builds it";
    QemuMachine machine({.floppy = image, .debug_exit = c.debug_exit});
    ASSERT_TRUE(machine.started()) << machine.describe();

    // No arguments on the floppy: the entry form; Enter on each field keeps
    // its default.
    ASSERT_NO_FATAL_FAILURE(pass_the_entry_form(machine));

    ASSERT_TRUE(waiting_at_the_prompt(machine, "defaults_first_message.txt"));
    ASSERT_TRUE(machine.send_key("ret")) << machine.describe();
    ASSERT_TRUE(waiting_at_the_prompt(machine, "defaults_second_message.txt"));
    // With the debug-exit device this key ends QEMU, which may go before the
    // monitor has answered it: the exit status tells whether it arrived.
    const bool sent = machine.send_key("spc");
    if (!c.debug_exit) {
        ASSERT_TRUE(sent) << machine.describe();
    }

    if (c.debug_exit) {
        // (status << 1) | 1: status 1 gives 3.
        const auto status = machine.wait_for_exit(kStep);
        ASSERT_TRUE(status.has_value()) << "QEMU did not end\n" << machine.describe();
        EXPECT_EQ(*status, 3) << machine.describe();
        return;
    }
    EXPECT_TRUE(wait_for_screen(machine, "floppy_halt_status_1.txt"));
    // The shipped loader halts and touches no port: the machine stays.
    EXPECT_FALSE(machine.wait_for_exit(300ms).has_value()) << machine.describe();
}

INSTANTIATE_TEST_SUITE_P(Boots, FloppyBoot,
                         ::testing::Values(BootCase{"shipped_image", false}, BootCase{"debug_exit_loader", true},
                                           BootCase{"program_with_room_taken", true, "GROWN.COM"}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace quarnex

namespace quarnex {
namespace {

// An extended key is two characters to the program, as under DOS: Up at the
// first message gives its 0 to that prompt and its scan code to the second,
// so both messages pass on the one key.
TEST(FloppyKeys, AnExtendedKeyAnswersBothMessages) {
    QemuMachine machine({.floppy = floppy_image()});
    ASSERT_TRUE(machine.started()) << machine.describe();
    ASSERT_NO_FATAL_FAILURE(pass_the_entry_form(machine));
    ASSERT_TRUE(waiting_at_the_prompt(machine, "defaults_first_message.txt"));
    ASSERT_TRUE(machine.send_key("up")) << machine.describe();
    EXPECT_TRUE(wait_for_screen(machine, "floppy_halt_status_1.txt"));
}

// Waits until the form's pointer stands beside the field of `field` (the
// form's order) and the cursor is in that field (`cursor_column`), the
// program then waiting for its key.
::testing::AssertionResult waiting_in_field(QemuMachine& machine, std::size_t field, int cursor_column) {
    const auto [row, column] = kFormPointer[field];
    const auto give_up = std::chrono::steady_clock::now() + kStep;
    while (std::chrono::steady_clock::now() < give_up) {
        const auto shown = machine.screen();
        if (!shown) return ::testing::AssertionFailure() << "no screen\n" << machine.describe();
        if (test::code_at(*shown, row, column) == 0x10 && shown->cursor_row == row &&
            shown->cursor_column == cursor_column)
            return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(20ms);
    }
    return ::testing::AssertionFailure() << "the form never waited in field " << field << "\n" << machine.describe();
}

// The field editor's Left and Del are extended keys, each two characters
// through the loader: typed at the form on the floppy they edit the fields
// as on the host build from the same keys. Cylinders: 1, 2, Left (onto the
// 1), 3 goes in under the cursor: 132. Heads: 1, 2, Del (the 2 under the
// cursor): 1.
TEST(FloppyKeys, ExtendedKeysEditTheEntryFormAsOnTheHost) {
    struct FieldKeys {
        std::vector<std::string> qcodes;  // one at a time
        const char* script;               // the same keys for the host build
    };
    const std::vector<FieldKeys> fields = {{{"ret"}, "{Enter}"},
                                           {{"1", "2", "left", "3", "ret"}, "12{Left}3{Enter}"},
                                           {{"1", "2", "delete", "ret"}, "12{Del}{Enter}"}};
    // Each field of the left column edits its four digits in columns 34 to
    // 37, its cursor on the units digit.
    constexpr int kUnitsColumn = 37;

    TempDir dir;
    std::string script;
    for (const FieldKeys& field : fields) script += field.script;
    const ProcessResult host =
        test::run_program({"--keys=" + script, "--dump-screen"}, dir.path());
    ASSERT_EQ(host.exit_status, 3) << "the host build did not stop waiting for a key\n" << host.out << host.err;
    std::vector<std::string> host_rows = host.out_lines();
    ASSERT_GE(host_rows.size(), 25u) << host.out;
    host_rows.resize(25);
    for (std::string& row : host_rows) row.erase(row.find_last_not_of(' ') + 1);

    QemuMachine machine({.floppy = floppy_image()});
    ASSERT_TRUE(machine.started()) << machine.describe();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        ASSERT_TRUE(waiting_in_field(machine, i, kUnitsColumn));
        for (const std::string& qcode : fields[i].qcodes) ASSERT_TRUE(machine.send_key(qcode)) << machine.describe();
    }
    ASSERT_TRUE(waiting_in_field(machine, fields.size(), kUnitsColumn));
    const std::vector<std::string>& rows = machine.last_screen().rows;
    EXPECT_TRUE(rows[5].starts_with("        Max Number Of Cylinders :  132 ")) << machine.describe();
    EXPECT_TRUE(rows[6].starts_with("        Max Number Of Heads     :    1 ")) << machine.describe();
    EXPECT_EQ(rows, host_rows) << "the host build's screen:\n" << host.out << "\n" << machine.describe();
}

struct BreakCase {
    const char* name;
    std::vector<std::string> keys;  // pressed together
    bool at_adapter_message;        // else in the entry form's first field
    // Where the loader's two lines stand, and how many rows the program's
    // screen has moved up for them.
    int message_row;
    int scrolled;
};

std::ostream& operator<<(std::ostream& os, const BreakCase& c) { return os << c.name; }

class FloppyBreak : public ::testing::TestWithParam<BreakCase> {};

// Ctrl-C and Ctrl-Break end the program at its next console call, as DOS's
// default handler does, and the loader's two lines stand on rows of their
// own below all the program drew, wherever its cursor was. In the entry
// form's first field (the cursor at row 4, column 37) the form's lowest row
// is its prompt on row 10: the lines take rows 11 and 12 and the form stays
// as it was. At the first adapter message the program has drawn the last
// row: the screen scrolls up a row for each line, and all of the program's
// rows but the top two, which were blank and the title, stay.
TEST_P(FloppyBreak, EndsTheProgramWithItsLinesBelowTheScreen) {
    const BreakCase c = GetParam();
    QemuMachine machine({.floppy = floppy_image()});
    ASSERT_TRUE(machine.started()) << machine.describe();
    if (c.at_adapter_message) {
        ASSERT_NO_FATAL_FAILURE(pass_the_entry_form(machine));
        ASSERT_TRUE(waiting_at_the_prompt(machine, "defaults_first_message.txt"));
    } else {
        ASSERT_TRUE(machine.wait_for_text("Enter drive specification at prompt or <CR> for default.", kStep))
            << machine.describe();
        ASSERT_TRUE(waiting_in_field(machine, 0, 37));
    }
    const std::vector<std::string> before = machine.last_screen().rows;
    ASSERT_TRUE(machine.send_keys(c.keys)) << machine.describe();
    // The loader's last line is the restart line: once it shows, all is shown.
    ASSERT_TRUE(machine.wait_for_text("Remove the floppy and restart the machine.", kStep)) << machine.describe();

    std::vector<std::string> expected(25);
    for (int row = 0; row < c.message_row; ++row) expected[row] = before[row + c.scrolled];
    expected[c.message_row] = "QUARNEX was ended by Ctrl-C or Ctrl-Break.";
    expected[c.message_row + 1] = "Remove the floppy and restart the machine.";
    EXPECT_EQ(machine.last_screen().rows, expected) << machine.describe();
    EXPECT_FALSE(machine.wait_for_exit(300ms).has_value()) << machine.describe();
}

INSTANTIATE_TEST_SUITE_P(Keys, FloppyBreak,
                         ::testing::Values(BreakCase{"ctrl_c", {"ctrl", "c"}, false, 11, 0},
                                           BreakCase{"ctrl_break", {"ctrl", "pause"}, false, 11, 0},
                                           BreakCase{"ctrl_c_at_the_message", {"ctrl", "c"}, true, 23, 2}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace quarnex

namespace quarnex {
namespace {

// The loader's services one by one, asked by a stand-in program of the
// test's own (probe.asm) on a floppy of the same loader: the program segment
// prefix and the stack as DOS gives them, handle 2 refused with error 6,
// handle 1 writing everything and saying so, function 02h (the character
// left in AL, DL kept), function 0Bh with no key, and the exit status, shown
// and reported on the debug-exit port; a function the loader does not
// provide stops the machine with its number.
struct ProbeCase {
    const char* name;
    std::vector<std::string> defines;
    bool debug_exit;
    std::vector<std::string> rows;  // the top rows of the screen at the end
    int qemu_status;                // with debug_exit: (status << 1) | 1, in 8 bits
};

std::ostream& operator<<(std::ostream& os, const ProbeCase& c) { return os << c.name; }

class FloppyLoader : public ::testing::TestWithParam<ProbeCase> {
protected:
    TempDir dir;
};

TEST_P(FloppyLoader, AnswersEachServiceAsDosDoes) {
    const ProbeCase c = GetParam();
    const ProcessResult assembled = test::assemble_test_program("floppy_e2e/probe.asm", dir.file("PROBE.COM"), c.defines);
    ASSERT_EQ(assembled.exit_status, 0) << assembled.out << assembled.err;
    std::vector<std::string> args = {dir.file("PROBE.COM"), dir.file("probe.img")};
    if (c.debug_exit) args.push_back("--debug-exit");
    const ProcessResult built = run_tool(std::string(QUARNEX_SOURCE_DIR) + "/boot/make-floppy.sh", args);
    ASSERT_EQ(built.exit_status, 0) << built.out << built.err;

    QemuMachine machine({.floppy = dir.file("probe.img"), .debug_exit = c.debug_exit});
    ASSERT_TRUE(machine.started()) << machine.describe();
    if (c.debug_exit) {
        const auto status = machine.wait_for_exit(kStep);
        ASSERT_TRUE(status.has_value()) << "QEMU did not end\n" << machine.describe();
        EXPECT_EQ(*status, c.qemu_status) << machine.describe();
        return;
    }
    ASSERT_TRUE(machine.wait_for_text("Remove the floppy and restart the machine.", kStep)) << machine.describe();
    std::vector<std::string> top = machine.last_screen().rows;
    top.resize(c.rows.size());
    EXPECT_EQ(top, c.rows) << machine.describe();
}

const std::vector<std::string> kProbeRows = {
    "psp ok", "stack ok", "handle 2 refused", "write: count ok", "* in AL", "no key waiting", "",
    "QUARNEX ended with exit status 42.", "Remove the floppy and restart the machine.", ""};
const std::vector<std::string> kUnknownCallRows = {
    "", "QUARNEX called DOS function 30h, which this floppy does not provide.",
    "Remove the floppy and restart the machine.", ""};

INSTANTIATE_TEST_SUITE_P(
    Probes, FloppyLoader,
    ::testing::Values(ProbeCase{"services", {}, false, kProbeRows, 0},
                      ProbeCase{"services_debug_exit", {}, true, {}, (42 << 1) | 1},
                      ProbeCase{"unknown_call", {"UNKNOWN_CALL"}, false, kUnknownCallRows, 0},
                      ProbeCase{"unknown_call_debug_exit", {"UNKNOWN_CALL"}, true, {}, ((255 << 1) | 1) & 0xFF}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace quarnex
