/*
 * Checks the quarnex-disk command line from outside: the tests start the real binary and compare
 * its exit status, stdout, stderr and the files it leaves. The fixture gives each test its own
 * directory and image path, and tests that need contents first call a helper that creates an image
 * with the tool, then fills it through the drive library. The later expected texts, maps, counts
 * and offsets are worked out from that layout, so a change to one track there changes several
 * tests. An image opened for writing must be closed before the tool runs, since the tool reports
 * an open one as in use. One test without the fixture compares the written synopsis with the
 * tool's own help.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "sim/drive/image_drive.h"
#include "tests/support/files.h"
#include "tests/support/sector_ids.h"
#include "tests/tools/run_tool.h"

namespace quarnex {
using namespace tools;
namespace {

using test::file_bytes;
using test::plain_track;
using test::run_tool;
using test::ToolRun;

class QuarnexDisk : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so nothing runs against a path
    // outside a real directory.
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    ToolRun run(const std::vector<std::string>& args) { return run_tool(args); }

    // A 4 x 2 drive with one track of every kind the map knows.
    void make_populated() {
        // Each defect is CYLINDER/HEAD/OFFSET with an optional length. With 569-byte slots, offset
        // 600 falls in slot 1 (569-1137), 1200 in slot 2 (1138-1706) and 100 in slot 0, which hold
        // sectors 2, 1 + 2 = 3 and 1. Those are the sectors the track and export tests expect to
        // be hit.
        const ToolRun created = run({"create", image, "--cylinders=4", "--heads=2", "--defect=1/0/600",
                                     "--intermittent=2/0/100", "--defect=2/1/1200/1", "--seed=99"});
        ASSERT_EQ(created.status, 0) << created.err;
        // The drive stays open until this function returns. The tests run the tool only after
        // that, when the image is free again.
        auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        sim::Drive& d = **opened;
        ASSERT_EQ(d.format_track(0, 0, plain_track(0, 0, 17)), sim::FormatStatus::Ok);
        std::array<std::uint8_t, sim::kSectorBytes> data;
        data.fill(0xAA);
        ASSERT_EQ(d.write_sector(0, 0, 1, data), sim::SectorStatus::Ok);
        // A three-byte period does not divide 512 (170 x 3 + 2), so the sector ends in the middle
        // of a repeat and the tool must still recognise the pattern.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::array<std::uint8_t, 3>{0x6D, 0xB6, 0xDB}[i % 3];
        ASSERT_EQ(d.write_sector(0, 0, 2, data), sim::SectorStatus::Ok);
        ASSERT_EQ(d.format_track(1, 0, plain_track(1, 0, 17)), sim::FormatStatus::Ok);
        // An empty sector list still formats the track. That keeps 1/1 apart from 0/1, which is
        // never formatted: the map shows them as - and a dot.
        ASSERT_EQ(d.format_track(1, 1, {}), sim::FormatStatus::Ok);
        ASSERT_EQ(d.format_track(2, 0, plain_track(2, 0, 17)), sim::FormatStatus::Ok);
        auto flagged = plain_track(2, 1, 17);
        // Index 2 is sector 3, the one over the permanent spot at byte 1200, so this sector is
        // both flagged bad and damaged. The tests rely on the flag being the state reported for
        // the track.
        flagged[2] = test::sector_id(2, 1, 3, true);
        ASSERT_EQ(d.format_track(2, 1, flagged), sim::FormatStatus::Ok);
        auto spare = plain_track(3, 0, 16);
        // Sixteen numbered sectors plus one numbered 0. The track counts as sound on the map, but
        // an export finds no sector 17 here.
        spare.push_back(test::sector_id(3, 0, 0));
        ASSERT_EQ(d.format_track(3, 0, spare), sim::FormatStatus::Ok);
        // Multiplying by the odd number 7 makes the bytes repeat only after 256, too long a period
        // for the tool to describe as a pattern, so it prints a CRC-32 instead.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        ASSERT_EQ(d.write_sector(3, 0, 5, data), sim::SectorStatus::Ok);
        // The IDs name cylinder 9 while the track lies on cylinder 3. The map still calls it
        // sound, but the export matches IDs against the position and reports all 17 sectors as
        // missing.
        ASSERT_EQ(d.format_track(3, 1, plain_track(9, 1, 17)), sim::FormatStatus::Ok);
    }

    test::TempDir dir;
    // Must stay declared after dir, because members are initialised in declaration order and this
    // initialiser calls dir.
    std::string image = dir.file("d.img");
};

// The synopsis in docs/disk-model.md names every command the tool's help
// lists, each with every option its own usage line gives.
TEST(QuarnexDiskDocs, TheDriveModelsSynopsisHasEveryCommandAndOption) {
    const std::string doc = test::read_file(std::string(QUARNEX_SOURCE_DIR) + "/docs/disk-model.md");
    const auto at = doc.find("## quarnex-disk");
    ASSERT_NE(at, std::string::npos);
    // The synopsis: the indented lines of the section, each command's
    // continuation lines with it.
    std::map<std::string, std::string> synopsis;
    std::istringstream lines(doc.substr(at));
    std::string current;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    quarnex-disk ", 0) == 0) {
            // The prefix is 17 characters long: 4 spaces, 12 for the tool's name, 1 space. For "
            // quarnex-disk info FILE" the next space is at 21, so 21 - 17 = 4 characters give
            // "info". Without a further space the count becomes huge and substr takes the rest of
            // the line.
            current = line.substr(17, line.find(' ', 17) - 17);
            synopsis[current] = line;
        } else if (line.rfind("     ", 0) == 0 && !current.empty()) {
            synopsis[current] += line;
        } else if (!line.empty() && line[0] != ' ' && !synopsis.empty()) {
            break;
        }
    }
    const ToolRun help = run_tool({"--help"});
    ASSERT_EQ(help.status, 0);
    // Exactly two leading spaces and then a lower-case word, so deeper-indented lines of the help
    // are not taken for commands.
    static const std::regex command_line("^  ([a-z-]+) ");
    // The match stops at the equals sign, so --svg=FILE is compared as --svg and the two texts may
    // name the value differently.
    static const std::regex option("--[a-z-]+");
    std::istringstream help_lines(help.out);
    int commands = 0;
    for (std::string line; std::getline(help_lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, command_line)) continue;
        const std::string command = m[1];
        ++commands;
        ASSERT_TRUE(synopsis.count(command)) << "the synopsis lacks quarnex-disk " << command;
        const ToolRun usage = run_tool({command, "--help"});
        // Keeps the text before the first blank line, so options mentioned in the later
        // explanation are not demanded of the synopsis. With no blank line, the whole text is
        // used.
        const std::string usage_text = usage.out.substr(0, usage.out.find("\n\n"));
        for (auto it = std::sregex_iterator(usage_text.begin(), usage_text.end(), option); it != std::sregex_iterator();
             ++it)
            EXPECT_NE(synopsis[command].find(it->str()), std::string::npos)
                << "the synopsis of " << command << " lacks " << it->str() << ": " << synopsis[command];
    }
    // Guards against an empty pass: if the help's layout changed so that the regex matched
    // nothing, the loop would check nothing. Adding a command means changing this number.
    EXPECT_EQ(commands, 9);
}

TEST_F(QuarnexDisk, CreateThenInfo) {
    // The first defect omits its length and the JSON below shows 1 for it; the second gives 3
    // explicitly.
    const ToolRun created = run({"create", image, "--cylinders=615", "--heads=4", "--defect=37/1/2104",
                                 "--intermittent=245/3/7020/3", "--seed=7"});
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_NE(created.out.find("615 cylinders, 4 heads, 10416 bytes per track, 2 defects, seed 7"), std::string::npos)
        << created.out;

    const ToolRun json = run({"info", image, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The whole output is compared, so key order, spacing and the final newline are fixed, as is
    // the seed being a string and not a number. 615 x 4 gives the 2460 tracks.
    EXPECT_EQ(json.out,
              "{\"cylinders\": 615, \"heads\": 4, \"bytes_per_track\": 10416, \"tracks\": 2460, "
              "\"formatted_tracks\": 0, \"seed\": \"7\", \"seek_profile_us\": {\"track_to_track\": 20000, "
              "\"average\": 65000, \"full_stroke\": 150000, \"settle\": 3000}, \"defects\": ["
              "{\"cylinder\": 37, \"head\": 1, \"offset\": 2104, \"length\": 1, \"intermittent\": false}, "
              "{\"cylinder\": 245, \"head\": 3, \"offset\": 7020, \"length\": 3, \"intermittent\": true}], "
              "\"damaged_records\": []}\n");

    const ToolRun text = run({"info", image});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* line : {"Cylinders:         615", "Heads:             4", "Formatted tracks:  0 of 2460",
                             "    37     1              2104       1  permanent",
                             "   245     3              7020       3  intermittent"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
}

TEST_F(QuarnexDisk, CreateRllAndCountFormattedTracks) {
    // Passes values as separate arguments, where the other tests mostly use the equals form; both
    // must work. At 569 bytes a slot, 27 slots take 15363 of the 15625 bytes and a 28th does not
    // fit.
    ASSERT_EQ(run({"create", image, "--cylinders", "10", "--heads", "2", "--bytes-per-track=15625"}).status, 0);
    {
        // The inner block closes the drive before info runs; left open, the image would be refused
        // as in use.
        auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_EQ((*opened)->format_track(4, 1, plain_track(4, 1, 26)), sim::FormatStatus::Ok);
    }
    const ToolRun text = run({"info", image});
    EXPECT_NE(text.out.find("15625 (room for 27 sectors)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Formatted tracks:  1 of 20"), std::string::npos) << text.out;
}

TEST_F(QuarnexDisk, CreateRefusesAnExistingFileUnlessForced) {
    make_populated();
    const auto before = file_bytes(image);
    const ToolRun refused = run({"create", image, "--cylinders=4", "--heads=2"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("already exists"), std::string::npos) << refused.err;
    EXPECT_EQ(file_bytes(image), before);

    // The new geometry, 5 x 1 with nothing formatted, proves that the old image was replaced and
    // not merely accepted.
    ASSERT_EQ(run({"create", image, "--cylinders=5", "--heads=1", "--force"}).status, 0);
    EXPECT_NE(run({"info", image}).out.find("Formatted tracks:  0 of 5"), std::string::npos);
}

struct BadInput {
    std::vector<std::string> args;  // "IMG" stands for the populated image
    // Only has to occur somewhere in stderr, so the rest of the wording may change freely.
    const char* message;
};

TEST_F(QuarnexDisk, BadInputExitsWithStatusTwoAndSaysWhy) {
    make_populated();
    const auto before = file_bytes(image);
    const std::string fresh = dir.file("fresh.img");
    // Several rows sit just past a limit: cylinder 10 of 10 (0 to 9), offset 10416 of a 10416-byte
    // track (0 to 10415), 2049 cylinders, 17 heads. Cylinder 70000 and head 300 do not fit in 16
    // and 8 bits; cut down they would read 4464 and 44, so the messages must show the number
    // before any narrowing. A minus followed by a digit is a negative number, while -v is an
    // unknown option.
    const BadInput cases[] = {
        {{}, "usage: quarnex-disk COMMAND"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"create", fresh, "--heads=2"}, "--cylinders and --heads are required"},
        {{"create", fresh, "--cylinders=0", "--heads=2"}, "--cylinders=0"},
        {{"create", fresh, "--cylinders=abc", "--heads=2"}, "--cylinders=abc"},
        {{"create", fresh, "--cylinders=2049", "--heads=2"}, "1 to 2048"},
        {{"create", fresh, "--cylinders=10", "--heads=17"}, "1 to 16"},
        {{"create", fresh, "--cylinders=10", "--heads=2", "--bytes-per-track=100"}, "--bytes-per-track=100"},
        {{"create", fresh, "--cylinders=10", "--heads=2", "--defect=1/2"}, "--defect=1/2: expected"},
        {{"create", fresh, "--cylinders=10", "--heads=2", "--defect=1/0/-5"}, "expected"},
        {{"create", fresh, "--cylinders=10", "--heads=2", "--defect=1/0/5/0"}, "length 0"},
        {{"create", fresh, "--cylinders=10", "--heads=2", "--defect=10/0/5"}, "cylinder beyond the drive"},
        {{"create", fresh, "--cylinders=10", "--heads=2", "--intermittent=1/0/10416"}, "past the end"},
        {{"create", fresh, "--cylinders=10", "--heads=2", "--seed=x"}, "--seed=x"},
        {{"create", fresh, "--cylinders=10", "--heads=2", "--force=yes"}, "takes no value"},
        {{"create", fresh, "--cylinders=10", "--cylinders=11", "--heads=2"}, "more than once"},
        {{"create", fresh, "--cylinders=10", "--heads"}, "needs a value"},
        {{"create", fresh, "extra", "--cylinders=10", "--heads=2"}, "expected 1 argument"},
        {{"info", "IMG", "--verbose"}, "unknown option --verbose"},
        {{"info", "IMG", "-v"}, "unknown option -v"},
        {{"info", dir.file("absent.img")}, "absent.img: cannot open"},
        {{"info"}, "expected 1 argument"},
        {{"track", "IMG", "4", "0"}, "cylinder 4 is beyond the drive"},
        {{"track", "IMG", "0", "2"}, "head 2 is beyond the drive"},
        {{"track", "IMG", "-1", "0"}, "cylinder -1 is negative (counted from 0)"},
        {{"track", "IMG", "0", "x1"}, "head x1 is not a number"},
        {{"track", "IMG", "0", "-7"}, "head -7 is negative"},
        {{"track", "IMG", "70000", "0"}, "cylinder 70000 is beyond the drive"},
        {{"track", "IMG", "0", "300"}, "head 300 is beyond the drive"},
        {{"track", "IMG", "0"}, "expected 3 arguments"},
        {{"map", "IMG", "IMG"}, "expected 1 argument"},
        {{"map", "IMG", "--svg", "IMG"}, "is the image itself"},
        {{"map", "IMG", "--svg=" + dir.file("no/such/dir/map.svg")}, "cannot create"},
        {{"export-raw", "IMG", "IMG"}, "is the image itself"},
        {{"export-raw", "IMG", dir.file("no/such/dir/out.raw")}, "cannot create"},
    };
    for (const BadInput& c : cases) {
        std::vector<std::string> args = c.args;
        std::string shown;
        for (std::string& a : args) {
            // Only an argument that is exactly IMG is replaced, which is why the row that aims
            // --svg at the image passes the path as a separate argument.
            if (a == "IMG") a = image;
            shown += a + " ";
        }
        const ToolRun r = run(args);
        // EXPECT and not ASSERT, so one failing row does not hide the rows after it.
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\nstderr: " << r.err;
        EXPECT_TRUE(r.out.empty()) << shown << "\nstdout: " << r.out;
    }
    // Checked once after the loop, which covers every row: the create rows share this one path,
    // and the rows naming the image as their own output would show up in the comparison below.
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "a refused create left a file";
    EXPECT_EQ(file_bytes(image), before) << "a refused command changed the image";
}

TEST_F(QuarnexDisk, RefusedAndBusyImagesAreReportedAndLeftAlone) {
    make_populated();
    std::vector<std::uint8_t> damaged = file_bytes(image);
    // Flipping a single bit is enough to break the header checksum. The same XOR further down
    // restores the byte, so the second half starts from a valid image.
    damaged[30] ^= 0x01;
    test::write_file(image, damaged);
    for (const char* command : {"info", "map"}) {
        const ToolRun r = run({command, image});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(image + ": header checksum mismatch"), std::string::npos) << r.err;
    }
    EXPECT_EQ(file_bytes(image), damaged);

    damaged[30] ^= 0x01;
    test::write_file(image, damaged);
    // Held open on purpose until the test ends, so that the tool meets an image another process is
    // writing.
    auto writer = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
    ASSERT_TRUE(writer) << writer.error();
    const ToolRun busy = run({"info", image});
    EXPECT_EQ(busy.status, 2);
    EXPECT_NE(busy.err.find("in use by another program"), std::string::npos) << busy.err;
}

TEST_F(QuarnexDisk, HelpForTheToolAndEveryCommand) {
    const ToolRun tool = run({"--help"});
    EXPECT_EQ(tool.status, 0);
    EXPECT_NE(tool.out.find("export-raw FILE OUT"), std::string::npos);
    for (const char* command : {"create", "info", "track", "map", "export-raw", "defects"}) {
        // Requested help goes to stdout with status 0, in contrast to the usage shown for a
        // missing command, which goes to stderr with status 2.
        const ToolRun r = run({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out.find(std::string("usage: quarnex-disk ") + command), std::string::npos) << command;
        EXPECT_TRUE(r.err.empty()) << command << ": " << r.err;
    }
}

TEST_F(QuarnexDisk, TrackShowsEverySlot) {
    make_populated();
    const ToolRun r = run({"track", image, "0", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Cylinder 0 head 0: formatted, 17 slots of 569 bytes"), std::string::npos) << r.out;
    // Slot n covers bytes n x 569 to n x 569 + 568, so slot 0 is 0-568 and slot 2 below is
    // 1138-1706. The columns are part of the match.
    EXPECT_NE(r.out.find("   0        0-568       00 00 01 02 00     0     0    1  -    -             0xAA repeated\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0xAA repeated"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pattern 6D B6 DB repeated"), std::string::npos) << r.out;

    const ToolRun flagged = run({"track", image, "2", "1"});
    EXPECT_NE(flagged.out.find("   2     1138-1706      14 02 03 02 00     2     1    3  bad  permanent     0x00 repeated"),
              std::string::npos) << flagged.out;
    EXPECT_NE(flagged.out.find("bytes 1200-1200 (permanent)"), std::string::npos) << flagged.out;

    const ToolRun spare = run({"track", image, "3", "0"});
    EXPECT_NE(spare.out.find("CRC-32 0x"), std::string::npos) << "data without a short period: " << spare.out;

    EXPECT_NE(run({"track", image, "2", "0"}).out.find("intermittent "), std::string::npos);
    // An exact comparison: an unformatted track prints this one line and no slot table.
    EXPECT_EQ(run({"track", image, "0", "1"}).out, "Cylinder 0 head 1: unformatted\n");
}

TEST_F(QuarnexDisk, TrackAsJson) {
    make_populated();
    // An unformatted track has a null slot length, while the formatted track without sectors below
    // has 569 and an empty list, so a reader of the JSON can tell them apart.
    EXPECT_EQ(run({"track", image, "0", "1", "--json"}).out,
              "{\"cylinder\": 0, \"head\": 1, \"formatted\": false, \"slot_length\": null, \"slots\": []}\n");
    EXPECT_EQ(run({"track", image, "1", "1", "--json"}).out,
              "{\"cylinder\": 1, \"head\": 1, \"formatted\": true, \"slot_length\": 569, \"slots\": []}\n");
    const ToolRun r = run({"track", image, "2", "1", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 matches only at the start, which makes this a prefix test.
    EXPECT_EQ(r.out.rfind("{\"cylinder\": 2, \"head\": 1, \"formatted\": true, \"slot_length\": 569, \"slots\": [", 0), 0u)
        << r.out;
    // The ID bytes are decimal here and hexadecimal in the text form: 20 is the 14 shown there.
    // The unflagged neighbour in slot 3 has 16, so the bad flag adds 4 to the first byte.
    EXPECT_NE(r.out.find("{\"slot\": 2, \"id\": [20, 2, 3, 2, 0], \"cylinder\": 2, \"head\": 1, \"sector\": 3, "
                         "\"bad\": true, \"damaged\": true, \"intermittent\": false, \"data\": \"0x00 repeated\"}"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{\"slot\": 3, \"id\": [16, 2, 4, 2, 0], \"cylinder\": 2, \"head\": 1, \"sector\": 4, "
                         "\"bad\": false, \"damaged\": false, \"intermittent\": false, \"data\": \"0x00 repeated\"}, "),
              std::string::npos) << r.out;
}

TEST_F(QuarnexDisk, MapMarksEveryKindOfTrack) {
    make_populated();
    const ToolRun r = run({"map", image});
    ASSERT_EQ(r.status, 0) << r.err;
    // One group per cylinder, one character per head: 0/0 sound and 0/1 unformatted, 1/0 damaged
    // and 1/1 without sectors, 2/0 intermittent and 2/1 flagged, then two sound tracks.
    EXPECT_NE(r.out.find("\n    0: o. X- iB oo\n"), std::string::npos) << r.out;
    // Each track is counted once, 1 + 3 + 1 + 1 + 1 + 1 = 8. Track 2/1 is both flagged and damaged
    // and counts as flagged.
    EXPECT_NE(r.out.find("Tracks: 1 unformatted, 3 sound, 1 without sectors, 1 flagged bad, 1 intermittent, 1 damaged"),
              std::string::npos) << r.out;
}

TEST_F(QuarnexDisk, MapWrapsCylinders) {
    ASSERT_EQ(run({"create", image, "--cylinders=615", "--heads=4"}).status, 0);
    const ToolRun r = run({"map", image});
    ASSERT_EQ(r.status, 0) << r.err;
    // Four heads give 12 cylinders a row. 615 = 51 x 12 + 3, so the last row starts at 612 and
    // holds three groups.
    EXPECT_NE(r.out.find("\n    0: .... .... .... .... .... .... .... .... .... .... .... ....\n   12: "),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  612: .... .... ....\n"), std::string::npos) << r.out;
}

TEST_F(QuarnexDisk, ExportRawWritesReadableSectorsAndListsTheGaps) {
    make_populated();
    const std::string out = dir.file("disk.raw");
    const ToolRun r = run({"export-raw", image, out});
    ASSERT_EQ(r.status, 0) << r.err;
    // The gaps add up to the total: 17 + 1 + 17 + 1 + 1 + 18 = 55. Neighbouring sectors with the
    // same reason merge even across tracks, so sector 17 of 3/0 joins the 17 of 3/1. The
    // intermittent spot at 2/0/1 is listed as damaged.
    EXPECT_EQ(r.out,
              "Wrote " + out + ": 4 cylinders x 2 heads x 17 sectors x 512 bytes (136 sectors), 55 filled with zeros\n"
              "  0/1/1 - 0/1/17  unformatted (17 sectors)\n"
              "  1/0/2  damaged (1 sector)\n"
              "  1/1/1 - 1/1/17  missing (17 sectors)\n"
              "  2/0/1  damaged (1 sector)\n"
              "  2/1/3  bad-flagged (1 sector)\n"
              "  3/0/17 - 3/1/17  missing (18 sectors)\n");
    const auto raw = file_bytes(out);
    ASSERT_EQ(raw.size(), 4u * 2 * 17 * 512);
    // Sectors are numbered from 1 and laid out by cylinder, then head, then sector. For 3/0/5 that
    // is ((3 x 2 + 0) x 17 + 4) x 512 = 54272. Gaps keep their place as zeros, so the formula
    // holds after them too.
    const auto at = [&](int c, int h, int s) { return ((c * 2 + h) * 17 + (s - 1)) * 512; };
    EXPECT_EQ(raw[at(0, 0, 1)], 0xAA);
    EXPECT_EQ(raw[at(0, 0, 1) + 511], 0xAA);
    EXPECT_EQ(raw[at(0, 0, 2) + 1], 0xB6);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(raw[at(3, 0, 5) + i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
    // Formatted but never written, so it reads as zeros without being counted among the filled
    // sectors.
    EXPECT_EQ(raw[at(3, 0, 6)], 0x00);
}

TEST_F(QuarnexDisk, ExportOfAnUnformattedDiskIsEmpty) {
    ASSERT_EQ(run({"create", image, "--cylinders=3", "--heads=1"}).status, 0);
    const std::string out = dir.file("disk.raw");
    const ToolRun r = run({"export-raw", image, out});
    // Having nothing to export is a success: the tool says so and still creates the output file,
    // with no bytes in it.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("no track holds a numbered sector"), std::string::npos) << r.out;
    EXPECT_TRUE(file_bytes(out).empty());
}

}  // namespace
}  // namespace quarnex
