// The disk adapter's protocol as a state machine: named states, the events
// that move between them, and one step function. The adapter (st506_adapter)
// turns port accesses and elapsed delays into events, asks next_state() where
// they lead, and does the work that belongs to each state. An event with no
// step from the current state is a protocol slip of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarnex::sim {

enum class AdapterState : std::uint8_t {
    PowerOn,            // never reset since power-on: ready, no configuration
    ResetAsserted,      // attention 0xC0 written, waits for 0x00
    Resetting,          // reset released: busy for a few polls
    AwaitingResetDone,  // ready again, waits for attention 0x40
    Idle,               // ready for a control block exchange
    ArmedForRequest,    // attention 0x64 taken, waits for the request byte
    PreparingReceive,   // CCB/CSB requested: busy until DRQ
    ReceivingBlock,     // DRQ: takes the block's words
    PreparingSend,      // SSB requested: busy until DRQ
    SendingBlock,       // DRQ: gives the SSB's words
    Executing,          // busy: checks and runs what it received
    Settling,           // the end is signalled (interrupt raised) but the adapter
                        // stays busy a few polls more: the next exchange must
                        // wait for ready
    AwaitingData,       // a format or write command was accepted: waits for the data attention
    ArmedForPioData,    // attention 0x64 for the data phase, waits for request 0x10
    ArmedForDmaData,    // attention 0x65 for the data phase, waits for request 0x10
    PreparingData,      // busy until DRQ for the ID table or the next sector
    ReceivingData,      // DRQ: takes the ID table or one sector by programmed I/O
    DmaTransfer,        // takes the whole data phase from its DMA channel
    Hung,               // injected fault: busy for ever
};

enum class AdapterEvent : std::uint8_t {
    ResetAssert,     // attention 0xC0 (taken in every state)
    ResetRelease,    // attention 0x00
    ResetDone,       // attention 0x40
    PioAttention,    // attention 0x64
    DmaAttention,    // attention 0x65
    BlockInRequest,  // request with the CCB or CSB bit
    BlockOutRequest, // request with the SSB bit
    DataRequest,     // request with the data bit
    DelayElapsed,    // the polls a busy state lasts have passed
    UnitMoved,       // the last word of a block, ID table, sector or DMA transfer moved
    Abandoned,       // the program moved on with a block partly moved
    DrqWithheld,     // injected fault: the DRQ that was due never comes
    DataWanted,      // work done: the command was accepted and waits for its data
    NextSector,      // work done: a sector was written, the next one is due
    Finished,        // work done: the interrupt is raised (or withheld by a fault)
    Hang,            // injected fault: the adapter stops answering
};

// Where `event` leads from `state`, or nothing when the event is not allowed
// there. Executing does not end on DelayElapsed itself but on the outcome of
// its work (DataWanted, NextSector or Finished), which the adapter works out
// when the delay has passed.
std::optional<AdapterState> next_state(AdapterState state, AdapterEvent event);

// Status register bits of a state, without the interrupt bit (which is a
// flag of its own: it outlives the state that raised it).
std::uint8_t status_bits(AdapterState state);
bool is_busy(AdapterState state);
// States that last a number of status polls (or end at once with no delay).
bool is_timed(AdapterState state);

std::string_view state_name(AdapterState state);
std::string_view event_name(AdapterEvent event);

}  // namespace quarnex::sim
