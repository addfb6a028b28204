/*
 * Checks what report_error prints, counts, reads and returns for a failed command. A case queues
 * the port reads with script, calls report_error, then compares the screen: a numbered line of
 * registers, position and sense bytes, with the cause texts beside and below it. One script call
 * feeds one report, so it is repeated before each. The error count and the current position live
 * in the global state and carry over between the reports of a case.
 */
#include "defects/error_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adapter/adapter_registers.h"
#include "console/screen_services.h"
#include "state/program_state.h"
#include "tests/support/console_fixture.h"
#include "tests/support/scripted_ports.h"

namespace quarnex {
namespace {

using test::Access;

// The first six bytes of the 14-byte sense block, zero unless a case names them. address packs two
// values: 0x73 is head 3 in the low digit and 7 as the upper part of the cylinder number.
struct Sense {
    std::uint8_t byte0 = 0, byte1 = 0, byte2 = 0;
    std::uint8_t cylinder_low = 0, address = 0, sector = 0;  // bytes 3, 4, 5
};

class ErrorReport : public test::ConsoleFixture {
protected:
    void SetUp() override {
        test::ConsoleFixture::SetUp();
        ports_.emplace();
    }
    void TearDown() override {
        ports_.reset();
        test::ConsoleFixture::TearDown();
    }

    // The registers the failed command left, then an SSB exchange the adapter
    // completes (or, with `sense_fails`, ends with a termination error after
    // the block has moved).
    void script(std::uint8_t status, std::uint8_t interrupt_status, const Sense& s,
                bool sense_fails = false) {
        // Reads come off each queue in order. The first status and the first interrupt status are
        // the ones the report prints; the other values serve the sense exchange, whose data
        // request must come before its interrupt.
        ports_->queue(ports::kStatus, {status, 0x00, ports::kStatusDrq, ports::kStatusInterrupt});
        ports_->queue(ports::kInterruptStatus,
                      {interrupt_status, static_cast<std::uint16_t>(sense_fails ? 0x80 : 0x00)});
        const std::uint8_t b[14] = {s.byte0, s.byte1, s.byte2, s.cylinder_low, s.address, s.sector};
        // The block crosses the port as seven words, low byte first: byte 0 = 0x80 and byte 1 =
        // 0x01 make 0x0180.
        for (int i = 0; i < 14; i += 2)
            ports_->queue(ports::kData, {static_cast<std::uint16_t>(b[i] | (b[i + 1] << 8))});
    }

    bool blank(int r, int from, int to) const {
        for (int c = from; c <= to; ++c)
            if (cell(r, c).character != ' ') return false;
        return true;
    }

    // A report with its detailed line and its causes, oldest at the top:
    // the line shares its row with the first cause and every cause scrolled
    // the window up once.
    void expect_report(const std::string& line, const std::vector<std::string>& causes) {
        const int m = static_cast<int>(causes.size());
        // Two causes put the line on row 22, the causes on 22 and 23, and leave 24 blank. With
        // none, nothing scrolls and the line itself is still on row 24.
        const int line_row = 24 - m;
        EXPECT_EQ(text_at(line_row, 20, static_cast<int>(line.size())), line);
        for (int i = 0; i < m; ++i) {
            SCOPED_TRACE("cause " + std::to_string(i));
            const std::string padded = causes[static_cast<std::size_t>(i)] + "               ";
            EXPECT_EQ(text_at(line_row + i, 63, 15), padded.substr(0, 15));
            if (i > 0) {
                EXPECT_TRUE(blank(line_row + i, 20, 62)) << "a cause stands alone";
            }
        }
        if (m > 0) {
            EXPECT_TRUE(blank(24, 20, 79)) << "the last scroll leaves row 24 empty";
        }
    }

