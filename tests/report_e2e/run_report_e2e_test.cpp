// --report=FILE with the built program: what the report says the run did
// against what its screens showed and what the disk holds afterwards, on
// every way the run can end, a signal in the middle of a verify included.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/json.h"
#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

using test::Json;
using test::ProcessResult;
using test::TempDir;

constexpr int kScriptUsedUp = 3;
using Sector = std::tuple<int, int, int>;  // cylinder, head, sector

// The sectors of a list of the report, each of which it names once.
std::set<Sector> sectors_of(const Json& list) {
    std::set<Sector> out;
    for (std::size_t i = 0; i < list.size(); ++i)
        out.emplace(list[i]["cylinder"].integer(), list[i]["head"].integer(), list[i]["sector"].integer());
    EXPECT_EQ(out.size(), list.size()) << "a sector named twice";
    return out;
}

// The "cylinder/head/sector" entries a defect list screen shows.
std::set<Sector> listed(const std::string& screen) {
    static const std::regex entry(R"re((\d+)/ *(\d+)/ *(\d+))re");
    std::set<Sector> out;
    for (auto it = std::sregex_iterator(screen.begin(), screen.end(), entry); it != std::sregex_iterator(); ++it)
        out.emplace(std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]));
    return out;
}

class RunReport : public ::testing::Test {
protected:
    ProcessResult run(const std::string& on_image, const std::string& keys, std::vector<std::string> extra = {},
                      test::RunOptions options = {}) {
        std::vector<std::string> args = {"--disk=" + on_image, "--report=" + report, "--keys=" + keys};
        args.insert(args.end(), extra.begin(), extra.end());
        options.environment = {"XDG_DATA_HOME=" + dir.path(), "HOME=" + dir.path()};
        return test::run_binary(QUARNEX_BINARY, args, options);
    }

    // The report, which must be one whole JSON document.
    Json read_report() {
        const auto text = test::try_read_file(report);
        EXPECT_TRUE(text) << "no report at " << report;
        if (!text) return {};
        test::JsonParse parsed = test::parse_json(*text);
        EXPECT_TRUE(parsed.json) << parsed.error << "\n" << *text;
        return parsed.json ? *parsed.json : Json{};
    }

    void create(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"create", image};
        all.insert(all.end(), args.begin(), args.end());
        const ProcessResult r = test::run_disk_tool(all);
        ASSERT_EQ(r.exit_status, 0) << r.err;
    }

    // Nothing but the files a test made: no temporary report left behind.
    void expect_no_stray_files(const std::set<std::string>& expected) {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            found.insert(entry.path().filename().string());
        EXPECT_EQ(found, expected);
    }

    TempDir dir;
    std::string image = dir.file("drive0.img");
    std::string report = dir.file("run.json");
};

