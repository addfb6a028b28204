#include "defects/marking.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "defects/bad_sector_entry.h"
#include "params/parameter_screen.h"
#include "platform/key_script.h"
#include "port/port_backend.h"
#include "state/program_state.h"
#include "surface/sector_id_table.h"
#include "surface/verify_disk.h"
#include "tests/support/program_on_machine.h"

namespace quarnex {
namespace {

using test::RecordingDrive;
using Track = std::pair<std::uint16_t, std::uint8_t>;

// The command number of the first marking's format after start_formatted:
// the initialise command and the formats of the 4 x 2 tracks come first,
// then one verify per sector test (17) and the format.
constexpr int kFirstFormatCommand = 1 + 8 + 17 + 1;

class Marking : public test::ProgramOnMachine {
protected:
    // A small formatted drive, initialised as the operations leave it.
    void start_formatted(std::vector<std::string> faults = {}) {
        start_drive({4, 2}, {}, std::move(faults));
        format_whole_drive();
    }
    // The track mark_bad_sector works on (a format leaves the position past
    // the last track).
    static void at_track(std::uint16_t c, std::uint8_t h) {
        state.drive_parameters.current_cylinder = c;
        state.drive_parameters.current_head = h;
    }
    static void list(std::initializer_list<DefectEntry> entries) {
        DefectList& l = state.new_defect_list;
        l.count = 0;
        for (const DefectEntry& e : entries) l.entries[static_cast<std::size_t>(l.count++)] = e;
    }
    std::vector<Track> formatted_tracks() const {
        std::vector<Track> out;
        for (const auto& a : accesses_of('F')) out.emplace_back(a.cylinder, a.head);
        return out;
    }
    // Sector numbers of the track in track order, with the entries that carry
    // the bad bit.
    std::vector<int> numbers(std::uint16_t c, std::uint8_t h) const {
        std::vector<int> out;
        for (const sim::SectorId& id : ids_on_drive(c, h)) out.push_back(id.sector());
        return out;
    }
    std::vector<int> bad_entries(std::uint16_t c, std::uint8_t h) const {
        std::vector<int> out;
        const std::vector<sim::SectorId> ids = ids_on_drive(c, h);
        for (std::size_t k = 0; k < ids.size(); ++k)
            if (ids[k].bad()) out.push_back(static_cast<int>(k));
        return out;
    }
    static std::vector<int> plain(int n) {
        std::vector<int> out;
        for (int s = 1; s <= n; ++s) out.push_back(s);
        return out;
    }
};

TEST_F(Marking, AnEmptyListAsksNothing) {
    start_formatted();
    state.error_counters.error_count = 42;
    const std::uint32_t commands = machine().commands();
    run_operation([] { confirm_and_mark(); });
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r), "") << "row " << r;
    EXPECT_EQ(state.error_counters.error_count, 42);
    EXPECT_EQ(machine().commands(), commands);
}

