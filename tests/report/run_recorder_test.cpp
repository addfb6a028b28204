// The run record as the program's events, the adapter's commands and the
// machine's violations fill it, and the report it gives: what each count and
// list of the report means, on the cases where a slip would go unseen on an
// ordinary run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "report/fixed_text.h"
#include "report/run_recorder.h"
#include "report/run_report.h"
#include "report/run_report_json.h"
#include "sim/machine.h"
#include "state/run_events.h"
#include "tests/support/files.h"
#include "tests/support/json.h"
#include "tests/support/sector_ids.h"

namespace quarnex {
using namespace report;
namespace {

constexpr Operation kFormatChoice = Operation::Format, kVerifyChoice = Operation::Verify,
                    kMarkChoice = Operation::BadSectorEntry, kSurfaceChoice = Operation::SurfaceTest;

class RunRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = state;
        start_run_record(nullptr);
    }
    void TearDown() override {
        stop_run_record();
        state = saved_;
    }

    // An operation that initialised the disk, as the menu and the adapter
    // layer tell it.
    static void begin(Operation choice) {
        run_events.operation_started(choice);
        run_events.disk_initialised(completion::Success);
    }

    static sim::TrackCommand track(std::uint16_t cylinder, std::uint8_t head, bool outside = false,
                                   std::uint8_t drive = 0) {
        return sim::TrackCommand{sim::CommandKind::Verify, drive, cylinder, head, outside};
    }

    // The report of the record as it stands, parsed.
    static test::Json report(int exit_status = 0) {
        static char buffer[1 << 20];
        FixedText text(buffer, sizeof buffer);
        format_run_report(run_record(), state, exit_status, text);
        test::JsonParse parsed = test::parse_json(std::string(text.data(), text.size()));
        EXPECT_TRUE(parsed.json) << parsed.error;
        return parsed.json ? *parsed.json : test::Json{};
    }

    ProgramState saved_;
};

// A surface test's fourteen passes of a cylinder go over every head each
// time; a verify retries a track; a marking comes back to a track it
// formatted before. Each track counts once, the first and last are those
// the commands named first and last, and a track outside the drive (the
// adapter refused it) is counted and said to be outside.
TEST_F(RunRecorderTest, EachTrackGivenACommandCountsOnceWhateverPassesComeBackToIt) {
    begin(kSurfaceChoice);
    for (std::uint16_t cylinder = 0; cylinder < 3; ++cylinder)
        for (int pass = 0; pass < 14; ++pass)
            for (std::uint8_t head = 0; head < 4; ++head) record_track_command(track(cylinder, head));
    record_track_command(track(3, 0, true));
    record_track_command(track(3, 0, true));
    record_track_command(track(3, 1, true));
    // The same cylinder and head on the other drive is another track.
    record_track_command(track(2, 3, false, 1));
    run_events.operation_ended();

    const OperationRecord& op = run_record().operations[0];
    EXPECT_EQ(op.tracks, 3u * 4u + 2u + 1u);
    EXPECT_EQ(op.tracks_outside_drive, 2u);
    EXPECT_EQ(op.first_track, (TrackPosition{0, 0}));
    EXPECT_EQ(op.last_track, (TrackPosition{2, 3}));

    // The next operation counts its own tracks from none.
    begin(kMarkChoice);
    record_track_command(track(1, 2));
    record_track_command(track(0, 0));
    record_track_command(track(1, 2));
    run_events.operation_ended();
    const test::Json r = report();
    const test::Json& tracks = r["operations"][1]["tracks"];
    EXPECT_EQ(tracks["count"].integer(), 2);
    EXPECT_EQ(tracks["outside_drive"].integer(), 0);
    EXPECT_EQ(tracks["last"]["cylinder"].integer(), 1);
    EXPECT_EQ(tracks["last"]["head"].integer(), 2);
}

struct EndCase {
    const char* what;
    Operation choice;
    int count;    // entries of the list of new defects when the operation ends
    int dropped;  // found after it was full
    const char* ended;
};

