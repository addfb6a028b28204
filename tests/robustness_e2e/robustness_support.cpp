/*
 * Runs the built programs in a temporary directory and turns what comes back into a verdict and
 * readable messages. Sandbox starts a binary with its home moved there and returns a
 * ProcessResult; hard_failures looks at the time limit, the signal and the error output in it,
 * while ending and command_text supply the words for a failure message. An exit status alone is
 * not a hard failure, so a test that cares about it has to check it separately.
 */
#include "tests/robustness_e2e/robustness_support.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace quarnex::robustness {
namespace {

// What the sanitizers print when they find something; none of it appears in
// the program's own texts.
constexpr const char* kSanitizerMarks[] = {
    "AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:",
    "MemorySanitizer",  "ThreadSanitizer",
};

// The host's report of the simulated machine's violations at exit.
constexpr const char* kViolationMark = "protocol violation";

// The ways a C++ program dies without a signal of its own making.
constexpr const char* kTerminateMarks[] = {"terminate called", "Assertion `"};

}  // namespace

// Collects every finding instead of stopping at the first. One report in the error output can
// match several marks and then adds a line for each.
std::vector<std::string> hard_failures(const ProcessResult& r) {
    std::vector<std::string> found;
    if (r.timed_out) found.push_back("the run overran its time limit and was killed");
    // A run over its limit was killed from outside, so its signal is left out here; otherwise one
    // overrun would also be listed as a crash.
    if (r.signal != 0 && !r.timed_out) {
        found.push_back("ended by signal " + std::to_string(r.signal) + " (" + strsignal(r.signal) + ")");
    }
    if (!r.timed_out && r.signal == 0 && !r.exited) found.push_back("did not exit normally");
    for (const char* mark : kSanitizerMarks) {
        if (r.err.find(mark) != std::string::npos) found.push_back(std::string("sanitizer report (") + mark + ")");
    }
    if (r.err.find(kViolationMark) != std::string::npos) found.push_back("protocol violation reported");
    for (const char* mark : kTerminateMarks) {
        if (r.err.find(mark) != std::string::npos) found.push_back(std::string("died: ") + mark);
    }
    return found;
}

std::string ending(const ProcessResult& r) {
    // Asked before the signal, because a killed run may carry one too and the time limit is the
    // cause worth reporting.
    if (r.timed_out) return "timed out";
    if (r.signal != 0) return "signal " + std::to_string(r.signal);
    return "exit " + std::to_string(r.exit_status);
}

std::string command_text(const std::string& program, const std::vector<std::string>& args) {
    const auto quote = [](const std::string& word) {
        // The search finds nothing in an empty word, so emptiness needs its own test: unquoted,
        // such an argument would vanish from the command line. Braces are not in the list, so
        // --keys=q{Enter} gets quoted.
        const bool plain = !word.empty() && word.find_first_not_of(
                                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789-_=./@,:+%") == std::string::npos;
        if (plain) return word;
        std::string quoted = "'";
        for (const char c : word) {
            if (c == '\'') {
                // A shell knows no escape inside single quotes, so the quote is closed, an escaped
                // one added and a new one opened: it's becomes 'it'\''s'.
                quoted += "'\\''";
            } else {
                quoted += c;
            }
        }
        return quoted + "'";
    };
    std::string text = quote(program);
    for (const std::string& arg : args) text += " " + quote(arg);
    return text;
}

std::vector<std::string> small_image_create_arguments(const std::string& path) {
    return {"create",        path, "--cylinders=40", "--heads=2", "--defect=3/1/5000", "--defect=17/0/200/3",
            "--intermittent=10/0/2000/4", "--seed=7"};
}

std::optional<std::vector<unsigned char>> file_bytes(const std::string& path) {
    const std::optional<std::string> text = test::try_read_file(path);
    if (!text) return std::nullopt;
    // An empty file gives an empty vector, which stays distinct from the nullopt above.
    return std::vector<unsigned char>(text->begin(), text->end());
}

bool write_file_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    return test::write_file(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

ProcessResult Sandbox::quarnex(const std::vector<std::string>& args, int timeout_seconds) const {
    test::RunOptions options;
    // Both variables are set, so a lookup through XDG_DATA_HOME and one that falls back to HOME
    // stay in the sandbox.
    options.environment = {"XDG_DATA_HOME=" + path(), "HOME=" + path()};
    options.timeout_seconds = timeout_seconds;
    return test::run_binary(QUARNEX_BINARY, args, options);
}

ProcessResult Sandbox::disk_tool(const std::vector<std::string>& args, int timeout_seconds) const {
    test::RunOptions options;
    options.environment = {"XDG_DATA_HOME=" + path(), "HOME=" + path()};
    options.timeout_seconds = timeout_seconds;
    return test::run_binary(QUARNEX_DISK_BINARY, args, options);
}

std::optional<std::string> Sandbox::make_small_image(const std::string& name) const {
    const ProcessResult made = disk_tool(small_image_create_arguments(file(name)));
    if (made.exit_status == 0) return std::nullopt;
    return ending(made) + ": " + made.err;
}

}  // namespace quarnex::robustness
