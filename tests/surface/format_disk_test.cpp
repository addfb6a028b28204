#include "surface/format_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/screen_services.h"
#include "platform/program_exit.h"
#include "port/port_backend.h"
#include "sim/st506/st506_faults.h"
#include "sim/machine.h"
#include "state/program_state.h"
#include "surface/sector_id_table.h"
#include "tests/support/program_on_machine.h"

namespace quarnex {
namespace {

using test::Track;

class FormatDisk : public test::ProgramOnMachine {
protected:
    // The simulated machine with a 615 x 4 drive 0, found as at start-up.
    void start(const std::vector<std::string>& faults = {}) { ProgramOnMachine::start({}, {}, faults); }

    // Runs the operation; the keys must be used up exactly by it.
    void run_format() { run_operation([] { format_disk(); }); }
    static std::vector<Track> tracks_from(Track first, std::uint16_t cylinders, std::uint8_t heads) {
        std::vector<Track> out;
        for (std::uint16_t c = 0; c < cylinders; ++c)
            for (std::uint8_t h = 0; h < heads; ++h)
                if (Track{c, h} >= first) out.emplace_back(c, h);
        return out;
    }
    std::vector<Track> tracks_before(Track end) const {
        std::vector<Track> all = tracks_from({0, 0}, 615, 4);
        all.erase(std::find(all.begin(), all.end(), end), all.end());
        return all;
    }

