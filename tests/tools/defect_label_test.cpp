// Defect labels as text files: quarnex-disk create --label reads one, and
// quarnex-disk defects shows where its spots lie once the tracks are formatted.
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/drive/image_drive.h"
#include "tests/support/files.h"
#include "tests/support/sector_ids.h"
#include "tests/tools/run_tool.h"

namespace quarnex {
namespace {

using test::run_tool;
using test::ToolRun;

// Feeds the disk tool small text files that list a drive's defects and checks which spots end up
// in the image it creates. A test writes the label, runs create on a drive of 615 cylinders and 4
// heads, and reads the result back through info and defects. Bad labels have to be refused with
// the reason and without an image file being left. The last test also formats some tracks through
// the drive interface, because a spot can be matched to a slot and a sector only on a formatted
// track.
class DefectLabel : public ::testing::Test {
protected:
    // Replaces the label of an earlier call, so a test can go through many labels under one path.
    void write_label(const std::string& text) {
        ASSERT_TRUE(test::write_file(label, std::vector<std::uint8_t>(text.begin(), text.end())));
    }
    // Valid cylinders are 0 to 614 and heads 0 to 3, limits that the tables of bad labels depend
    // on. The label has to be written first, since its path is passed in each call.
    ToolRun create(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"create", image, "--cylinders=615", "--heads=4", "--label=" + label,
                                         "--seed=3"};
        // Extra options come after --label. The first test uses this to add a spot with --defect.
        args.insert(args.end(), extra.begin(), extra.end());
        return run_tool(args);
    }

