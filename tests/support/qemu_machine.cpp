/*
 * Runs qemu-system-i386 as a child process, exchanges lines of JSON with its monitor over a Unix
 * socket and reads the guest's screen from memory dumps. The constructor does the whole start
 * (spawn, connect, greeting, handshake), and a failure on the way leaves its reason in error_ and
 * started_ false. After that, keys and dumps go through command, one request and its answer at a
 * time; screen is built on read_memory, and wait_for_text on screen. exited_ records that the
 * child's status has been collected, since a process can be waited for successfully only once.
 */
#include "tests/support/qemu_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/golden_screen.h"

extern char** environ;

namespace quarnex::test {
namespace {

using Clock = std::chrono::steady_clock;

// How long one monitor command may take, and how long QEMU may take to open
// its monitor socket: generous, for a machine loaded by a parallel test run.
constexpr std::chrono::seconds kMonitorAnswer{20};
constexpr std::chrono::seconds kMonitorStart{20};

// The BIOS data area's cursor word of page 0.
constexpr unsigned kBiosCursor = 0x450;
// A physical address, as pmemsave takes it: segment B800h times 16. The cursor word's address is
// physical too.
constexpr unsigned kVideoMemory = 0xB8000;

}  // namespace

QemuMachine::QemuMachine(const QemuOptions& options) {
    const std::string socket_path = directory_.file("qmp.sock");
    const std::string log_path = directory_.file("qemu.log");
    // sun_path is a small fixed array (108 bytes on Linux) and needs room for the closing zero, so
    // a path of exactly its size is already too long.
    if (socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        error_ = "the monitor's socket path is too long (set TMPDIR to a shorter directory): " + socket_path;
        return;
    }
    // With wait=off the guest boots without waiting for a monitor client, and -no-reboot makes a
    // guest reset end the process instead of starting the machine again.
    std::vector<std::string> args = {"qemu-system-i386",
                                     "-nodefaults",
                                     "-machine",
                                     "pc",
                                     "-m",
                                     std::to_string(options.memory_megabytes),
                                     "-vga",
                                     "std",
                                     "-display",
                                     "none",
                                     "-drive",
                                     "file=" + options.floppy + ",format=raw,if=floppy,readonly=on",
                                     "-boot",
                                     "a",
                                     "-no-reboot",
                                     "-qmp",
                                     "unix:" + socket_path + ",server=on,wait=off"};
    if (options.debug_exit) {
        args.push_back("-device");
        args.push_back("isa-debug-exit,iobase=0xf4,iosize=0x01");
    }
    // These pointers lead into the strings of `args`, so every argument has to be added before
    // this point: growing the vector later could move them. The closing null ends the list for
    // posix_spawnp.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added, so descriptor 1 is already the log when 2
    // becomes a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose number is the child's own pid; the destructor's kill(-pid_)
    // depends on that.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        // posix_spawnp returns the error number itself, and pid_ has no dependable value after a
        // failure. With -1 the destructor and wait_for_exit know there is no child.
        pid_ = -1;
        error_ = std::string("cannot start qemu-system-i386: ") + std::strerror(spawned);
        return;
    }

