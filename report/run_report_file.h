// The file --report names, written so that a reader never sees half of it:
// a temporary file beside it is made at start-up (which is when a path that
// cannot be written is refused) and, at exit, filled, flushed to the disk and
// renamed over the name. write() uses only async-signal-safe calls (write,
// fsync, close, rename), so a signal handler may call it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quarnex::host {

class RunReportFile {
public:
    // Makes the temporary file; what is wrong with the path, otherwise.
    std::optional<std::string> prepare(const std::string& path);
    // Fills the temporary file and renames it; false when that failed (the
    // temporary file is then removed). Only the first call does anything.
    bool write(const char* data, std::size_t length);
    // Removes the temporary file (a run that does not start after all).
    void discard();
    bool prepared() const { return fd_ >= 0; }
    const char* path() const { return path_; }

private:
    static constexpr std::size_t kPathBytes = 4096;
    char path_[kPathBytes] = {};
    char temp_[kPathBytes] = {};
    int fd_ = -1;
};

}  // namespace quarnex::host
