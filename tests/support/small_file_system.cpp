/*
 * Mounts a size-limited tmpfs on a directory inside the test's temporary one and detaches it when
 * the test ends.
 */
#include "tests/support/small_file_system.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quarnex::test {

void SmallFileSystem::mount_small(const char* size) {
    std::filesystem::create_directory(mount_point);
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const std::string options = std::string("size=") + size;
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options.c_str()) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    mounted_ = true;
}

void SmallFileSystem::TearDown() {
    // The lazy detach succeeds even while files there are still open, and runs before the
    // temporary directory is destroyed.
    if (mounted_) ::umount2(mount_point.c_str(), MNT_DETACH);
}

}  // namespace quarnex::test
