/*
 * Finds where the default disk image lives, makes it on first use and opens it read-write. The
 * path comes from the environment or the password database, and an empty one stops the open with a
 * failure. The built-in header matters only when the image is made: an existing file is opened
 * with whatever its own header says.
 */
#include "sim/drive/default_image.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarnex::sim {

ImageHeader default_image_header() {
    ImageHeader h;
    h.geometry = {615, 4, kMfmBytesPerTrack};
    // With 17 sectors per track (569-byte slots): slot 3, slots 7 and 8
    // (4551..4552 straddles their edge), an intermittent spot in slot 12,
    // slot 2, and slot 15.
    h.defects = {
        {37, 1, 2104, 1, false},
        {112, 0, 4551, 2, false},
        {245, 3, 7020, 3, true},
        {401, 2, 1230, 1, false},
        {588, 1, 9000, 4, false},
    };
    h.seed = kDefaultImageSeed;
    return h;
}

std::string default_image_path(const std::function<const char*(const char*)>& getenv) {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/quarnex/drive0.img";
    std::string home;
    if (const char* h = getenv("HOME"); h != nullptr && h[0] != '\0') {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        home = pw->pw_dir;
    }
    if (home.empty()) return {};
    return home + "/.local/share/quarnex/drive0.img";
}

namespace {

Result<void> make_directories(const std::string& dir) {
    // Starting at 1 keeps the leading slash of an absolute path from giving an empty part, and
    // running to dir.size() takes in the last one: "/a/b" makes "/a" at 2, then "/a/b" at 4.
    // EEXIST counts as success, so parents already there are passed over.
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return Failure{part + ": cannot create directory (" + std::strerror(errno) + ")"};
    }
    return done();
}

}  // namespace

Result<std::unique_ptr<ImageDrive>> open_or_create_image(const std::string& path) {
    if (path.empty()) return Failure{"no place for the disk image: neither XDG_DATA_HOME nor HOME is set"};
    struct stat st{};
    // Only a missing path leads to creation; after any other stat error the open below is still
    // tried.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        const auto slash = path.rfind('/');
        // No directory to make for a bare file name or one directly under the root.
        if (slash != std::string::npos && slash > 0)
            if (auto made = make_directories(path.substr(0, slash)); !made) return made.failure();
        // Another process may make it at the same moment: then use theirs.
        if (auto made = DiskImage::create(path, default_image_header(), false); !made) {
            if (::stat(path.c_str(), &st) != 0) return made.failure();
        }
    }
    return open_image_drive(path, ImageAccess::ReadWrite);
}

Result<std::unique_ptr<ImageDrive>> open_or_create_default_image() { return open_or_create_image(default_image_path()); }

}  // namespace quarnex::sim
