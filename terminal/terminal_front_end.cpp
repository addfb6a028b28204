#define NCURSES_WIDECHAR 1
#include "terminal/terminal_front_end.h"

#include <curses.h>
#include <langinfo.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/cp437.h"
#include "platform/program_exit.h"
#include "platform/screen_text.h"
#include "platform/signal_screen_output.h"
#include "terminal/terminal_colors.h"
#include "terminal/terminal_keys.h"

// term.h names every terminal capability as a macro; these clash with names
// used below.
#undef bell
#undef lines
#undef columns

namespace quarnex::terminal {

using platform::Cell;
using platform::FrontEnd;
using platform::KeyboardBuffer;
using platform::kScreenColumns;
using platform::kScreenRows;
using platform::TextScreen;

namespace {

constexpr int kKeyWaitTimeoutMs = 100;  // so resizes and signals are seen while waiting
constexpr int kEscDelayMs = 25;         // a lone Esc is taken as Esc this soon
constexpr std::int64_t kFrameNs = 16'000'000;
constexpr std::int64_t kInputIntervalNs = 2'000'000;
constexpr int kKeyboardCapacity = 15;  // keys the BIOS ring holds
constexpr unsigned kMaxClockStride = 64;

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// ---------------------------------------------------------------------------
// Signals.
//
// The handler only records the signal; the front end acts on it at its next
// call (poll_keys, screen_changed, wait_for_key, bell), which the program makes
// constantly: every adapter wait tests the keyboard, and a key wait wakes at
// least every kKeyWaitTimeoutMs. Restoring from normal context lets endwin()
// run with curses in a consistent state, never in the middle of a half-written
// escape sequence.
//
// Should the program not come round (a second signal arrives while the first
// is still pending), the handler restores the terminal itself with
// async-signal-safe calls only: tcsetattr on the saved modes, write of the
// terminal's own "leave full-screen mode" sequences captured at start-up, and
// write of a text copy of the last frame kept in a double buffer that is
// switched only once a copy is complete.

volatile std::sig_atomic_t g_pending_signal = 0;
platform::FatalSignalHandlers g_handlers;

termios g_saved_modes{};
bool g_have_saved_modes = false;
char g_restore_sequence[256];
std::size_t g_restore_length = 0;

// Text of the last frame (blank rows left out), in two buffers: a handler
// always finds a complete one, since the current one changes only once the
// other is filled.
platform::ScreenTextBuffer g_frame_text[2];
volatile std::sig_atomic_t g_frame_text_current = 0;

void restore_from_signal_handler(int signal_number) {
    if (g_have_saved_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_modes);
    platform::write_all(STDOUT_FILENO, g_restore_sequence, g_restore_length);
    platform::write_all(STDOUT_FILENO, g_frame_text[g_frame_text_current]);
    platform::run_signal_safe_exit_hook(128 + signal_number);
    platform::reraise_with_default_action(signal_number);
}

void on_signal(int signal_number) {
    if (g_pending_signal == 0) {
        g_pending_signal = signal_number;
        return;
    }
    restore_from_signal_handler(signal_number);
}

// Appends a terminfo string without its padding specifications ("$<5>"),
// which only tputs understands.
void append_restore_capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
    for (const char* p = value; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        if (g_restore_length + 1 >= sizeof g_restore_sequence) return;
        g_restore_sequence[g_restore_length++] = *p;
    }
}

void capture_restore_sequence() {
    g_restore_length = 0;
    append_restore_capability("sgr0");
    append_restore_capability("cnorm");
    append_restore_capability("rmkx");
    append_restore_capability("rmcup");
}

void keep_frame_text(const TextScreen& screen) {
    const int next = 1 - g_frame_text_current;
    g_frame_text[next].fill(screen, platform::BlankRows::Dropped);
    g_frame_text_current = next;
}

// ---------------------------------------------------------------------------

struct CursesStyle {
    attr_t attributes = A_NORMAL;
    short pair = 0;
};

class TerminalFrontEnd final : public FrontEnd {
public:
    TerminalFrontEnd() = default;
    TerminalFrontEnd(const TerminalFrontEnd&) = delete;
    TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;
    ~TerminalFrontEnd() override { end_terminal(); }

    bool start(std::string& error);