// Error-detail mode on a 60 x 4 drive whose label comes from a file: format,
// verify, mark what verify listed and type the label's other spots, verify
// again, and look at the sectors found marked. Each defect of the report is
// one a screen listed, and the marks are those the disk carries afterwards.
TEST_F(RunReport, DefectsAreThoseTheScreensShowedAndTheMarksThoseOnTheDisk) {
    const std::string label = dir.file("label.txt");
    const std::string label_text =
        "# CYL HEAD BFI LEN\n"
        "12 1 2104\n"
        "30 0 4551 2\n"
        "55 3 9000 4\n"
        "40 2 1230 1 intermittent\n";
    ASSERT_TRUE(test::write_file(label, std::vector<std::uint8_t>(label_text.begin(), label_text.end())));
    create({"--cylinders=60", "--heads=4", "--label=" + label, "--seed=2"});
    const std::vector<std::string> parameters = {"--", "E", "0", "60", "4"};
    // With 17 sectors of 569 bytes and interleave 1, slot k holds sector k + 1.
    const std::set<Sector> label_sectors = {{12, 1, 4}, {30, 0, 8}, {30, 0, 9}, {55, 3, 16}, {40, 2, 3}};

    // To the question of Bad sector entry, on a copy: the screen lists what
    // verify found (the runs repeat, the drive's seed being the same).
    const std::string probe = dir.file("probe.img");
    std::filesystem::copy_file(image, probe);
    const std::string to_question = "f{Enter}{Enter}v{Enter}{Enter}b{Enter}";
    const ProcessResult probed = run(probe, to_question, parameters);
    ASSERT_EQ(probed.exit_status, kScriptUsedUp) << probed.err;
    ASSERT_NE(probed.out.find("Errors will be marked at the following"), std::string::npos) << probed.out;
    const std::set<Sector> shown = listed(probed.out);
    ASSERT_FALSE(shown.empty());

    Json r = read_report();
    ASSERT_EQ(r["operations"].size(), 3u);
    const Json& format = r["operations"][0];
    EXPECT_EQ(format["kind"].text(), "format");
    EXPECT_EQ(format["ended"].text(), "complete");
    EXPECT_EQ(format["tracks"]["count"].integer(), 240);
    EXPECT_EQ(format["tracks"]["last"]["cylinder"].integer(), 59);
    EXPECT_EQ(format["tracks"]["last"]["head"].integer(), 3);
    const Json& verify = r["operations"][1];
    EXPECT_EQ(verify["kind"].text(), "verify");
    EXPECT_EQ(verify["ended"].text(), "complete");
    EXPECT_EQ(verify["tracks"]["count"].integer(), 240) << "a track's passes and retries count once";
    EXPECT_EQ(sectors_of(verify["new_defects"]), shown);
    EXPECT_EQ(r["operations"][2]["ended"].text(), "unfinished");
    // Every failed sector was reported; the lines count from 1 and name the
    // sector in their CYL H S columns.
    const Json& lines = verify["error_reports"];
    ASSERT_GE(lines.size(), shown.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]["line"].text());
        int err = 0, cmd = 0, cylinder = 0, head = 0, sector = 0;
        std::string sr, is;
        fields >> err >> cmd >> sr >> is >> cylinder >> head >> sector;
        EXPECT_EQ(err, static_cast<int>(i + 1)) << lines[i]["line"].text();
        EXPECT_TRUE(shown.count({cylinder, head, sector})) << lines[i]["line"].text();
        EXPECT_GE(lines[i]["causes"].size(), 1u);
    }

    // The whole job on the drive itself.
    std::string rows;
    std::set<Sector> typed;
    for (const auto& [cylinder, head, sector] : label_sectors) {
        if (shown.count({cylinder, head, sector})) continue;
        rows += std::to_string(cylinder) + "{Enter}" + std::to_string(head) + "{Enter}" +
                std::to_string((sector - 1) * 569) + "{Enter}";
        typed.insert({cylinder, head, sector});
    }
    const ProcessResult job = run(image, to_question + "y" + rows + "m" + "v{Enter}{Enter}b{Enter}", parameters);
    ASSERT_EQ(job.exit_status, kScriptUsedUp) << job.err;
    ASSERT_NE(job.out.find("Sectors found to be previously marked bad"), std::string::npos) << job.out;
    const std::set<Sector> shown_marked = listed(job.out);

    r = read_report();
    ASSERT_EQ(r["operations"].size(), 5u);
    const Json& marking = r["operations"][2];
    EXPECT_EQ(marking["kind"].text(), "bad sector entry");
    EXPECT_EQ(marking["ended"].text(), "complete");
    std::set<Sector> marked = shown;
    marked.insert(typed.begin(), typed.end());
    EXPECT_EQ(sectors_of(marking["sectors_marked_bad"]), marked);
    const Json& again = r["operations"][3];
    EXPECT_EQ(again["new_defects"].size(), 0u);
    EXPECT_EQ(sectors_of(again["previously_marked_defects"]), shown_marked);
    EXPECT_EQ(shown_marked, marked);
    EXPECT_EQ(r["violations_total"].integer(), 0);

    // What the disk carries.
    const ProcessResult defects = test::run_disk_tool({"defects", image, "--json"});
    ASSERT_EQ(defects.exit_status, 0) << defects.err;
    const auto on_disk = test::parse_json(defects.out);
    ASSERT_TRUE(on_disk.json) << on_disk.error;
    EXPECT_EQ(sectors_of((*on_disk.json)["flagged_bad"]), marked);
}

// In error-detail mode the 255th reported error stops the verify to mark and
// empty the list (answered n here: nothing is marked), and the pass goes on:
// the report still has every sector the verify found, each once.
TEST_F(RunReport, AListEmptiedInTheMiddleOfAPassLosesNothing) {
    std::vector<std::string> spots = {"--cylinders=100", "--heads=4", "--seed=1"};
    std::set<Sector> expected;
    for (int c = 1; c <= 60; ++c) {
        spots.push_back("--defect=" + std::to_string(c) + "/" + std::to_string(c % 4) + "/10");
        expected.insert({c, c % 4, 1});
    }
    create(spots);
    const std::vector<std::string> parameters = {"--", "E", "0", "100", "4"};
    ASSERT_EQ(run(image, "f{Enter}{Enter}q{Enter}", parameters).exit_status, 0);
    // Any key for the messages, n for the question, then Quit.
    const ProcessResult r = run(image, "v{Enter}" + std::string(300, 'n') + "q{Enter}", parameters);
    ASSERT_EQ(r.exit_status, 0) << r.err << r.out;
    const Json report_json = read_report();
    ASSERT_EQ(report_json["operations"].size(), 1u);
    const Json& verify = report_json["operations"][0];
    EXPECT_EQ(verify["ended"].text(), "complete");
    EXPECT_GT(verify["error_reports"].size(), 255u) << "the list was not emptied in the pass";
    EXPECT_EQ(sectors_of(verify["new_defects"]), expected);
    EXPECT_EQ(verify["sectors_marked_bad"].size(), 0u);
}