// The screen's summary says "the list is full" at exactly 300 entries and
// "more than 300" once one was dropped: the report says "list full" for
// both, and only for the passes that fill the list.
TEST_F(RunRecorderTest, AListOfNewDefectsFullAtTheEndIsAFullList) {
    const EndCase cases[] = {
        {"299 entries", kVerifyChoice, 299, 0, "complete"},
        {"exactly 300, none dropped", kVerifyChoice, 300, 0, "list full"},
        {"exactly 300 in a surface test", kSurfaceChoice, 300, 0, "list full"},
        {"300 and more dropped", kVerifyChoice, 300, 4, "list full"},
        {"a format leaves the list as it was", kFormatChoice, 300, 0, "complete"},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        start_run_record(nullptr);
        begin(c.choice);
        state.new_defect_list.count = c.count;
        state.new_defect_list.dropped = static_cast<std::uint16_t>(c.dropped);
        run_events.operation_ended();
        EXPECT_EQ(report()["operations"][0]["ended"].text(), c.ended);
    }
}

// One operation can find a sector failing as a new defect and also marked
// bad already (the verify's retries meet it both ways): it belongs in both
// lists of the report, once in each.
TEST_F(RunRecorderTest, ASectorOnBothListsOfOneOperationIsInBothArrays) {
    begin(kVerifyChoice);
    const DefectEntry entry{12, 0, 1, 4};
    DefectEntry other = entry;
    other.sector = 5;
    run_events.defect_listed(state.new_defect_list, entry);
    run_events.defect_listed(state.marked_defect_list, entry);
    run_events.defect_listed(state.marked_defect_list, entry);  // the retry's repeat
    run_events.defect_listed(state.new_defect_list, other);
    run_events.operation_ended();

    const test::Json r = report();
    const test::Json& op = r["operations"][0];
    ASSERT_EQ(op["new_defects"].size(), 2u);
    EXPECT_EQ(op["new_defects"][0]["cylinder"].integer(), 12);
    EXPECT_EQ(op["new_defects"][0]["head"].integer(), 1);
    EXPECT_EQ(op["new_defects"][0]["sector"].integer(), 4);
    EXPECT_EQ(op["new_defects"][1]["sector"].integer(), 5);
    ASSERT_EQ(op["previously_marked_defects"].size(), 1u);
    EXPECT_EQ(op["previously_marked_defects"][0]["cylinder"].integer(), 12);
    EXPECT_EQ(op["previously_marked_defects"][0]["head"].integer(), 1);
    EXPECT_EQ(op["previously_marked_defects"][0]["sector"].integer(), 4);
}

// What a whole-disk pass left undone: the drive's tracks (as the operation
// began) less those the program counts as completed. While the pass runs the
// count is the program's own, so that a report a signal's handler writes has
// it; once the pass is over it is the one taken then. Before the operation
// has initialised the disk the program's count is still the last pass's, so
// none is taken from it.
TEST_F(RunRecorderTest, TracksNotCompletedAreTheDrivesLessThoseThePassCompleted) {
    DriveParameters& d = state.drive_parameters;
    d.cylinders = 615;
    d.heads = 4;
    state.pass_tally.tracks_completed = 2000;  // the last pass's
    run_events.operation_started(kVerifyChoice);
    EXPECT_EQ(report()["operations"][0]["tracks_not_completed"].integer(), 2460) << "not initialised yet";

    state.pass_tally = PassTally{};
    run_events.disk_initialised(completion::Success);
    state.pass_tally.tracks_completed = 60;
    EXPECT_EQ(report()["operations"][0]["ended"].text(), "unfinished");
    EXPECT_EQ(report()["operations"][0]["tracks_not_completed"].integer(), 2400) << "the count so far";

    run_events.operation_work_done();
    state.pass_tally.tracks_completed = 0;  // as the next pass starts it
    d.cylinders = 40;
    EXPECT_EQ(report()["operations"][0]["tracks_not_completed"].integer(), 2400) << "taken when the pass ended";
    run_events.operation_ended();
    EXPECT_EQ(report()["operations"][0]["tracks_not_completed"].integer(), 2400);

    // A failed initialisation completed nothing: every track of the 40 x 4.
    run_events.operation_started(kSurfaceChoice);
    run_events.disk_initialised(completion::InterruptTimeout);
    run_events.operation_ended();
    EXPECT_EQ(report()["operations"][1]["tracks_not_completed"].integer(), 160);

    // Operations that are no pass over the drive have no such member.
    for (const Operation other : {kMarkChoice, Operation::Parameters}) {
        state.pass_tally.tracks_completed = 5;
        begin(other);
        run_events.operation_ended();
    }
    const test::Json r = report();
    for (std::size_t i : {2u, 3u}) {
        const auto& members = std::get<test::Json::Object>(r["operations"][i].value);
        EXPECT_EQ(members.count("tracks_not_completed"), 0u) << r["operations"][i]["kind"].text();
    }
}

