/*
 * Runs the slot search and the start-up check against simulated cards, each given by the eight POS
 * bytes it answers with. The search selects slots one after another through the setup port and
 * leaves the bytes it read in the shared adapter settings, from which the check judges the card
 * and takes the DMA arbitration level. Failing paths put up messages that wait for a key, so the
 * keys have to be scripted before the call. Where the program may end, the call goes through
 * run_to_exit, which hands back the exit status.
 */
#include "adapter/discovery.h"

#include "adapter/data_transfer.h"
#include "platform/program_exit.h"

#include <ostream>

#include "tests/adapter/adapter_fixture.h"
#include "tests/support/case_names.h"

namespace quarnex::test {
namespace {

class DiscoveryTest : public AdapterTest {
protected:
    // Writes to the adapter's own ports (data, attention, request).
    std::size_t adapter_writes() const {
        std::size_t n = 0;
        for (const auto& [port, value] : ports.writes()) {
            // Writes to the setup port are not counted, so selecting slots during the search
            // leaves the result at 0.
            if (port == kDataPort || port == kAttentionPort || port == kRequestPort) ++n;
        }
        return n;
    }
};

TEST_F(DiscoveryTest, TheFirstOfTwoMatchingCardsIsUsed) {
    // Both cards carry the same ID and differ in byte 3, so the level taken over below tells which
    // of them was used.
    ports.insert_card(3, {0xFD, 0xDF, 0x01, 0x03, 0, 0, 0, 0});
    ports.insert_card(5, {0xFD, 0xDF, 0x01, 0x06, 0, 0, 0, 0});
    // Each slot looked at costs two setup writes, 0x08 plus the slot number and then 0x00: slot 3
    // gives 0x0B, 0x00, and going on to slot 4 would add 0x0C.
    EXPECT_EQ(find_adapter_slot(0xDFFD), 3);
    // slots 0 to 3 were looked at, nothing after
    EXPECT_EQ(ports.byte_writes(kPosSetupPort),
              (std::vector<std::uint8_t>{0x08, 0x00, 0x09, 0x00, 0x0A, 0x00, 0x0B, 0x00}));
    check_adapter();
    // 3 comes from the card in slot 3; the card in slot 5 would have given 6.
    EXPECT_EQ(state.adapter_settings.dma_arbitration_level, 3);
}

TEST_F(DiscoveryTest, InterruptsComeBackOnBetweenSlots) {
    // No card is plugged in, so the search ends in a message, and this key answers it.
    keys("x");
    EXPECT_EQ(find_adapter_slot(0xDFFD), kNoSlot);
    int disabled_pairs = 0;
    for (const PortEvent& e : ports.events_on({kPosSetupPort, 0x100, 0x101, 0x107}, true)) {
        if (e.access == Access::DisableInterrupts) ++disabled_pairs;
        if (e.access != Access::DisableInterrupts && e.access != Access::EnableInterrupts) {
            // Every port access in the list has to fall inside a stretch with interrupts off.
            EXPECT_TRUE(e.interrupts_off) << describe(e);
        }
    }
    // One pair for each of the eight slots; a single pair round the whole search would give 1.
    EXPECT_EQ(disabled_pairs, 8);
    EXPECT_EQ(state.adapter_settings.pos_bytes[0], 0xFF) << "slot 7's bytes are left behind";
}

struct IdCase {
    std::uint8_t byte0, byte1;
    bool found;
};

std::ostream& operator<<(std::ostream& os, const IdCase& c) {
    // The int casts are needed because a std::uint8_t would be printed as a character.
    return os << std::hex << "POS " << int(c.byte0) << " " << int(c.byte1) << (c.found ? " found" : " not found");
}

class AdapterId : public DiscoveryTest, public ::testing::WithParamInterface<IdCase> {};

// For the first case 0xDF * 256 + 0xFD = 0xDFFD, the ID searched for.
TEST_P(AdapterId, IsByte1TimesTwoFiftySixPlusByte0) {
    const IdCase c = GetParam();
    ports.insert_card(2, {c.byte0, c.byte1, 0x01, 0, 0, 0, 0, 0});
    // Answers the not-found message; when the card is found the key stays unread.
    keys("x");
    EXPECT_EQ(find_adapter_slot(0xDFFD), c.found ? 2 : kNoSlot);
}

// Besides the right ID there are the swapped bytes and one case with each byte off by one, so a
// comparison of one byte alone would not pass.
INSTANTIATE_TEST_SUITE_P(ByteOrder, AdapterId,
                         ::testing::Values(IdCase{0xFD, 0xDF, true}, IdCase{0xDF, 0xFD, false},
                                           IdCase{0xFD, 0xDE, false}, IdCase{0xFC, 0xDF, false}),
                         quarnex::test::PrintedName());

// --- the start-up check -------------------------------------------------------

struct ConfigCase {
    std::uint8_t byte2;
    bool usable;
};

std::ostream& operator<<(std::ostream& os, const ConfigCase& c) {
    return os << "POS byte 2 = 0x" << std::hex << int(c.byte2) << (c.usable ? " usable" : " unusable");
}

class PosByte2 : public DiscoveryTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(PosByte2, OnlyBit0SetAndBit1ClearIsUsable) {
    const ConfigCase c = GetParam();
    // Byte 3 is 0x15, so a usable card has to give level 5, the high four bits being dropped.
    ports.insert_card(4, {0xFD, 0xDF, c.byte2, 0x15, 0, 0, 0, 0});
    keys("x");  // acknowledges the message, if there is one
    if (c.usable) {
        check_adapter();
        EXPECT_EQ(state.adapter_settings.dma_arbitration_level, 5);
    } else {
        // An unusable card ends the program, which run_to_exit turns into a status to compare.
        EXPECT_EQ(run_to_exit([] { check_adapter(); }), 1);
        EXPECT_EQ(row(1).substr(0, 25), "  FATAL ERROR  in QUARNEX");
        // Byte 3 holds 0x15 here too, but the level is not taken over from a card that byte 2
        // rules out.
        EXPECT_EQ(state.adapter_settings.dma_arbitration_level, 0);
    }
    EXPECT_EQ(adapter_writes(), 0u) << "the check never writes to the adapter";
}

// 0xFD has every bit set but bit 1 and still passes, so the other six bits do not count. 0x03
// fails although bit 0 is set, because bit 1 is set as well.
INSTANTIATE_TEST_SUITE_P(Values, PosByte2,
                         ::testing::Values(ConfigCase{0x01, true}, ConfigCase{0x05, true},
                                           ConfigCase{0x0D, true}, ConfigCase{0xFD, true},
                                           ConfigCase{0x00, false}, ConfigCase{0x02, false},
                                           ConfigCase{0x03, false}),
                         quarnex::test::PrintedName());

// The arbitration level is all four low bits of POS byte 3: a level of 8 to
// 15 is kept whole (never folded onto a channel of 0 to 7), so that a DMA
// transfer is refused with "choose PIO" instead of programming another
// channel.
struct LevelCase {
    std::uint8_t byte3;
    std::uint8_t level;
};

std::ostream& operator<<(std::ostream& os, const LevelCase& c) {
    return os << "POS byte 3 = 0x" << std::hex << int(c.byte3);
}

class PosByte3 : public DiscoveryTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(PosByte3, TheLevelIsTheLowFourBitsAndAboveSevenDmaIsRefused) {
    const LevelCase c = GetParam();
    ports.insert_card(2, {0xFD, 0xDF, 0x01, c.byte3, 0, 0, 0, 0});
    check_adapter();
    EXPECT_EQ(state.adapter_settings.dma_arbitration_level, c.level);
    // Levels up to 7 are done here: 0x15 gives 5 and returns, while 0xFB gives 11 and goes on to
    // the refused transfer.
    if (c.level <= 7) return;
    state.adapter_settings.data_mode = TransferMode::DmaWord;
    // Drops the events of the check, so that what is looked at below comes from the transfer
    // alone.
    ports.clear_events();
    // No key for the message: the run stops there, with the message shown.
    EXPECT_EQ(run_to_exit([] { send_data_bytes(85); }), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(message_line(), "DMA channel above 7: choose PIO");
    EXPECT_TRUE(ports.byte_writes(kDmaFunctionPort).empty()) << "a DMA channel was programmed";
}

// 0x07 and 0x08 stand on either side of the limit; 0x15 and 0xFB have high bits set that must not
// reach the level.
INSTANTIATE_TEST_SUITE_P(Levels, PosByte3,
                         ::testing::Values(LevelCase{0x0D, 13}, LevelCase{0x08, 8}, LevelCase{0x0F, 15},
                                           LevelCase{0xFB, 11}, LevelCase{0x15, 5}, LevelCase{0x07, 7}),
                         quarnex::test::PrintedName());

TEST_F(DiscoveryTest, AnUnconfiguredCardIsNamedOnTheMessageLine) {
    // Byte 2 is 0x03: the ID matches, but bit 1 is set, so the card is found and then turned down.
    ports.insert_card(0, {0xFD, 0xDF, 0x03, 0x00, 0, 0, 0, 0});
    EXPECT_EQ(run_to_exit([] { check_adapter(); }), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(message_line(), "Controller not configured properly");
}

// With no card the search and the check each show a message and wait for a
// key before the program ends. The key script runs out at each stage in turn.
struct MissingCardStage {
    const char* keys;
    // 1 when the program ended by itself, kExitKeyScriptUsedUp when it was still waiting for a
    // key.
    int exit_status;
    const char* message;  // on the message line when the run ended
};

std::ostream& operator<<(std::ostream& os, const MissingCardStage& c) {
    return os << "keys \"" << c.keys << "\"";
}

class MissingCard : public DiscoveryTest, public ::testing::WithParamInterface<MissingCardStage> {};

TEST_P(MissingCard, ShowsBothMessagesThenEndsWithStatus1) {
    const MissingCardStage c = GetParam();
    keys(c.keys);
    EXPECT_EQ(run_to_exit([] { check_adapter(); }), c.exit_status);
    EXPECT_EQ(message_line(), c.message);
    // Only the stage with both keys gets as far as the fatal error screen; the other two stop at a
    // message.
    if (c.exit_status == 1) {
        EXPECT_EQ(row(1).substr(0, 25), "  FATAL ERROR  in QUARNEX");
        for (int r : {0, 2, 23, 24}) EXPECT_EQ(trimmed(row(r)), "") << "row " << r;
    }
    EXPECT_EQ(adapter_writes(), 0u);
}

// With "xy" the x answers the search's message and the y the check's, after which the message line
// is blank and the status is 1.
INSTANTIATE_TEST_SUITE_P(
    Stages, MissingCard,
    ::testing::Values(MissingCardStage{"", platform::kExitKeyScriptUsedUp, "POS ID Not found"},
                      MissingCardStage{"x", platform::kExitKeyScriptUsedUp, "Can not find disk controller"},
                      MissingCardStage{"xy", 1, ""}),
    quarnex::test::PrintedName());

}  // namespace
}  // namespace quarnex::test
