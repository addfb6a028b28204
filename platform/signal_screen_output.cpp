#include "platform/signal_screen_output.h"

#include <unistd.h>

namespace quarnex::platform {

void write_all(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written <= 0) return;  // nothing more can be done from here
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

void reraise_with_default_action(int signal_number) {
    end_by_this_signal_only(signal_number);
    std::raise(signal_number);
}

// Another fatal signal that came while the handler ran is pending too, and
// the lower-numbered one would be delivered first: the process would end by
// it, not by the signal the report and the messages name.
void end_by_this_signal_only(int signal_number) {
    for (const int other : kFatalSignals)
        if (other != signal_number) std::signal(other, SIG_IGN);
    std::signal(signal_number, SIG_DFL);
}

void FatalSignalHandlers::install(void (*handler)(int)) {
    for (std::size_t i = 0; i < kFatalSignalCount; ++i) {
        sigaction(kFatalSignals[i], nullptr, &previous_[i]);
        if (previous_[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        for (const int other : kFatalSignals) sigaddset(&action.sa_mask, other);
        sigaction(kFatalSignals[i], &action, nullptr);
    }
    installed_ = true;
}

void FatalSignalHandlers::restore() {
    if (!installed_) return;
    for (std::size_t i = 0; i < kFatalSignalCount; ++i) sigaction(kFatalSignals[i], &previous_[i], nullptr);
    installed_ = false;
}

}  // namespace quarnex::platform