// A signal in the middle of a long verify (the adapter made slow) still
// leaves a whole report, with the verify unfinished and the signal named, and
// the signal still ends the process.
TEST_F(RunReport, ASignalDuringAVerifyLeavesAWholeReport) {
    create({"--cylinders=615", "--heads=4", "--defect=300/2/100"});
    ASSERT_EQ(run(image, "f{Enter}{Enter}q{Enter}", {"--", "0", "615", "4"}).exit_status, 0);
    for (const int signal_number : {SIGTERM, SIGHUP}) {
        test::RunOptions options;
        options.signal_number = signal_number;
        options.signal_after_ms = 1500;
        const ProcessResult r = run(image, "v{Enter}", {"--adapter-delay=20000", "--", "0", "615", "4"}, options);
        EXPECT_FALSE(r.exited) << "ended by itself before the signal, status " << r.exit_status;
        EXPECT_EQ(r.signal, signal_number);
        EXPECT_NE(r.err.find("quarnex: stopped by signal " + std::to_string(signal_number)), std::string::npos) << r.err;
        const Json report_json = read_report();
        EXPECT_EQ(report_json["exit_status"].integer(), 128 + signal_number);
        EXPECT_EQ(report_json["signal"].text(), signal_number == SIGTERM ? "SIGTERM" : "SIGHUP");
        ASSERT_EQ(report_json["operations"].size(), 1u);
        const Json& verify = report_json["operations"][0];
        EXPECT_EQ(verify["kind"].text(), "verify");
        EXPECT_EQ(verify["ended"].text(), "unfinished");
        const int tracks = verify["tracks"]["count"].integer();
        EXPECT_GT(tracks, 0);
        EXPECT_LT(tracks, 2460) << "the verify ran to its end before the signal";
        // Every track given commands was completed but perhaps the one in
        // hand when the signal came.
        const int left = verify["tracks_not_completed"].integer() - (2460 - tracks);
        EXPECT_TRUE(left == 0 || left == 1) << verify["tracks_not_completed"].integer() << " with " << tracks;
        expect_no_stray_files({"drive0.img", "run.json"});
        std::filesystem::remove(report);
    }
}

struct Ending {
    const char* what;
    std::vector<std::string> args;  // after the keys; "--" and the program's own
    const char* keys;
    int exit_status;
    const char* last_kind;   // nullptr: no operation
    const char* last_ended;
    int initialisation_result;  // -1: not looked at
    std::string on_image = {};  // empty: the formatted image
};