// A blank format (after a failed one the track gets IDs of 0xFF bytes) has
// the bad bit in every ID; on the last track of a 2,048 x 16 drive its IDs
// even name the track (cylinder 2047, head 15, sector 255). They mark
// nothing; a real mark on that track is still a mark.
TEST_F(RunRecorderTest, BlankIdsOnTheLastTrackOfTheLargestDriveAreNoMarks) {
    begin(kMarkChoice);
    std::vector<sim::SectorId> blank(17);
    for (sim::SectorId& id : blank) id.bytes.fill(0xFF);
    ASSERT_EQ(blank[0].cylinder(), 2047);
    ASSERT_EQ(blank[0].head(), 15);
    ASSERT_TRUE(blank[0].bad());
    record_stored_format(2047, 15, blank);
    EXPECT_EQ(run_record().mark_count, 0u);

    auto ids = test::plain_track(2047, 15, 17);
    ids[16] = test::sector_id(2047, 15, 17, true);
    record_stored_format(2047, 15, ids);
    ASSERT_EQ(run_record().mark_count, 1u);
    EXPECT_EQ(run_record().marks[0], (SectorPosition{2047, 15, 17}));
}

// A signal's report is written from its handler, which may not copy the
// machine's violations; it still counts those of the operation in hand so
// far, and the run's, from the machine's own count.
TEST(RunReportOnSignal, CountsTheOpenOperationsViolationsSoFar) {
    test::TempDir dir;
    const std::string path = dir.file("run.json");
    sim::Machine machine{sim::MachineConfig{}};
    ASSERT_TRUE(begin_run_report(path));
    attach_run_report_machine(&machine);
    machine.write_byte(0x0300, 1);  // before the operation: the run's, not its
    run_events.operation_started(kVerifyChoice);
    run_events.disk_initialised(completion::Success);
    for (int i = 0; i < 3; ++i) machine.write_byte(0x0300, 1);  // nothing answers there
    // A disk command: the violations so far are copied for the list.
    record_track_command(sim::TrackCommand{sim::CommandKind::Verify, 0, 5, 1, false});
    machine.write_byte(0x0300, 1);
    ASSERT_EQ(machine.violation_log().total(), 5u);

    finish_run_report(128 + SIGTERM, true);
    stop_run_record();
    const auto text = test::try_read_file(path);
    ASSERT_TRUE(text);
    const test::JsonParse parsed = test::parse_json(*text);
    ASSERT_TRUE(parsed.json) << parsed.error;
    const test::Json& r = *parsed.json;
    EXPECT_EQ(r["violations_total"].integer(), 5);
    ASSERT_EQ(r["violations"].size(), 4u) << "those before the last disk command";
    EXPECT_EQ(r["violations"][3]["port"].integer(), 0x300);
    ASSERT_EQ(r["operations"].size(), 1u);
    EXPECT_EQ(r["operations"][0]["ended"].text(), "unfinished");
    EXPECT_EQ(r["operations"][0]["violations"].integer(), 4);
    EXPECT_EQ(r["operations"][0]["tracks"]["count"].integer(), 1);
}

// Once the report of an ordinary exit is begun, the status it names is the
// one the process ends with: a signal that comes after it (while the file is
// renamed, say) does not end the process with its own.
TEST(RunReportOnExit, ASignalAfterTheReportIsBegunDoesNotChangeTheStatus) {
    test::TempDir dir;
    EXPECT_EXIT(
        {
            if (!begin_run_report(dir.file("run.json"))) std::_Exit(20);
            finish_run_report(0, false);
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quarnex