    // The socket appears once QEMU has set the machine up.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    const auto give_up = Clock::now() + kMonitorStart;
    while (true) {
        // Each attempt gets a new socket, because the state of one whose connect failed is
        // unspecified.
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket_ >= 0 && ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
        if (socket_ >= 0) ::close(socket_);
        socket_ = -1;
        int status = 0;
        // Notices a QEMU that died at once, for instance over a bad option, instead of trying to
        // connect until the time is up.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            // A death by signal is reported the way a shell does it: SIGKILL, number 9, gives 137.
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            error_ = "qemu-system-i386 ended before its monitor opened";
            return;
        }
        if (Clock::now() >= give_up) {
            error_ = "qemu-system-i386 opened no monitor socket";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The greeting, then the capabilities handshake that opens command mode.
    while (true) {
        const auto line = read_line(kMonitorAnswer);
        if (!line) {
            error_ = "no greeting from the monitor";
            return;
        }
        if (line->rfind("{\"QMP\"", 0) == 0) break;
    }
    const auto answer = command(R"({"execute":"qmp_capabilities"})");
    if (!answer || answer->find("\"return\"") == std::string::npos) {
        error_ = "the monitor refused the handshake: " + answer.value_or("(no answer)");
        return;
    }
    started_ = true;
}

QemuMachine::~QemuMachine() {
    if (socket_ >= 0) {
        // The answer is ignored: QEMU may close the socket before sending one, and the steps below
        // end it either way.
        if (!exited_) command(R"({"execute":"quit"})");
        ::close(socket_);
    }
    if (pid_ > 0) {
        if (!exited_) {
            // quit normally ends it at once; the group goes in any case
            const auto give_up = Clock::now() + std::chrono::seconds(2);
            int status = 0;
            while (waitpid(pid_, &status, WNOHANG) == 0 && Clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(-pid_, SIGKILL);
        // If the loop above already collected the child, this fails at once; otherwise it waits
        // for the SIGKILL to take effect, so no zombie stays behind.
        if (!exited_) waitpid(pid_, nullptr, 0);
    }
}

std::optional<std::string> QemuMachine::read_line(std::chrono::milliseconds timeout) {
    const auto give_up = Clock::now() + timeout;
    while (true) {
        // One read may bring several lines or part of one, so the rest waits in pending_ for the
        // next call: "A\nB" returns "A" and keeps "B". Lines already buffered are returned without
        // looking at the time.
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{socket_, POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left.count()));
        // The time left is worked out again on each round, so interruptions do not push the
        // deadline back.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::read(socket_, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;  // QEMU has gone
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> QemuMachine::command(const std::string& json) {
    if (socket_ < 0) return std::nullopt;
    const std::string line = json + "\n";
    // MSG_NOSIGNAL turns writing to a QEMU that has gone into an error; the default SIGPIPE would
    // end the whole test program. A partial send counts as a failure too.
    if (::send(socket_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        return std::nullopt;
    while (true) {
        auto answer = read_line(kMonitorAnswer);
        if (!answer) return std::nullopt;
        // Events arrive whenever something happens in the emulator, also between a command and its
        // answer.
        if (answer->rfind("{\"event\"", 0) == 0) continue;
        // A greeting is no answer either: once, under load, the answer to
        // the handshake read was the greeting, after a first line had been
        // taken for the greeting.
        if (answer->rfind("{\"QMP\"", 0) == 0) continue;
        return answer;
    }
}

bool QemuMachine::send_key(std::string_view qcode) { return send_keys({std::string(qcode)}); }

bool QemuMachine::send_keys(const std::vector<std::string>& qcodes) {
    // All codes go into the array of a single send-key, which is what holds them down together.
    // They are inserted unescaped, so they must be plain code names.
    std::string keys;
    for (const std::string& code : qcodes)
        keys += std::string(keys.empty() ? "" : ",") + R"({"type":"qcode","data":")" + code + R"("})";
    const auto answer = command(R"({"execute":"send-key","arguments":{"keys":[)" + keys + "]}}");
    // A refused command is answered with "error" in place of "return", for example for an unknown
    // key name.
    return answer && answer->find("\"return\"") != std::string::npos;
}

std::optional<std::string> QemuMachine::read_memory(unsigned address, unsigned size) {
    // A fresh file each time: a file that a failed dump left behind is never
    // read as the new one.
    const std::string path = directory_.file("memory" + std::to_string(++dumps_) + ".bin");
    const auto answer = command(R"({"execute":"pmemsave","arguments":{"val":)" + std::to_string(address) +
                                R"(,"size":)" + std::to_string(size) + R"(,"filename":")" + path + R"("}})");
    if (!answer || answer->find("\"return\"") == std::string::npos) return std::nullopt;
    auto bytes = try_read_file(path);
    ::unlink(path.c_str());
    // A dump of any other length is rejected, so callers can rely on getting exactly `size` bytes.
    if (!bytes || bytes->size() != size) return std::nullopt;
    return bytes;
}

std::optional<VideoScreen> QemuMachine::screen() {
    auto video = read_memory(kVideoMemory, kVideoMemoryBytes);
    const auto cursor = read_memory(kBiosCursor, 2);
    if (!video || !cursor) return std::nullopt;
    // The decoder takes the cursor word appended to the video bytes. The guest keeps running
    // between the two dumps, so the cursor can be slightly newer than the text.
    auto decoded = decode_video_memory(*video + *cursor);
    // Replaced only by a screen that decoded, so describe still has the last good one after the
    // monitor stops answering.
    if (decoded) last_screen_ = *decoded;
    return decoded;
}

bool QemuMachine::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
    const auto give_up = Clock::now() + timeout;
    while (true) {
        // The screen is read before the time is checked, so even a zero timeout looks once. Text
        // is sought within single rows; a phrase that wraps onto the next row is not found.
        const auto shown = screen();
        if (!shown) return false;
        for (const std::string& row : shown->rows) {
            if (row.find(text) != std::string::npos) return true;
        }
        if (Clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<int> QemuMachine::wait_for_exit(std::chrono::milliseconds timeout) {
    // A later call gets the remembered status, as the child can no longer be waited for.
    if (exited_) return exit_status_;
    if (pid_ <= 0) return std::nullopt;
    const auto give_up = Clock::now() + timeout;
    while (true) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exit_status_;
        }
        if (Clock::now() >= give_up) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string QemuMachine::describe() const {
    std::string text = error_.empty() ? "" : error_ + "\n";
    text += "last screen:\n" + numbered_rows(last_screen_.rows);
    // A negative row means there is no cursor position to print.
    if (last_screen_.cursor_row >= 0)
        text += "cursor (" + std::to_string(last_screen_.cursor_row) + ", " +
                std::to_string(last_screen_.cursor_column) + ")\n";
    text += "QEMU said: " + read_file(directory_.file("qemu.log"));
    return text;
}

}  // namespace quarnex::test