TEST_F(RunReport, EveryWayOutWritesTheReportAndSaysHowEachOperationEnded) {
    create({"--cylinders=20", "--heads=2"});
    const std::string unformatted = dir.file("unformatted.img");
    std::filesystem::copy_file(image, unformatted);
    ASSERT_EQ(run(image, "f{Enter}{Enter}q{Enter}", {"--", "0", "20", "2"}).exit_status, 0);
    const std::vector<std::string> drive = {"--", "0", "20", "2"};
    auto with = [&](std::vector<std::string> before) {
        before.insert(before.end(), drive.begin(), drive.end());
        return before;
    };
    const Ending cases[] = {
        {"quit at once", drive, "q{Enter}", 0, nullptr, nullptr, -1},
        {"no adapter", with({"--no-adapter"}), "xy", 1, nullptr, nullptr, -1},
        {"verify run through", drive, "v{Enter}{Enter}q{Enter}", 0, "verify", "complete", 0},
        {"parameters", {}, "{Enter*10}c{Enter}{Enter*10}q{Enter}", 0, "parameters", "complete", -1},
        // The pass has ended when its summary waits for a key.
        {"script used up in the verify's summary", drive, "v{Enter}", 3, "verify", "complete", 0},
        {"script used up in the format's last screen", drive, "f{Enter}{Enter}", 3, "format", "complete", 0},
        {"script used up in a surface test's summary", with({"--io-cost=1"}), "s{Enter}{Enter}", 3, "surface test",
         "complete", 0},
        {"script used up in the middle of an operation", drive, "b{Enter}", 3, "bad sector entry", "unfinished",
         0},
        {"script used up at the initialisation's failure", with({"--fault=no-interrupt@1"}), "v{Enter}", 3,
         "verify", "initialisation failed", 4},
        {"Esc in a wait", with({"--adapter-delay=2000"}), "v{Enter}{Poll=20000}{Esc}{Enter}{Enter}q{Enter}", 0,
         "verify", "esc", 0},
        {"initialisation fails", with({"--fault=no-interrupt@1"}), "v{Enter}{Enter}q{Enter}", 0, "verify",
         "initialisation failed", 4},
        {"list full", drive, "v{Enter}{Enter}q{Enter}", 0, "verify", "list full", 0, unformatted},
    };
    for (const Ending& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(report);
        const ProcessResult r = run(c.on_image.empty() ? image : c.on_image, c.keys, c.args);
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.exit_status, c.exit_status) << r.err << r.out;
        const Json report_json = read_report();
        EXPECT_EQ(report_json["exit_status"].integer(), c.exit_status);
        EXPECT_TRUE(report_json["signal"].is_null());
        const Json& operations = report_json["operations"];
        if (c.last_kind == nullptr) {
            EXPECT_EQ(operations.size(), 0u);
            continue;
        }
        ASSERT_GE(operations.size(), 1u);
        const Json& last = operations[operations.size() - 1];
        EXPECT_EQ(last["kind"].text(), c.last_kind);
        EXPECT_EQ(last["ended"].text(), c.last_ended);
        if (c.initialisation_result >= 0) {
            EXPECT_EQ(last["initialisation_result"].integer(), c.initialisation_result);
        }
    }
}

// How many of the drive's tracks each pass left undone, after an Esc, a full
// list or a failed initialisation, and none after a whole pass. On 20 x 2,
// an Esc during cylinder 15 finds cylinders 0 to 14 done (30 tracks). A
// surface test's track is done with its last verify: a cylinder is 44
// commands from 2 + 44c (command 1 is the initialise), its last phase writes
// from offset 32 and verifies head 1 from offset 41.
TEST_F(RunReport, EachPassSaysHowManyOfTheDrivesTracksItLeftUndone) {
    create({"--cylinders=20", "--heads=2"});
    const std::string unformatted = dir.file("unformatted.img");
    std::filesystem::copy_file(image, unformatted);
    const std::vector<std::string> drive = {"--", "0", "20", "2"};
    ASSERT_EQ(run(image, "f{Enter}{Enter}q{Enter}", drive).exit_status, 0);
    struct Case {
        const char* what;
        std::string fault;  // empty: none
        const char* keys;
        const char* kind;
        const char* ended;
        int not_completed;
        std::string on_image = {};  // empty: the formatted image
    };
    const char* verify_esc = "v{Enter}{Poll=200000}{Esc}xyq{Enter}";  // the abort message, the summary
    const char* surface_esc = "s{Enter}{Poll=200000}{Esc}xq{Enter}";  // the abort message, no summary
    const Case cases[] = {
        {"a whole format", "", "f{Enter}{Enter}q{Enter}", "format", "complete", 0},
        {"a whole verify", "", "v{Enter}{Enter}q{Enter}", "verify", "complete", 0},
        {"a whole surface test", "", "s{Enter}{Enter}q{Enter}", "surface test", "complete", 0},
        {"a format's Esc during cylinder 15", "no-interrupt@15/0", "f{Enter}{Poll=200000}{Esc}xyq{Enter}", "format",
         "esc", 10},
        {"a verify's Esc during cylinder 15", "no-interrupt@15/0", verify_esc, "verify", "esc", 10},
        {"a surface test's Esc in the last writes of cylinder 15", "no-interrupt@694", surface_esc, "surface test",
         "esc", 10},
        {"a surface test's Esc in the last verify of 15/1", "no-interrupt@703", surface_esc, "surface test", "esc",
         9},
        // Every sector of an unformatted track fails, 17 a track: the 18th
        // track (8/1) fills the list, cylinder 8 is finished, 9 not begun.
        {"a verify that fills the list", "", "v{Enter}{Enter}q{Enter}", "verify", "list full", 22, unformatted},
        {"a failed initialisation", "no-interrupt@1", "v{Enter}{Enter}q{Enter}", "verify", "initialisation failed",
         40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(report);
        std::vector<std::string> args;
        if (!c.fault.empty()) args.push_back("--fault=" + c.fault);
        args.insert(args.end(), drive.begin(), drive.end());
        const ProcessResult r = run(c.on_image.empty() ? image : c.on_image, c.keys, args);
        ASSERT_EQ(r.exit_status, 0) << r.err << r.out;
        const Json report_json = read_report();
        ASSERT_EQ(report_json["operations"].size(), 1u);
        const Json& op = report_json["operations"][0];
        EXPECT_EQ(op["kind"].text(), c.kind);
        EXPECT_EQ(op["ended"].text(), c.ended);
        EXPECT_FALSE(op["tracks_not_completed"].is_null());
        EXPECT_EQ(op["tracks_not_completed"].integer(), c.not_completed);
    }

    // A pass whose initialisation fails after a whole pass of the same run
    // completed none of its own. A format of 20 x 2 is the initialise and
    // 40 commands, a verify the initialise and 120.
    struct Second {
        const char* what;
        const char* keys;
        std::string fault;
        const char* kind;
    };
    const Second seconds[] = {
        {"a verify after a format", "f{Enter}{Enter}v{Enter}{Enter}q{Enter}", "no-interrupt@42", "verify"},
        {"a format after a verify", "v{Enter}{Enter}f{Enter}{Enter}q{Enter}", "no-interrupt@122", "format"},
    };
    for (const Second& c : seconds) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(report);
        std::vector<std::string> args = {"--fault=" + c.fault};
        args.insert(args.end(), drive.begin(), drive.end());
        const ProcessResult r = run(image, c.keys, args);
        ASSERT_EQ(r.exit_status, 0) << r.err << r.out;
        const Json report_json = read_report();
        ASSERT_EQ(report_json["operations"].size(), 2u);
        EXPECT_EQ(report_json["operations"][0]["tracks_not_completed"].integer(), 0);
        const Json& failed = report_json["operations"][1];
        EXPECT_EQ(failed["kind"].text(), c.kind);
        EXPECT_EQ(failed["ended"].text(), "initialisation failed");
        EXPECT_EQ(failed["tracks_not_completed"].integer(), 40);
    }
}

