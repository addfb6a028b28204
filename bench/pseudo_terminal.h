// The terminal front end works on the controlling terminal (standard input
// and output). A benchmark gives it a pseudo-terminal there, keeps the real
// standard output for its report, and drains what the front end draws.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace quarnex::bench {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal();

    // Puts an 80 x 25 pseudo-terminal on standard input and output; false
    // (with `problem` set) when none can be opened.
    bool open_as_stdio(std::string& problem);

    int master() const { return master_; }
    // The standard output the program had before: where the report goes.
    int report_fd() const { return report_fd_; }

private:
    int master_ = -1;
    int report_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread drain_;
};

}  // namespace quarnex::bench
