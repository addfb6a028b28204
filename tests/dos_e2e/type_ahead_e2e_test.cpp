// Keys typed ahead: the entry screen's field editor puts the key that
// started it back in front of any keys already waiting in the BIOS ring, so
// that a fast typist's keys come out in order. The host's front end types
// one key at a time and never fills the ring; the harness types the entry
// screen's keys as far ahead as the ring holds. The DOS program must end as
// the host build does from the same keys typed one by one.
#include <gtest/gtest.h>

#include <string>

#include "tests/dos_e2e/side_by_side.h"

namespace quarnex {
namespace {

// The README's verify, marking and entry run, up to M (marking, then the
// menu waits: status 3 on both sides). Its first 16 keys (the parameter
// form, v Enter, the key after the summary, b Enter, y) are typed one by
// one; the entries and M go ahead.
constexpr const char* kMarkingRun =
    "{Enter*10}v{Enter}{Enter}b{Enter}y"
    "37{Enter}1{Enter}2104{Enter}112{Enter}0{Enter}4551{Enter}112{Enter}0{Enter}4552{Enter}"
    "245{Enter}3{Enter}7020{Enter}401{Enter}2{Enter}1230{Enter}588{Enter}1{Enter}9000{Enter}m";
constexpr std::size_t kKeysBeforeTheEntryScreen = 16;

TEST(TypeAhead, TheEntryScreenTakesKeysTypedAheadInOrder) {
    test::SideBySide sides;
    ASSERT_EQ(sides.problem(), "");
    sides.run_and_compare(test::step("{Enter*10}f{Enter}{Enter}q{Enter}", {}));
    ASSERT_FALSE(::testing::Test::HasFailure());
    test::Step marking = test::step(kMarkingRun, {});
    marking.type_ahead_from = kKeysBeforeTheEntryScreen;
    const test::SideBySide::Outcome o = sides.run_and_compare(marking);
    EXPECT_EQ(o.dos.exit_status, 3);
    EXPECT_GT(o.dos.most_keys_waiting, 1) << "the keys were not typed ahead";
}

}  // namespace
}  // namespace quarnex
