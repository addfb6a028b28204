#include "tests/support/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/run_binary.h"

namespace quarnex::test {

namespace {

constexpr const char* kSessionName = "quarnex";
constexpr auto kPollInterval = std::chrono::milliseconds(20);

std::string unique_socket_name() {
    static std::atomic<unsigned> counter{0};
    std::ostringstream name;
    name << "quarnex-test-" << getpid() << '-' << counter++ << '-'
         << std::chrono::steady_clock::now().time_since_epoch().count() % 1'000'000;
    return name.str();
}

// Records the terminal modes around the program, its pid (the inner shell
// execs the program, so its pid is the program's) and how it ended. The traps
// keep the wrapper alive when Ctrl-C reaches the whole foreground group; they
// are reset to the default in the program. Afterwards the pane stays alive
// (a dead pane no longer reports the terminal's state, such as the cursor's
// visibility) until the session is killed. The wrapper leads the session, so
// a hang-up reaches it and not the program: once the terminal has hung up it
// must not stay behind for the pane, which is gone.
constexpr const char* kWrapperScript = R"(dir=$1
shift
stty -g > "$dir/modes-before" 2>/dev/null
trap : INT TERM QUIT
trap 'hung_up=1' HUP
sh -c 'echo $$ > "$0/pid.part" && mv "$0/pid.part" "$0/pid"; exec "$@"' "$dir" "$@"
status=$?
stty -g > "$dir/modes-after" 2>/dev/null
echo "$status" > "$dir/status.part" && mv "$dir/status.part" "$dir/status"
[ -n "$hung_up" ] && exit "$status"
exec sleep 86400
)";

// A process's state and session, from /proc/PID/stat: the fields after the
// command name, which is in parentheses and may hold anything, ")" included.
struct ProcessStat {
    char state = 0;
    pid_t session = 0;
};

std::optional<ProcessStat> process_stat(pid_t pid) {
    // A file of /proc has no size to read by: read it as a stream.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(name_end + 1));
    ProcessStat stat;
    long parent = 0;
    long group = 0;
    long session = 0;
    if (!(fields >> stat.state >> parent >> group >> session)) return std::nullopt;
    stat.session = static_cast<pid_t>(session);
    return stat;
}

bool ended(const std::optional<ProcessStat>& stat) { return !stat || stat->state == 'Z' || stat->state == 'X'; }

template <typename Done>
bool wait_until(std::chrono::milliseconds timeout, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

pid_t number_in(const std::string& text) { return static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10)); }

constexpr const char* kTmuxConfiguration = R"(set -g status off
set -g remain-on-exit on
set -g remain-on-exit-format ""
set -g history-limit 1000
)";

}  // namespace

std::vector<pid_t> live_processes_in_session(pid_t session) {
    std::vector<pid_t> found;
    if (session <= 0) return found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = number_in(name);
        const std::optional<ProcessStat> stat = process_stat(pid);
        if (!ended(stat) && stat->session == session) found.push_back(pid);
    }
    return found;
}

TmuxSession::TmuxSession(const TmuxOptions& options)
    : socket_name_(unique_socket_name()), hang_up_grace_(options.hang_up_grace) {
    if (directory_.path().empty()) {
        error_ = "cannot create a temporary directory";
        return;
    }
    if (options.command.empty()) {
        error_ = "no command given";
        return;
    }
    const std::string script = directory_.path() + "/run.sh";
    const std::string configuration = directory_.path() + "/tmux.conf";
    {
        std::ofstream(script) << kWrapperScript;
        std::ofstream(configuration) << kTmuxConfiguration << "set -g default-terminal \""
                                     << options.terminal_type << "\"\n";
    }
    std::vector<std::string> arguments = {"-f", configuration, "new-session", "-d", "-s", kSessionName,
                                          "-x", std::to_string(options.columns), "-y",
                                          std::to_string(options.rows)};
    for (const auto& [name, value] : options.environment) {
        arguments.push_back("-e");
        arguments.push_back(name + "=" + value);
    }
    arguments.insert(arguments.end(), {"sh", script, directory_.path()});
    arguments.insert(arguments.end(), options.command.begin(), options.command.end());
    if (!tmux(arguments)) {
        error_ = "tmux could not start the session";
        return;
    }
    started_ = true;
    // Where the server put its socket, so that it can be removed at the end
    // (the server leaves it behind when it is killed).
    socket_path_ = pane_format("#{socket_path}");
    // The pane's first process is the wrapper, which leads the session all
    // the pane's processes run in.
    session_id_ = number_in(pane_format("#{pane_pid}"));
    server_pid_ = number_in(pane_format("#{pid}"));
}

