/*
 * Turns a failed adapter operation into a row of numbers followed by cause texts, drawn at the
 * bottom of a scrolling window. report_error samples the adapter's status, reads the sense block
 * and prints the row, then names the completion code and, if the sense read succeeded, the status
 * bits that are set. Both kinds of cause go through show_cause, whose scroll moves the report
 * upwards. The row and the causes are also passed to run_events before they are drawn.
 */
#include "defects/error_report.h"

#include <cstdio>

#include "adapter/control_blocks.h"
#include "adapter/waits.h"
#include "console/screen_services.h"
#include "state/run_events.h"

namespace quarnex {

namespace {

// The report window under the heading at row 18; each report is written on
// its last row and scrolled up one line per cause text.
constexpr std::uint8_t kWindowTop = 19;
constexpr std::uint8_t kWindowBottom = 24;
constexpr std::uint8_t kWindowLeft = 20;
constexpr std::uint8_t kWindowRight = 79;
constexpr std::uint8_t kCauseColumn = 63;
constexpr std::size_t kLineBytes = 80;

struct CodeText {
    CompletionCode code;
    const char* text;
};

constexpr CodeText kCodeTexts[] = {
    {completion::TerminationError, "Termination err"},
    {completion::AdapterNotReady, "Adapt not ready"},
    {completion::DrqTimeout, "DRQ Time out   "},
    {completion::InterruptTimeout, "Interpt timeout"},
    {completion::ErrorRecovery, "Error Recovery"},
    {completion::InvalidCommand, "Invalid command"},
    {completion::CommandRejected, "CMD Rejected   "},
    {completion::EquipmentFailed, "Equipment fail "},
    {completion::InvalidAndRejected, "Inval+Rejct CMD"},
    {completion::UnclassifiedError, "Unknown Error  "},
};

struct StatusBit {
    std::uint8_t ssb_byte;
    std::uint8_t mask;
    const char* text;
};

// In the order they are tested. Byte 1 bit 0x40 is an ECC error whose kind
// bit 0x80 tells apart; it is handled beside this table.
constexpr StatusBit kByte0Bits[] = {
    {0, 0x80, "Drive not ready"},
    {0, 0x10, "Write Fault    "},
    {0, 0x08, "Last cyl error "},
};
constexpr StatusBit kLaterBits[] = {
    {1, 0x20, "No address mark"},
    {1, 0x10, "Bad track      "},
    {1, 0x08, "Wrong cylinder "},
    {1, 0x04, "Contrl adr mark"},
    {1, 0x02, "Format error   "},
    {1, 0x01, "ID Not Found   "},
    {2, 0x40, "Adapter error  "},
    {2, 0x20, "Retry Corrected"},
    {2, 0x10, "Defective sectr"},
};

// The first cause shares the bottom row with the report line, which fills columns 20 to 60 at its
// minimum field widths. Scrolling comes last, so the next cause or report finds that row blank.
void show_cause(const char* text) {
    notify(run_events.error_cause, text);
    set_cursor(kWindowBottom, kCauseColumn);
    print_at_cursor("%s", text);
    scroll_window_up(1, kWindowTop, kWindowBottom, kWindowLeft, kWindowRight, kAttrNormal);
}

void show_status_bits(const SSB& ssb) {
    for (const StatusBit& bit : kByte0Bits)
        if (ssb[bit.ssb_byte] & bit.mask) show_cause(bit.text);
    // A byte 1 of 0xC0 gives the ID text and 0x40 the data text; 0x80 without 0x40 shows nothing.
    if (ssb[1] & 0x40) show_cause((ssb[1] & 0x80) ? "ID ECC error   " : "Data ECC error ");
    for (const StatusBit& bit : kLaterBits)
        if (ssb[bit.ssb_byte] & bit.mask) show_cause(bit.text);
}

}  // namespace

CompletionCode report_error(CompletionCode code) {
    if (code == completion::Success) return completion::Success;
    // Counted before the line is built, so the report carries its own number.
    ++state.error_counters.error_count;

    // Read before the sense block, so they show what the failed command left.
    const std::uint8_t status = read_adapter_status();
    const std::uint8_t interrupt_status = read_interrupt_status();
    const CompletionCode sense = read_ssb();
    const bool sensed = sense == completion::Success;

    const SSB& ssb = state.ssb;
    const DriveParameters& d = state.drive_parameters;
    char line[kLineBytes];
    if (sensed) {
        // Byte 3 holds the low eight cylinder bits; byte 4 supplies bits 8 and 9 through 0x60 and
        // bit 10 through 0x10. With ssb[3] = 0x2C and ssb[4] = 0x35 that is 44 + 256 + 1024 =
        // 1324, on head 5.
        const int cylinder = ssb[3] + ((ssb[4] & 0x60) << 3) + ((ssb[4] & 0x10) << 6);
        std::snprintf(line, sizeof line, " %4d %4d %2x %2x %4d %2d %2d %2x %2x %2x %s",
                      state.error_counters.error_count, 0, status, interrupt_status, cylinder,
                      ssb[4] & 0x0F, ssb[5], ssb[0], ssb[1], ssb[2], "    ");
    } else {
        // Without sense data the position comes from the drive parameters, and xx keeps the three
        // sense columns at their width.
        std::snprintf(line, sizeof line, " %4d %4d %2x %2x %4d %2d %2d xx xx xx %s",
                      state.error_counters.error_count, 0, status, interrupt_status,
                      d.current_cylinder, d.current_head, d.current_sector, "    ");
    }
    notify(run_events.error_line, line);
    set_cursor(kWindowBottom, kWindowLeft);
    print_at_cursor("%s", line);

    for (const CodeText& entry : kCodeTexts) {
        if (entry.code != code) continue;
        show_cause(entry.text);
        break;
    }
    if (sensed) show_status_bits(ssb);
    return completion::is_stop_code(sense) ? sense : completion::Success;
}

}  // namespace quarnex