    // Has to stay ahead of image and label, whose initializers call dir.file.
    test::TempDir dir;
    std::string image = dir.file("d.img");
    std::string label = dir.file("label.txt");
};

TEST_F(DefectLabel, SpotsComeBackFromInfoAndDefects) {
    // Covers what the format allows: comments on their own line or after a spot, blank lines,
    // lines of spaces and tabs, tabs between numbers, a length left out, which becomes 1, and the
    // word that marks a spot as intermittent.
    write_label(
        "# CYL  HEAD   BFI  LEN\n"
        "   37     1  2104\n"
        "\n"
        "  112\t0\t4551\t2   # two bytes across a slot edge\n"
        "  245     3  7020    3  intermittent\n"
        "   \t\n"
        "  588     1  9000    4\n");
    // Four spots come from the label and one from the option, which makes the five reported below.
    // Like a label line without a length, the option without one gives a spot of one byte.
    const ToolRun created = create({"--defect=401/2/1230"});
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_NE(created.out.find("5 defects"), std::string::npos) << created.out;

    const ToolRun info = run_tool({"info", image, "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    // The label's spots in its order, then the option's.
    EXPECT_NE(info.out.find("\"defects\": ["
                            "{\"cylinder\": 37, \"head\": 1, \"offset\": 2104, \"length\": 1, \"intermittent\": false}, "
                            "{\"cylinder\": 112, \"head\": 0, \"offset\": 4551, \"length\": 2, \"intermittent\": false}, "
                            "{\"cylinder\": 245, \"head\": 3, \"offset\": 7020, \"length\": 3, \"intermittent\": true}, "
                            "{\"cylinder\": 588, \"head\": 1, \"offset\": 9000, \"length\": 4, \"intermittent\": false}, "
                            "{\"cylinder\": 401, \"head\": 2, \"offset\": 1230, \"length\": 1, \"intermittent\": false}], "),
              std::string::npos)
        << info.out;

    const ToolRun defects = run_tool({"defects", image, "--json"});
    ASSERT_EQ(defects.status, 0) << defects.err;
    // The whole output is compared. No track has been formatted yet, so the spots are listed but
    // have no slots, and no sector is flagged.
    EXPECT_EQ(defects.out,
              "{\"label\": ["
              "{\"cylinder\": 37, \"head\": 1, \"offset\": 2104, \"length\": 1, \"intermittent\": false, "
              "\"formatted\": false, \"slots\": []}, "
              "{\"cylinder\": 112, \"head\": 0, \"offset\": 4551, \"length\": 2, \"intermittent\": false, "
              "\"formatted\": false, \"slots\": []}, "
              "{\"cylinder\": 245, \"head\": 3, \"offset\": 7020, \"length\": 3, \"intermittent\": true, "
              "\"formatted\": false, \"slots\": []}, "
              "{\"cylinder\": 588, \"head\": 1, \"offset\": 9000, \"length\": 4, \"intermittent\": false, "
              "\"formatted\": false, \"slots\": []}, "
              "{\"cylinder\": 401, \"head\": 2, \"offset\": 1230, \"length\": 1, \"intermittent\": false, "
              "\"formatted\": false, \"slots\": []}], "
              "\"flagged_bad\": []}\n");
}

// One refused label and the start of the message it has to give. The test puts the path of the
// label in front, and further text may follow.
struct Malformed {
    const char* label;
    const char* message;  // after "create: <label>: "
};

TEST_F(DefectLabel, MalformedLinesAreRefusedByNumberAndNoImageIsMade) {
    const Malformed cases[] = {
        {"37 1 2104\n112 0\n", "line 2: missing the bytes from index"},
        {"37\n", "line 1: missing the head"},
        {"# only a comment\n\n  37 1 21o4\n", "line 3: the bytes from index '21o4' is not a number"},
        {"37 one 2104\n", "line 1: the head 'one' is not a number"},
        {"37 1 2104\n615 0 10\n", "line 2: defect 615/0/10/1: cylinder beyond the drive"},
        {"37 4 2104\n", "line 1: defect 37/4/2104/1: head beyond the drive"},
        {"-1 0 10\n", "line 1: the cylinder -1 is negative"},
        {"1 0 -10\n", "line 1: the bytes from index -10 is negative"},
        {"1 0 10 -2\n", "line 1: the length -2 is negative"},
        {"1 0 10 0\n", "line 1: defect 1/0/10/0: length 0"},
        {"1 0 10414 3\n", "line 1: defect 1/0/10414/3: runs past the end of the track"},
        {"1 0 10 2 3\n", "line 1: more than four numbers: '3'"},
        {"70000 0 10\n", "line 1: the cylinder '70000' is too large"},
        {"1 0 10 2 permanent\n", "line 1: unknown word 'permanent' (a spot may end with the word 'intermittent')"},
        // A misspelt keyword, after the length or in its place, is named.
        {"245 3 7020 3 Intermittent\n", "line 1: unknown word 'Intermittent'"},
        {"245 3 7020 intermitent\n", "line 1: unknown word 'intermitent'"},
        // Too large in either base; not a number only when it is none.
        {"0x10000 0 10\n", "line 1: the cylinder '0x10000' is too large"},
        {"0xFFFFFFFFFFFFFFFFFF 0 10\n", "line 1: the cylinder '0xFFFFFFFFFFFFFFFFFF' is too large"},
        {"99999999999999999999999 0 10\n", "line 1: the cylinder '99999999999999999999999' is too large"},
        {"1 256 10\n", "line 1: the head '256' is too large"},
        {"1 0x100 10\n", "line 1: the head '0x100' is too large"},
        {"1 0x1G 10\n", "line 1: the head '0x1G' is not a number (digits, or 0x and hexadecimal digits)"},
        // Errors in line order: a spot off the drive before a line of the
        // wrong form is named first, and the other way round.
        {"615 0 10\n37 1\n", "line 1: defect 615/0/10/1: cylinder beyond the drive"},
        {"37 1\n615 0 10\n", "line 1: missing the bytes from index"},
        {"1 0 10\n2 7 10\n3 0 1 2 3\n", "line 2: defect 2/7/10/1: head beyond the drive"},
    };
    for (const Malformed& c : cases) {
        // Each case overwrites the label of the one before. The image path is shared as well,
        // which works because no case may leave an image behind.
        write_label(c.label);
        const ToolRun r = create();
        EXPECT_EQ(r.status, 2) << c.label;
        // The path of the label is part of the message, so the line number can be traced to a
        // file.
        EXPECT_NE(r.err.find("create: " + label + ": " + c.message), std::string::npos)
            << c.label << "\nstderr: " << r.err;
        EXPECT_NE(r.err.find("no image made"), std::string::npos) << r.err;
        // Checked within the loop, so the case that left an image is the one reported.
        EXPECT_FALSE(std::filesystem::exists(image)) << c.label;
    }
}

TEST_F(DefectLabel, ALabelThatCannotBeReadIsRefusedWithTheReason) {
    struct Unreadable {
        std::string path;
        std::string reason;
    };
    // The second path goes through a directory that does not exist. The last one can be opened and
    // reads as empty, so without a check of the file type it would pass for a label without spots,
    // which is valid.
    const std::vector<Unreadable> cases = {
        {dir.file("none"), "No such file or directory"},
        {dir.file("none") + "/label.txt", "No such file or directory"},
        {dir.path(), "a directory"},
        {"/dev/null", "not a regular file"},
    };
    for (const Unreadable& c : cases) {
        const ToolRun r = run_tool({"create", image, "--cylinders=4", "--heads=2", "--label=" + c.path});
        EXPECT_EQ(r.status, 2) << c.path;
        // Standard error has to consist of this single line, unlike for malformed labels, where
        // the test only searches for parts of the text.
        EXPECT_EQ(r.err, "quarnex-disk: create: --label=" + c.path + ": cannot read the file (" + c.reason + ")\n")
            << c.path;
        EXPECT_FALSE(std::filesystem::exists(image)) << c.path;
    }
}

TEST_F(DefectLabel, EmptyLabelMakesADriveWithoutDefects) {
    // Only a comment and a blank line: a label without spots is valid and differs from one that
    // cannot be read.
    write_label("# nothing found at the factory\n\n");
    const ToolRun created = create();
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_NE(created.out.find("0 defects"), std::string::npos) << created.out;
}

// Slot length 569 with 17 IDs: bytes 2274-2275 end slot 3 (1707-2275), bytes 4551 and 4552 in
// slots 7 and 8, bytes 9000-9003 in slot 15, byte 9700 past the 17th slot
// (17 x 569 = 9673).
TEST_F(DefectLabel, DefectsShowTheSlotAndSectorOfEachSpotAndEveryFlaggedSector) {
    // Each spot stands for one case: 37/1 within a single slot, 112/0 across two slots, 588/1 on a
    // track that stays unformatted, 3/0 behind the last slot and 5/2 on a track formatted without
    // sectors.
    write_label("37 1 2274 2\n112 0 4551 2\n588 1 9000 4\n3 0 9700\n5 2 100\n");
    ASSERT_EQ(create().status, 0);
    {
        // The block releases the writable drive before the tool opens the same image below.
        auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        sim::Drive& d = **opened;
        // 37/1 laid out with interleave 2: slot k holds sector 1, 10, 2, 11, ...
        std::vector<sim::SectorId> interleaved;
        // Even slots take sectors 1 to 9 and odd slots 10 to 17. Slot 3 gets 3 / 2 + 10 = 11, so
        // the spot at byte 2274 must be reported as sector 11. With a plain layout it would be
        // sector 4, and a mix-up of slot and sector order could go unnoticed.
        for (int k = 0; k < 17; ++k)
            interleaved.push_back(test::sector_id(37, 1, static_cast<std::uint8_t>(k % 2 == 0 ? k / 2 + 1 : k / 2 + 10)));
        ASSERT_EQ(d.format_track(37, 1, interleaved), sim::FormatStatus::Ok);
        auto flagged = test::plain_track(112, 0, 17);
        // Slot 7 holds sector 8. Only this one of the two slots hit by the spot is flagged, so the
        // flag has to be looked up for each slot separately.
        flagged[7] = test::sector_id(112, 0, 8, true);
        ASSERT_EQ(d.format_track(112, 0, flagged), sim::FormatStatus::Ok);
        ASSERT_EQ(d.format_track(3, 0, test::plain_track(3, 0, 17)), sim::FormatStatus::Ok);
        // An empty list of IDs still makes the track formatted, which sets it apart from 588/1
        // although both show no slots.
        ASSERT_EQ(d.format_track(5, 2, {}), sim::FormatStatus::Ok);
        auto other = test::plain_track(600, 3, 17);
        // No label spot lies on this track, so its flagged sector can appear only in the separate
        // list at the end, which therefore covers more than the tracks named by the label.
        other[0] = test::sector_id(600, 3, 1, true);
        ASSERT_EQ(d.format_track(600, 3, other), sim::FormatStatus::Ok);
    }
    const ToolRun json = run_tool({"defects", image, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // Slots count from 0 and sectors from 1. Spots keep the order of the label, with 588 ahead of
    // 3, while the flagged sectors come out with 112 before 600.
    EXPECT_EQ(json.out,
              "{\"label\": ["
              "{\"cylinder\": 37, \"head\": 1, \"offset\": 2274, \"length\": 2, \"intermittent\": false, "
              "\"formatted\": true, \"slots\": [{\"slot\": 3, \"sector\": 11, \"flagged_bad\": false}]}, "
              "{\"cylinder\": 112, \"head\": 0, \"offset\": 4551, \"length\": 2, \"intermittent\": false, "
              "\"formatted\": true, \"slots\": [{\"slot\": 7, \"sector\": 8, \"flagged_bad\": true}, "
              "{\"slot\": 8, \"sector\": 9, \"flagged_bad\": false}]}, "
              "{\"cylinder\": 588, \"head\": 1, \"offset\": 9000, \"length\": 4, \"intermittent\": false, "
              "\"formatted\": false, \"slots\": []}, "
              "{\"cylinder\": 3, \"head\": 0, \"offset\": 9700, \"length\": 1, \"intermittent\": false, "
              "\"formatted\": true, \"slots\": []}, "
              "{\"cylinder\": 5, \"head\": 2, \"offset\": 100, \"length\": 1, \"intermittent\": false, "
              "\"formatted\": true, \"slots\": []}], "
              "\"flagged_bad\": [{\"cylinder\": 112, \"head\": 0, \"slot\": 7, \"sector\": 8}, "
              "{\"cylinder\": 600, \"head\": 3, \"slot\": 0, \"sector\": 1}]}\n");

    const ToolRun text = run_tool({"defects", image});
    ASSERT_EQ(text.status, 0) << text.err;
    // The text gives a reason where the JSON shows only an empty slot list: unformatted, in the
    // gap after the last slot, or formatted without sectors. For 3/0 and 5/2 the JSON even agrees
    // on the formatted flag, so only the text tells these two apart.
    for (const char* line : {"    37     1         2274-2275  permanent     slot 3 sector 11 (not flagged)",
                             "   112     0         4551-4552  permanent     slot 7 sector 8 (flagged bad), "
                             "slot 8 sector 9 (not flagged)",
                             "   588     1         9000-9003  permanent     track unformatted",
                             "     3     0              9700  permanent     in the gap after the last slot",
                             "     5     2               100  permanent     track formatted without sectors",
                             "Sectors flagged bad: 2", "   112     0     7       8", "   600     3     0       1"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
}

}  // namespace
}  // namespace quarnex
