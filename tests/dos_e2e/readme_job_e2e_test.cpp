// The README's first job (start and quit, format, verify with marking and
// the entry screen, verify again), its key scripts read from the README as
// written, run by the host build and by the DOS program side by side on the
// default drive. Its start and its format again with the program loaded
// where a 64 KB physical boundary falls inside each of its two 16 KB heap
// blocks in turn:
// the DMA buffer must never straddle one (the harness fails any transfer
// that does), whichever block it takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dos_e2e/heap_layout.h"
#include "tests/dos_e2e/side_by_side.h"

namespace quarnex {
namespace {

using test::SideBySide;
using test::Step;

// The key scripts of the walk-through's runs of the program, in order: each
// --keys='...' of a command line that starts the program (a script may go
// over several lines; its line breaks type nothing).
std::vector<std::string> readme_scripts() {
    const std::string readme = test::read_file(std::string(QUARNEX_SOURCE_DIR) + "/README.md");
    const std::size_t start = readme.find("## A first job, step by step\n");
    if (start == std::string::npos) return {};
    const std::size_t end = readme.find("\n## ", start + 1);
    const std::string section = readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
    static const std::regex run(R"re(build/release/quarnex --keys='([^']*)')re");
    std::vector<std::string> scripts;
    for (auto it = std::sregex_iterator(section.begin(), section.end(), run); it != std::sregex_iterator(); ++it) {
        // A continued line's indentation is the README's, not the script's.
        static const std::regex line_break("\n *");
        scripts.push_back(std::regex_replace(std::string((*it)[1]), line_break, ""));
    }
    return scripts;
}

// Every DMA transfer of the job, for the boundary cases to check.
using Transfers = std::vector<test::dos::DmaTransfer>;

// The job's first `runs` runs (all of them by default), by the program at
// `com_path` (empty: QUARNEX.COM).
Transfers run_the_job(std::uint16_t load_segment, std::size_t runs = 4, const std::string& com_path = "") {
    Transfers transfers;
    std::vector<std::string> scripts = readme_scripts();
    EXPECT_EQ(scripts.size(), 4u) << "start and quit, format, verify and mark, verify again";
    if (scripts.size() > runs) scripts.resize(runs);
    SideBySide sides;
    EXPECT_EQ(sides.problem(), "");
    if (::testing::Test::HasFailure()) return transfers;
    std::string last_screen;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        SCOPED_TRACE("README run " + std::to_string(i + 1) + " of " + std::to_string(scripts.size()));
        Step s = test::step(scripts[i], {});
        s.com_path = com_path;
        const SideBySide::Outcome o = sides.run_and_compare(s, load_segment);
        if (::testing::Test::HasFailure()) return transfers;
        last_screen = o.dos.screen;
        transfers.insert(transfers.end(), o.dos.dma_transfers.begin(), o.dos.dma_transfers.end());
        if (i == 1) {
            EXPECT_FALSE(o.dos.dma_transfers.empty()) << "the format moves its ID tables by DMA";
        }
    }
    if (runs == 4) {
        EXPECT_NE(last_screen.find("No errors found"), std::string::npos) << last_screen;
    }
    return transfers;
}

TEST(ReadmeJob, TheDosProgramEndsEveryRunLikeTheHostBuild) { run_the_job(test::dos::kDefaultLoadSegment); }

// The program with 20 KB more code and 12 KB more data planted in it (the
// DOS build's GROWN.COM), whose code and data could not share one segment,
// does the same job.
TEST(ReadmeJob, TheProgramWithRoomTakenDoesItToo) {
    ASSERT_TRUE(test::try_read_file(test::dos::dos_grown_com_path()).has_value())
        << test::dos::dos_grown_com_path() << " is missing: make dos builds it";
    run_the_job(test::dos::kDefaultLoadSegment, 4, test::dos::dos_grown_com_path());
}

// Block k's bytes run from S*16 + offset_k to S*16 + offset_k + 16383, with
// offset_k counted from the program segment prefix at S; a 64 KB boundary B
// lies inside it when S*16 + offset_k < B <= S*16 + offset_k + 16383. The
// segment S = (B - offset_k - into) / 16 puts the boundary `into` bytes after
// the block's start (heap_layout.h reads offset_k from the program's
// symbols). Two places: 32 bytes in, inside the 86-byte ID table a format
// hands to DMA from the buffer's start, and the block's middle. With the
// heap 0x7C10 bytes above the prefix, as the build of this writing has it
// (the data segment 0x498 paragraphs up, __heap_start 0x3290 in it),
// B = 0x20000 and 32 bytes in: block 0 (0x7C10-0xBC0F) gives S =
// (0x20000 - 0x7C10 - 0x20) / 16 = 0x183D, the block at physical
// 0x1FFE0-0x23FDF and block 1 clear of it from 0x23FE0; block 1
// (0xBC10-0xFC0F) gives S = 0x143D, block 1 at 0x1FFE0-0x23FDF and block 0
// below it at 0x1BFE0-0x1FFDF. In the middle: S = 0x163F and 0x123F, the
// block at 0x1E000-0x21FFF.
struct Placement {
    int block;
    std::uint32_t into;
};

class ReadmeJobAcrossABoundary : public ::testing::TestWithParam<Placement> {};

TEST_P(ReadmeJobAcrossABoundary, TheDmaBufferNeverStraddlesIt) {
    const Placement p = GetParam();
    const test::HeapLayout layout = test::heap_layout(test::dos::dos_com_path());
    ASSERT_TRUE(layout.known) << layout.problem;
    const std::uint16_t segment = test::segment_with_boundary_inside(layout, p.block, p.into);
    const std::uint32_t first = segment * 16u + layout.block_offset[p.block];
    char where[160];
    std::snprintf(where, sizeof where, "load segment %04X: block %d at physical %05X-%05X", segment, p.block, first,
                  first + layout.block_bytes - 1);
    SCOPED_TRACE(where);
    ASSERT_NE(first >> 16, (first + layout.block_bytes - 1) >> 16) << "the boundary is not inside the block";
    // Start-up and the format: every track's ID table goes to the adapter by
    // DMA, from the buffer's start (the verifies after it move no data).
    const Transfers transfers = run_the_job(segment, 2);
    // The program took the other block for its DMA buffer.
    const std::uint32_t other = segment * 16u + layout.block_offset[1 - p.block];
    ASSERT_FALSE(transfers.empty());
    for (const test::dos::DmaTransfer& t : transfers) {
        EXPECT_GE(t.address, other) << "a transfer outside the block without the boundary";
        EXPECT_LE(t.address + t.bytes, other + layout.block_bytes) << "a transfer outside the block without the boundary";
        if (::testing::Test::HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Places, ReadmeJobAcrossABoundary,
                         ::testing::Values(Placement{0, 32}, Placement{1, 32}, Placement{0, 8192}, Placement{1, 8192}),
                         [](const ::testing::TestParamInfo<Placement>& p) {
                             return "Block" + std::to_string(p.param.block) + "_" + std::to_string(p.param.into) +
                                    "BytesIn";
                         });

}  // namespace
}  // namespace quarnex