struct Refusal {
    const char* what;
    std::string report;
    const char* message;
};

TEST_F(RunReport, AReportThatCannotBeWrittenIsRefusedBeforeAnythingRuns) {
    create({"--cylinders=20", "--heads=2"});
    const auto before = test::file_bytes(image);
    const std::string plain = dir.file("plain");
    ASSERT_TRUE(test::write_file(plain, {'x'}));
    std::filesystem::create_directory(dir.file("sub"));
    // Another drive's image, not in this run, and a link planted at the path:
    // a rename over either would lose what the user did not name.
    const std::string other = dir.file("other.img");
    ASSERT_EQ(test::run_disk_tool({"create", other, "--cylinders=4", "--heads=1"}).exit_status, 0);
    const auto other_before = test::file_bytes(other);
    std::filesystem::create_symlink(plain, dir.file("link.json"));
    const Refusal cases[] = {
        {"no such directory", dir.file("none/run.json"), "cannot write the report"},
        {"a directory", dir.file("sub"), "it is a directory"},
        {"below a plain file", plain + "/run.json", "cannot write the report"},
        {"the disk image", image, "is the disk image of drive 0"},
        {"another disk image", other, "the file is a disk image; refused"},
        {"a symbolic link", dir.file("link.json"), "it is not a regular file"},
        {"no name", "", "--report needs a value"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r =
            test::run_binary(QUARNEX_BINARY, {"--disk=" + image, "--report=" + c.report, "--keys=f{Enter}{Enter}q{Enter}",
                                              "--", "0", "20", "2"});
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << "the program ran: " << r.out;
    }
    EXPECT_EQ(test::file_bytes(image), before) << "a refused run formatted the disk";
    EXPECT_EQ(test::read_file(plain), "x");
    EXPECT_EQ(test::file_bytes(other), other_before);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.json")));
    expect_no_stray_files({"drive0.img", "plain", "sub", "other.img", "link.json"});
}

// The tracks a drive-time line names for each operation ("surface test: 240
// tracks, ..."), in order.
std::vector<int> drive_time_tracks(const std::string& err) {
    static const std::regex line(R"re(quarnex: (format|verify|surface test|bad sector marking): (\d+) tracks)re");
    std::vector<int> out;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[2]));
    return out;
}

