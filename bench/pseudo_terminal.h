// The terminal front end works on the controlling terminal (standard input
// and output). A benchmark gives it a pseudo-terminal there, keeps the real
// standard output for its report, and drains what the front end draws.
#pragma once

#include <atomic>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

namespace quarnex::bench {

// An output stream onto a file descriptor, sharing its file offset: a report
// into a file that standard output was redirected to lands after whatever
// else was written to it, and nothing written later overwrites it.
class FdStreamBuf : public std::streambuf {
public:
    void attach(int fd) { fd_ = fd; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    int fd_ = -1;
};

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
    std::ostream& report() { return report_; }

private:
    int master_ = -1;
    int report_fd_ = -1;
    FdStreamBuf report_buffer_;
    std::ostream report_{&report_buffer_};
    std::atomic<bool> stop_{false};
    std::thread drain_;
};

}  // namespace quarnex::bench