    // The IDs build_id_table lays out for a track, to compare with those on
    // the simulated track (ids_on_drive).
    static std::vector<sim::SectorId> ids_built(std::uint16_t c, std::uint8_t h) {
        build_id_table(c, h);
        std::vector<sim::SectorId> out(state.drive_parameters.sectors_per_track);
        for (std::size_t k = 0; k < out.size(); ++k)
            std::copy_n(state.format_buffer + k * kIdEntryBytes, 5, out[k].bytes.begin());
        return out;
    }
};

TEST_F(FormatDisk, FormatsEveryTrackInOrderWithItsOwnTable) {
    DriveParameters& d = state.drive_parameters;
    d.interleave = 3;
    d.head_skew = 2;
    d.cylinder_skew = 1;
    d.spare_sector_flag = 1;
    state.marked_defect_list.count = 5;
    state.new_defect_list.count = 3;
    start();
    keys("x");
    run_format();

    EXPECT_EQ(formatted(), tracks_from({0, 0}, 615, 4));
    for (std::uint16_t c = 0; c < 615; ++c) {
        for (std::uint8_t h = 0; h < 4; ++h) {
            ASSERT_EQ(ids_on_drive(c, h), ids_built(c, h)) << "cylinder " << c << " head " << int{h};
        }
    }
    EXPECT_EQ(d.current_cylinder, 615);
    EXPECT_EQ(d.current_head, 4);
    EXPECT_EQ(state.marked_defect_list.count, 0);
    EXPECT_EQ(state.new_defect_list.count, 3) << "the list waiting to be marked is kept";

    EXPECT_EQ(text_at(13, 30, 17), " FORMATTING DISK ");
    EXPECT_EQ(row(14), "") << "no track failed";
    EXPECT_EQ(text_at(15, 30, 20), "Format complete.....");
    EXPECT_EQ(text_at(16, 30, 26), "press any key to continue.");
    EXPECT_EQ(row(17), std::string(22, ' ') + "Formatting cylinder:  614   head:  3");
    EXPECT_EQ(row(18), "") << "no report heading without error detail";
}

TEST_F(FormatDisk, ClearsTheLowerScreenFirst) {
    for (int r = 0; r < 25; ++r) {
        write_colored_string(static_cast<std::uint8_t>(r), 0, std::string(80, '#').c_str(), kAttrReverse);
    }
    state.drive_parameters.cylinders = 1;
    start();
    keys("x");
    run_format();
    EXPECT_EQ(row(10), std::string(80, '#'));
    EXPECT_EQ(row(11), "");
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(cell(24, 79).attribute, kAttrNormal);
}

TEST_F(FormatDisk, ProgressFieldsKeepTheirWidth) {
    state.drive_parameters.cylinders = 8;
    start();
    keys("x");
    run_format();
    EXPECT_EQ(text_at(17, 43, 4), "   7");
    EXPECT_EQ(text_at(17, 56, 2), " 3");
    EXPECT_EQ(row(17), std::string(22, ' ') + "Formatting cylinder:    7   head:  3");
    EXPECT_EQ(formatted(), tracks_from({0, 0}, 8, 4));
    EXPECT_FALSE(drive().inner().track_formatted(8, 0));
}

struct FailingTrackCase {
    const char* name;
    std::uint16_t error_detail;
};

TEST_F(FormatDisk, FailingTrackIsPassedOverAndReportedOnlyInErrorDetail) {
    for (const FailingTrackCase& c : {FailingTrackCase{"error detail", 1}, FailingTrackCase{"quiet", 0}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        state.error_detail = c.error_detail;
        start({"status=0x80@3/1"});
        keys("x");
        run_format();

        const std::vector<Track> done = formatted();
        const std::vector<Track> after = tracks_from({3, 2}, 615, 4);
        ASSERT_GE(done.size(), after.size());
        EXPECT_TRUE(std::equal(after.begin(), after.end(), done.end() - static_cast<long>(after.size())))
            << "the next head follows and the run goes on to the end";
        EXPECT_EQ(text_at(15, 30, 20), "Format complete.....");
        EXPECT_EQ(row(14), std::string(30, ' ') + "1 of 2460 tracks were not formatted") << "in both modes";
        if (c.error_detail != 0) {
            EXPECT_EQ(text_at(18, 20, 46), "  ERR  CMD SR IS  CYL  H  S s0 s1 s2     Error");
            EXPECT_EQ(state.error_counters.error_count, 1);
            // One detailed line, whatever cause texts the sense data adds
            // below it: the first cause shares its row.
            std::vector<int> line_rows;
            for (int r = 19; r <= 24; ++r)
                if (text_at(r, 20, 5) != "     ") line_rows.push_back(r);
            ASSERT_EQ(line_rows.size(), 1u) << screen_text();
            const int r = line_rows[0];
            EXPECT_EQ(text_at(r, 20, 5), "    1");
            EXPECT_EQ(text_at(r, 63, 15), "Termination err");
        } else {
            EXPECT_EQ(state.error_counters.error_count, 0);
            for (int r = 18; r <= 24; ++r) EXPECT_EQ(row(r), "") << "row " << r;
        }
    }
}

// Code 255 ("Unknown Error": an interrupt status of no known kind, 0x20) is
// the highest of the codes a track is passed over for, not one that ends
// the pass: it is reported, and the next heads and cylinders are formatted.
TEST_F(FormatDisk, ATrackEndingInCode255IsReportedAndTheRunGoesOn) {
    state.error_detail = 1;
    start({"status=0x20@2/3"});
    keys("x");
    run_format();
    const std::vector<Track> done = formatted();
    const std::vector<Track> after = tracks_from({3, 0}, 615, 4);
    ASSERT_GE(done.size(), after.size());
    EXPECT_TRUE(std::equal(after.begin(), after.end(), done.end() - static_cast<long>(after.size())))
        << "the cylinders after the failing track were not formatted";
    EXPECT_EQ(done.size(), 615u * 4) << "every track, the failing one included, was sent";
    EXPECT_EQ(state.error_counters.error_count, 1);
    EXPECT_NE(screen_text().find("Unknown Error"), std::string::npos) << screen_text();
    EXPECT_EQ(text_at(15, 30, 20), "Format complete.....");
}

// The whole screen of a run in error-detail mode whose last track fails:
// titles, progress at the last track, the heading and one report with its
// two causes, the completion text.
TEST_F(FormatDisk, ErrorDetailScreenOfARunWhoseLastTrackFails) {
    state.error_detail = 1;
    state.drive_parameters.cylinders = 2;
    state.drive_parameters.heads = 2;
    start({"status=0x82@1/1"});
    keys("x");
    run_format();
    expect_screen("surface/golden/format_error_detail.txt");
}

TEST_F(FormatDisk, EscDuringATrackEndsThePassButCompletes) {
    state.marked_defect_list.count = 2;
    start({"no-interrupt@100/2"});
    // Esc while the adapter hangs on cylinder 100 head 2; a key for the abort
    // message, then one for the completion prompt.
    keys("{Poll=200000}{Esc}xy");
    run_format();

    EXPECT_EQ(formatted(), tracks_before({100, 2}));
    EXPECT_FALSE(drive().inner().track_formatted(100, 3));
    EXPECT_FALSE(drive().inner().track_formatted(101, 0));
    EXPECT_FALSE(drive().inner().track_formatted(614, 3));
    EXPECT_EQ(state.drive_parameters.current_cylinder, 100);
    EXPECT_EQ(state.drive_parameters.current_head, 2);
    EXPECT_EQ(state.marked_defect_list.count, 0);
    // Cylinders 0 to 99 and heads 0 and 1 of cylinder 100 were formatted:
    // 402 of the 2,460 tracks.
    EXPECT_EQ(row(14), std::string(30, ' ') + "2058 of 2460 tracks were not formatted");
    EXPECT_EQ(text_at(15, 30, 20), "Format complete.....");
    EXPECT_EQ(text_at(16, 30, 26), "press any key to continue.");
    EXPECT_EQ(row(17), std::string(22, ' ') + "Formatting cylinder:  100   head:  2");
}

// A pass that left tracks unformatted ends with "Format complete....." all
// the same; the line above it says how many of the drive's tracks were not
// formatted (failed, abandoned at an Esc, never reached), in either mode,
// and that a drive without a track had none to format.
TEST_F(FormatDisk, TheLineAboveTheCompletionSaysWhatWasNotFormatted) {
    struct Case {
        const char* name;
        std::uint16_t cylinders;
        std::uint8_t heads;
        std::uint8_t sectors_per_track;
        std::uint16_t error_detail;
        std::vector<std::string> faults;
        const char* keys;
        std::string line;
    };
    // An Esc in a wait: a key for the abort message, one for the completion.
    const char* esc = "{Poll=200000}{Esc}xy";
    const Case cases[] = {
        // 19 sectors need more than the 10,416 bytes of an MFM track: every
        // track is refused.
        {"no track has room", 60, 4, 19, 0, {}, "x", "240 of 240 tracks were not formatted"},
        {"two failures", 3, 2, 17, 0, {"status=0x80@0/1", "status=0x20@2/1"}, "x", "2 of 6 tracks were not formatted"},
        // Cylinders 0 to 14 formatted: 60 of 615 x 4.
        {"an Esc during cylinder 15, head 0", 615, 4, 17, 0, {"no-interrupt@15/0"}, esc,
         "2400 of 2460 tracks were not formatted"},
        {"the same in error detail", 615, 4, 17, 1, {"no-interrupt@15/0"}, esc,
         "2400 of 2460 tracks were not formatted"},
        // Command 1 is the initialise command, 2 the format of 0/0.
        {"an Esc on the first track", 615, 4, 17, 0, {"no-interrupt@2"}, esc,
         "2460 of 2460 tracks were not formatted"},
        {"an Esc on the last track", 615, 4, 17, 0, {"no-interrupt@614/3"}, esc,
         "1 of 2460 tracks were not formatted"},
        // Esc on 100/2 after a failure on 7/1: 0/0 to 100/1 were formatted
        // but 7/1, 402 - 1 of them.
        {"a failure, then an Esc", 615, 4, 17, 0, {"status=0x80@7/1", "no-interrupt@100/2"}, esc,
         "2059 of 2460 tracks were not formatted"},
        {"no head", 615, 0, 17, 0, {}, "x", "No track to format"},
        {"no cylinder", 0, 4, 17, 0, {}, "x", "No track to format"},
        {"no failure", 2, 2, 17, 0, {}, "x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        state.drive_parameters.cylinders = c.cylinders;
        state.drive_parameters.heads = c.heads;
        state.drive_parameters.sectors_per_track = c.sectors_per_track;
        state.error_detail = c.error_detail;
        start(c.faults);
        keys(c.keys);
        run_format();
        EXPECT_EQ(row(14), c.line.empty() ? "" : std::string(30, ' ') + c.line);
        EXPECT_EQ(text_at(15, 30, 20), "Format complete.....");
        EXPECT_EQ(text_at(16, 30, 26), "press any key to continue.");
    }
}

// The count is of this pass alone: a pass without failures after one with
// failures shows none.
TEST_F(FormatDisk, TheCountIsOfThePassAlone) {
    state.drive_parameters.cylinders = 2;
    state.drive_parameters.heads = 2;
    start({"status=0x80@1/1"});
    keys("x");
    run_format();
    EXPECT_EQ(row(14), std::string(30, ' ') + "1 of 4 tracks were not formatted");
    keys("x");
    run_format();  // the fault acted once, on the first command to 1/1
    EXPECT_EQ(row(14), "");
}

TEST_F(FormatDisk, FailedInitialisationFormatsNothingAndKeepsTheMarkedList) {
    state.marked_defect_list.count = 4;
    start({"status=0x80@1"});
    keys("x");  // for the initialisation's own message, and no other
    run_format();
    EXPECT_TRUE(formatted().empty());
    EXPECT_EQ(state.marked_defect_list.count, 4);
    EXPECT_EQ(text_at(15, 30, 20), std::string(20, ' '));

    TearDown();
    SetUp();
    start({"status=0x80@1"});
    EXPECT_EQ(run_to_exit([] { format_disk(); }), platform::kExitKeyScriptUsedUp);
    EXPECT_NE(printed().find("unable to initialize disk"), std::string::npos) << printed();
}

// The titles and, in error-detail mode, the report heading are on the screen
// before the disk is initialised, so a failed initialisation leaves them.
TEST_F(FormatDisk, ScreenIsPreparedBeforeTheInitialisation) {
    state.error_detail = 1;
    start({"status=0x80@1"});
    keys("x");
    run_format();
    EXPECT_TRUE(formatted().empty());
    EXPECT_EQ(text_at(13, 30, 17), " FORMATTING DISK ");
    EXPECT_EQ(row(17), std::string(22, ' ') + "Formatting cylinder:        head:");
    EXPECT_EQ(text_at(18, 20, 46), "  ERR  CMD SR IS  CYL  H  S s0 s1 s2     Error");
    EXPECT_EQ(state.error_counters.error_count, 0) << "a failed initialisation is not a report";
}

// No numbered sector: there is no layout to give the tracks, so the
// operation is refused before the disk is touched.
TEST_F(FormatDisk, RefusesATrackWithoutNumberedSectors) {
    struct Case {
        std::uint8_t sectors_per_track;
        std::uint8_t spare;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}}) {
        SCOPED_TRACE(int{c.sectors_per_track});
        TearDown();
        SetUp();
        state.drive_parameters.sectors_per_track = c.sectors_per_track;
        state.drive_parameters.spare_sector_flag = c.spare;
        state.marked_defect_list.count = 4;
        start();
        // Without a key the run stops at the message, so its screen is kept.
        EXPECT_EQ(run_to_exit([] { format_disk(); }), platform::kExitKeyScriptUsedUp);
        EXPECT_NE(printed().find("No numbered sectors on a track"), std::string::npos) << printed();
        EXPECT_EQ(machine().commands(), 0u);

        keys("x");
        run_format();
        EXPECT_EQ(machine().commands(), 0u);
        EXPECT_TRUE(formatted().empty());
        EXPECT_EQ(text_at(15, 30, 20), std::string(20, ' '));
        EXPECT_EQ(state.marked_defect_list.count, 4);
    }
}

TEST_F(FormatDisk, PlainFormatForgetsEarlierShiftsOfTheTracksItFormatted) {
    state.shifted_tracks.entries[0] = ShiftedTrack{5, 1, 4};
    state.shifted_tracks.entries[1] = ShiftedTrack{6, 0, 9};
    state.shifted_tracks.count = 2;
    start({"status=0x80@5/1"});
    keys("x");
    run_format();
    ASSERT_EQ(state.shifted_tracks.count, 1);
    EXPECT_EQ(state.shifted_tracks.entries[0].cylinder, 5) << "a failed format may have left the shift";
    EXPECT_EQ(state.shifted_tracks.entries[0].head, 1);
}

}  // namespace
}  // namespace quarnex
