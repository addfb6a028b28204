// Runs a built binary as a child process and collects what it printed and how
// it ended, for end-to-end tests. A time limit kills a stuck child.
#pragma once

#include <string>
#include <vector>

namespace quarnex::testing {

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
    int timeout_seconds = 120;
};

ProcessResult run_binary(const std::string& path, const std::vector<std::string>& args,
                         const RunOptions& options = {});

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace quarnex::testing
