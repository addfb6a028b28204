// Drives a program in a detached tmux session, as a person at a terminal
// would: start it at a given size, type keys, read the screen, resize the
// terminal, and look at how the program ended and what it left behind.
//
// Every session runs on its own tmux server with a private socket name and no
// user configuration, so tests never touch a tmux the user is running. The
// program runs under a small shell wrapper that records the terminal modes
// before and after it, its process id and its exit status; the pane stays
// open after the program ends so its last output can still be read.
//
// Ending the session ends every process it started: the program, its wrapper
// and the server. A test run must leave nothing behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/files.h"

namespace quarnex::test {

struct TmuxOptions {
    int columns = 80;
    int rows = 25;
    std::vector<std::string> command;  // the program and its arguments
    std::vector<std::pair<std::string, std::string>> environment;
    std::string terminal_type = "screen";  // TERM inside the session
    // How long a program still running when the session ends is given to end
    // on the hang-up before it is killed.
    std::chrono::milliseconds hang_up_grace = std::chrono::seconds(5);
};

// The processes of a session (by its id) that have not ended; a zombie has.
std::vector<pid_t> live_processes_in_session(pid_t session);

class TmuxSession {
public:
    explicit TmuxSession(const TmuxOptions& options);
    // Hangs up a program still running, as the shell of a closed terminal
    // does, kills the server, and returns once every process of the session
    // and the server have ended (killing what is left after the grace).
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return started_; }
    const std::string& error() const { return error_; }

    // Keys by tmux name ("Enter", "Up", "Escape", "C-c", "q", "F1").
    bool send_keys(const std::vector<std::string>& keys);
    // Text typed literally, character by character.
    bool send_text(std::string_view text);
    bool resize(int columns, int rows);
    // Sends a signal to the program itself (not to the wrapper shell).
    bool send_signal(int signal_number);

    // The visible pane, one line per row, trailing blanks trimmed. With
    // attributes, colour and attribute changes are kept as escape sequences.
    std::string capture(bool with_attributes = false) const;
    std::vector<std::string> rows() const;
    // Waits until the pane shows the text (anywhere), or the timeout passes.
    bool wait_for_text(std::string_view text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the text is no longer shown.
    bool wait_for_text_gone(std::string_view text,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The program's exit status as a shell reports it (128 + n when signal n
    // ended it), once it has ended; nullopt when it is still running when the
    // timeout passes.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // After the program ended: whether the terminal's modes (as stty sees
    // them) are the ones it started with.
    bool terminal_modes_restored() const;
    // A tmux format evaluated for the pane, e.g. "#{alternate_on}".
    std::string pane_format(std::string_view format) const;

    // The last lines of the transcript, for failure messages.
    std::string describe() const;

    // The session the pane's processes run in (its id is the wrapper's
    // process id) and the tmux server's process id; 0 when not known.
    pid_t session_id() const { return session_id_; }
    pid_t server_pid() const { return server_pid_; }

private:
    std::optional<std::string> tmux(const std::vector<std::string>& arguments) const;
    std::string read_file(const std::string& name) const;

    TempDir directory_;
    std::string socket_name_;
    std::string socket_path_;
    pid_t session_id_ = 0;
    pid_t server_pid_ = 0;
    std::chrono::milliseconds hang_up_grace_;
    bool started_ = false;
    std::string error_;
};

}  // namespace quarnex::test
