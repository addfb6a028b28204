#include "report/run_report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/drive/output_file.h"

namespace quarnex::report {
namespace {

constexpr unsigned kNameAttempts = 64;

// write(2) until all of it is out: 0, or the errno.
int write_all(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Filled, then on the disk before any name points at it: a crash right after
// the rename leaves the whole report, not an empty file.
int fill(int fd, const char* data, std::size_t length) {
    if (const int e = write_all(fd, data, length); e != 0) return e;
    if (::fsync(fd) != 0) return errno;
    return 0;
}

// Decimal digits of `n` at `to`, without a terminator; the count written.
std::size_t put_number(char* to, unsigned long n) {
    char digits[24];
    std::size_t count = 0;
    do digits[count++] = static_cast<char>('0' + n % 10);
    while ((n /= 10) != 0);
    for (std::size_t i = 0; i < count; ++i) to[i] = digits[count - 1 - i];
    return count;
}

}  // namespace

Result<void> RunReportFile::prepare(const std::string& path) {
    const std::string refused = "cannot write the report " + path + ": ";
    if (path.size() + 16 >= kPathBytes) return Failure{refused + "the name is too long"};
    struct stat st{};
    // Renaming over anything but a regular file would replace a directory
    // entry the user did not mean to lose (a device, a link's target's name).
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return Failure{refused + (S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file")};
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return Failure{refused + "no file name"};
    const std::string temp = dir + "/." + base + ".";
    std::memcpy(path_, path.c_str(), path.size() + 1);
    std::memcpy(dir_, dir.c_str(), dir.size() + 1);
    std::memcpy(temp_, temp.c_str(), temp.size() + 1);
    temp_stem_ = temp.size();
    return done();
}

// `.NAME.` then six characters from the process id and a count, tried in
// turn: mkstemp is not among the calls a signal handler may make.
void RunReportFile::next_temp_name() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned long n = static_cast<unsigned long>(::getpid()) * 7919u + attempt_++ * 104729u;
    for (std::size_t i = 0; i < 6; ++i) {
        temp_[temp_stem_ + i] = kLetters[n % (sizeof kLetters - 1)];
        n /= sizeof kLetters - 1;
    }
    temp_[temp_stem_ + 6] = '\0';
}

int RunReportFile::replace(const char* data, std::size_t length) {
    if (!prepared()) return EINVAL;
    const int nameless = write_nameless(data, length);
    // A file system without nameless files, or no /proc to name one by.
    if (nameless == EOPNOTSUPP || nameless == EISDIR || nameless == EINVAL || nameless == ENOENT ||
        nameless == EXDEV || nameless == EPERM)
        return write_named(data, length);
    return nameless;
}

// The kernel takes the umask from a nameless file's mode as from a named
// one's, so the report is 0666 less the umask either way.
int RunReportFile::write_nameless(const char* data, std::size_t length) {
    const int fd = ::open(dir_, O_TMPFILE | O_WRONLY | O_CLOEXEC, sim::kNewFileMode);
    if (fd < 0) return errno;
    int e = fill(fd, data, length);
    // The file gets its temporary name through its descriptor's entry in
    // /proc (naming a descriptor directly needs a privilege).
    char self[48] = "/proc/self/fd/";
    const std::size_t digits = put_number(self + 14, static_cast<unsigned long>(fd));
    self[14 + digits] = '\0';
    bool named = false;
    for (unsigned i = 0; e == 0 && !named && i < kNameAttempts; ++i) {
        next_temp_name();
        if (::linkat(AT_FDCWD, self, AT_FDCWD, temp_, AT_SYMLINK_FOLLOW) == 0) named = true;
        else if (errno != EEXIST) e = errno;
    }
    if (e == 0 && !named) e = EEXIST;
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && ::rename(temp_, path_) != 0) e = errno;
    if (e != 0 && named) ::unlink(temp_);
    return e;
}

int RunReportFile::write_named(const char* data, std::size_t length) {
    int fd = -1;
    for (unsigned i = 0; fd < 0 && i < kNameAttempts; ++i) {
        next_temp_name();
        fd = ::open(temp_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, sim::kNewFileMode);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int e = fill(fd, data, length);
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && ::rename(temp_, path_) != 0) e = errno;
    if (e != 0) ::unlink(temp_);
    return e;
}

}  // namespace quarnex::report