    void screen_changed(const TextScreen& screen) override;
    void bell() override;
    void poll_keys(KeyboardBuffer& keyboard) override;
    void wait_for_key(KeyboardBuffer& keyboard) override;
    void shutdown(int exit_status, const TextScreen& screen) override;

private:
    void act_on_pending_signal();
    // Adapts how often the keyboard status test looks at the clock.
    void note_clock(std::int64_t now);
    void draw();
    void draw_screen();
    void draw_too_small(int lines, int columns);
    CursesStyle style_for(std::uint8_t attribute);
    // Reads what the terminal has, without waiting (timeout_ms 0) or waiting
    // up to timeout_ms for the first input.
    // `status_test`: read for the keyboard status test of a busy program
    // (an adapter wait), where Esc abandons the wait.
    void read_input(KeyboardBuffer& keyboard, int timeout_ms, bool status_test = false);
    void take_input(int input, KeyboardBuffer& keyboard, bool status_test);
    void set_input_timeout(int timeout_ms);
    // Leaves curses and prints the last screen's rows; does nothing the
    // second time.
    void end_terminal();

    SCREEN* terminal_ = nullptr;
    bool ended_ = true;
    const TextScreen* model_ = nullptr;

    ColorDepth depth_ = ColorDepth::None;
    std::array<bool, 256> style_known_{};
    std::array<CursesStyle, 256> styles_{};
    std::array<short, 16 * 8> pair_for_colors_{};  // 0: not yet made
    short next_pair_ = 1;

    // What the terminal shows: valid only while shown_valid_.
    std::array<std::array<Cell, kScreenColumns>, kScreenRows> shown_{};
    bool shown_valid_ = false;
    bool too_small_ = false;
    bool utf8_ = true;
    bool dirty_ = true;
    std::uint64_t drawn_generation_ = 0;
    std::int64_t last_draw_ns_ = 0;

    int input_timeout_ms_ = -2;  // what curses was last told
    std::int64_t last_input_ns_ = 0;
    // The keyboard status test looks at the clock once every clock_stride_
    // calls. The stride adapts: in a tight polling loop it doubles up to
    // kMaxClockStride whenever less than a quarter of a millisecond passed
    // between two looks, so
    // the cost is a counter increment on most calls; when calls come rarely
    // it shrinks to 1, so a key is still seen within a few milliseconds of
    // any call made at least kInputIntervalNs after the last look.
    unsigned calls_until_clock_ = 1;
    unsigned clock_stride_ = 1;
    std::int64_t last_clock_ns_ = 0;
};

bool TerminalFrontEnd::start(std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "the terminal front end needs a terminal on standard input and output";
        return false;
    }
    std::setlocale(LC_ALL, "");
    g_have_saved_modes = tcgetattr(STDIN_FILENO, &g_saved_modes) == 0;
    // The terminal type is checked on its own first: a newterm that fails
    // leaves memory behind that nothing can free.
    int setup_status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &setup_status) != OK) {
        const char* type = std::getenv("TERM");
        error = std::string("cannot use the terminal type '") + (type ? type : "") + "'";
        return false;
    }
    // A full screen needs the cursor placed anywhere; without that ("dumb")
    // the screen would come out as one long line.
    const char* move_sequence = tigetstr("cup");
    if (move_sequence == nullptr || move_sequence == reinterpret_cast<const char*>(-1)) {
        const char* type = std::getenv("TERM");
        error = std::string("cannot use the terminal type '") + (type ? type : "") +
                "': it cannot place the cursor";
        del_curterm(cur_term);
        return false;
    }
    del_curterm(cur_term);
    // Outside a UTF-8 locale curses cannot draw the screen's glyphs (the
    // pointer, the arrows): ASCII stands in for them.
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // Installed before curses starts, so curses leaves these signals to us.
    g_handlers.install(on_signal);
    set_escdelay(kEscDelayMs);
    terminal_ = newterm(nullptr, stdout, stdin);
    if (terminal_ == nullptr) {
        g_handlers.restore();
        error = "cannot start the terminal";
        return false;
    }
    ended_ = false;
    set_term(terminal_);
    cbreak();  // keeps ISIG: Ctrl-C still raises SIGINT
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    if (has_colors() && start_color() == OK) {
        depth_ = color_depth_for(true, COLORS);
    }
    capture_restore_sequence();
    last_input_ns_ = last_clock_ns_ = monotonic_ns();
    return true;
}

void TerminalFrontEnd::act_on_pending_signal() {
    const int signal_number = g_pending_signal;
    if (signal_number == 0) return;
    sigset_t handled, previous;
    sigemptyset(&handled);
    for (const int other : platform::kFatalSignals) sigaddset(&handled, other);
    sigprocmask(SIG_BLOCK, &handled, &previous);
    end_terminal();
    // The clean-ups (the simulated machine's report and trace) run as they
    // would on any other way out.
    platform::run_exit_hooks(128 + signal_number);
    platform::end_by_this_signal_only(signal_number);
    std::raise(signal_number);
    sigprocmask(SIG_SETMASK, &previous, nullptr);  // delivers it: the process ends here
    _exit(128 + signal_number);                    // in case the signal was blocked before
}

