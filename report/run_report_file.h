// The file --report names, replaced whole so that a reader never sees half of
// it: each document is written to a file with no name in the same directory
// (O_TMPFILE), flushed to the disk, given a temporary name beside the report
// (`.NAME.XXXXXX`) and renamed over it. A process killed while it writes
// leaves nothing behind but the old document; only a kill in the instant
// between the naming and the rename leaves the temporary name. Where the file
// system has no nameless files the temporary name is made first and removed
// on failure. replace() uses only async-signal-safe calls (open, write,
// fsync, linkat, rename, unlink, close), so a signal handler may call it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "result/result.h"

namespace quarnex::report {

class RunReportFile {
public:
    // Checks the path (fails with what is wrong with it) and keeps it; the
    // first replace() tells whether the directory takes the file.
    Result<void> prepare(const std::string& path);
    // Replaces the file with `data`: 0, or the errno of the step that failed
    // (nothing is then left but the file as it was).
    int replace(const char* data, std::size_t length);
    bool prepared() const { return path_[0] != '\0'; }
    const char* path() const { return path_; }

private:
    int write_nameless(const char* data, std::size_t length);
    int write_named(const char* data, std::size_t length);
    // A fresh `.NAME.XXXXXX` in temp_.
    void next_temp_name();

    static constexpr std::size_t kPathBytes = 4096;
    char path_[kPathBytes] = {};
    char dir_[kPathBytes] = {};
    char temp_[kPathBytes] = {};
    std::size_t temp_stem_ = 0;  // where the XXXXXX of temp_ begin
    unsigned attempt_ = 0;
};

}  // namespace quarnex::report
