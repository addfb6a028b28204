/*
 * Puts a table of wrappers in place of the disk image's file calls: each wrapper counts its call,
 * then either reports the chosen failure or passes the call on to the host. FailingFileCalls maps
 * the shared counters, installs the table and undoes both when it goes. For a sweep,
 * count_file_calls measures a clean run and separates the open's calls from the rest, and
 * failure_points turns those counts into the failures to inject.
 */
#include "tests/support/failing_file_calls.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <cstring>
#include <set>

#include "sim/drive/disk_image.h"

namespace quarnex::test {
namespace {

// What the table's entries share. Plain function pointers carry no state, so
// it is one for the process, in a shared anonymous mapping that a forked
// child writes to and the parent reads.
struct Shared {
    FileCallFailure failure;
    std::uint64_t counts[kFileCallKinds];
    std::uint64_t failed;
};
Shared* g_shared = nullptr;

// Counts the call; true when it is to fail (errno set).
bool fails(FileCall call) {
    Shared& s = *g_shared;
    // Counted before any decision, so failed calls and calls of the other kinds show in the counts
    // too.
    const std::uint64_t n = ++s.counts[static_cast<std::size_t>(call)];
    if (call != s.failure.call || s.failure.at == 0) return false;
    // With at = 2, OnlyThen fails call 2 alone, while FromThenOn fails calls 2, 3 and so on.
    if (n != s.failure.at && !(s.failure.how == Failing::FromThenOn && n > s.failure.at)) return false;
    ++s.failed;
    errno = s.failure.error;
    return true;
}

ssize_t failing_pread(int fd, void* buffer, std::size_t size, off_t offset) {
    if (fails(FileCall::Pread)) return g_shared->failure.error == 0 ? 0 : -1;
    return ::pread(fd, buffer, size, offset);
}
ssize_t failing_pwrite(int fd, const void* buffer, std::size_t size, off_t offset) {
    if (fails(FileCall::Pwrite)) return g_shared->failure.error == 0 ? 0 : -1;
    return ::pwrite(fd, buffer, size, offset);
}
int failing_fallocate(int fd, int mode, off_t offset, off_t length) {
    if (fails(FileCall::Fallocate)) return -1;
    // Asked after fails(), so the call is already counted and a failure chosen for it keeps its
    // own errno instead of EOPNOTSUPP.
    if (g_shared->failure.no_fallocate) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::fallocate(fd, mode, offset, length);
}
int failing_fsync(int fd) { return fails(FileCall::Fsync) ? -1 : ::fsync(fd); }
int failing_msync(void* address, std::size_t length, int flags) {
    return fails(FileCall::Msync) ? -1 : ::msync(address, length, flags);
}
void* failing_mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    return fails(FileCall::Mmap) ? MAP_FAILED : ::mmap(address, length, protection, flags, fd, offset);
}
int failing_ftruncate(int fd, off_t length) { return fails(FileCall::Ftruncate) ? -1 : ::ftruncate(fd, length); }

// Filled by position: the entries must stand in the order of the members of sim::FileCalls.
const sim::FileCalls kFailingCalls = {failing_pread, failing_pwrite, failing_fallocate, failing_fsync,
                                      failing_msync, failing_mmap,   failing_ftruncate};

}  // namespace

const char* file_call_name(FileCall call) {
    switch (call) {
        case FileCall::Pread: return "pread";
        case FileCall::Pwrite: return "pwrite";
        case FileCall::Fallocate: return "fallocate";
        case FileCall::Fsync: return "fsync";
        case FileCall::Msync: return "msync";
        case FileCall::Mmap: return "mmap";
        case FileCall::Ftruncate: return "ftruncate";
    }
    return "?";
}

std::string describe(const FileCallFailure& f) {
    if (f.at == 0) return std::string("no call failing") + (f.no_fallocate ? ", no fallocate" : "");
    // For example, Fallocate at 2 with FromThenOn gives "fallocate call 2 and on failing with "
    // and then the errno's text.
    std::string text = std::string(file_call_name(f.call)) + " call " + std::to_string(f.at) +
                       (f.how == Failing::FromThenOn ? " and on" : " only") + " failing with " +
                       (f.error == 0 ? std::string("no progress") : std::string(std::strerror(f.error)));
    if (f.no_fallocate) text += ", no fallocate";
    return text;
}

FailingFileCalls::FailingFileCalls(FileCallFailure failure) {
    // A second object would replace g_shared while the first still relies on it.
    if (g_shared != nullptr) std::abort();  // one at a time
    void* shared = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) std::abort();
    g_shared = new (shared) Shared{failure, {}, 0};
    // Installed last, because the wrappers use g_shared without a null check.
    replaced_ = sim::install_file_calls(&kFailingCalls);
}

FailingFileCalls::~FailingFileCalls() {
    // The reverse of the constructor's order: the former table is back before the memory the
    // wrappers use is unmapped.
    sim::install_file_calls(replaced_);
    ::munmap(g_shared, sizeof(Shared));
    g_shared = nullptr;
}

std::uint64_t FailingFileCalls::count(FileCall call) const { return g_shared->counts[static_cast<std::size_t>(call)]; }
std::uint64_t FailingFileCalls::failed() const { return g_shared->failed; }

void FailingFileCalls::restart() {
    for (std::uint64_t& n : g_shared->counts) n = 0;
    g_shared->failed = 0;
}

FileCallCounts count_file_calls(const std::string& image, bool no_fallocate, const std::function<void()>& run) {
    FileCallCounts counts;
    {
        // With at = 0 nothing fails and the object only counts. The block ends its life before the
        // second one is made, as two at once abort.
        FailingFileCalls counting({FileCall::Pread, 0, Failing::OnlyThen, 0, no_fallocate});
        if (!sim::DiskImage::open(image, sim::ImageAccess::ReadWrite)) std::abort();  // the image is the test's own
        for (const FileCall call : kFileCalls) counts.at_open[static_cast<int>(call)] = counting.count(call);
    }
    FailingFileCalls counting({FileCall::Pread, 0, Failing::OnlyThen, 0, no_fallocate});
    run();
    // run is expected to open the image itself, so the open's share is taken off: 3 preads at the
    // open and 10 in all leave 7 for the run.
    for (const FileCall call : kFileCalls)
        counts.in_run[static_cast<int>(call)] = counting.count(call) - counts.at_open[static_cast<int>(call)];
    return counts;
}

std::string FailurePoint::trace() const {
    return describe(failure) + ": call " + std::to_string(nth) + " of the " + std::to_string(made) +
           " after the open";
}

std::vector<FailurePoint> failure_points(const FileCallCounts& counts, bool no_fallocate, int (*error_of)(FileCall)) {
    std::vector<FailurePoint> points;
    for (const FileCall call : kFileCalls) {
        const std::uint64_t made = counts.in_run[static_cast<int>(call)];
        if (made == 0) continue;
        // The set drops duplicates, so a small count gives no repeated points: made = 1 gives {1},
        // 2 gives {1, 2} and 5 gives {1, 3, 5}.
        for (const std::uint64_t nth : std::set<std::uint64_t>{1, (made + 1) / 2, made}) {
            for (const Failing how : {Failing::OnlyThen, Failing::FromThenOn}) {
                // The injected number counts from before the open, so the open's calls are added:
                // 4 at the open and nth = 3 make at = 7.
                const FileCallFailure failure{call, counts.at_open[static_cast<int>(call)] + nth, how, error_of(call),
                                              no_fallocate};
                points.push_back({failure, nth, made});
            }
        }
    }
    return points;
}

}  // namespace quarnex::test
