#include "platform/headless_front_end.h"

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <iostream>

#include "platform/cp437.h"
#include "platform/program_exit.h"

namespace quarnex::platform {
namespace {

constexpr int kDumpSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Set once a dump went out, by either way, so a signal during or after the
// ordinary dump does not print the screen a second time.
volatile std::sig_atomic_t g_dump_printed = 0;

// Each cell is at most three bytes of UTF-8 (every glyph is in the BMP).
constexpr std::size_t kDumpCapacity = kScreenRows * (kScreenColumns * 3 + 1);
char g_signal_dump[kDumpCapacity];

// screen_dump without allocating: only table look-ups and stores.
std::size_t render_dump(const TextScreen& screen, char* out) {
    std::size_t length = 0;
    for (int row = 0; row < kScreenRows; ++row) {
        int end = kScreenColumns;
        while (end > 0 && cp437_is_blank(screen.cell(row, end - 1).character)) --end;
        for (int column = 0; column < end; ++column) {
            const std::uint8_t code = screen.cell(row, column).character;
            const char32_t cp = cp437_is_blank(code) ? U' ' : cp437_to_unicode(code);
            if (cp < 0x80) {
                out[length++] = static_cast<char>(cp);
            } else if (cp < 0x800) {
                out[length++] = static_cast<char>(0xC0 | (cp >> 6));
                out[length++] = static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out[length++] = static_cast<char>(0xE0 | (cp >> 12));
                out[length++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out[length++] = static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        out[length++] = '\n';
    }
    return length;
}

void dump_on_signal(int signal_number) {
    if (g_dump_printed == 0) {
        g_dump_printed = 1;
        const std::size_t length = render_dump(screen(), g_signal_dump);
        for (std::size_t done = 0; done < length;) {
            const ssize_t written = ::write(STDOUT_FILENO, g_signal_dump + done, length - done);
            if (written <= 0) break;
            done += static_cast<std::size_t>(written);
        }
    }
    std::signal(signal_number, SIG_DFL);
    // Blocked while this handler runs; delivered with its default action
    // as soon as the handler returns.
    std::raise(signal_number);
}

}  // namespace

void dump_screen_on_fatal_signals() {
    (void)screen();  // the PC exists before any handler can look at it
    g_dump_printed = 0;
    for (const int signal_number : kDumpSignals) {
        struct sigaction previous {};
        sigaction(signal_number, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = dump_on_signal;
        sigemptyset(&action.sa_mask);
        for (const int other : kDumpSignals) sigaddset(&action.sa_mask, other);
        sigaction(signal_number, &action, nullptr);
    }
}

std::string screen_dump(const TextScreen& screen) {
    std::string dump;
    for (int row = 0; row < kScreenRows; ++row) {
        dump += screen.row_text(row);
        dump += '\n';
    }
    return dump;
}

HeadlessFrontEnd::HeadlessFrontEnd(std::vector<ScriptKey> keys)
    : HeadlessFrontEnd(std::move(keys), Options{}) {}

HeadlessFrontEnd::HeadlessFrontEnd(std::vector<ScriptKey> keys, Options options)
    : keys_(keys.begin(), keys.end()), options_(options) {}

void HeadlessFrontEnd::add_keys(const std::vector<ScriptKey>& keys) {
    keys_.insert(keys_.end(), keys.begin(), keys.end());
}

// The screen lives as long as the PC; keeping where it is costs nothing on
// the many small changes an operation's progress fields make.
void HeadlessFrontEnd::screen_changed(const TextScreen& screen) { last_screen_ = &screen; }

void HeadlessFrontEnd::bell() { ++bells_; }

void HeadlessFrontEnd::type_next(KeyboardBuffer& keyboard) {
    const ScriptKey key = keys_.front();
    keys_.pop_front();
    status_tests_seen_ = 0;
    // A full buffer loses the key, as the keyboard interrupt would.
    keyboard.type_key(key.character, key.scan_code);
}

void HeadlessFrontEnd::poll_keys(KeyboardBuffer& keyboard) {
    if (keys_.empty() || !keys_.front().poll_count) return;
    if (status_tests_seen_ < *keys_.front().poll_count) {
        ++status_tests_seen_;
        return;
    }
    type_next(keyboard);
}

void HeadlessFrontEnd::wait_for_key(KeyboardBuffer& keyboard) {
    if (!keyboard.empty()) return;
    if (keys_.empty()) {
        // The PC's own screen: it holds every change, notified or not.
        print_dump(screen());
        exit_program(kExitKeyScriptUsedUp);
    }
    type_next(keyboard);
}

void HeadlessFrontEnd::shutdown(int /*exit_status*/, const TextScreen& screen) {
    shut_down_ = true;
    last_screen_ = &screen;
    if (options_.dump_on_exit) print_dump(screen);
}

void HeadlessFrontEnd::print_dump(const TextScreen& screen) {
    if (dumped_) return;
    dumped_ = true;
    g_dump_printed = 1;
    std::ostream& out = options_.out != nullptr ? *options_.out : std::cout;
    out << screen_dump(screen);
    out.flush();
}

}  // namespace quarnex::platform