// The tracks of each operation are those it gave commands for, each once
// however many passes came back to it: a surface test's fourteen passes of a
// cylinder over every head are one track a head, as the drive-time line and
// the image count them.
TEST_F(RunReport, TheTracksOfEachOperationAreThoseOfTheDriveTimeLinesAndTheImage) {
    struct Drive {
        int cylinders, heads;
    };
    for (const Drive d : {Drive{2, 2}, Drive{60, 4}, Drive{5, 1}}) {
        SCOPED_TRACE(std::to_string(d.cylinders) + " x " + std::to_string(d.heads));
        std::filesystem::remove(image);
        create({"--cylinders=" + std::to_string(d.cylinders), "--heads=" + std::to_string(d.heads)});
        const ProcessResult r = run(image, "f{Enter}{Enter}v{Enter}{Enter}s{Enter}{Enter}q{Enter}",
                                    {"--io-cost=1", "--", "0", std::to_string(d.cylinders), std::to_string(d.heads)});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const std::vector<int> lines = drive_time_tracks(r.err);
        ASSERT_EQ(lines.size(), 3u) << r.err;
        const Json report_json = read_report();
        const Json& operations = report_json["operations"];
        ASSERT_EQ(operations.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(operations[i]["kind"].text());
            const Json& tracks = operations[i]["tracks"];
            EXPECT_EQ(tracks["count"].integer(), d.cylinders * d.heads);
            EXPECT_EQ(tracks["count"].integer(), lines[i]);
            EXPECT_EQ(tracks["outside_drive"].integer(), 0);
            EXPECT_EQ(tracks["last"]["cylinder"].integer(), d.cylinders - 1);
            EXPECT_EQ(tracks["last"]["head"].integer(), d.heads - 1);
        }
    }
}

// A verify of 100 cylinders on a 60-cylinder image: the adapter refuses the
// commands past the drive's last cylinder, and the program lists their
// sectors as defects. The report's tracks and its defects describe the same
// pass: the tracks run as far as the defects do, those outside the drive are
// said to be, and the rest are the drive-time line's.
TEST_F(RunReport, TracksAndDefectsDescribeTheSamePassPastTheDrivesEnd) {
    create({"--cylinders=60", "--heads=4"});
    ASSERT_EQ(run(image, "f{Enter}{Enter}q{Enter}", {"--", "0", "60", "4"}).exit_status, 0);
    const ProcessResult r = run(image, "v{Enter}{Enter}q{Enter}", {"--io-cost=1", "--", "0", "100", "4"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::vector<int> lines = drive_time_tracks(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0], 240);
    const Json report_json = read_report();
    const Json& verify = report_json["operations"][0];
    EXPECT_EQ(verify["ended"].text(), "list full");
    const std::set<Sector> defects = sectors_of(verify["new_defects"]);
    ASSERT_FALSE(defects.empty());
    int last_cylinder = 0;
    for (const auto& [cylinder, head, sector] : defects) {
        EXPECT_GE(cylinder, 60) << "the formatted drive has no defect";
        last_cylinder = std::max(last_cylinder, cylinder);
    }
    // The list fills in the middle of a cylinder and the verify finishes
    // that cylinder: every head of the cylinders from 60 to the defects'
    // last was given its commands.
    const Json& tracks = verify["tracks"];
    EXPECT_EQ(tracks["last"]["cylinder"].integer(), last_cylinder);
    EXPECT_EQ(tracks["last"]["head"].integer(), 3);
    EXPECT_EQ(tracks["outside_drive"].integer(), (last_cylinder - 60 + 1) * 4);
    EXPECT_EQ(tracks["count"].integer() - tracks["outside_drive"].integer(), lines[0]);
}

// A run killed outright: the report of an earlier run must not pass for its
// own, and nothing is left beside it.
TEST_F(RunReport, AKilledRunLeavesAnInProgressReportAndNoTemporaryFile) {
    create({"--cylinders=615", "--heads=4"});
    ASSERT_EQ(run(image, "f{Enter}{Enter}q{Enter}", {"--", "0", "615", "4"}).exit_status, 0);
    Json earlier = read_report();
    ASSERT_EQ(earlier["exit_status"].integer(), 0);
    EXPECT_FALSE(earlier["in_progress"].boolean());
    for (int run_number = 0; run_number < 2; ++run_number) {
        test::RunOptions options;
        options.kill_after = std::chrono::milliseconds(1500);
        const ProcessResult r = run(image, "v{Enter}", {"--adapter-delay=20000", "--", "0", "615", "4"}, options);
        ASSERT_FALSE(r.exited) << "ended by itself before the kill, status " << r.exit_status;
        ASSERT_EQ(r.signal, SIGKILL);
        const Json report_json = read_report();
        EXPECT_TRUE(report_json["in_progress"].boolean());
        EXPECT_TRUE(report_json["exit_status"].is_null());
        EXPECT_TRUE(report_json["signal"].is_null());
        EXPECT_EQ(report_json["operations"].size(), 0u);
        expect_no_stray_files({"drive0.img", "run.json"});
    }
}

// An image refused at start-up still leaves its report, with the status.
TEST_F(RunReport, ARefusedImageLeavesAReportWithItsStatus) {
    const std::string garbage = dir.file("garbage.img");
    ASSERT_TRUE(test::write_file(garbage, std::vector<std::uint8_t>(4096, 0x5A)));
    for (const std::string& path : {dir.file("missing.img"), garbage}) {
        SCOPED_TRACE(path);
        std::filesystem::remove(report);
        const ProcessResult r = run(path, "q{Enter}", {"--", "0"});
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.exit_status, 4) << r.err;
        const Json report_json = read_report();
        EXPECT_FALSE(report_json["in_progress"].boolean());
        EXPECT_EQ(report_json["exit_status"].integer(), 4);
        EXPECT_EQ(report_json["operations"].size(), 0u);
    }
    expect_no_stray_files({"garbage.img", "run.json"});
}

