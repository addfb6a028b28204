// The surface map as a picture, looked at the way a user looks at it: drawn
// by a real browser (headless Chromium), its pixels read back from the
// screenshot at the cells of known tracks.
#include <gtest/gtest.h>

#include <regex>

#include "sim/drive/image_drive.h"
#include "tests/support/files.h"
#include "tests/support/headless_browser.h"
#include "tests/support/png_image.h"
#include "tests/support/sector_ids.h"
#include "tests/tools/run_tool.h"

namespace quarnex {
using namespace tools;
namespace {

using test::run_tool;
using test::ToolRun;

// The colours the map's help gives for each state.
constexpr const char* kUnformatted = "#c8c8c8";
constexpr const char* kSound = "#3a9d3a";
constexpr const char* kNoSectors = "#f0e68c";
constexpr const char* kFlaggedBad = "#2060c0";
constexpr const char* kIntermittent = "#f09020";
constexpr const char* kDamaged = "#d02020";

struct Cell {
    int cylinder;
    int head;
    const char* colour;
    const char* state;  // as the tooltip names it
};

// 20 cylinders x 3 heads: a track of every state, the permanent and the
// flagged spots away from cylinder 0 and head 0 so that a grid drawn the
// wrong way round (cylinders down) or one cell off shows.
const Cell kCells[] = {
    {0, 0, kUnformatted, "unformatted"}, {2, 0, kUnformatted, "unformatted"},
    {0, 2, kSound, "sound"},             {1, 0, kSound, "sound"},
    {1, 1, kNoSectors, "no sectors"},    {2, 1, kDamaged, "damaged"},
    {3, 2, kIntermittent, "intermittent"}, {5, 2, kFlaggedBad, "flagged bad"},
    {6, 2, kSound, "sound"},             {19, 2, kDamaged, "damaged"},
    {19, 1, kSound, "sound"},            {18, 2, kSound, "sound"},
};

class SvgMap : public ::testing::Test {
protected:
    void SetUp() override {
        const ToolRun created = run_tool({"create", image, "--cylinders=20", "--heads=3", "--defect=2/1/1200",
                                          "--intermittent=3/2/100", "--defect=5/2/600/2", "--defect=19/2/9000",
                                          "--seed=5"});
        ASSERT_EQ(created.status, 0) << created.err;
        auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        sim::Drive& d = **opened;
        for (const Cell& cell : kCells) {
            const auto c = static_cast<std::uint16_t>(cell.cylinder);
            const auto h = static_cast<std::uint8_t>(cell.head);
            if (cell.colour == kUnformatted) continue;
            std::vector<sim::SectorId> ids;
            if (cell.colour != kNoSectors) ids = test::plain_track(c, h, 17);
            // Bytes 600 and 601 lie in slot 1.
            if (cell.colour == kFlaggedBad) ids[1] = test::sector_id(c, h, 2, true);
            ASSERT_EQ(d.format_track(c, h, ids), sim::FormatStatus::Ok);
        }
    }