    std::optional<test::ScriptedPorts> ports_;
};

TEST_F(ErrorReport, CodeZeroDoesNothing) {
    // The count starts at 7 and the window holds text, so a reset, an increment or a scroll would
    // each show.
    state.error_counters.error_count = 7;
    set_cursor(24, 20);
    print_at_cursor("earlier report");
    const std::string before = screen_text();
    report_error(completion::Success);
    EXPECT_EQ(screen_text(), before);
    EXPECT_EQ(state.error_counters.error_count, 7);
    EXPECT_TRUE(ports_->events().empty());
}

TEST_F(ErrorReport, ErrorRecoveryWithIdEccError) {
    // In byte 1, 0x40 reports an ECC error and 0x80 only chooses its text: 0xC0 gives the ID text,
    // 0x40 alone the data text and 0x80 alone none.
    script(0x02, 0x02, {.byte1 = 0xC0, .cylinder_low = 0x12, .address = 0x73, .sector = 9});
    report_error(completion::ErrorRecovery);
    // Head 3 and cylinder 0x712 (1810) come from bytes 3 and 4.
    expect_report("    1    0  2  2 1810  3  9  0 c0  0     ", {"Error Recovery", "ID ECC error   "});
    EXPECT_EQ(state.error_counters.error_count, 1);
}

// The window under the heading after three reports: each report's line
// shares its row with its first cause, and every cause scrolled it up once.
TEST_F(ErrorReport, ReportsScrollUpTheWindowUnderTheHeading) {
    set_cursor(18, 20);
    print_at_cursor("  ERR  CMD SR IS  CYL  H  S s0 s1 s2     Error");
    // The three reports bring 2 + 2 + 1 causes, so five scrolls take the first line from row 24 to
    // row 19, right under the heading, without losing it.
    script(0x02, 0x02, {.byte1 = 0xC0, .cylinder_low = 0x12, .address = 0x73, .sector = 9});
    report_error(completion::ErrorRecovery);
    script(0x01, 0x80, {.byte1 = 0x01, .cylinder_low = 5, .sector = 3});
    report_error(completion::TerminationError);
    // The third sense read fails, so its line takes cylinder 7, head 2 and sector 4 from here
    // instead of from the block.
    DriveParameters& d = state.drive_parameters;
    d.current_cylinder = 7;
    d.current_head = 2;
    d.current_sector = 4;
    script(0x01, 0x00, {}, true);
    report_error(completion::InterruptTimeout);
    expect_screen("defects/golden/error_report_window.txt");
}

TEST_F(ErrorReport, RegistersAreReadBeforeTheSenseBlock) {
    // The sense exchange reads the same two ports, so in the other order the line would show the
    // exchange's own values in place of 42 and 9a.
    script(0x42, 0x9A, {});
    report_error(completion::TerminationError);
    const auto& events = ports_->events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].access, Access::ReadByte);
    EXPECT_EQ(events[0].port, ports::kStatus);
    EXPECT_EQ(events[1].access, Access::ReadByte);
    EXPECT_EQ(events[1].port, ports::kInterruptStatus);
    EXPECT_EQ(text_at(23, 20, 20), "    1    0 42 9a    ");
}

struct CauseCase {
    const char* name;
    CompletionCode code;
    Sense sense;
    std::vector<std::string> causes;
};

// Code 8 has no text of its own, which leaves the sense bits alone on the screen. The masks show
// which bits count: byte 0 = 0x67 prints nothing, while 0xFF gives three causes, from the
// remaining bits 0x98.
const CauseCase kCauseCases[] = {
    {"data ECC error", 5, {.byte1 = 0x40}, {"Error Recovery", "Data ECC error "}},
    {"ECC kind bit alone prints nothing", 5, {.byte1 = 0x80}, {"Error Recovery"}},
    {"known code, no bit: one scroll", 1, {}, {"Termination err"}},
    {"unknown code, no bit: no scroll", 8, {}, {}},
    {"byte 0 bits in order", 8, {.byte0 = 0xFF}, {"Drive not ready", "Write Fault    ", "Last cyl error "}},
    {"byte 1 low bits in order", 8, {.byte1 = 0x61}, {"Data ECC error ", "No address mark", "ID Not Found   "}},
    {"byte 1 middle bits in order",
     8,
     {.byte1 = 0x1E},
     {"Bad track      ", "Wrong cylinder ", "Contrl adr mark", "Format error   "}},
    {"byte 2 bits in order", 8, {.byte2 = 0xFF}, {"Adapter error  ", "Retry Corrected", "Defective sectr"}},
    {"code text first, then bytes 0, 1, 2",
     7,
     {.byte0 = 0x80, .byte1 = 0x01, .byte2 = 0x10},
     {"CMD Rejected   ", "Drive not ready", "ID Not Found   ", "Defective sectr"}},
    {"untested bits print nothing", 8, {.byte0 = 0x67, .byte2 = 0x8F}, {}},
    {"adapt not ready", 2, {}, {"Adapt not ready"}},
    {"DRQ time out", 3, {}, {"DRQ Time out   "}},
    {"interrupt timeout", 4, {}, {"Interpt timeout"}},
    {"invalid command", 6, {}, {"Invalid command"}},
    {"equipment fail", 9, {}, {"Equipment fail "}},
    {"invalid and rejected", 10, {}, {"Inval+Rejct CMD"}},
    {"unknown error", 255, {}, {"Unknown Error  "}},
    {"code between the known ones", 100, {}, {}},
};