TmuxSession::~TmuxSession() {
    if (!started_) return;
    // The program may still be running (a failed test, or a test done with
    // it). A terminal that closes hangs up its session's leader, whose shell
    // passes the hang-up on to the program; here the leader is the wrapper,
    // so the hang-up is sent to the program directly. Only a process of this
    // session is signalled: the recorded pid may be an ended program's.
    if (read_file("status").empty()) {
        const pid_t program = number_in(read_file("pid"));
        const std::optional<ProcessStat> stat = program > 0 ? process_stat(program) : std::nullopt;
        if (!ended(stat) && stat->session == session_id_) kill(program, SIGHUP);
    }
    tmux({"kill-server"});
    if (!socket_path_.empty()) unlink(socket_path_.c_str());
    // The program is given the grace to end on the hang-up; whatever of the
    // session is left then (a program that ignores the hang-up, a wrapper
    // that missed it) is killed. A session's id is not given to a new
    // process while any process of the session is left, so nothing else is
    // hit.
    wait_until(hang_up_grace_, [&] { return live_processes_in_session(session_id_).empty(); });
    wait_until(std::chrono::seconds(10), [&] {
        const std::vector<pid_t> left = live_processes_in_session(session_id_);
        for (const pid_t pid : left) kill(pid, SIGKILL);
        return left.empty();
    });
    // The server leads a session of its own.
    const auto server_left = [&] { return !live_processes_in_session(server_pid_).empty(); };
    if (!wait_until(std::chrono::seconds(5), [&] { return !server_left(); })) {
        for (const pid_t pid : live_processes_in_session(server_pid_)) kill(pid, SIGKILL);
    }
}

std::optional<std::string> TmuxSession::tmux(const std::vector<std::string>& arguments) const {
    std::vector<std::string> words = {"-u", "-L", socket_name_};
    words.insert(words.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.environment = {"LC_ALL=C.UTF-8"};
    // A tmux around the test run must not be taken for ours.
    options.unset = {"TMUX", "TMUX_PANE"};
    options.search_path = true;
    options.timeout_seconds = 30;
    const ProcessResult run = run_binary("tmux", words, options);
    if (!run.exited || run.exit_status != 0) return std::nullopt;
    return run.out;
}

bool TmuxSession::send_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"send-keys", "-t", kSessionName};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return tmux(arguments).has_value();
}

bool TmuxSession::send_text(std::string_view text) {
    return tmux({"send-keys", "-t", kSessionName, "-l", std::string(text)}).has_value();
}

bool TmuxSession::resize(int columns, int rows) {
    return tmux({"resize-window", "-t", kSessionName, "-x", std::to_string(columns), "-y",
                 std::to_string(rows)})
        .has_value();
}

bool TmuxSession::send_signal(int signal_number) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string pid_text;
    while ((pid_text = read_file("pid")).empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    const pid_t pid = static_cast<pid_t>(std::strtol(pid_text.c_str(), nullptr, 10));
    return pid > 0 && kill(pid, signal_number) == 0;
}

std::string TmuxSession::capture(bool with_attributes) const {
    std::vector<std::string> arguments = {"capture-pane", "-p", "-t", kSessionName};
    if (with_attributes) arguments.push_back("-e");
    return tmux(arguments).value_or("");
}

std::vector<std::string> TmuxSession::rows() const {
    std::vector<std::string> result;
    std::istringstream lines(capture());
    for (std::string line; std::getline(lines, line);) result.push_back(line);
    return result;
}

bool TmuxSession::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (capture().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

bool TmuxSession::wait_for_text_gone(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (capture().find(text) == std::string::npos) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::optional<int> TmuxSession::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const std::string status = read_file("status");
        if (!status.empty()) return std::atoi(status.c_str());
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
}

bool TmuxSession::terminal_modes_restored() const {
    const std::string before = read_file("modes-before");
    return !before.empty() && before == read_file("modes-after");
}

std::string TmuxSession::pane_format(std::string_view format) const {
    std::string value =
        tmux({"display-message", "-p", "-t", kSessionName, std::string(format)}).value_or("");
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

std::string TmuxSession::describe() const {
    std::ostringstream text;
    text << "pane (" << pane_format("#{pane_width}x#{pane_height}") << "):\n";
    int row = 0;
    for (const std::string& line : rows()) {
        text << (row < 10 ? " " : "") << row << "|" << line << "\n";
        ++row;
    }
    return text.str();
}

std::string TmuxSession::read_file(const std::string& name) const {
    return test::read_file(directory_.path() + "/" + name);
}

}  // namespace quarnex::test