    test::TempDir dir;
    std::string image = dir.file("surface.img");
    std::string svg = dir.file("surface.svg");
};

TEST_F(SvgMap, ABrowserDrawsEachTrackInItsStatesColourAtItsCell) {
    const ToolRun drawn = run_tool({"map", image, "--svg=" + svg});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const std::string text = test::read_file(svg);

    std::smatch grid;
    ASSERT_TRUE(std::regex_search(text, grid,
                                  std::regex("<g id=\"tracks\" transform=\"translate\\((\\d+) (\\d+)\\)\" "
                                             "data-cell-width=\"(\\d+)\" data-cell-height=\"(\\d+)\"")))
        << text.substr(0, 2000);
    const int left = std::stoi(grid[1]), top = std::stoi(grid[2]);
    const int width = std::stoi(grid[3]), height = std::stoi(grid[4]);
    ASSERT_GE(width, 4);
    ASSERT_GE(height, 4);

    const std::string png = dir.file("surface.png");
    const test::ProcessResult browser = test::browser_screenshot(svg, png, 900, 500, dir.file("profile"));
    ASSERT_TRUE(browser.exited && browser.exit_status == 0)
        << "chromium did not draw the map (make test installs the Debian package chromium)\n"
        << browser.err.substr(0, 3000);
    std::string error;
    const auto shot = test::read_png(png, error);
    ASSERT_TRUE(shot) << error;
    ASSERT_GE(shot->width, unsigned(left + 20 * width));
    ASSERT_GE(shot->height, unsigned(top + 3 * height));

    for (const Cell& cell : kCells) {
        const int x0 = left + cell.cylinder * width;
        const int y0 = top + cell.head * height;
        // The middle and the corner pixels of the cell: all of it is the
        // state's colour, edge to edge, not only a part that a misplaced or
        // shrunk cell would share.
        for (const auto& [x, y] : {std::pair{x0 + width / 2, y0 + height / 2}, std::pair{x0, y0},
                                   std::pair{x0 + width - 1, y0 + height - 1}}) {
            EXPECT_EQ(test::rgb_text(shot->at(unsigned(x), unsigned(y))), cell.colour)
                << "cylinder " << cell.cylinder << ", head " << cell.head << " (" << cell.state << ") at pixel " << x
                << "," << y;
        }
    }
}

TEST_F(SvgMap, TitleLegendAndTooltipsSayWhatEachCellIs) {
    const ToolRun drawn = run_tool({"map", image, "--svg=" + svg});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const std::string text = test::read_file(svg);
    EXPECT_NE(text.find("<title>Surface of " + image + ": 20 cylinders \u00d7 3 heads, 10416 bytes per track</title>"),
              std::string::npos)
        << text.substr(0, 600);
    for (const Cell& cell : kCells) {
        const std::string tip = "<title>cylinder " + std::to_string(cell.cylinder) + ", head " +
                                std::to_string(cell.head) + ": " + cell.state + "</title>";
        EXPECT_NE(text.find(tip), std::string::npos) << tip;
    }
    // 60 tracks: those formatted above, the rest unformatted.
    for (const char* count : {">unformatted: 50<", ">sound: 5<", ">no sectors: 1<", ">flagged bad: 1<",
                              ">intermittent: 1<", ">damaged: 2<"})
        EXPECT_NE(text.find(count), std::string::npos) << count;
    // A name that is markup in SVG is shown as text.
    const std::string odd = dir.file("a&b<c>.img");
    ASSERT_EQ(run_tool({"create", odd, "--cylinders=2", "--heads=1"}).status, 0);
    ASSERT_EQ(run_tool({"map", odd, "--svg=" + svg}).status, 0);
    EXPECT_NE(test::read_file(svg).find("a&amp;b&lt;c&gt;.img"), std::string::npos);
}

// The largest drive, 2048 x 16: drawn at most 1,600 pixels wide with every
// cell at least 2 pixels wide, in bands of cylinders one below the other,
// each track at its own cell of its band as a browser shows it.
TEST(SvgMapOfALargeDrive, FitsAScreenWithEveryCellVisible) {
    test::TempDir dir;
    const std::string image = dir.file("big.img");
    const std::string svg = dir.file("big.svg");
    ASSERT_EQ(run_tool({"create", image, "--cylinders=2048", "--heads=16", "--defect=2047/15/100", "--seed=2"}).status,
              0);
    // Sound tracks at the ends of the bands and at the drive's last cylinder
    // but one; the last track formatted over its permanent spot: damaged.
    const Cell cells[] = {
        {0, 0, kSound, "sound"},        {1, 0, kUnformatted, "unformatted"}, {699, 15, kSound, "sound"},
        {700, 0, kSound, "sound"},      {700, 1, kUnformatted, "unformatted"}, {1400, 8, kSound, "sound"},
        {2046, 15, kSound, "sound"},    {2047, 15, kDamaged, "damaged"},     {2047, 14, kUnformatted, "unformatted"},
    };
    {
        auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        for (const Cell& cell : cells) {
            if (cell.colour == kUnformatted) continue;
            const auto c = static_cast<std::uint16_t>(cell.cylinder);
            const auto h = static_cast<std::uint8_t>(cell.head);
            ASSERT_EQ((*opened)->format_track(c, h, test::plain_track(c, h, 17)), sim::FormatStatus::Ok);
        }
    }
    const ToolRun drawn = run_tool({"map", image, "--svg=" + svg});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const std::string text = test::read_file(svg);

    std::smatch size;
    ASSERT_TRUE(std::regex_search(text, size, std::regex("<svg [^>]*width=\"(\\d+)\" height=\"(\\d+)\" viewBox=\"0 0 (\\d+) (\\d+)\"")));
    const int svg_width = std::stoi(size[1]), svg_height = std::stoi(size[2]);
    EXPECT_LE(svg_width, 1600);
    EXPECT_EQ(std::stoi(size[3]), svg_width);
    std::smatch grid;
    ASSERT_TRUE(std::regex_search(text, grid,
                                  std::regex("<g id=\"tracks\" transform=\"translate\\((\\d+) (\\d+)\\)\" "
                                             "data-cell-width=\"(\\d+)\" data-cell-height=\"(\\d+)\" "
                                             "data-band-cylinders=\"(\\d+)\" data-band-pitch=\"(\\d+)\"")))
        << text.substr(0, 2000);
    const int left = std::stoi(grid[1]), top = std::stoi(grid[2]);
    const int width = std::stoi(grid[3]), height = std::stoi(grid[4]);
    const int band = std::stoi(grid[5]), pitch = std::stoi(grid[6]);
    EXPECT_GE(width, 2) << "cells too narrow to be seen";
    EXPECT_GE(height, 4);
    EXPECT_LE(left + band * width, svg_width) << "a band runs off the picture";
    EXPECT_GE(pitch, 16 * height) << "bands overlap";
    const int bands = (2048 + band - 1) / band;
    EXPECT_LE(top + bands * pitch, svg_height);

    const std::string png = dir.file("big.png");
    const test::ProcessResult browser = test::browser_screenshot(svg, png, 1600, svg_height + 20, dir.file("profile"));
    ASSERT_TRUE(browser.exited && browser.exit_status == 0) << browser.err.substr(0, 3000);
    std::string error;
    const auto shot = test::read_png(png, error);
    ASSERT_TRUE(shot) << error;
    for (const Cell& cell : cells) {
        const int x0 = left + (cell.cylinder % band) * width;
        const int y0 = top + (cell.cylinder / band) * pitch + cell.head * height;
        for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x0 + width - 1, y0 + height - 1}}) {
            EXPECT_EQ(test::rgb_text(shot->at(unsigned(x), unsigned(y))), cell.colour)
                << "cylinder " << cell.cylinder << ", head " << cell.head << " (" << cell.state << ") at pixel " << x
                << "," << y;
        }
    }
}

}  // namespace
}  // namespace quarnex