// Runs `program args` under strace with every call of `syscall` delayed
// `delay_ms`, and sends `signal_number` to the program (not to strace)
// `signal_ms` after its start; the program's status as a shell gives it
// (128 + N for signal N), or -1 when strace cannot trace here.
int status_with_delayed_calls(const std::string& dir, const std::vector<std::string>& program,
                              const std::string& syscall, int delay_ms, int signal_number, int signal_ms) {
    const std::string pid_file = dir + "/pid";
    std::string command = "strace -qq -o /dev/null -e trace=" + syscall + " -e inject=" + syscall +
                          ":delay_enter=" + std::to_string(delay_ms * 1000) +
                          " sh -c 'echo $$ > \"$0\"; exec \"$@\"' '" + pid_file + "'";
    for (const std::string& word : program) command += " '" + word + "'";
    // A sanitizer build's leak check cannot run in a traced process (it
    // traces the process itself) and would end a sound run with status 1.
    const std::string script = "strace -qq -o /dev/null true || { echo 'status -1'; exit 0; }\n"
                               "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n"
                               "export ASAN_OPTIONS\n"
                               "rm -f '" + pid_file + "'\n" + command + " >/dev/null 2>&1 &\n"
                               "tracer=$!\n"
                               "sleep " + std::to_string(signal_ms / 1000.0) + "\n"
                               "kill -" + std::to_string(signal_number) + " \"$(cat '" + pid_file + "')\"\n"
                               "wait $tracer\n"
                               "status=$?\n"
                               "rm -f '" + pid_file + "'\n"
                               "echo \"status $status\"\n";
    const ProcessResult r = test::run_binary("/bin/sh", {"-c", script});
    const auto at = r.out.find("status ");
    if (at == std::string::npos) return -2;
    return std::stoi(r.out.substr(at + 7));
}

// A SIGTERM that comes while the report is being renamed into place (or a
// signal at start-up, before the handlers are in place, which is when the
// first report is renamed): the report names the status the process ends
// with, whichever that is.
TEST_F(RunReport, ASignalWhileTheReportIsRenamedLeavesTheStatusItNames) {
    create({"--cylinders=20", "--heads=2"});
    const std::vector<std::string> program = {QUARNEX_BINARY, "--disk=" + image, "--report=" + report,
                                              "--keys=q{Enter}", "--", "0", "20", "2"};
    // Every rename takes 2 s: the signal at 1 s comes during the first one
    // (before the program runs), at 3 s during the last (after Quit).
    for (const int signal_ms : {1000, 3000}) {
        SCOPED_TRACE("signal after " + std::to_string(signal_ms) + " ms");
        std::filesystem::remove(report);
        const int status = status_with_delayed_calls(dir.path(), program, "rename", 2000, SIGTERM, signal_ms);
        if (status == -1) GTEST_SKIP() << "strace cannot trace here";
        ASSERT_GE(status, 0);
        const Json report_json = read_report();
        EXPECT_FALSE(report_json["in_progress"].boolean());
        EXPECT_EQ(report_json["exit_status"].integer(), status);
        if (status == 128 + SIGTERM) {
            EXPECT_EQ(report_json["signal"].text(), "SIGTERM");
        } else {
            EXPECT_TRUE(report_json["signal"].is_null());
        }
        // A signal before the program has run ends it with that signal, as
        // the report says.
        if (signal_ms == 1000) {
            EXPECT_EQ(status, 128 + SIGTERM);
        }
    }
    expect_no_stray_files({"drive0.img", "run.json"});
}

