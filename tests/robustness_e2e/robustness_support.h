// Shared pieces of the robustness runs: a sandbox that runs the built
// programs with their own home directory, small disk images, and the verdict
// on how a run ended. A run under hostile input may be refused or may go
// through; it may never die by a signal, overrun its time, make a sanitizer
// speak or leave a protocol violation behind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_binary.h"

namespace quarnex::robustness {

using test::ProcessResult;

// Everything in `r` that no input may cause, one line each; empty for a run
// that ended cleanly (whatever its exit status).
std::vector<std::string> hard_failures(const ProcessResult& r);

// "exit 3", "signal 11", "timed out": how the run ended, for messages.
std::string ending(const ProcessResult& r);

// A command line as a shell would take it back, for replaying a failure.
std::string command_text(const std::string& program, const std::vector<std::string>& args);

// The arguments of `quarnex-disk create` for the small drive of these runs:
// 40 cylinders, 2 heads, a permanent defect and an intermittent spot with a
// fixed seed, so that a format is quick and its results repeatable.
std::vector<std::string> small_image_create_arguments(const std::string& path);

std::optional<std::vector<unsigned char>> file_bytes(const std::string& path);
bool write_file_bytes(const std::string& path, const std::vector<unsigned char>& bytes);

// A temporary home for one test: the image files and the data directory that
// keeps the user's own default image out of reach.
class Sandbox {
public:
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string& path() const { return dir_.path(); }

    ProcessResult quarnex(const std::vector<std::string>& args, int timeout_seconds = 60) const;
    ProcessResult disk_tool(const std::vector<std::string>& args, int timeout_seconds = 30) const;

    // Makes the small image at `name`; returns the tool's complaint, or
    // nothing when the image was made.
    std::optional<std::string> make_small_image(const std::string& name) const;

private:
    test::TempDir dir_;
};

}  // namespace quarnex::robustness
