// The adapter operations against the simulated machine: every exchange must
// pass without a recorded protocol violation, and what reached the drive is
// checked on the drive itself.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapter/control_blocks.h"
#include "adapter/discovery.h"
#include "adapter/disk_commands.h"
#include "adapter/disk_initialisation.h"
#include "platform/program_exit.h"
#include "port/port_backend.h"
#include "sim/machine.h"
#include "state/program_state.h"
#include "tests/adapter/message_line_recorder.h"
#include "tests/support/case_names.h"
#include "tests/support/program_on_machine.h"

namespace quarnex::test {
namespace {

// Runs the program's adapter code against a simulated machine and compares its return codes,
// control blocks and messages with what the simulated drive ends up holding. The fixture installs
// a machine around an empty in-memory drive and a recorder for the message line. A test that needs
// another card, fault or defect builds the machine again before its first command. From there the
// order is check_adapter, initialize_disk, then a format, with at() setting the position each
// command takes from the global program state.
constexpr std::uint16_t kCylinder = 0x2A5;
// With cylinder 0x2A5 this packs into the two bytes 0x32 0xA5 of a command block: the head in the
// high nibble, the cylinder's top two bits below it, then its low byte. Head and both cylinder
// parts are nonzero, so a dropped part changes the bytes.
constexpr std::uint8_t kHead = 3;
constexpr std::uint8_t kSectors = 17;
// The intermittent-spot test makes a second drive with this seed and relies on both drives drawing
// the same results.
constexpr std::uint64_t kSeed = 11;

// The program keeps its parameters, settings and control blocks in the global `state`, so the
// helpers below work by setting fields there and not by passing arguments.
class AdapterSimTest : public ProgramOnMachine {
protected:
    void SetUp() override {
        ProgramOnMachine::SetUp();
        // The recorder wraps the front end that the base SetUp has put in place, so it can only be
        // made after that call.
        recorder_ = std::make_unique<MessageLineRecorder>(front_end());
        platform::install_front_end(recorder_.get());
        // Must match geometry(), since initialisation sends this count to the adapter as the
        // drive's size.
        state.drive_parameters.cylinders = 1024;
        build({});
    }

    void TearDown() override {
        // The platform was given a plain pointer to the recorder, so the recorder has to outlive
        // the base class's teardown.
        ProgramOnMachine::TearDown();
        recorder_.reset();
    }

    // Starts over with an unformatted drive and an adapter that has seen no commands. Anything a
    // test did to the earlier machine is gone, so call this before check_adapter.
    void build(sim::MachineConfig config, std::vector<sim::DefectSpot> defects = {}) {
        install_machine(sim::make_memory_drive(geometry(), std::move(defects), kSeed), std::move(config));
    }
    static sim::Geometry geometry() { return sim::Geometry{1024, 4, sim::kMfmBytesPerTrack}; }

    const std::vector<std::string>& messages() const { return recorder_->texts(); }

