#include "bench/pseudo_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace quarnex::bench {

bool PseudoTerminal::open_as_stdio(std::string& problem) {
    int slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
        problem = "openpty failed";
        return false;
    }
    report_fd_ = dup(STDOUT_FILENO);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(slave);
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
    if (drain_.joinable()) drain_.join();
}

}  // namespace quarnex::bench
