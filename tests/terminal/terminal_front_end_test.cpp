/*
 * Checks that the terminal front end is refused with an error mentioning a terminal when standard
 * input or standard output, one at a time, is /dev/null.
 */
#include "terminal/terminal_front_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace quarnex {
using namespace terminal;
namespace {

using namespace platform;

// Puts /dev/null in place of a standard stream for the lifetime of the object.
class StreamFromDevNull {
public:
    // The original stream is duplicated before dup2 replaces it, or nothing would be left to
    // restore.
    explicit StreamFromDevNull(int fd) : fd_(fd), saved_(dup(fd)) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, fd_);
        close(null);
    }
    ~StreamFromDevNull() {
        dup2(saved_, fd_);
        close(saved_);
    }
    // A copy would restore and close the same saved descriptor twice.
    StreamFromDevNull(const StreamFromDevNull&) = delete;
    StreamFromDevNull& operator=(const StreamFromDevNull&) = delete;

private:
    int fd_;
    int saved_;
};

TEST(TerminalFrontEndFactory, RefusesWhenAStandardStreamIsNotATerminal) {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        // Declared outside the block so the result outlives the redirect: the checks run once the
        // stream is back, and their failure messages are not lost in /dev/null.
        std::optional<Result<std::unique_ptr<FrontEnd>>> front_end;
        {
            StreamFromDevNull redirect(fd);
            front_end.emplace(make_terminal_front_end());
        }
        EXPECT_FALSE(*front_end) << "fd " << fd;
        EXPECT_NE(front_end->error().find("terminal"), std::string::npos) << "fd " << fd << ": " << front_end->error();
    }
}

}  // namespace
}  // namespace quarnex
