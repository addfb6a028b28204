// The adapter's step function against a table of (state, event, next state),
// and the status register each state shows.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <utility>

#include "sim/st506/st506_state.h"

namespace quarnex {
using namespace sim;
namespace {

using S = AdapterState;
using E = AdapterEvent;

// Checks the adapter's pure transition function, next_state, and the status register value that
// status_bits gives for a state, without building a machine. The step table is the reference for
// two tests: its rows must lead where they say, and pairs of state and event outside it must be
// refused, apart from reset and hang, which have a test of their own. A control block's normal
// path through the table is Idle, ArmedForRequest, a preparing state, a block state, Executing,
// Settling and back to Idle. A change to the state machine therefore needs a matching change here.
struct Step {
    S from;
    E event;
    S to;
};

// Every allowed step apart from the reset and hang that every state takes.
constexpr Step kSteps[] = {
    {S::PowerOn, E::PioAttention, S::ArmedForRequest},
    {S::ResetAsserted, E::ResetRelease, S::Resetting},
    {S::Resetting, E::DelayElapsed, S::AwaitingResetDone},
    {S::AwaitingResetDone, E::ResetDone, S::Idle},
    {S::Idle, E::PioAttention, S::ArmedForRequest},
    {S::ArmedForRequest, E::BlockInRequest, S::PreparingReceive},
    {S::ArmedForRequest, E::BlockOutRequest, S::PreparingSend},
    {S::PreparingReceive, E::DelayElapsed, S::ReceivingBlock},
    {S::PreparingReceive, E::DrqWithheld, S::Idle},
    {S::PreparingSend, E::DelayElapsed, S::SendingBlock},
    {S::PreparingSend, E::DrqWithheld, S::Idle},
    {S::ReceivingBlock, E::UnitMoved, S::Executing},
    {S::ReceivingBlock, E::Abandoned, S::Idle},
    {S::SendingBlock, E::UnitMoved, S::Executing},
    {S::SendingBlock, E::Abandoned, S::Idle},
    {S::Executing, E::Finished, S::Settling},
    {S::Settling, E::DelayElapsed, S::Idle},
    {S::Executing, E::DataWanted, S::AwaitingData},
    {S::Executing, E::NextSector, S::ReceivingData},
    {S::AwaitingData, E::PioAttention, S::ArmedForPioData},
    {S::AwaitingData, E::DmaAttention, S::ArmedForDmaData},
    {S::ArmedForPioData, E::DataRequest, S::PreparingData},
    {S::ArmedForDmaData, E::DataRequest, S::DmaTransfer},
    {S::PreparingData, E::DelayElapsed, S::ReceivingData},
    {S::PreparingData, E::DrqWithheld, S::Idle},
    {S::ReceivingData, E::UnitMoved, S::Executing},
    {S::ReceivingData, E::Abandoned, S::Idle},
    {S::DmaTransfer, E::UnitMoved, S::Executing},
    {S::DmaTransfer, E::Finished, S::Settling},
    {S::DmaTransfer, E::DrqWithheld, S::Idle},
};

// The loops below cover just what is listed here and in kAllEvents. Nothing compares the lists
// with the enums, so a new state or event has to be added by hand or it goes untested.
constexpr S kAllStates[] = {
    S::PowerOn,       S::ResetAsserted,   S::Resetting,       S::AwaitingResetDone,
    S::Idle,          S::ArmedForRequest, S::PreparingReceive, S::ReceivingBlock,
    S::PreparingSend, S::SendingBlock,    S::Executing,       S::Settling,
    S::AwaitingData,
    S::ArmedForPioData, S::ArmedForDmaData, S::PreparingData, S::ReceivingData,
    S::DmaTransfer,   S::Hung,
};

constexpr E kAllEvents[] = {
    E::ResetAssert,  E::ResetRelease, E::ResetDone,   E::PioAttention, E::DmaAttention,
    E::BlockInRequest, E::BlockOutRequest, E::DataRequest, E::DelayElapsed, E::UnitMoved,
    E::Abandoned,    E::DrqWithheld,  E::DataWanted,  E::NextSector,   E::Finished,
    E::Hang,
};

TEST(AdapterStateTest, AllowedStepsLeadWhereTheTableSays) {
    for (const Step& step : kSteps) {
        const auto next = next_state(step.from, step.event);
        // An empty result means the event was refused. The assertion ends the test there, which
        // keeps the dereference on the next line from touching an empty optional.
        ASSERT_TRUE(next.has_value()) << state_name(step.from) << " + " << event_name(step.event);
        EXPECT_EQ(*next, step.to) << state_name(step.from) << " + " << event_name(step.event) << " -> "
                                  << state_name(*next);
    }
}

TEST(AdapterStateTest, EveryOtherEventIsRefused) {
    // Only the state and event form the key; where a step leads is the previous test's concern. 19
    // states by 16 events give 304 pairs; taking away 38 for reset and hang, one for the hung
    // release and the 30 table rows leaves 235 that must be refused.
    std::set<std::pair<S, E>> allowed;
    for (const Step& step : kSteps) allowed.insert({step.from, step.event});
    for (S state : kAllStates) {
        for (E event : kAllEvents) {
            if (event == E::ResetAssert || event == E::Hang) continue;
            // A hung adapter accepts the release and stays hung, so this pair is neither a table
            // row nor a refusal.
            if (state == S::Hung && event == E::ResetRelease) continue;
            if (allowed.count({state, event}) != 0) continue;
            EXPECT_FALSE(next_state(state, event).has_value())
                << state_name(state) << " + " << event_name(event) << " should be refused";
        }
    }
}

TEST(AdapterStateTest, ResetIsTakenEverywhereButAHungAdapterStaysHung) {
    for (S state : kAllStates) {
        const S want = state == S::Hung ? S::Hung : S::ResetAsserted;
        // Comparing the optional directly with a state also fails when it is empty, so a refused
        // reset is caught without a separate has_value() check.
        EXPECT_EQ(next_state(state, E::ResetAssert), want) << state_name(state);
        EXPECT_EQ(next_state(state, E::Hang), S::Hung) << state_name(state);
    }
    // Both halves of a reset are accepted here but change nothing, so a hung adapter goes on
    // showing busy after the host has tried to reset it.
    EXPECT_EQ(next_state(S::Hung, E::ResetRelease), S::Hung);
    EXPECT_FALSE(next_state(S::Hung, E::PioAttention).has_value());
}

TEST(AdapterStateTest, StatusBitsShowBusyDrqAndTransfer) {
    struct Row {
        S state;
        std::uint8_t bits;
    };
    // 0x01 is busy and 0x10 is DRQ, shown in the three states where the host moves words itself.
    // DmaTransfer has 0x05, busy plus the transfer bit 0x04, and no DRQ.
    const Row rows[] = {
        {S::PowerOn, 0x00},          {S::ResetAsserted, 0x01},  {S::Resetting, 0x01},
        {S::AwaitingResetDone, 0x00}, {S::Idle, 0x00},          {S::ArmedForRequest, 0x00},
        {S::PreparingReceive, 0x01}, {S::ReceivingBlock, 0x10}, {S::PreparingSend, 0x01},
        {S::SendingBlock, 0x10},     {S::Executing, 0x01},      {S::AwaitingData, 0x00},
        {S::ArmedForPioData, 0x00},  {S::ArmedForDmaData, 0x00}, {S::PreparingData, 0x01},
        {S::ReceivingData, 0x10},    {S::DmaTransfer, 0x05},    {S::Hung, 0x01},
    };
    for (const Row& row : rows) {
        // The whole byte is compared, so a stray extra bit fails as surely as a missing one.
        EXPECT_EQ(status_bits(row.state), row.bits) << state_name(row.state);
        // The interrupt bit is never part of a state: it outlives the state that raised it.
        EXPECT_EQ(status_bits(row.state) & 0x02, 0) << state_name(row.state);
    }
}

}  // namespace
}  // namespace quarnex
