// The --fault=SPEC grammar and the arming of faults by their triggers.
#include <gtest/gtest.h>

#include "sim/st506/st506_faults.h"

namespace quarnex {
using namespace sim;
namespace {

using Kind = FaultTrigger::Kind;

TEST(FaultSpecTest, ParsesEveryKindAndTrigger) {
    struct Row {
        const char* text;
        FaultSpec want;
    };
    // A trigger lists kind, command number, cylinder and head, with zeros for what its kind does
    // not use. Without an @ part the fault is there from the start, a plain number is a command
    // and a pair with a slash is a position. Numbers may be hexadecimal or decimal: 0x10 is
    // command 16, and 130 is the same status as 0x82.
    const Row rows[] = {
        {"never-ready", {FaultKind::NeverReady, 0, {Kind::Start, 0, 0, 0}}},
        {"no-drq@12", {FaultKind::NoDrq, 0, {Kind::CommandNumber, 12, 0, 0}}},
        {"no-interrupt@300/3", {FaultKind::NoInterrupt, 0, {Kind::Position, 0, 300, 3}}},
        {"card-removed@0x10", {FaultKind::CardRemoved, 0, {Kind::CommandNumber, 16, 0, 0}}},
        {"status=0x82", {FaultKind::Status, 0x82, {Kind::Start, 0, 0, 0}}},
        {"status=130@2", {FaultKind::Status, 130, {Kind::CommandNumber, 2, 0, 0}}},
        {"status=0x00@614/15", {FaultKind::Status, 0x00, {Kind::Position, 0, 614, 15}}},
    };
    for (const Row& row : rows) {
        const auto result = parse_fault_spec(row.text);
        ASSERT_TRUE(result) << row.text << ": " << result.error();
        EXPECT_EQ(*result, row.want) << row.text;
        // describe() gives a spec that parses back to the same fault.
        const auto again = parse_fault_spec(describe(*result));
        // The text is not compared with the row's own, since one fault has several spellings; what
        // must match is the value it parses to.
        ASSERT_TRUE(again) << describe(*result);
        EXPECT_EQ(*again, row.want) << describe(*result);
    }
}

TEST(FaultSpecTest, RefusesMalformedSpecsWithAReason) {
    // Some entries sit just past a limit: status 0x100 does not fit in a byte, head 16 follows the
    // accepted 15, and command numbers start at 1, so 0 is refused.
    const char* const bad[] = {
        "",           "slow",          "never-ready=1", "status",     "status=",  "status=0x100",
        "status=zz",  "no-drq@",       "no-drq@0",      "no-drq@x",   "no-drq@5/16", "no-drq@5/",
        "no-drq@/1",  "no-drq@5000/1", "no-drq@-1",     "NO-DRQ",
    };
    for (const char* text : bad) {
        const auto result = parse_fault_spec(text);
        EXPECT_FALSE(result) << '"' << text << '"';
        EXPECT_FALSE(result.error().empty()) << '"' << text << '"';
    }
}

TEST(FaultSpecTest, HelpNamesEveryKind) {
    const std::string help(fault_spec_help());
    for (const char* kind : {"never-ready", "no-drq", "no-interrupt", "card-removed", "status=0xNN"}) {
        EXPECT_NE(help.find(kind), std::string::npos) << kind;
    }
}

// The plan is told of a command by number, cylinder and head; a match arms the fault and the take
// call uses it up. Command 1 at 7/0 matches neither: its number is not 2 and its head is not 1.
// Command 2 at 7/1 matches both.
TEST(FaultPlanTest, OneShotFaultsActOnceAfterTheirTrigger) {
    FaultPlan plan({FaultSpec{FaultKind::NoDrq, 0, {Kind::CommandNumber, 2, 0, 0}},
                    FaultSpec{FaultKind::Status, 0x80, {Kind::Position, 0, 7, 1}}});
    EXPECT_FALSE(plan.take_no_drq());
    plan.command_received(1, 7, 0);
    EXPECT_FALSE(plan.take_no_drq());
    EXPECT_FALSE(plan.take_status().has_value());
    plan.command_received(2, 7, 1);
    EXPECT_TRUE(plan.take_no_drq());
    EXPECT_FALSE(plan.take_no_drq());
    EXPECT_EQ(plan.take_status(), 0x80);
    EXPECT_FALSE(plan.take_status().has_value());
    // A later command on the same track does not bring a used fault back.
    plan.command_received(3, 7, 1);
    EXPECT_FALSE(plan.take_status().has_value());
    // Power-on puts the faults back to waiting for their triggers.
    plan.power_on();
    plan.command_received(1, 7, 1);
    EXPECT_EQ(plan.take_status(), 0x80);
}

// Asking does not use these faults up. Command 4 no longer matches the trigger, yet the card stays
// out.
TEST(FaultPlanTest, PersistentFaultsStayOnceArmed) {
    FaultPlan plan({FaultSpec{FaultKind::CardRemoved, 0, {Kind::CommandNumber, 3, 0, 0}}});
    plan.command_received(2, 0, 0);
    EXPECT_FALSE(plan.card_removed());
    plan.command_received(3, 0, 0);
    EXPECT_TRUE(plan.card_removed());
    plan.command_received(4, 0, 0);
    EXPECT_TRUE(plan.card_removed());
    EXPECT_FALSE(plan.never_ready());

    // With an empty trigger the fault acts before a command is received.
    FaultPlan from_start({FaultSpec{FaultKind::NeverReady, 0, {}}});
    EXPECT_TRUE(from_start.never_ready());
}

}  // namespace
}  // namespace quarnex
