// Putting the screen out from a signal handler: when SIGINT, SIGTERM, SIGHUP
// or SIGQUIT ends a run, the front end still leaves the last screen as text
// on standard output and the process then ends as the signal's default
// action would. Everything here is async-signal-safe where a handler calls
// it: no allocation, no locks, only write(2).
#pragma once

#include <csignal>
#include <cstddef>
#include <iterator>

#include "platform/screen_text.h"
#include "platform/text_screen.h"

namespace quarnex::platform {

inline constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
inline constexpr std::size_t kFatalSignalCount = std::size(kFatalSignals);

// A screen's text in a buffer of fixed size, filled without allocating.
struct ScreenTextBuffer {
    char bytes[kScreenTextCapacity];
    std::size_t length = 0;

    void fill(const TextScreen& screen, BlankRows rows) { length = write_screen_text(screen, rows, bytes); }
};

// write(2) until all of it is out or the descriptor refuses more.
void write_all(int fd, const char* data, std::size_t length);
inline void write_all(int fd, const ScreenTextBuffer& text) { write_all(fd, text.bytes, text.length); }

// Ends the process with the signal's default action, from the signal's own
// handler: the signal stays blocked until the handler returns and is then
// delivered.
void reraise_with_default_action(int signal_number);
// The signal's default action back, and the other fatal signals ignored from
// here on, so that this one is what ends the process.
void end_by_this_signal_only(int signal_number);

// The handler of the four fatal signals. A signal the caller chose to ignore
// (nohup, for one) stays ignored; while the handler runs the other three are
// blocked, so one way out is not interrupted by another.
class FatalSignalHandlers {
public:
    void install(void (*handler)(int signal_number));
    // The actions found at install() come back (nothing if none were installed).
    void restore();
    bool installed() const { return installed_; }

private:
    struct sigaction previous_[kFatalSignalCount] = {};
    bool installed_ = false;
};

}  // namespace quarnex::platform