    // Sends nothing to the adapter: the next command reads these fields. The defaults describe a
    // whole track from sector 1.
    void at(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector = 1, std::uint8_t count = kSectors) {
        DriveParameters& d = state.drive_parameters;
        d.current_cylinder = cylinder;
        d.current_head = head;
        d.current_sector = sector;
        d.sector_count = count;
    }
    // The track's IDs in sector order into the FormatBuffer; `bad` flags one.
    std::vector<std::uint8_t> put_id_table(std::uint16_t cylinder, std::uint8_t head, std::uint8_t bad = 0) {
        std::vector<std::uint8_t> table;
        for (std::uint8_t s = 1; s <= kSectors; ++s) {
            // Sectors start at 1, so the default `bad` of 0 flags none.
            const sim::SectorId id = sector_id(cylinder, head, s, s == bad);
            table.insert(table.end(), id.bytes.begin(), id.bytes.end());
        }
        std::memcpy(state.format_buffer, table.data(), table.size());
        // The copy lets a test compare the disk with what was sent, whatever happens to the buffer
        // later.
        return table;
    }
    // Initialisation is the machine's first command, which the tests that place a fault by command
    // number count on. A failed ASSERT in this helper or in format_here leaves only the helper,
    // and the calling test goes on.
    void ready_for_commands() {
        check_adapter();
        ASSERT_EQ(initialize_disk(), completion::Success) << machine().violation_report();
    }
    // Leaves the parameters at sector 1 with a count of 17, so a test of a single sector has to
    // call at() again afterwards.
    void format_here(std::uint8_t bad = 0) {
        at(kCylinder, kHead);
        put_id_table(kCylinder, kHead, bad);
        ASSERT_EQ(format_track(), completion::Success) << machine().violation_report();
    }

private:
    std::unique_ptr<MessageLineRecorder> recorder_;
};

// --- start-up -------------------------------------------------------------------

struct StartupCase {
    const char* name;
    std::uint8_t slot;
    // The low nibble carries the arbitration level: 0x15 gives level 5.
    std::uint8_t pos3;
    bool twin;
    std::uint8_t level;
};

class StartupCheck : public AdapterSimTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupCheck, FindsTheCardAndKeepsItsArbitrationLevel) {
    const StartupCase c = GetParam();
    sim::MachineConfig config;
    config.adapter_slot = c.slot;
    config.pos3 = c.pos3;
    // With a second card in slot 5 the expected level is still 3, so the search has to stay with
    // the first match.
    if (c.twin) config.twin_slot = 5;  // the twin's level is 5
    build(config);
    check_adapter();
    EXPECT_EQ(state.adapter_settings.dma_arbitration_level, c.level);
    // Searches again by the card's POS ID. The case in slot 0 makes sure that index 0 counts as a
    // find and not as a failure.
    EXPECT_EQ(find_adapter_slot(0xDFFD), c.slot);
    // The slot search must leave interrupts on, whatever it does with them on the way.
    EXPECT_TRUE(machine().interrupts_enabled());
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const StartupCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Cards, StartupCheck,
                         ::testing::Values(StartupCase{"slot3", 3, 0x03, false, 3},
                                           StartupCase{"level_from_low_nibble", 3, 0x15, false, 5},
                                           StartupCase{"twin_after", 3, 0x03, true, 3},
                                           StartupCase{"slot6", 6, 0x02, false, 2},
                                           StartupCase{"slot0", 0, 0x07, false, 7}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// The first message comes from the slot search and the second from check_adapter. The keys are
// queued beforehand because the program runs through to its exit inside run_to_exit.
TEST_F(AdapterSimTest, NoCardEndsTheProgramWithStatus1) {
    sim::MachineConfig config;
    config.adapter_present = false;
    build(config);
    keys("xy");
    EXPECT_EQ(run_to_exit([] { check_adapter(); }), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{"POS ID Not found", "Can not find disk controller"}));
    // The heading is read from the screen, since the recorder only has the texts of the message
    // line.
    EXPECT_EQ(row(1), "  FATAL ERROR  in QUARNEX");
}

// The card still answers with its ID, so the search succeeds and its "not found" message must not
// appear.
TEST_F(AdapterSimTest, AnUnconfiguredCardEndsTheProgramWithStatus1) {
    sim::MachineConfig config;
    config.pos2 = 0x00;
    build(config);
    keys("x");
    EXPECT_EQ(run_to_exit([] { check_adapter(); }), 1);
    EXPECT_EQ(messages(), std::vector<std::string>{"Controller not configured properly"});
}

// --- initialisation -------------------------------------------------------------

TEST_F(AdapterSimTest, InitialisationConfiguresTheDriveFromTheParameters) {
    ready_for_commands();
    const auto& configuration = machine().adapter().configuration(0);
    ASSERT_TRUE(configuration.has_value());
    EXPECT_EQ(configuration->cylinders, 1024);
    EXPECT_EQ(configuration->heads, 4);
    EXPECT_EQ(configuration->sectors_per_track, 17);
    EXPECT_EQ(configuration->precomp_cylinder, 306);
    EXPECT_FALSE(machine().activity_light());
    EXPECT_TRUE(messages().empty());
}

TEST_F(AdapterSimTest, EscWhileTheAdapterNeverGetsReadyFailsTheInitialisation) {
    sim::MachineConfig config;
    config.faults.push_back(sim::FaultSpec{sim::FaultKind::NeverReady, 0, {}});
    build(config);
    check_adapter();
    // Queued after check_adapter and before the call that waits, so that Esc meets the wait for
    // ready.
    keys("{Poll=50}{Esc}xy");
    EXPECT_EQ(initialize_disk(), completion::Aborted);
    // Texts come from the inside out: first the wait that was broken off, then the initialisation
    // that failed because of it.
    EXPECT_EQ(messages(), (std::vector<std::string>{"User Abort while waiting for ready", "   FATAL ERROR",
                                                    "unable to initialize disk"}));
}

// A drive number the request byte has no room for fails the initialisation
// like any other failed step, and the adapter never sees a mixed-up request.
TEST_F(AdapterSimTest, ADriveNumberAboveThreeFailsTheInitialisationWithoutASlip) {
    state.drive_parameters.drive_number = 4;
    check_adapter();
    keys("x");
    EXPECT_EQ(initialize_disk(), completion::InvalidCommand);
    EXPECT_EQ(messages(), std::vector<std::string>{"unable to initialize disk"});
    // Cut to two bits, drive 4 would become drive 0, so a badly packed request would show up as a
    // configuration of drive 0.
    EXPECT_FALSE(machine().adapter().configuration(0).has_value());
}

// --- the three commands, in both data modes ------------------------------------

class Commands : public AdapterSimTest, public ::testing::WithParamInterface<TransferMode> {
protected:
    void SetUp() override {
        AdapterSimTest::SetUp();
        // Set before any command, so initialisation runs in the chosen mode as well as the
        // commands under test.
        state.adapter_settings.data_mode = GetParam();
    }
};

TEST_P(Commands, FormatPutsTheSentIdsOnTheTrack) {
    ready_for_commands();
    at(kCylinder, kHead);
    const auto table = put_id_table(kCylinder, kHead);
    ASSERT_EQ(format_track(), completion::Success) << machine().violation_report();
    // After the command byte come head and cylinder, the sector, the size code 2 for 512 bytes and
    // the count 0x11, which is 17. The sector byte is 0 for a format although at() set sector 1; a
    // write or verify sends the 1.
    EXPECT_EQ(state.ccb, (CCB{0xF5, 0x32, 0xA5, 0x00, 0x02, 0x11}));
    ASSERT_TRUE(drive().track_formatted(kCylinder, kHead));
    std::vector<std::uint8_t> on_disk;
    // Slots come in the order they pass under the head, so the comparison also proves the order of
    // the IDs.
    for (const sim::TrackSlot& slot : drive().track_slots(kCylinder, kHead)) {
        on_disk.insert(on_disk.end(), slot.id.bytes.begin(), slot.id.bytes.end());
    }
    EXPECT_EQ(on_disk, table);
    // The neighbouring head must stay unformatted, which a wrongly packed head number would break.
    EXPECT_FALSE(drive().track_formatted(kCylinder, 2));
    EXPECT_FALSE(machine().activity_light());
}

TEST_P(Commands, WrittenSectorsReadBackAndVerify) {
    ready_for_commands();
    format_here();
    for (std::size_t i = 0; i < kSectors * 512u; ++i) state.format_buffer[i] = static_cast<std::uint8_t>(i * 13 + 5);
    at(kCylinder, kHead, 1, kSectors);
    ASSERT_EQ(write_sectors(), completion::Success) << machine().violation_report();
    EXPECT_EQ(state.ccb, (CCB{0x95, 0x32, 0xA5, 0x01, 0x02, 0x11}));
    for (std::uint8_t s = 1; s <= kSectors; ++s) {
        // Read from the drive itself, past the adapter and the program, so an error made alike in
        // writing and reading cannot hide.
        const auto data = drive().read_sector(kCylinder, kHead, s);
        ASSERT_TRUE(data.has_value()) << "sector " << int(s);
        // Sector numbers start at 1 and the buffer at 0, so sector 2 lies at offset 512.
        EXPECT_EQ(0, std::memcmp(data->data(), state.format_buffer + (s - 1) * 512, 512)) << "sector " << int(s);
    }
    ASSERT_EQ(verify_sectors(), completion::Success);
    EXPECT_EQ(state.ccb, (CCB{0x27, 0x32, 0xA5, 0x01, 0x02, 0x11}));
    EXPECT_FALSE(machine().activity_light());
}

TEST_P(Commands, VerifyOfAnUnformattedTrackFails) {
    ready_for_commands();
    at(kCylinder, kHead);
    const CompletionCode rc = verify_sectors();
    // Only a failure code between 1 and 255 is asked for here; the table of endings below pins the
    // exact code for one sector.
    EXPECT_GE(rc, 1);
    EXPECT_LE(rc, 255);
}

INSTANTIATE_TEST_SUITE_P(Modes, Commands, ::testing::Values(TransferMode::PioWord, TransferMode::DmaWord),
                         [](const auto& test_case) {
                             return std::string(test_case.param == TransferMode::PioWord ? "Pio" : "Dma");
                         });

// Each way the machine ends a command, as the program decodes it, and the
// sense block the program then reads for it.
TEST_F(AdapterSimTest, EveryEndingOfACommandDecodesToItsCompletionCode) {
    struct Case {
        const char* name;
        // Brings the machine into the wanted condition and returns the code of the last command,
        // whose sense block is read next.
        std::function<CompletionCode()> run;
        CompletionCode expected;
        std::array<std::uint8_t, 6> ssb_head;  // SSB bytes 0 to 5
    };
    // Sense bytes 3 to 5 tell where the command was: cylinder 0x2A5 and head 3 give 0xA5 and 0x43,
    // with the head in the low nibble and cylinder bits 8 and 9 in bits 5 and 6. Cylinder 0x400
    // and head 1 give 0x00 and 0x11, as cylinder bit 10 goes to bit 4. Byte 5 is the sector.
    const std::vector<Case> cases{
        {"ID not found on an unformatted track",
         [&] {
             ready_for_commands();
             at(kCylinder, kHead, 1, 1);
             return verify_sectors();
         },
         completion::TerminationError, {0x00, 0x01, 0x00, 0xA5, 0x43, 1}},
        {"data ECC error in a damaged sector",
         [&] {
             // Replaces the machine the loop has just built. Byte 6 * 569 + 100 = 3514 lies 100
             // bytes into slot 6, in the data of sector 7, so the ID is still found and only the
             // data fails.
             build({}, {sim::DefectSpot{kCylinder, kHead, 6 * 569 + 100, 4, false}});
             ready_for_commands();
             format_here();
             at(kCylinder, kHead, 7, 1);
             return verify_sectors();
         },
         completion::ErrorRecovery, {0x00, 0x40, 0x00, 0xA5, 0x43, 7}},
        {"cylinder past the configured ones",
         [&] {
             ready_for_commands();
             // 0x400 is 1024, the first cylinder past the configured 0 to 1023.
             at(0x400, 1, 1, 1);
             return verify_sectors();
         },
         completion::TerminationError, {0x08, 0x00, 0x00, 0x00, 0x11, 1}},
        {"no configuration since the reset",
         [&] {
             check_adapter();
             EXPECT_EQ(reset_adapter(), completion::Success);
             at(kCylinder, kHead, 1, 1);
             return verify_sectors();
         },
         completion::CommandRejected, {0x00, 0x00, 0x40, 0xA5, 0x43, 1}},
        {"no drive 1 on the cable",
         [&] {
             state.drive_parameters.drive_number = 1;
             check_adapter();
             // The steps of the initialisation are called one by one, because initialize_disk
             // would report the failure on the message line, which must stay empty here. The
             // configuration is still accepted; only the init command needs the drive to be there.
             EXPECT_EQ(reset_adapter(), completion::Success);
             EXPECT_EQ(send_configuration(), completion::Success);
             return send_init_command();
         },
         completion::EquipmentFailed, {0x80, 0x00, 0x00, 0x00, 0x00, 0}},
        {"a count of 0",
         [&] {
             ready_for_commands();
             format_here();
             at(kCylinder, kHead, 1, 0);
             return verify_sectors();
         },
         completion::InvalidCommand, {0x00, 0x00, 0x00, 0xA5, 0x43, 1}},
        {"a sector size other than 512",
         [&] {
             ready_for_commands();
             format_here();
             at(kCylinder, kHead, 1, 1);
             // Changed after the format, so the verify is the only command that carries the other
             // size code.
             state.drive_parameters.sector_size_code = 3;
             return verify_sectors();
         },
         completion::InvalidCommand, {0x00, 0x00, 0x00, 0xA5, 0x43, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the state would lose the buffer pointers, and format_here copies the ID table
        // through one of them. They are kept aside and put back.
        std::uint8_t* const format_buffer = state.format_buffer;
        std::uint8_t* const read_buffer = state.read_buffer;
        state = ProgramState{};
        state.format_buffer = format_buffer;
        state.read_buffer = read_buffer;
        // The reset also undid the fixture's cylinder count.
        state.drive_parameters.cylinders = 1024;
        build({});
        EXPECT_EQ(c.run(), c.expected);
        ASSERT_EQ(read_ssb(), completion::Success);
        EXPECT_EQ((std::array<std::uint8_t, 6>{state.ssb[0], state.ssb[1], state.ssb[2], state.ssb[3], state.ssb[4],
                                               state.ssb[5]}),
                  c.ssb_head);
        // Checked in each round, before the next case installs another machine with its own log.
        EXPECT_TRUE(machine().violation_log().empty()) << machine().violation_report();
        EXPECT_TRUE(messages().empty());
    }
}

TEST_F(AdapterSimTest, FormatAfterTheCardLeftItsSlotStopsWithoutTouchingTheAdapter) {
    ready_for_commands();
    format_here();
    machine().pos().remove_card(machine().config().adapter_slot);
    // An unchanged count proves that format_track looked for the card before it sent anything. The
    // ID table in the buffer still belongs to head 3, which does not matter as it is never sent.
    const std::uint32_t commands_before = machine().commands();
    keys("x");
    at(kCylinder, 2);
    EXPECT_EQ(format_track(), completion::Aborted);
    EXPECT_EQ(messages(), std::vector<std::string>{"POS ID Not found"});
    EXPECT_EQ(machine().commands(), commands_before);
}

// --- sector_is_bad ------------------------------------------------------------------

TEST_F(AdapterSimTest, AGoodSectorIsNotBad) {
    ready_for_commands();
    format_here();
    at(kCylinder, kHead, 4, 1);
    EXPECT_EQ(sector_is_bad(), 0);
}

TEST_F(AdapterSimTest, ASectorFormattedWithTheBadBitIsBad) {
    ready_for_commands();
    // The flag is only in the ID; the medium under sector 5 is sound. Sector 6 then shows that the
    // answer belongs to one sector and not to the track.
    format_here(/*bad=*/5);
    at(kCylinder, kHead, 5, 1);
    EXPECT_EQ(sector_is_bad(), 1);
    at(kCylinder, kHead, 6, 1);
    EXPECT_EQ(sector_is_bad(), 0);
}

TEST_F(AdapterSimTest, ADamagedSectorIsBad) {
    // an always-failing spot inside slot 6, which holds sector 7
    build({}, {sim::DefectSpot{kCylinder, kHead, 6 * 569 + 100, 4, false}});
    // The format succeeds over the damaged spot, so the damage comes to light only in the verify.
    ready_for_commands();
    format_here();
    at(kCylinder, kHead, 7, 1);
    EXPECT_EQ(sector_is_bad(), 1);
    at(kCylinder, kHead, 8, 1);
    EXPECT_EQ(sector_is_bad(), 0);
}

TEST_F(AdapterSimTest, ARetryCorrectedStatusIsNotBad) {
    sim::MachineConfig config;
    // commands: initialise, format, then the verify of sector_is_bad
    config.faults.push_back(sim::FaultSpec{sim::FaultKind::Status, 0x04,
                                           {sim::FaultTrigger::Kind::CommandNumber, 3, 0, 0}});
    build(config);
    ready_for_commands();
    format_here();
    at(kCylinder, kHead, 4, 1);
    EXPECT_EQ(sector_is_bad(), 0);
    // sector_is_bad has read the sense block itself by now. The bit shows that the fault did take
    // place and that the 0 is not just a clean verify.
    EXPECT_NE(state.ssb[2] & 0x20, 0) << "the sense block should say the retry corrected it";
}

TEST_F(AdapterSimTest, AnIntermittentSpotThatReadOnARetryIsNotBad) {
    const std::vector<sim::DefectSpot> spots{{kCylinder, kHead, 2 * 569 + 50, 2, true}};  // sector 3
    // A twin drive with the same seed and spots gives the same draws: find how
    // many verifies come before the first corrected retry.
    auto twin = sim::make_memory_drive(geometry(), spots, kSeed);
    std::vector<sim::SectorId> ids;
    for (std::uint8_t s = 1; s <= kSectors; ++s) ids.push_back(sector_id(kCylinder, kHead, s));
    ASSERT_EQ(twin->format_track(kCylinder, kHead, ids), sim::FormatStatus::Ok);
    // Counts the verifies that end in another way before the first corrected one. If the third is
    // corrected, this is 2.
    int earlier_draws = 0;
    while (twin->verify_sector(kCylinder, kHead, 3) != sim::SectorStatus::RetryCorrected) {
        // Bounds the search, so that a spot that never gives a corrected retry fails the test
        // instead of hanging it.
        ASSERT_LT(++earlier_draws, 1000) << "no corrected retry drawn";
    }

    build({}, spots);
    ready_for_commands();
    format_here();
    // Uses up the same draws on the real drive, so that the verify of sector_is_bad gets the
    // corrected one. Going to the drive directly sends no adapter commands.
    for (int i = 0; i < earlier_draws; ++i) drive().verify_sector(kCylinder, kHead, 3);
    at(kCylinder, kHead, 3, 1);
    EXPECT_EQ(sector_is_bad(), 0);
    EXPECT_NE(state.ssb[2] & 0x20, 0);
}

TEST_F(AdapterSimTest, EscWhileSectorIsBadWaitsForItsVerifyCountsAsBad) {
    sim::MachineConfig config;
    // The verify, third command after initialise and format, gives no interrupt, so the program is
    // left waiting for it.
    config.faults.push_back(sim::FaultSpec{sim::FaultKind::NoInterrupt, 0,
                                           {sim::FaultTrigger::Kind::CommandNumber, 3, 0, 0}});
    build(config);
    ready_for_commands();
    format_here();
    at(kCylinder, kHead, 4, 1);
    // Queued only now, so that the initialisation and the format cannot use up the keys.
    keys("{Poll=40}{Esc}x");
    // A verify that was broken off proves nothing about the sector, so the answer falls on the
    // side of bad.
    EXPECT_EQ(sector_is_bad(), 1);
    EXPECT_EQ(messages(), std::vector<std::string>{"User Abort while waiting for INTR"});
}

}  // namespace
}  // namespace quarnex::test
