/*
 * Resets damaged track records in place after making a full backup. The image is opened for
 * writing and its damaged records are listed; if there are none, it ends without creating a
 * backup. Otherwise the copy has to be complete and synced before the first record is changed, and
 * the image itself is synced before success is reported.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "sim/drive/disk_image.h"
#include "sim/drive/output_file.h"
#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quarnex::tools {
namespace {

constexpr const char* kUsage = "quarnex-disk repair FILE";
constexpr const char* kHelp =
    "Resets every damaged track record to unformatted, so that the rest of the\n"
    "image can be used and exported again; every other track stays as it is. The\n"
    "image is first copied to FILE.bak (refused if that exists). The tracks reset\n"
    "are listed: format them again in the program.\n";

// Copies the file whole, keeping its holes (an image is mostly holes), to a
// new file; the error, or empty.
std::string copy_keeping_holes(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return from + ": cannot read (" + std::strerror(errno) + ")";
    // O_EXCL makes an existing backup an error instead of overwriting it. This path returns before
    // the cleanup at the end, so the existing file is not deleted.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, sim::kNewFileMode);
    if (out < 0) {
        const std::string why = errno == EEXIST ? "already exists (move it away first)" : std::strerror(errno);
        ::close(in);
        return to + ": " + why;
    }
    std::string problem;
    struct stat st{};
    ::fstat(in, &st);
    std::vector<char> block(1 << 16);
    // Reads at explicit offsets up to the size taken at the start. A read that returns 0 before
    // that point means the file has shrunk, and the copy is given up.
    for (off_t at = 0; at < st.st_size && problem.empty();) {
        const ssize_t n = ::pread(in, block.data(), block.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            problem = from + ": cannot read (" + (n < 0 ? std::strerror(errno) : "shorter than it was") + ")";
            break;
        }
        // A block that is all zeros is skipped, which leaves a hole that reads back as zeros. In a
        // 200,000-byte file, blocks start at 0, 65536, 131072 and 196608, and the last one holds
        // 3,392 bytes. Zeros inside a block with other data are written as they are.
        const bool zeros = std::all_of(block.begin(), block.begin() + n, [](char c) { return c == 0; });
        for (ssize_t done = 0; !zeros && done < n && problem.empty();) {
            const ssize_t w = ::pwrite(out, block.data() + done, static_cast<std::size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR) continue;
            // A write that takes nothing sets no errno, so it is reported as a full disk.
            if (w <= 0) problem = to + ": cannot write (" + std::strerror(w < 0 ? errno : ENOSPC) + ")";
            else done += w;
        }
        at += n;
    }
    // Gives the copy its full length. If the final blocks were skipped as zeros, nothing has been
    // written there and the file would otherwise end too early.
    if (problem.empty() && ::ftruncate(out, st.st_size) != 0) problem = to + ": cannot write (" + std::strerror(errno) + ")";
    // The caller starts changing the image once this function succeeds, so the backup has to have
    // reached the disk by then.
    if (problem.empty() && ::fsync(out) != 0) problem = to + ": cannot write (" + std::strerror(errno) + ")";
    ::close(in);
    if (::close(out) != 0 && problem.empty()) problem = to + ": cannot write (" + std::strerror(errno) + ")";
    // A partial copy is removed, so it cannot pass for a backup or block the next attempt.
    if (!problem.empty()) ::unlink(to.c_str());
    return problem;
}

}  // namespace

int run_repair(const std::vector<std::string>& words) {
    const CommandLine line = parse_command("repair", words, {}, 1, kUsage, kHelp);
    if (!line.ok) return line.exit_status();
    const std::string& path = line.arguments.positionals[0];
    // Opened for writing first: the exclusive lock keeps the program away
    // while the copy is made and the records are reset.
    const Result<std::unique_ptr<sim::DiskImage>> opened = sim::DiskImage::open(path, sim::ImageAccess::ReadWrite);
    if (!opened) return fail("repair: " + opened.error());
    sim::DiskImage& image = **opened;
    const auto damaged = image.damaged_records();
    if (damaged.empty()) {
        std::cout << path << ": no damaged track record, nothing to repair\n";
        return kExitOk;
    }
    const std::string backup = path + ".bak";
    // Nothing in the image has been reset yet, which is what the message promises.
    if (const std::string problem = copy_keeping_holes(path, backup); !problem.empty())
        return fail("repair: " + problem + "; nothing was changed");
    const std::size_t heads = image.header().geometry.heads;
    for (const auto& record : damaged) {
        // A failure here ends the command at once. Records reset before it stay reset, and the
        // backup holds their former contents.
        if (const auto reset = image.reset_to_unformatted(record.track); !reset)
            return fail("repair: " + reset.error());
        std::cout << "reset cylinder " << record.track / heads << " head " << record.track % heads
                  << " to unformatted\n";
    }
    if (const auto synced = image.sync(); !synced) return fail("repair: " + synced.error());
    std::cout << path << ": " << damaged.size() << " damaged track record" << (damaged.size() == 1 ? "" : "s")
              << " reset to unformatted; the image as it was is in " << backup << "\n";
    return kExitOk;
}

}  // namespace quarnex::tools