TEST_F(Marking, TheAnswerDecidesWhetherToMark) {
    struct Case {
        const char* keys;
        bool marks;
        unsigned bells;
    };
    const Case cases[] = {
        {"y", true, 0}, {"Y", true, 0}, {"n", false, 0}, {"N", false, 0}, {"x{Esc}{Enter}5n", false, 4},
        {"xY", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TearDown();
        SetUp();
        start_formatted();
        state.error_counters.error_count = 77;
        list({{2, 0, 1, 6}});
        keys(c.keys);
        run_operation([] { confirm_and_mark(); });
        EXPECT_EQ(bells(), c.bells);
        EXPECT_EQ(state.new_defect_list.count, 0) << "emptied after either answer";
        EXPECT_EQ(state.error_counters.error_count, 0);
        EXPECT_EQ(row(3), "       2/ 1/ 6");
        EXPECT_EQ(row(5), "Do you wish to mark these blocks bad? (y/n)");
        if (c.marks) {
            EXPECT_EQ(formatted_tracks(), (std::vector<Track>{{2, 1}}));
            EXPECT_EQ(row(6), "Please wait...");
            EXPECT_EQ(bad_entries(2, 1), std::vector<int>{5});
        } else {
            EXPECT_TRUE(formatted_tracks().empty());
            EXPECT_TRUE(accesses_of('V').empty());
            EXPECT_EQ(row(6), "");
        }
    }
}

// One pass per entry, in list order, even for two entries on one track; the
// second pass on a track carries the first one's mark along.
TEST_F(Marking, EveryEntryCostsOneTrackPassInListOrder) {
    start_formatted();
    list({{1, 0, 0, 5}, {2, 0, 1, 3}, {1, 0, 0, 9}});
    run_operation([] { mark_defects(); });
    EXPECT_EQ(formatted_tracks(), (std::vector<Track>{{1, 0}, {2, 1}, {1, 0}}));
    EXPECT_EQ(bad_entries(1, 0), (std::vector<int>{4, 8}));
    EXPECT_EQ(numbers(1, 0), plain(17));
    EXPECT_EQ(bad_entries(2, 1), std::vector<int>{2});
    EXPECT_EQ(state.new_defect_list.count, 3) << "marking does not change the list";
}

TEST_F(Marking, PositionAndSectorCountAreRestored) {
    start_formatted();
    DriveParameters& d = state.drive_parameters;
    d.current_cylinder = 3;
    d.current_head = 1;
    d.current_sector = 7;
    d.sector_count = 9;
    list({{1, 0, 0, 5}, {2, 0, 1, 3}});
    run_operation([] { mark_defects(); });
    EXPECT_EQ(d.current_cylinder, 3);
    EXPECT_EQ(d.current_head, 1);
    EXPECT_EQ(d.current_sector, 7);
    EXPECT_EQ(d.sector_count, 9);
}

// Every sector is tested one at a time before the format; the spare is tested
// last and its result kept at index sectors_per_track.
TEST_F(Marking, SectorsAreTestedInOrderWithTheSpareLast) {
    struct Case {
        const char* name;
        std::uint8_t spare;
        std::vector<int> order;
        std::uint8_t failing_last;  // the sector tested last, made to fail
    };
    std::vector<int> with_spare = plain(16);
    with_spare.push_back(0);
    const Case cases[] = {{"no spare", 0, plain(17), 17}, {"spare", 1, with_spare, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        state.drive_parameters.spare_sector_flag = c.spare;
        start_formatted();
        drive().force(2, 1, 3, sim::SectorStatus::DataEcc);
        drive().force(2, 1, c.failing_last, sim::SectorStatus::DataEcc);
        at_track(2, 1);
        CompletionCode rc = -1;
        run_operation([&] { rc = mark_bad_sector(11); });
        EXPECT_EQ(rc, completion::Success);

        std::vector<int> tested;
        for (const auto& a : accesses_of('V')) {
            EXPECT_EQ(Track(a.cylinder, a.head), Track(2, 1));
            tested.push_back(a.sector);
        }
        EXPECT_EQ(tested, c.order);
        for (int i = 1; i <= 17; ++i) {
            const int expected = (i == 3 || i == 11 || i == 17) ? 1 : 0;
            EXPECT_EQ(state.sector_bad_flags[static_cast<std::size_t>(i)], expected) << "index " << i;
        }
    }
}

// Every failure code, 255 included, is followed by the blank format.
TEST_F(Marking, AFailedFormatIsFollowedByABlankOne) {
    struct Case {
        const char* status;
        CompletionCode code;
    };
    for (const Case& c : {Case{"0x80", completion::TerminationError}, Case{"0x20", completion::UnclassifiedError}}) {
        SCOPED_TRACE(c.status);
        TearDown();
        SetUp();
        start_formatted({std::string("status=") + c.status + "@" + std::to_string(kFirstFormatCommand)});
        at_track(1, 0);
        CompletionCode rc = 0;
        run_operation([&] { rc = mark_bad_sector(4); });
        EXPECT_EQ(rc, c.code) << "the first format's code is handed back";
        EXPECT_EQ(formatted_tracks(), (std::vector<Track>{{1, 0}, {1, 0}}));
        const std::vector<sim::SectorId>& blank = drive().last_format_ids();
        ASSERT_EQ(blank.size(), 17u) << "sectors_per_track IDs, 85 bytes";
        for (const sim::SectorId& id : blank)
            EXPECT_EQ(id.bytes, (std::array<std::uint8_t, 5>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    }
}

TEST_F(Marking, AnAbortedFormatIsNotFollowedByABlankOne) {
    start_formatted({"no-interrupt@" + std::to_string(kFirstFormatCommand)});
    at_track(1, 0);
    keys("{Poll=5000}{Esc}x");
    CompletionCode rc = 0;
    run_operation([&] { rc = mark_bad_sector(4); });
    EXPECT_EQ(rc, completion::Aborted);
    EXPECT_TRUE(formatted_tracks().empty());
    EXPECT_EQ(numbers(1, 0), plain(17));
    EXPECT_TRUE(bad_entries(1, 0).empty());
}

// Sectors numbered above 40 have no flag: nothing is tested or formatted.
TEST_F(Marking, SectorNumbersWithoutAFlagAreNotMarked) {
    start_formatted();
    state.sector_bad_flags.fill(0);
    CompletionCode rc = 0;
    run_operation([&] { rc = mark_bad_sector(41); });
    EXPECT_NE(rc, completion::Success);
    run_operation([&] { rc = mark_bad_sector(255); });
    EXPECT_TRUE(drive().accesses().empty());
    for (std::uint16_t flag : state.sector_bad_flags) EXPECT_EQ(flag, 0);

    list({{1, 0, 0, 200}, {1, 0, 0, 6}});
    run_operation([] { mark_defects(); });
    EXPECT_EQ(formatted_tracks(), (std::vector<Track>{{1, 0}})) << "only the entry that can be marked";
}

// Forty sectors a track is the most the flags hold: the track is tested to
// its 40th sector (flag index 40) and formatted with the bad bits.
TEST_F(Marking, AFortySectorTrackIsMarked) {
    state.drive_parameters.sectors_per_track = 40;
    start_drive({4, 2, 40 * 572});
    format_whole_drive();
    drive().force(1, 0, 40, sim::SectorStatus::DataEcc);
    list({{1, 0, 0, 33}});
    run_operation([] { mark_defects(); });
    EXPECT_EQ(formatted_tracks(), (std::vector<Track>{{1, 0}}));
    EXPECT_EQ(accesses_of('V').size(), 40u);
    EXPECT_EQ(numbers(1, 0), plain(40));
    EXPECT_EQ(bad_entries(1, 0), (std::vector<int>{32, 39})) << "sector 33 as asked, sector 40 as tested";
}

// More sectors a track than there are flags: the marking is refused with a
// message before anything is tested, and the list is kept.
TEST_F(Marking, TracksOfMoreThanFortySectorsAreRefused) {
    start_formatted();
    state.drive_parameters.sectors_per_track = 41;
    list({{1, 0, 0, 6}});
    keys("x");
    run_operation([] { mark_defects(); });
    EXPECT_NE(screen_text().find("PRESS ANY KEY"), std::string::npos);
    EXPECT_TRUE(drive().accesses().empty());
    EXPECT_EQ(state.new_defect_list.count, 1);
    for (std::uint16_t flag : state.sector_bad_flags) EXPECT_EQ(flag, 0);
}

// A verify at 17 sectors a track lists sector 17 of 2/0 (a spot in slot 16)
// and sector 4 of 1/1; then the sectors per track become 16, so no ID of
// 2/0 carries 17 any more once its turn comes. Menu item B, answered Y,
// still re-formats both tracks, in list order, with the 16 sectors now in
// force: 2/0 takes sectors 1 to 16 and no bad bit (the spot lies past slot
// 15, which ends at byte 16 x 569), 1/1 the bad bit in slot 3.
TEST_F(Marking, AnEntryWhoseSectorNoIdCarriesAnyMoreStillHasItsTrackFormatted) {
    start_drive({4, 2}, {sim::DefectSpot{1, 1, 3 * 569 + 100, 1, false},
                         sim::DefectSpot{2, 0, 16 * 569 + 10, 1, false}});
    format_whole_drive();
    keys("x");
    run_operation([] { verify_disk(); });
    EXPECT_EQ(entries(state.new_defect_list), (std::vector<std::string>{"1/1/4", "2/0/17"}));

    draw_title_screen();
    keys("{Enter*3}16{Enter}{Enter*6}");
    run_operation([] { enter_parameters(); });
    ASSERT_EQ(state.drive_parameters.sectors_per_track, 16);

    drive().clear_log();
    keys("y{Esc}");
    run_operation([] { bad_sector_entry(); });
    EXPECT_EQ(formatted_tracks(), (std::vector<Track>{{1, 1}, {2, 0}}));
    EXPECT_EQ(numbers(2, 0), plain(16));
    EXPECT_TRUE(bad_entries(2, 0).empty());
    EXPECT_EQ(numbers(1, 1), plain(16));
    EXPECT_EQ(bad_entries(1, 1), std::vector<int>{3});
    EXPECT_EQ(state.new_defect_list.count, 0);
}

// ------------------------------------------------ the record of shifted tracks

class ShiftRecord : public Marking {
protected:
    void SetUp() override {
        Marking::SetUp();
        state.drive_parameters.spare_sector_flag = 1;  // interleave 1, no skew
    }
    int records_for(std::uint16_t c, std::uint8_t h) const {
        int n = 0;
        for (std::uint16_t i = 0; i < state.shifted_tracks.count; ++i) {
            const ShiftedTrack& t = state.shifted_tracks.entries[i];
            if (t.cylinder == c && t.head == h) ++n;
        }
        return n;
    }
    // Sector 5 bad on a spare track, interleave 1: 1 2 3 4 0 5 6 ... 16, the
    // bad bit on entry 4 only.
    static std::vector<int> shifted_at_5() {
        return {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    }
    static std::vector<int> plain_with_spare() {
        std::vector<int> out = plain(16);
        out.push_back(0);
        return out;
    }
};

TEST_F(ShiftRecord, ASuccessfulFormatRecordsTheShiftItMade) {
    start_formatted();
    at_track(2, 0);
    run_operation([] { EXPECT_EQ(mark_bad_sector(5), completion::Success); });
    EXPECT_EQ(numbers(2, 0), shifted_at_5());
    EXPECT_EQ(bad_entries(2, 0), std::vector<int>{4});
    EXPECT_EQ(records_for(2, 0), 1);
}

// The track keeps one shift: a later mark on it flags the new sector in
// place. The list was made before the marking, when sector 9 stood in entry
// 8; the first mark moves sector 8 there, and entry 8 is the one flagged.
TEST_F(ShiftRecord, AReformatNeverShiftsATrackTwice) {
    start_formatted();
    list({{2, 0, 0, 5}, {2, 0, 0, 9}});
    run_operation([] { mark_defects(); });
    std::vector<int> expected = shifted_at_5();
    EXPECT_EQ(numbers(2, 0), expected);
    EXPECT_EQ(bad_entries(2, 0), (std::vector<int>{4, 8}));
    EXPECT_EQ(records_for(2, 0), 1);
    EXPECT_EQ(state.shifted_tracks.count, 1);
}

// A list is made (by a verify, or on the entry screen) before any of it is
// marked: each entry names the sector that stood in its slot then. The first
// mark on the track moves the numbering past its sector onto the spare, and
// the later entries must still land on their own slots.
struct ListedBeforeCase {
    const char* name;
    std::vector<std::uint8_t> sectors;  // the list's entries on track 2/0
    std::vector<int> bad_entries;
    std::vector<int> numbers;
};

void PrintTo(const ListedBeforeCase& c, std::ostream* out) { *out << c.name; }

class ListedBeforeTheMarking : public ShiftRecord, public ::testing::WithParamInterface<ListedBeforeCase> {};

TEST_P(ListedBeforeTheMarking, EveryEntryLandsOnTheSlotItNamed) {
    const ListedBeforeCase& c = GetParam();
    start_formatted();
    DefectList& l = state.new_defect_list;
    l.count = 0;
    for (const std::uint8_t sector : c.sectors) l.entries[static_cast<std::size_t>(l.count++)] = {2, 0, 0, sector};
    run_operation([] { mark_defects(); });
    EXPECT_EQ(formatted_tracks().size(), c.sectors.size());
    EXPECT_EQ(bad_entries(2, 0), c.bad_entries);
    EXPECT_EQ(numbers(2, 0), c.numbers);
}

// Interleave 1 and no skew: sector k + 1 stands in entry k, the spare (0) in
// entry 16. Sector 5 marked first: entry 4 takes the bad bit and the spare's
// 0, and sectors 5 to 16 stand one entry on. Sector 9 first: the same at 8.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListedBeforeTheMarking,
    ::testing::Values(
        ListedBeforeCase{"TheSameSectorTwice", {5, 5}, {4}, {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        ListedBeforeCase{"TheLastNumberedSector", {5, 16}, {4, 15},
                         {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        ListedBeforeCase{"ASectorBeforeTheFirst", {9, 5}, {4, 8},
                         {1, 2, 3, 4, 5, 6, 7, 8, 0, 9, 10, 11, 12, 13, 14, 15, 16}},
        ListedBeforeCase{"TheSpareSlotAfterAShift", {5, 0}, {4, 16},
                         {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        // The spare's number alone: the spare slot is flagged although it
        // tests good, and nothing moves.
        ListedBeforeCase{"TheSpareSlotAlone", {0}, {16}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The same through a verify: a permanent spot in slot 4 (sector 5) and a
// sector that failed the verify but passes its test when the marking comes
// (as an intermittent spot does), sector 10 in slot 9. The first mark moves
// the numbering on past slot 4; the second must still flag slot 9.
TEST_F(ShiftRecord, ASectorFoundByVerifyIsMarkedInItsSlotAfterAShift) {
    start_drive({4, 2}, {sim::DefectSpot{2, 0, 4 * 569 + 10, 1, false}});
    format_whole_drive();
    drive().force(2, 0, 10, sim::SectorStatus::DataEcc);
    keys("x");
    run_operation([] { verify_disk(); });
    ASSERT_EQ(state.new_defect_list.count, 2);
    EXPECT_EQ(state.new_defect_list.entries[0].sector, 5);
    EXPECT_EQ(state.new_defect_list.entries[1].sector, 10);

    drive().force(2, 0, 10, sim::SectorStatus::Ok);
    keys("y");
    run_operation([] { confirm_and_mark(); });
    EXPECT_EQ(bad_entries(2, 0), (std::vector<int>{4, 9}));
    EXPECT_EQ(numbers(2, 0), shifted_at_5());
}

TEST_F(ShiftRecord, ABlankFormatAfterAFailedOneForgetsTheShift) {
    // The first marking shifts the track; the second one's format fails and
    // the blank format takes: the track has no numbering left to shift.
    start_formatted({"status=0x80@" + std::to_string(kFirstFormatCommand + 18)});
    list({{2, 0, 0, 5}, {2, 0, 0, 9}});
    run_operation([] { mark_defects(); });
    EXPECT_EQ(formatted_tracks().size(), 3u);
    for (const sim::SectorId& id : ids_on_drive(2, 0)) EXPECT_EQ(id.bytes[2], 0xFF);
    EXPECT_EQ(records_for(2, 0), 0);
}

// A format the drive refuses stores nothing; the blank one after it is
// refused too, so the track keeps its old layout and the record its old shift.
TEST_F(ShiftRecord, TwoRefusedFormatsKeepTheRecordOfTheOldLayout) {
    struct Case {
        const char* name;
        bool shifted_before;  // an earlier marking shifted the track
    };
    for (const Case& c : {Case{"shifted before", true}, Case{"plain before", false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        start_formatted();
        at_track(2, 0);
        if (c.shifted_before) run_operation([] { EXPECT_EQ(mark_bad_sector(5), completion::Success); });
        drive().force_format(sim::FormatStatus::DoesNotFit);
        at_track(2, 0);
        CompletionCode rc = 0;
        run_operation([&] { rc = c.shifted_before ? mark_bad_sector(9) : mark_bad_sector(5); });
        EXPECT_NE(rc, completion::Success);
        EXPECT_EQ(accesses_of('F').size(), c.shifted_before ? 3u : 2u) << "the format and the blank one";
        if (c.shifted_before) {
            EXPECT_EQ(numbers(2, 0), shifted_at_5());
            EXPECT_EQ(records_for(2, 0), 1);
        } else {
            EXPECT_EQ(numbers(2, 0), plain_with_spare());
            EXPECT_EQ(records_for(2, 0), 0) << "the shift of the table that was refused is not recorded";
        }
    }
}

TEST_F(ShiftRecord, AnEscBeforeTheIdsWentLeavesTrackAndRecordAsTheyWere) {
    start_formatted({"no-interrupt@" + std::to_string(kFirstFormatCommand)});
    at_track(2, 0);
    keys("{Poll=5000}{Esc}x");
    run_operation([] { EXPECT_EQ(mark_bad_sector(5), completion::Aborted); });
    settle_adapter();
    EXPECT_EQ(numbers(2, 0), plain_with_spare());
    EXPECT_EQ(records_for(2, 0), 0);
}

// Types Esc at the next keyboard status test once the IDs have been handed
// over (by DMA: the data request starts the controller; by programmed I/O:
// the words follow each other with no status test between them), so the Esc
// lands in the wait for the end of the format.
class EscAfterDataRequest final : public PortBackend {
public:
    EscAfterDataRequest(sim::Machine& machine, platform::HeadlessFrontEnd& front_end)
        : machine_(machine), front_end_(front_end) {}
    std::uint8_t read_byte(std::uint16_t port) override { return machine_.read_byte(port); }
    void write_byte(std::uint16_t port, std::uint8_t value) override {
        machine_.write_byte(port, value);
        if (port == 0x324 && (value & 0xF0) == 0x10) {
            data_phase_ = true;
            if (state.adapter_settings.data_mode == TransferMode::DmaWord) type_esc();
        }
    }
    std::uint16_t read_word(std::uint16_t port) override { return machine_.read_word(port); }
    void write_word(std::uint16_t port, std::uint16_t value) override {
        machine_.write_word(port, value);
        if (port == 0x320 && data_phase_) type_esc();
    }
    void disable_interrupts() override { machine_.disable_interrupts(); }
    void enable_interrupts() override { machine_.enable_interrupts(); }
    std::uint32_t physical_address(const void* buffer) override { return machine_.physical_address(buffer); }

private:
    void type_esc() {
        if (typed_) return;
        typed_ = true;
        front_end_.add_keys(platform::parse_key_script("{Poll=0}{Esc}x").value());
    }

    sim::Machine& machine_;
    platform::HeadlessFrontEnd& front_end_;
    bool data_phase_ = false;
    bool typed_ = false;
};

TEST_F(ShiftRecord, AnEscAfterTheIdsWentKeepsTheShiftTheAdapterFormats) {
    for (TransferMode mode : {TransferMode::DmaWord, TransferMode::PioWord}) {
        SCOPED_TRACE(mode == TransferMode::DmaWord ? "DMA" : "PIO");
        TearDown();
        SetUp();
        state.adapter_settings.data_mode = mode;
        start_formatted();
        EscAfterDataRequest backend(machine(), front_end());
        install_port_backend(&backend);
        at_track(2, 0);
        run_operation([] { EXPECT_EQ(mark_bad_sector(5), completion::Aborted); });
        settle_adapter();
        install_port_backend(&machine());
        EXPECT_EQ(numbers(2, 0), shifted_at_5());
        EXPECT_EQ(records_for(2, 0), 1);
    }
}

}  // namespace
}  // namespace quarnex

namespace quarnex {
namespace {

// Marking goes on after an Esc, with the next sector and the next entry; the
// adapter, left in the middle of the abandoned command, is initialised again
// before the next command, so no command meets an adapter still busy with
// the old one or its interrupt pending unread (TearDown checks).
TEST_F(Marking, AfterAnEscTheMarkingGoesOnWithTheAdapterPutRight) {
    struct Case {
        const char* name;
        const char* fault;  // the command whose end never comes
    };
    // start_formatted leaves 9 commands; the first marking's sector tests
    // are commands 10 to 26 and its format 27.
    const Case cases[] = {{"during a sector test", "no-interrupt@12"}, {"during the format", "no-interrupt@27"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        start_formatted({c.fault});
        list({{1, 0, 0, 5}, {2, 0, 1, 3}});
        keys("{Poll=5000}{Esc}x");
        run_operation([] { mark_defects(); });
        const std::vector<Track> formatted = formatted_tracks();
        ASSERT_FALSE(formatted.empty());
        EXPECT_EQ(formatted.back(), Track(2, 1)) << "the next entry is still marked";
        EXPECT_EQ(bad_entries(2, 1), std::vector<int>{2});
        EXPECT_EQ(state.adapter_abandoned, 0);
    }
}

}  // namespace
}  // namespace quarnex