void TerminalFrontEnd::note_clock(std::int64_t now) {
    const std::int64_t since_last_look = now - last_clock_ns_;
    last_clock_ns_ = now;
    if (since_last_look < kInputIntervalNs / 8) {
        if (clock_stride_ < kMaxClockStride) clock_stride_ *= 2;
    } else if (since_last_look > kInputIntervalNs) {
        clock_stride_ = 1;
    }
    calls_until_clock_ = clock_stride_;
}

void TerminalFrontEnd::screen_changed(const TextScreen& screen) {
    act_on_pending_signal();
    model_ = &screen;
    dirty_ = true;
    const std::int64_t now = monotonic_ns();
    // A screen change between rare keyboard tests also tells the stride that
    // calls have become rare, so the next test looks at the terminal.
    note_clock(now);
    if (now - last_draw_ns_ >= kFrameNs) draw();
}

void TerminalFrontEnd::bell() {
    act_on_pending_signal();
    if (!ended_) beep();
}

void TerminalFrontEnd::poll_keys(KeyboardBuffer& keyboard) {
    act_on_pending_signal();
    if (--calls_until_clock_ != 0) return;
    const std::int64_t now = monotonic_ns();
    note_clock(now);
    if (dirty_ && now - last_draw_ns_ >= kFrameNs) draw();
    if (now - last_input_ns_ >= kInputIntervalNs) {
        last_input_ns_ = now;
        read_input(keyboard, 0, true);
    }
}

