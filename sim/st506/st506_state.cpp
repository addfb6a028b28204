/*
 * Holds the adapter's protocol as pure functions: the caller keeps the current state, passes it in
 * with an event and stores what comes back. A reset runs from ResetAsserted through Resetting and
 * AwaitingResetDone to Idle. A control block goes from Idle through arming, preparing and moving
 * to Executing, which either settles back to Idle or opens a data phase that returns to Executing.
 * The status bits are derived from the state, so a state added here needs its place in the other
 * functions too.
 */
#include "sim/st506/st506_state.h"

#include "sim/st506/st506_registers.h"

namespace quarnex::sim {

using st506::kStatusBusy;
using st506::kStatusDrq;
using st506::kStatusTransfer;

std::optional<AdapterState> next_state(AdapterState state, AdapterEvent event) {
    using S = AdapterState;
    using E = AdapterEvent;
    // Must come before the reset test below, or a reset would free a hung adapter.
    if (state == S::Hung) {
        // Nothing brings a hung adapter back; a reset is taken and ignored.
        if (event == E::ResetAssert || event == E::ResetRelease || event == E::Hang) return S::Hung;
        return std::nullopt;
    }
    // Taken ahead of the switch, so a reset cuts short whatever is under way, even a block half
    // moved.
    if (event == E::ResetAssert) return S::ResetAsserted;
    if (event == E::Hang) return S::Hung;

    switch (state) {
    // A control block may be requested without any reset first; this table does not check for a
    // configuration.
    case S::PowerOn:
    case S::Idle:
        if (event == E::PioAttention) return S::ArmedForRequest;
        break;
    case S::ResetAsserted:
        if (event == E::ResetRelease) return S::Resetting;
        break;
    case S::Resetting:
        if (event == E::DelayElapsed) return S::AwaitingResetDone;
        break;
    case S::AwaitingResetDone:
        if (event == E::ResetDone) return S::Idle;
        break;
    case S::ArmedForRequest:
        if (event == E::BlockInRequest) return S::PreparingReceive;
        if (event == E::BlockOutRequest) return S::PreparingSend;
        break;
    case S::PreparingReceive:
        if (event == E::DelayElapsed) return S::ReceivingBlock;
        // Idle shows neither busy nor DRQ, so a program polling for DRQ sees a ready adapter that
        // never offers a word.
        if (event == E::DrqWithheld) return S::Idle;
        break;
    case S::PreparingSend:
        if (event == E::DelayElapsed) return S::SendingBlock;
        if (event == E::DrqWithheld) return S::Idle;
        break;
    case S::ReceivingBlock:
    case S::SendingBlock:
        // Both directions pass through Executing, so an SSB that has been read also ends by way of
        // Settling.
        if (event == E::UnitMoved) return S::Executing;
        if (event == E::Abandoned) return S::Idle;
        break;
    case S::Executing:
        if (event == E::Finished) return S::Settling;
        if (event == E::DataWanted) return S::AwaitingData;
        // Later sectors skip PreparingData and need no new attention or request. A two-sector
        // write by programmed I/O goes ReceivingData, Executing, ReceivingData, Executing,
        // Settling.
        if (event == E::NextSector) return S::ReceivingData;
        break;
    case S::AwaitingData:
        // The same attention that arms a control block in Idle arms the data phase here; the state
        // tells them apart.
        if (event == E::PioAttention) return S::ArmedForPioData;
        if (event == E::DmaAttention) return S::ArmedForDmaData;
        break;
    case S::ArmedForPioData:
        if (event == E::DataRequest) return S::PreparingData;
        break;
    case S::ArmedForDmaData:
        if (event == E::DataRequest) return S::DmaTransfer;
        break;
    case S::PreparingData:
        if (event == E::DelayElapsed) return S::ReceivingData;
        if (event == E::DrqWithheld) return S::Idle;
        break;
    case S::ReceivingData:
        if (event == E::UnitMoved) return S::Executing;
        if (event == E::Abandoned) return S::Idle;
        break;
    case S::DmaTransfer:
        // The words are taken when the delay has passed; a channel that
        // cannot give them ends the command at once.
        if (event == E::UnitMoved) return S::Executing;
        if (event == E::Finished) return S::Settling;
        if (event == E::DrqWithheld) return S::Idle;
        break;
    case S::Settling:
        if (event == E::DelayElapsed) return S::Idle;
        break;
    // Answered before the switch; listed so that every state has a case.
    case S::Hung: break;
    }
    // The pair has no step. The empty result leaves it to the caller to decide what becomes of the
    // state.
    return std::nullopt;
}

std::uint8_t status_bits(AdapterState state) {
    using S = AdapterState;
    switch (state) {
    case S::ResetAsserted:
    case S::Resetting:
    case S::PreparingReceive:
    case S::PreparingSend:
    case S::Executing:
    case S::Settling:
    case S::PreparingData:
    // A hung adapter looks the same as one that is working; only the passing of time tells them
    // apart.
    case S::Hung: return kStatusBusy;
    case S::ReceivingBlock:
    case S::SendingBlock:
    // DRQ is shown without busy, so a program can wait for busy to clear and then test DRQ.
    case S::ReceivingData: return kStatusDrq;
    case S::DmaTransfer: return kStatusBusy | kStatusTransfer;
    case S::PowerOn:
    case S::AwaitingResetDone:
    case S::Idle:
    case S::ArmedForRequest:
    case S::AwaitingData:
    case S::ArmedForPioData:
    // These states all read as 0, so the status register alone does not show which step the
    // adapter expects next.
    case S::ArmedForDmaData: return 0;
    }
    return 0;
}

// Derived from the status bits, so the two cannot disagree. The states that show DRQ do not count
// as busy.
bool is_busy(AdapterState state) { return (status_bits(state) & kStatusBusy) != 0; }

// These are the busy states less two: ResetAsserted lasts until the program releases the reset,
// and Hung never ends.
bool is_timed(AdapterState state) {
    using S = AdapterState;
    return state == S::Resetting || state == S::PreparingReceive || state == S::PreparingSend ||
           state == S::Executing || state == S::Settling || state == S::PreparingData ||
           state == S::DmaTransfer;
}

std::string_view state_name(AdapterState state) {
    using S = AdapterState;
    switch (state) {
    case S::PowerOn: return "PowerOn";
    case S::ResetAsserted: return "ResetAsserted";
    case S::Resetting: return "Resetting";
    case S::AwaitingResetDone: return "AwaitingResetDone";
    case S::Idle: return "Idle";
    case S::ArmedForRequest: return "ArmedForRequest";
    case S::PreparingReceive: return "PreparingReceive";
    case S::ReceivingBlock: return "ReceivingBlock";
    case S::PreparingSend: return "PreparingSend";
    case S::SendingBlock: return "SendingBlock";
    case S::Executing: return "Executing";
    case S::Settling: return "Settling";
    case S::AwaitingData: return "AwaitingData";
    case S::ArmedForPioData: return "ArmedForPioData";
    case S::ArmedForDmaData: return "ArmedForDmaData";
    case S::PreparingData: return "PreparingData";
    case S::ReceivingData: return "ReceivingData";
    case S::DmaTransfer: return "DmaTransfer";
    case S::Hung: return "Hung";
    }
    // Reached only by a value outside the enumerators. The views returned point at string
    // literals, so they stay valid for the whole run.
    return "?";
}

std::string_view event_name(AdapterEvent event) {
    using E = AdapterEvent;
    switch (event) {
    case E::ResetAssert: return "ResetAssert";
    case E::ResetRelease: return "ResetRelease";
    case E::ResetDone: return "ResetDone";
    case E::PioAttention: return "PioAttention";
    case E::DmaAttention: return "DmaAttention";
    case E::BlockInRequest: return "BlockInRequest";
    case E::BlockOutRequest: return "BlockOutRequest";
    case E::DataRequest: return "DataRequest";
    case E::DelayElapsed: return "DelayElapsed";
    case E::UnitMoved: return "UnitMoved";
    case E::Abandoned: return "Abandoned";
    case E::DrqWithheld: return "DrqWithheld";
    case E::DataWanted: return "DataWanted";
    case E::NextSector: return "NextSector";
    case E::Finished: return "Finished";
    case E::Hang: return "Hang";
    }
    return "?";
}

}  // namespace quarnex::sim
