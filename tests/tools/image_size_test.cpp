// The size of the file quarnex-disk create makes, from the image format:
// the header (84 bytes without defects) rounded up to 4096, the journal (16
// bytes and one track record) rounded up to 4096, then a record a track. A
// record holds M IDs of 517 bytes, M the most slots of 569 bytes (572 past
// 17) that fit the track, plus 32 bytes, and is at least 8192 bytes. The
// largest images are made sparse, so the sizes cost nothing to check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "tests/support/files.h"
#include "tests/tools/run_tool.h"

namespace quarnex {
using namespace tools;
namespace {

struct SizeCase {
    const char* cylinders;
    const char* heads;
    const char* bytes_per_track;
    std::uint64_t file_bytes;
};

TEST(ImageSize, TheFileHasTheSizeTheFormatGives) {
    const SizeCase cases[] = {
        // The largest of all: M = 57 (57 x 572 = 32,604), a record of 29,501
        // bytes; the journal ends at 4096 + 29,517, rounded up to 36,864.
        {"2048", "16", "32768", 36'864ull + 32'768ull * 29'501ull},  // 966,725,632
        // The largest RLL image: M = 27, a record of 13,991 bytes; the
        // journal ends at 4096 + 14,007, rounded up to 20,480.
        {"2048", "16", "15625", 20'480ull + 32'768ull * 13'991ull},  // 458,477,568
        // One MFM track: M = 18 (18 x 572 = 10,296), a record of 9,338
        // bytes; the journal ends at 4096 + 9,354, rounded up to 16,384.
        {"1", "1", "10416", 16'384ull + 9'338ull},
        // A record below 8192 bytes is made 8192 (569 bytes hold one slot);
        // the journal ends at 4096 + 8208, rounded up to 16,384.
        {"1", "1", "569", 16'384ull + 8'192ull},
    };
    for (const SizeCase& c : cases) {
        test::TempDir dir;
        const std::string image = dir.file("drive.img");
        const test::ToolRun made =
            test::run_tool({"create", image, std::string("--cylinders=") + c.cylinders,
                            std::string("--heads=") + c.heads, std::string("--bytes-per-track=") + c.bytes_per_track});
        ASSERT_EQ(made.status, 0) << made.err;
        struct stat st{};
        ASSERT_EQ(::stat(image.c_str(), &st), 0);
        EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), c.file_bytes)
            << c.cylinders << " x " << c.heads << " at " << c.bytes_per_track;
    }
}

}  // namespace
}  // namespace quarnex