void TerminalFrontEnd::wait_for_key(KeyboardBuffer& keyboard) {
    act_on_pending_signal();
    if (model_ == nullptr) model_ = &platform::screen();
    if (dirty_ || model_->generation() != drawn_generation_) draw();
    while (keyboard.empty()) {
        const std::int64_t started = monotonic_ns();
        read_input(keyboard, kKeyWaitTimeoutMs);
        act_on_pending_signal();
        // A terminal that has gone away answers at once with nothing; do not
        // spin on it.
        if (keyboard.empty() && monotonic_ns() - started < kInputIntervalNs) usleep(10'000);
    }
    last_input_ns_ = monotonic_ns();
}

void TerminalFrontEnd::shutdown(int /*exit_status*/, const TextScreen& screen) {
    model_ = &screen;
    end_terminal();
}

void TerminalFrontEnd::end_terminal() {
    if (ended_) return;
    ended_ = true;
    endwin();
    if (model_ != nullptr) {
        const std::string text = platform::screen_text(*model_, platform::BlankRows::Dropped);
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    std::fflush(stdout);
    delscreen(terminal_);
    terminal_ = nullptr;
    g_handlers.restore();
}

void TerminalFrontEnd::set_input_timeout(int timeout_ms) {
    if (timeout_ms == input_timeout_ms_) return;
    wtimeout(stdscr, timeout_ms);
    input_timeout_ms_ = timeout_ms;
}

void TerminalFrontEnd::read_input(KeyboardBuffer& keyboard, int timeout_ms, bool status_test) {
    if (ended_) return;
    set_input_timeout(timeout_ms);
    // Input is left in the terminal while the BIOS ring is full, so type-ahead
    // is kept instead of lost.
    while (keyboard.waiting() < kKeyboardCapacity) {
        const int input = wgetch(stdscr);
        if (input == ERR) break;
        take_input(input, keyboard, status_test);
        set_input_timeout(0);
    }
}

void TerminalFrontEnd::take_input(int input, KeyboardBuffer& keyboard, bool status_test) {
    if (input == KEY_RESIZE) {
        clearok(curscr, TRUE);  // what the terminal shows after a resize is unknown
        shown_valid_ = false;
        draw();
        return;
    }
    const auto key = pc_key_for_terminal_input(input);
    // While the screen cannot be shown, keys are thrown away rather than
    // kept for later: a key typed blind (Enter on a menu no one can see)
    // must not act. Only Esc still abandons an adapter wait, as it would
    // with the screen shown.
    if (too_small_ && !(status_test && key && key->character == 0x1B)) return;
    if (key) {
        keyboard.type_key(key->character, key->scan_code);
    }
}

void TerminalFrontEnd::draw() {
    if (ended_) return;
    if (model_ == nullptr) model_ = &platform::screen();
    int lines = 0;
    int columns = 0;
    getmaxyx(stdscr, lines, columns);
    if (lines < kScreenRows || columns < kScreenColumns) {
        draw_too_small(lines, columns);
    } else {
        draw_screen();
    }
    doupdate();
    keep_frame_text(*model_);
    dirty_ = false;
    drawn_generation_ = model_->generation();
    last_draw_ns_ = monotonic_ns();
}

void TerminalFrontEnd::draw_screen() {
    if (too_small_ || !shown_valid_) {
        werase(stdscr);  // also blanks whatever lies beyond 80 x 25
        curs_set(1);
        too_small_ = false;
    }
    const TextScreen& model = *model_;
    std::array<cchar_t, kScreenColumns> row_cells{};
    for (int row = 0; row < kScreenRows; ++row) {
        bool same = shown_valid_;
        for (int column = 0; same && column < kScreenColumns; ++column) {
            same = shown_[row][column] == model.cell(row, column);
        }
        if (same) continue;
        for (int column = 0; column < kScreenColumns; ++column) {
            const Cell& cell = model.cell(row, column);
            char32_t glyph = utf8_ ? platform::cp437_to_unicode(cell.character)
                                   : static_cast<char32_t>(platform::cp437_to_ascii(cell.character));
            if (glyph < 0x20) glyph = U' ';
            const wchar_t text[2] = {static_cast<wchar_t>(glyph), L'\0'};
            const CursesStyle style = style_for(cell.attribute);
            setcchar(&row_cells[column], text, style.attributes, style.pair, nullptr);
            shown_[row][column] = cell;
        }
        mvwadd_wchnstr(stdscr, row, 0, row_cells.data(), kScreenColumns);
    }
    shown_valid_ = true;
    wmove(stdscr, model.cursor_row(), model.cursor_column());
    wnoutrefresh(stdscr);
}

void TerminalFrontEnd::draw_too_small(int lines, int columns) {
    werase(stdscr);
    curs_set(0);
    too_small_ = true;
    shown_valid_ = false;
    const std::string message[] = {
        "QUARNEX needs a terminal of at least 80 x 25;",
        "this one is " + std::to_string(columns) + " x " + std::to_string(lines) + ".",
        "Please enlarge it.",
    };
    // Each sentence on its own line, broken further only where the terminal
    // is narrower than the sentence.
    int row = 0;
    for (const std::string& sentence : message) {
        for (std::size_t at = 0; at < sentence.size() && row < lines; ++row) {
            std::size_t length = std::min<std::size_t>(sentence.size() - at, columns);
            if (at + length < sentence.size()) {
                const std::size_t space = sentence.rfind(' ', at + length);
                if (space != std::string::npos && space > at) length = space - at;
            }
            mvwaddnstr(stdscr, row, 0, sentence.c_str() + at, static_cast<int>(length));
            at += length;
            while (at < sentence.size() && sentence[at] == ' ') ++at;
        }
    }
    wnoutrefresh(stdscr);
}

CursesStyle TerminalFrontEnd::style_for(std::uint8_t attribute) {
    if (style_known_[attribute]) return styles_[attribute];
    CellLook look = look_for_attribute(attribute, depth_);
    short pair = 0;
    if (look.colored) {
        const std::size_t index = static_cast<std::size_t>(look.foreground * 8 + look.background);
        pair = pair_for_colors_[index];
        if (pair == 0 && next_pair_ < COLOR_PAIRS &&
            init_pair(next_pair_, static_cast<short>(look.foreground),
                      static_cast<short>(look.background)) == OK) {
            pair = pair_for_colors_[index] = next_pair_++;
        }
        // Out of colour pairs: this attribute is shown as a terminal without
        // colours would show it.
        if (pair == 0) look = look_for_attribute(attribute, ColorDepth::None);
    }
    CursesStyle style;
    style.pair = pair;
    if (look.bold) style.attributes |= A_BOLD;
    if (look.reverse) style.attributes |= A_REVERSE;
    if (look.blink) style.attributes |= A_BLINK;
    style_known_[attribute] = true;
    styles_[attribute] = style;
    return style;
}

}  // namespace

Result<std::unique_ptr<FrontEnd>> make_terminal_front_end() {
    auto front_end = std::make_unique<TerminalFrontEnd>();
    if (std::string problem; !front_end->start(problem)) return Failure{std::move(problem)};
    return front_end;
}

}  // namespace quarnex::terminal
