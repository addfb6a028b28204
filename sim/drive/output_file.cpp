#include "sim/drive/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/drive/disk_image.h"

namespace quarnex::sim {
namespace {

std::string errno_text() { return std::strerror(errno); }

bool starts_with_image_magic(int fd) {
    char head[sizeof kImageMagic] = {};
    ssize_t n;
    do n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kImageMagic, sizeof head) == 0;
}

// The refusals that look at an existing regular file through `fd`; the lock
// taken here is kept on `fd`.
Result<void> may_write_open_file(int fd, const std::string& path, const std::string& what) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return Failure{what + " " + path + ": the file is in use (a disk image?); refused"};
        return Failure{what + " " + path + ": cannot lock (" + errno_text() + ")"};
    }
    if (starts_with_image_magic(fd)) return Failure{what + " " + path + ": the file is a disk image; refused"};
    return done();
}

// Opened for reading and writing, as other files are, a FIFO would have this
// process as a reader of its own, and once the real reader went away the
// writes would fill the pipe and block for ever. Opened for writing only, a
// reader that leaves makes the next write fail (EPIPE), and the writer ends
// with that error. A FIFO that no program reads yet is refused rather than
// waited for: a run that hangs before its first screen without a word is
// worse than a message. (The probe for the kind of file must not open the
// FIFO for writing either: a reader blocked in its open would take that
// open as its writer and see the end of the data when it closes.)
Result<int> open_fifo(const std::string& path, const std::string& what) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return Failure{errno == ENXIO ? what + " " + path + ": a FIFO that no program is reading; refused"
                                      : what + " " + path + ": cannot open (" + errno_text() + ")"};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

Result<int> open_output_file(const std::string& path, const std::string& what) {
    struct stat named{};
    if (::lstat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode)) return open_fifo(path, what);
    // No O_TRUNC: the file is emptied only once it is known to be no image.
    // O_NOFOLLOW: a link planted at the path is refused, not followed.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, kNewFileMode);
    if (fd < 0) {
        return Failure{errno == ELOOP ? what + " " + path + ": is a symbolic link; refused"
                                      : what + " " + path + ": cannot open (" + errno_text() + ")"};
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        const Failure failure{what + " " + path + ": cannot examine (" + errno_text() + ")"};
        ::close(fd);
        return failure;
    }
    if (S_ISREG(st.st_mode)) {
        Result<void> writable = may_write_open_file(fd, path, what);
        if (writable && ::ftruncate(fd, 0) != 0) writable = Failure{what + " " + path + ": cannot empty (" + errno_text() + ")"};
        if (!writable) {
            ::close(fd);
            return writable.failure();
        }
    }
    // Writes block from here on, as a plain open's would.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

Result<void> may_replace_output(const std::string& path, const std::string& what) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return done();  // nothing there to lose
    if (S_ISLNK(st.st_mode)) return Failure{what + " " + path + ": is a symbolic link; refused"};
    if (!S_ISREG(st.st_mode)) return Failure{what + " " + path + ": exists and is not a regular file; refused"};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Failure{what + " " + path + ": cannot open (" + errno_text() + ")"};
    Result<void> writable = may_write_open_file(fd, path, what);
    ::close(fd);
    return writable;
}

int create_unique_file(std::string& name_template) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static constexpr std::size_t kRandomLetters = 6;
    if (name_template.size() < kRandomLetters ||
        name_template.compare(name_template.size() - kRandomLetters, kRandomLetters, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    const std::size_t at = name_template.size() - kRandomLetters;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kRandomLetters] = {};
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            // No random bytes to be had: the process and the attempt still
            // make names that differ from one try to the next.
            const unsigned long n = static_cast<unsigned long>(::getpid()) * 7919u + static_cast<unsigned long>(attempt) * 104729u;
            for (std::size_t i = 0; i < kRandomLetters; ++i) random[i] = static_cast<unsigned char>(n >> (5 * i));
        }
        for (std::size_t i = 0; i < kRandomLetters; ++i)
            name_template[at + i] = kLetters[random[i] % (sizeof kLetters - 1)];
        const int fd = ::open(name_template.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace quarnex::sim