// Killed while a report is on its way to the disk (its flush held back): no
// temporary file is left, since the report has no name until it is whole.
TEST_F(RunReport, ARunKilledWhileItsReportIsFlushedLeavesNoTemporaryFile) {
    create({"--cylinders=20", "--heads=2"});
    const std::vector<std::string> program = {QUARNEX_BINARY, "--disk=" + image, "--report=" + report,
                                              "--keys=q{Enter}", "--", "0", "20", "2"};
    // Every flush takes 2 s: at 1 s the first report (in progress) is being
    // flushed, at 5 s the last (after the image's own flush at exit).
    for (const int signal_ms : {1000, 5000}) {
        SCOPED_TRACE("killed after " + std::to_string(signal_ms) + " ms");
        const int status = status_with_delayed_calls(dir.path(), program, "fsync", 2000, SIGKILL, signal_ms);
        if (status == -1) GTEST_SKIP() << "strace cannot trace here";
        EXPECT_EQ(status, 128 + SIGKILL);
        // Killed before the first report had a name there is none yet.
        if (signal_ms == 1000) {
            expect_no_stray_files({"drive0.img"});
        } else {
            expect_no_stray_files({"drive0.img", "run.json"});
            EXPECT_TRUE(read_report()["in_progress"].boolean());
        }
    }
}

// A reader of a trace FIFO that opens it, takes `bytes` and goes away. The
// FIFO is open for reading before the child says it is ready.
pid_t start_fifo_reader(const std::string& fifo, std::size_t bytes) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) ::_exit(1);
        (void)::write(ready[1], "r", 1);
        ::close(ready[1]);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        char buffer[4096];
        std::size_t total = 0;
        for (int idle = 0; total < bytes && idle < 2000;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                total += static_cast<std::size_t>(n);
            } else if (n == 0 && total == 0) {
                ::usleep(10000);  // no writer yet
                ++idle;
            } else if (n <= 0) {
                break;
            }
        }
        ::_exit(0);  // the read end goes with the process
    }
    ::close(ready[1]);
    char c = 0;
    if (pid < 0 || ::read(ready[0], &c, 1) != 1) {
        ::close(ready[0]);
        return -1;
    }
    ::close(ready[0]);
    return pid;
}

// --trace=FIFO: the program holds only the write end, so a reader that goes
// away ends the run within seconds with the host's error (exit status 5),
// the trace named; a FIFO that nobody reads is refused at start.
TEST_F(RunReport, ATraceFifoWhoseReaderLeavesEndsTheRun) {
    create({"--cylinders=615", "--heads=4"});
    const std::string fifo = dir.file("trace.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const ProcessResult refused = run(image, "q{Enter}", {"--trace=" + fifo, "--", "0"});
    EXPECT_EQ(refused.exit_status, 2) << refused.err;
    EXPECT_NE(refused.err.find("a FIFO that no program is reading"), std::string::npos) << refused.err;

    const pid_t reader = start_fifo_reader(fifo, 256 * 1024);
    ASSERT_GT(reader, 0);
    test::RunOptions options;
    options.timeout_seconds = 30;
    const auto start = std::chrono::steady_clock::now();
    // A format and a verify of the whole drive: far more trace than the reader takes.
    const ProcessResult r =
        run(image, "f{Enter}{Enter}v{Enter}{Enter}q{Enter}", {"--trace=" + fifo, "--", "0", "615", "4"}, options);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int reader_status = 0;
    ::waitpid(reader, &reader_status, 0);
    ASSERT_FALSE(r.timed_out) << "the run hung once the reader had gone";
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 5) << r.err;
    EXPECT_LT(seconds, 20.0);
    EXPECT_NE(r.err.find("cannot write trace file " + fifo + ": Broken pipe"), std::string::npos) << r.err;
    const Json report_json = read_report();
    EXPECT_EQ(report_json["exit_status"].integer(), 5);
}

// A trace that cannot be written (a full device) ends the run with the
// host's error too: in the middle of a verify at the first full buffer, or
// at the end when the last lines go out as it closes.
TEST_F(RunReport, ATraceThatCannotBeWrittenEndsTheRunWithTheHostsError) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    create({"--cylinders=20", "--heads=2"});
    for (const char* keys : {"q{Enter}", "f{Enter}{Enter}v{Enter}{Enter}q{Enter}"}) {
        SCOPED_TRACE(keys);
        const ProcessResult r = run(image, keys, {"--trace=/dev/full", "--", "0", "20", "2"});
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.exit_status, 5) << r.err;
        EXPECT_NE(r.err.find("cannot write trace file /dev/full: No space left on device"), std::string::npos)
            << r.err;
        EXPECT_EQ(read_report()["exit_status"].integer(), 5);
    }
}

}  // namespace
}  // namespace quarnex