TEST_F(ErrorReport, CauseTextsAndScrolls) {
    for (const CauseCase& c : kCauseCases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty window and a count that starts at 0, since the expected line
        // has report number 1.
        TearDown();
        SetUp();
        script(0x00, 0x00, c.sense);
        report_error(c.code);
        char line[64];
        std::snprintf(line, sizeof line, "    1    0  0  0    0  0  0 %2x %2x %2x     ", c.sense.byte0,
                      c.sense.byte1, c.sense.byte2);
        expect_report(line, c.causes);
    }
}

// With the sense bytes unusable the line has xx in their place and 0x2A5, decimal 677, as the
// cylinder; the block's own cylinder byte must not show.
TEST_F(ErrorReport, FailedSenseShowsCurrentPositionAndSkipsBits) {
    state.drive_parameters.current_cylinder = 0x2A5;
    state.drive_parameters.current_head = 3;
    state.drive_parameters.current_sector = 9;
    // The block still moved and holds bits that would print if trusted.
    script(0x02, 0x81, {.byte0 = 0x80, .byte1 = 0x40, .cylinder_low = 0x12}, /*sense_fails=*/true);
    report_error(completion::InterruptTimeout);
    expect_report("    1    0  2 81  677  3  9 xx xx xx     ", {"Interpt timeout"});
}

TEST_F(ErrorReport, AnswersSuccessUnlessTheSenseReadWasAbandonedWithEsc) {
    script(0x00, 0x00, {});
    EXPECT_EQ(report_error(completion::TerminationError), completion::Success);
    script(0x00, 0x81, {}, /*sense_fails=*/true);
    EXPECT_EQ(report_error(completion::TerminationError), completion::Success)
        << "a sense read the adapter failed is shown, not handed up";
}

TEST_F(ErrorReport, EscDuringTheSenseReadIsHandedUpAsTheStopCode) {
    state.drive_parameters.current_cylinder = 12;
    state.drive_parameters.current_head = 1;
    state.drive_parameters.current_sector = 1;
    // The block moves, then the adapter's interrupt never comes: the user
    // presses Esc in that wait.
    ports_->queue(ports::kStatus, {0x00, 0x00, ports::kStatusDrq});
    // Once the three queued values are used up, further status reads give 0, so the interrupt bit
    // does not appear and the wait goes on until the Esc.
    ports_->set_default(ports::kStatus, 0x00);
    ports_->queue(ports::kInterruptStatus, {0x80});
    keys("{Poll=5}{Esc}{Enter}");
    EXPECT_EQ(report_error(completion::TerminationError), completion::Aborted);
    EXPECT_EQ(front_end().keys_left(), 0u) << "the wait's message took its key";
    expect_report("    1    0  0 80   12  1  1 xx xx xx     ", {"Termination err"});
}

// The count runs on from report to report until it is cleared from outside; the numbering then
// starts at 1 again.
TEST_F(ErrorReport, CountsEveryReport) {
    script(0x00, 0x00, {});
    report_error(completion::TerminationError);
    script(0x00, 0x00, {});
    report_error(completion::TerminationError);
    EXPECT_EQ(state.error_counters.error_count, 2);
    EXPECT_EQ(text_at(23, 20, 5), "    2");
    EXPECT_EQ(text_at(22, 20, 5), "    1") << "the earlier report moved up one line";

    state.error_counters.error_count = 0;  // as after the marking question
    script(0x00, 0x00, {});
    report_error(completion::TerminationError);
    EXPECT_EQ(text_at(23, 20, 5), "    1");
}

TEST_F(ErrorReport, ScrollStaysInsideTheWindowAndFillsWithGrey) {
    // The marks fill the full width, so a scroll reaching left of column 20 or above row 19 would
    // disturb them. Reverse video below the heading lets the new blank row's attribute be told
    // from the old one.
    write_colored_string(18, 0, std::string(80, '=').c_str(), kAttrNormal);
    for (int r = 19; r <= 24; ++r) {
        write_colored_string(static_cast<std::uint8_t>(r), 0, std::string(80, '#').c_str(),
                             kAttrReverse);
    }
    script(0x00, 0x00, {});
    report_error(completion::TerminationError);
    for (int r = 19; r <= 24; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_EQ(text_at(r, 0, 20), std::string(20, '#')) << "left of the window";
    }
    EXPECT_EQ(text_at(18, 0, 80), std::string(80, '=')) << "the heading row stays";
    EXPECT_TRUE(blank(24, 20, 79));
    EXPECT_EQ(cell(24, 20).attribute, kAttrNormal);
    EXPECT_EQ(cell(24, 79).attribute, kAttrNormal);
    // One cause makes one scroll, so this is the old row 23; the report's line stands on the row
    // below.
    EXPECT_EQ(text_at(22, 20, 60), std::string(60, '#')) << "rows above moved up by one";
}

}  // namespace
}  // namespace quarnex
