/*
 * Puts a pseudo-terminal in place of standard input and output, keeps a duplicate of the old
 * output for unbuffered reports, and runs a thread that discards what is drawn until the
 * destructor stops it.
 */
#include "bench/pseudo_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace quarnex::bench {

std::streamsize FdStreamBuf::xsputn(const char* s, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n) {
        const ssize_t wrote = ::write(fd_, s + done, static_cast<std::size_t>(n - done));
        if (wrote <= 0) break;
        done += wrote;
    }
    return done;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type c) {
    // Here eof means there is no character to write; returning it would signal failure.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

bool PseudoTerminal::open_as_stdio(std::string& problem) {
    int slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
        problem = "openpty failed";
        return false;
    }
    // Must come before the dup2 calls, which replace the old output.
    report_fd_ = dup(STDOUT_FILENO);
    report_buffer_.attach(report_fd_);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
    // With blocking reads the drain thread could sleep in read and miss stop_.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    drain_ = std::thread([this] {
        char sink[4096];
        while (!stop_.load()) {
            if (read(master_, sink, sizeof sink) <= 0) usleep(200);
        }
    });
    return true;
}

PseudoTerminal::~PseudoTerminal() {
    stop_ = true;
    // Not joinable if openpty failed, as no thread was started.
    if (drain_.joinable()) drain_.join();
    if (report_fd_ >= 0) close(report_fd_);
}

}  // namespace quarnex::bench
