/*
 * Runs a program to its end and collects its output and the way it ended. run_binary prepares the
 * environment and arguments, spawns the child with /dev/null as input, and then drains both output
 * pipes in one loop, since a child blocked on a full pipe would never finish. The same loop keeps
 * the time for the deadline, the optional kill and the optional signal. The child is reaped only
 * after the loop, and run_program, run_disk_tool and help_of are short callers that choose the
 * binary and its surroundings.
 */
#include "tests/support/run_binary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string_view>

extern char** environ;

namespace quarnex::test {

std::vector<std::string> ProcessResult::out_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    // A final newline adds no empty entry: "a\nb\n" gives two lines, and empty output gives none.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

ProcessResult run_binary(const std::string& path, const std::vector<std::string>& args,
                         const RunOptions& options) {
    ProcessResult result;
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec, so that a child spawned at the same moment by another
    // thread (the kill tests run several at once) holds no end of these
    // pipes; the child's own ends are duplicated onto 1 and 2 without it.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return result;

    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        // An entry without '=' is taken whole as the name, since substr accepts npos as its
        // length.
        const std::string_view name = entry.substr(0, entry.find('='));
        if (std::find(options.unset.begin(), options.unset.end(), name) == options.unset.end()) {
            env_strings.emplace_back(entry);
        }
    }
    for (const auto& extra : options.environment) {
        // The '=' is kept in the name, so HOME= replaces HOME but leaves HOMEPATH alone. Each
        // extra has the form NAME=value, and of two with the same name the later one wins.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env_strings, [&](const std::string& s) { return s.rfind(name, 0) == 0; });
        env_strings.push_back(extra);
    }
    if (options.kill_after) {
        // A child killed as it ends may be inside the leak checker, whose
        // tracer task shares the child's open files and outlives it for a
        // moment, still holding the image's lock when the caller opens it. A
        // killed run has no leaks worth reporting: it runs without the check.
        auto asan = std::find_if(env_strings.begin(), env_strings.end(),
                                 [](const std::string& s) { return s.rfind("ASAN_OPTIONS=", 0) == 0; });
        if (asan == env_strings.end()) env_strings.push_back("ASAN_OPTIONS=detect_leaks=0");
        else *asan += ":detect_leaks=0";
    }
    std::vector<char*> envp;
    // envp points into env_strings, so all changes to the strings have to be finished by now.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{path};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    // posix_spawn rather than fork: forking a sanitizer-built test process
    // copies its huge shadow mappings and costs far more than the child's run.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, out_pipe[1]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.own_process_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    const int spawned = options.search_path
                            ? posix_spawnp(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data())
                            : posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // A negative pid addresses the whole process group, which has the child's pid as its number.
    const pid_t kill_target = options.own_process_group ? -pid : pid;
    // The parent must give up its write ends: while it held them, the reads below would never see
    // end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        result.exited = true;
        // 127 is the status shells use for a command they cannot find; the reason goes into err,
        // where a test prints it.
        result.exit_status = 127;
        result.err = "cannot start " + path + ": " + std::strerror(spawned);
        return result;
    }

    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::seconds(options.timeout_seconds);
    // Without kill_after this equals the deadline, so it changes nothing in the minimum taken
    // below.
    const auto kill_at = options.kill_after ? started + *options.kill_after : deadline;
    const auto signal_at = started + std::chrono::milliseconds(options.signal_after_ms);
    bool signal_due = options.signal_number != 0;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buffer[65536];
    // Runs until both pipes reach end of file, which is not the same as the child's exit: a
    // process it started can hold a pipe open longer.
    while (open_fds > 0) {
        const auto now = std::chrono::steady_clock::now();
        // A requested kill is tested before the deadline and does not set timed_out; the result
        // shows it as signal 9.
        if (options.kill_after && now >= kill_at) {
            kill(kill_target, SIGKILL);
            break;
        }
        if (signal_due && now >= signal_at) {
            // Goes to the child alone, even when it has its own group, unlike the two kills in
            // this loop.
            kill(pid, options.signal_number);
            signal_due = false;
        }
        auto until = std::min(deadline, kill_at);
        if (signal_due) until = std::min(until, signal_at);
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now);
        if (now >= deadline) {
            kill(kill_target, SIGKILL);
            result.timed_out = true;
            break;
        }
        // The checks above share one value of now, so the time left is positive whenever this is
        // reached. 1.5 seconds becomes 1 second and 500000000 nanoseconds.
        const timespec wait{static_cast<time_t>(left.count() / 1'000'000'000),
                            static_cast<long>(left.count() % 1'000'000'000)};
        const int ready = ppoll(fds, 2, &wait, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is needed because a pipe closed with nothing left in it may report only
            // that; the read then returns 0 and the descriptor is retired. ppoll ignores entries
            // whose fd is -1. After a timeout revents is zero and the loop goes round to the time
            // checks.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    // Only a kill leaves pipes open here.
    for (auto& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The child itself has ended; this removes processes it left behind in its group.
    if (options.own_process_group) kill(-pid, SIGKILL);
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

ProcessResult run_program(const std::vector<std::string>& args, const std::string& home,
                          const std::vector<std::string>& environment) {
    RunOptions options;
    options.environment = {"XDG_DATA_HOME=" + home, "HOME=" + home};
    // The caller's entries come last, so they can override both directories set above.
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    return run_binary(QUARNEX_BINARY, args, options);
}

ProcessResult run_disk_tool(const std::vector<std::string>& args) { return run_binary(QUARNEX_DISK_BINARY, args); }

std::string help_of(const std::string& binary, const std::vector<std::string>& args) {
    const ProcessResult r = run_binary(binary, args);
    // EXPECT rather than ASSERT: a function that returns a value cannot use ASSERT, and the text
    // is returned even after a failure.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
    return r.out;
}

}  // namespace quarnex::test
