// Runs a program as a child process, standard input from /dev/null, and
// collects what it printed and how it ended: the built binaries for
// end-to-end tests, tmux for the terminal tests. A time limit kills a stuck
// child.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quarnex::test {

struct ProcessResult {
    int exit_status = -1;  // valid when exited
    int signal = 0;        // the signal that ended it, 0 when it exited
    bool exited = false;
    bool timed_out = false;
    std::string out;
    std::string err;
    // Lines of `out` (without their "\n").
    std::vector<std::string> out_lines() const;
};

struct RunOptions {
    std::vector<std::string> environment;  // extra NAME=VALUE entries
    std::vector<std::string> unset;        // names left out of the inherited environment
    bool search_path = false;              // find the program on PATH, as a shell would
    int timeout_seconds = 120;
    // Kills the child with SIGKILL this long after its start (a crash test's
    // instant); the result then has `signal` SIGKILL unless it ended first.
    std::optional<std::chrono::microseconds> kill_after;
    // A signal sent to the child once, that many milliseconds after its start
    // (0: none): a run ended from outside in the middle of its work.
    int signal_number = 0;
    int signal_after_ms = 0;
    // Runs the child in a process group of its own and, at the time limit
    // and after the child has ended, kills the whole group: an emulator that
    // starts helpers of its own leaves none behind.
    bool own_process_group = false;
};

ProcessResult run_binary(const std::string& path, const std::vector<std::string>& args,
                         const RunOptions& options = {});

// The built program with its data directory (and home) in `home`, so that a
// run never touches the user's own default image; `environment` adds to it.
ProcessResult run_program(const std::vector<std::string>& args, const std::string& home,
                          const std::vector<std::string>& environment = {});
// The built quarnex-disk.
ProcessResult run_disk_tool(const std::vector<std::string>& args);
// What `binary args` prints on standard output, which must be something, with
// exit status 0 (a program's --help).
std::string help_of(const std::string& binary, const std::vector<std::string>& args);

}  // namespace quarnex::test
