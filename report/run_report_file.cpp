#include "report/run_report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quarnex::host {

std::optional<std::string> RunReportFile::prepare(const std::string& path) {
    const std::string refused = "cannot write the report " + path + ": ";
    if (path.size() + 16 >= kPathBytes) return refused + "the name is too long";
    struct stat st{};
    // Renaming over anything but a regular file would replace a directory
    // entry the user did not mean to lose (a device, a link's target's name).
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return refused + (S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file");
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return refused + "no file name";
    std::string temp = dir + "/." + base + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return refused + std::strerror(errno);
    ::fchmod(fd, 0644);
    std::memcpy(path_, path.c_str(), path.size() + 1);
    std::memcpy(temp_, temp.c_str(), temp.size() + 1);
    fd_ = fd;
    return std::nullopt;
}

bool RunReportFile::write(const char* data, std::size_t length) {
    if (fd_ < 0) return false;
    const int fd = fd_;
    fd_ = -1;
    bool ok = true;
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    // On the disk before the name points at it: a crash right after the
    // rename leaves the whole report, not an empty file.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp_, path_) != 0) ok = false;
    if (!ok) ::unlink(temp_);
    return ok;
}

void RunReportFile::discard() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_);
}

}  // namespace quarnex::host
