// The file system calls a disk image makes, taken through one table of
// function pointers: the image calls the entry, one indirect call, and a test
// installs a table of its own in which any entry fails when it chooses (at
// the Nth call, with the errno it chooses), so that every host error path of
// a commit, a replay, an open and a create runs without a full disk or a
// failing device. The defaults are the calls themselves.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace quarnex::sim {

struct FileCalls {
    ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buffer, std::size_t size, off_t offset);
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
    int (*fsync)(int fd);
    int (*msync)(void* address, std::size_t length, int flags);
    void* (*mmap)(void* address, std::size_t length, int protection, int flags, int fd, off_t offset);
    int (*ftruncate)(int fd, off_t length);
};

// The host's own calls.
extern const FileCalls kHostFileCalls;

namespace detail {
extern const FileCalls* installed_file_calls;
}

// The table every disk image calls through now.
inline const FileCalls& file_calls() { return *detail::installed_file_calls; }

// Makes `calls` the table (nullptr: the host's own) and returns the one it
// replaces. Tests only; the table must outlive its use.
const FileCalls* install_file_calls(const FileCalls* calls);

}  // namespace quarnex::sim
