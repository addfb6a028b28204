// Kills a writer at random moments and checks that the image still opens
// with every sector either as it was or complete in one of its new contents.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "sim/drive/image_drive.h"
#include "tests/support/files.h"
#include "tests/support/sector_ids.h"

namespace quarnex {
using namespace sim;
namespace {

// 4 cylinders, 2 heads and 17 sectors make 136 sectors, each rewritten once per generation.
constexpr std::uint16_t kCylinders = 4;
constexpr std::uint8_t kHeads = 2;
constexpr int kSectors = 17;

// Generation g of a sector: recognisable as a whole, so a torn sector shows.
std::array<std::uint8_t, kSectorBytes> pattern(std::uint32_t generation, std::uint16_t c, std::uint8_t h,
                                               std::uint8_t s) {
    std::array<std::uint8_t, kSectorBytes> data;
    // The bytes depend on the generation and on the sector's place, so contents that land in the
    // wrong sector differ too.
    for (std::size_t i = 0; i < kSectorBytes; ++i)
        data[i] = static_cast<std::uint8_t>(generation * 131 + c * 17 + h * 7 + s * 3 + i);
    // Must come after the loop above, because it replaces the first four bytes with the
    // generation, low byte first: 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) data[i] = static_cast<std::uint8_t>(generation >> (8 * i));
    return data;
}

// 0 for a sector never written, its generation for a complete one, -1 otherwise.
long long generation_of(const std::array<std::uint8_t, kSectorBytes>& data, std::uint16_t c, std::uint8_t h,
                        std::uint8_t s) {
    // Formatted sectors start as zeros. A pattern cannot be taken for one, since generations start
    // at 1.
    if (std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; })) return 0;
    std::uint32_t g = 0;
    for (int i = 3; i >= 0; --i) g = (g << 8) | data[i];
    return data == pattern(g, c, h, s) ? g : -1;
}

// Runs in the forked child and never returns. It leaves through _exit, which skips the exit
// handlers and buffered output inherited from the parent; code 3 means the image did not open, 4
// that a write failed.
[[noreturn]] void write_until_killed(const std::string& path, std::uint32_t first_generation) {
    ::alarm(30);  // never outlive a parent that failed to kill us
    auto opened = open_image_drive(path, ImageAccess::ReadWrite);
    if (!opened) ::_exit(3);
    for (std::uint32_t g = first_generation;; ++g) {
        for (std::uint16_t c = 0; c < kCylinders; ++c)
            for (std::uint8_t h = 0; h < kHeads; ++h)
                for (std::uint8_t s = 1; s <= kSectors; ++s)
                    if ((*opened)->write_sector(c, h, s, pattern(g, c, h, s)) != SectorStatus::Ok) ::_exit(4);
    }
}

TEST(CrashSafety, KilledWriterLeavesEverySectorOldOrNew) {
    test::TempDir dir;
    const std::string path = dir.file("crash.img");
    ASSERT_TRUE(DiskImage::create(path, {{kCylinders, kHeads, kMfmBytesPerTrack}, {}, 5}, false).ok());
    {
        // The inner block closes the image before the first fork, so the child does not inherit an
        // open one.
        auto opened = open_image_drive(path, ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        for (std::uint16_t c = 0; c < kCylinders; ++c)
            for (std::uint8_t h = 0; h < kHeads; ++h)
                ASSERT_EQ((*opened)->format_track(c, h, test::plain_track(c, h, kSectors)), FormatStatus::Ok);
    }

    // The fixed seed repeats the delays, but where a kill lands still depends on scheduling.
    std::mt19937 random(12345);
    std::uint32_t next_generation = 1;
    long long newest_seen = 0;
    for (int round = 0; round < 6; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) write_until_killed(path, next_generation);
        // Waits 20 to 199 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 180));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // Reaping the child makes sure the writer is gone before the image is opened again. A
        // child that left with code 3 or 4 fails the check below.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself, status " << status;

        // Opening for writing is part of the test: the next round's child goes on from the file as
        // this open leaves it. The image closes at the end of the round, before the next fork.
        auto opened = open_image_drive(path, ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << "round " << round << ": " << opened.error();
        long long newest = 0;
        for (std::uint16_t c = 0; c < kCylinders; ++c)
            for (std::uint8_t h = 0; h < kHeads; ++h)
                for (std::uint8_t s = 1; s <= kSectors; ++s) {
                    const auto data = (*opened)->read_sector(c, h, s);
                    ASSERT_TRUE(data.has_value());
                    const long long g = generation_of(*data, c, h, s);
                    ASSERT_GE(g, 0) << "round " << round << ": torn sector " << c << "/" << int(h) << "/" << int(s);
                    newest = std::max(newest, g);
                }
        EXPECT_GT(newest, newest_seen) << "round " << round << ": the writer got nothing done";
        newest_seen = newest;
        // Starting one above the newest generation found gives each round contents that are not
        // yet on the disk, so progress can be told from what earlier rounds left.
        next_generation = static_cast<std::uint32_t>(newest) + 1;
    }
}

}  // namespace
}  // namespace quarnex
