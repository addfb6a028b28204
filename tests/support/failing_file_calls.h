// The disk image's file system calls with one of them failing: from its Nth
// call on (a device that is gone, or full) or at the Nth call only (an error
// that passes), with a chosen errno. Every other call is the host's own, and
// every call of each kind is counted, also when none fails. The counts live
// in memory shared with child processes, so a case that forks a whole
// program run sees what the child's image did.
//
//   test::FailingFileCalls calls({test::FileCall::Fallocate, 2, test::Failing::FromThenOn, ENOSPC});
//   ... commit two chunks' tracks ...
//   EXPECT_EQ(calls.failed(), 1u);
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/drive/file_calls.h"

namespace quarnex::test {

enum class FileCall : std::uint8_t { Pread, Pwrite, Fallocate, Fsync, Msync, Mmap, Ftruncate };
inline constexpr std::size_t kFileCallKinds = 7;
inline constexpr FileCall kFileCalls[kFileCallKinds] = {FileCall::Pread, FileCall::Pwrite, FileCall::Fallocate,
                                                        FileCall::Fsync, FileCall::Msync,  FileCall::Mmap,
                                                        FileCall::Ftruncate};
const char* file_call_name(FileCall call);

enum class Failing : std::uint8_t { OnlyThen, FromThenOn };

struct FileCallFailure {
    FileCall call = FileCall::Pwrite;
    std::uint64_t at = 0;  // the call that fails, counted from 1; 0: none fails
    Failing how = Failing::OnlyThen;
    // The errno it fails with. 0, for pread and pwrite only: the call
    // returns 0, no byte moved and no error (a device that stops short).
    int error = EIO;
    // Every fallocate answers EOPNOTSUPP, as on a file system without it
    // (counted, never taken for the failure).
    bool no_fallocate = false;
};
std::string describe(const FileCallFailure& failure);

// Installs the table for as long as it lives (one at a time).
class FailingFileCalls {
public:
    explicit FailingFileCalls(FileCallFailure failure = {});
    ~FailingFileCalls();
    FailingFileCalls(const FailingFileCalls&) = delete;
    FailingFileCalls& operator=(const FailingFileCalls&) = delete;

    std::uint64_t count(FileCall call) const;
    std::uint64_t failed() const;  // the calls it made fail
    // Zero counts, the same failure (its N counted from now).
    void restart();

private:
    const sim::FileCalls* replaced_ = nullptr;
};

// The calls, by kind, that opening an image makes, and those that a clean
// run of an operation on it makes after the open (`run` is that run, an
// in-process command or a child program).
struct FileCallCounts {
    std::uint64_t at_open[kFileCallKinds] = {};
    std::uint64_t in_run[kFileCallKinds] = {};
};
FileCallCounts count_file_calls(const std::string& image, bool no_fallocate, const std::function<void()>& run);

// Where a failure goes among the calls a clean run made: at the first, a
// middle and the last call of each kind it makes, once and from then on.
struct FailurePoint {
    FileCallFailure failure;
    std::uint64_t nth = 0;   // counted from the open's end
    std::uint64_t made = 0;  // calls of that kind the clean run made
    std::string trace() const;
};
std::vector<FailurePoint> failure_points(const FileCallCounts& counts, bool no_fallocate, int (*error_of)(FileCall));

}  // namespace quarnex::test
