// A PC in QEMU (qemu-system-i386, headless), driven as a person at its
// keyboard would and watched through its text screen: it boots a floppy
// image, takes keys through the monitor's send-key, and shows its video
// memory at B8000 and the BIOS cursor through the monitor's pmemsave. The
// monitor is QMP on a socket of the machine's own directory.
//
// QEMU runs in a process group of its own; the destructor ends it (quit,
// then SIGKILL to the whole group), so a test that fails half-way leaves no
// emulator behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/video_memory.h"

namespace quarnex::test {

struct QemuOptions {
    std::string floppy;       // booted as drive A:, read-only
    bool debug_exit = false;  // an isa-debug-exit device at port F4h
    int memory_megabytes = 16;
};

class QemuMachine {
public:
    explicit QemuMachine(const QemuOptions& options);
    ~QemuMachine();
    QemuMachine(const QemuMachine&) = delete;
    QemuMachine& operator=(const QemuMachine&) = delete;

    bool started() const { return started_; }
    const std::string& error() const { return error_; }

    // A key by its QEMU code name ("ret", "spc", "esc", "a"), pressed and
    // released.
    bool send_key(std::string_view qcode);
    // Keys held together and released together ("ctrl", "c").
    bool send_keys(const std::vector<std::string>& qcodes);
    // The text screen with the cursor of page 0; nullopt when the monitor
    // did not answer.
    std::optional<VideoScreen> screen();
    // Waits until a row of the screen holds the text; the last screen read
    // is kept for failure messages.
    bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout);
    const VideoScreen& last_screen() const { return last_screen_; }

    // The emulator's exit status once it has ended by itself (the
    // isa-debug-exit device ends it with (value << 1) | 1); nullopt when it
    // is still running at the timeout.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

    // The rows of the last screen and what QEMU printed, for failure
    // messages.
    std::string describe() const;

private:
    // One QMP command (a JSON object) and its answer line; events are
    // skipped. nullopt when there is no answer within the monitor's time.
    std::optional<std::string> command(const std::string& json);
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    std::optional<std::string> read_memory(unsigned address, unsigned size);

    TempDir directory_;
    pid_t pid_ = -1;
    int socket_ = -1;
    std::string pending_;  // bytes read from the monitor after the last line
    bool started_ = false;
    bool exited_ = false;
    int exit_status_ = -1;
    std::string error_;
    VideoScreen last_screen_;
    unsigned dumps_ = 0;
};

}  // namespace quarnex::test
