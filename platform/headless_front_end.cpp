#include "platform/headless_front_end.h"

#include <unistd.h>

#include <csignal>
#include <iostream>

#include "platform/program_exit.h"
#include "platform/screen_text.h"
#include "platform/signal_screen_output.h"

namespace quarnex::platform {
namespace {

// Set once a dump went out, by either way, so a signal during or after the
// ordinary dump does not print the screen a second time.
volatile std::sig_atomic_t g_dump_printed = 0;
volatile std::sig_atomic_t g_dump_wanted = 1;

FatalSignalHandlers g_dump_handlers;
ScreenTextBuffer g_signal_dump;

// "quarnex: stopped by signal N" with write(2) alone.
void announce_signal(int signal_number) {
    char text[48] = "quarnex: stopped by signal ";
    std::size_t length = sizeof "quarnex: stopped by signal " - 1;
    char digits[4];
    std::size_t count = 0;
    for (unsigned n = static_cast<unsigned>(signal_number) % 1000; count == 0 || n > 0; n /= 10)
        digits[count++] = static_cast<char>('0' + n % 10);
    while (count > 0) text[length++] = digits[--count];
    text[length++] = '\n';
    write_all(STDERR_FILENO, text, length);
}

void dump_on_signal(int signal_number) {
    announce_signal(signal_number);
    if (g_dump_wanted != 0 && g_dump_printed == 0) {
        g_dump_printed = 1;
        g_signal_dump.fill(screen(), BlankRows::Kept);
        write_all(STDOUT_FILENO, g_signal_dump);
    }
    run_signal_safe_exit_hook(128 + signal_number);
    reraise_with_default_action(signal_number);
}

}  // namespace

void dump_screen_on_fatal_signals() { end_on_fatal_signals(true); }

void end_on_fatal_signals(bool dump_screen) {
    (void)screen();  // the PC exists before any handler can look at it
    g_dump_printed = 0;
    g_dump_wanted = dump_screen ? 1 : 0;
    g_dump_handlers.install(dump_on_signal);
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
        pc::exit_program(kExitKeyScriptUsedUp);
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
    out << screen_text(screen);
    out.flush();
}

}  // namespace quarnex::platform
