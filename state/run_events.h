// Where the host's record of a run (its --report) learns what the program
// does that the program state does not keep: an operation beginning and
// ending, the result of the disk's initialisation, each entry a defect list
// takes (a list may be emptied in the middle of a pass), each line of the
// error report, and each track the whole-disk format failed on. The host
// sets the handlers before the program runs; left null, a call site costs
// one test. A handler copies what it is handed into
// storage reserved at start-up: it allocates nothing and draws nothing, so a
// run behaves the same with a report as without one.
#pragma once

#include <cstdint>

#include "state/operation.h"
#include "state/program_state.h"

namespace quarnex {

struct RunEvents {
    void (*operation_started)(Operation operation) = nullptr;
    void (*operation_ended)() = nullptr;
    // The operation's pass is over and its last screen (a summary, "Format
    // complete.....") waits for a key: the key wait is not its work.
    void (*operation_work_done)() = nullptr;
    void (*disk_initialised)(CompletionCode result) = nullptr;
    void (*defect_listed)(const DefectList& list, const DefectEntry& entry) = nullptr;
    void (*error_line)(const char* line) = nullptr;   // the detailed status line
    void (*error_cause)(const char* text) = nullptr;  // each cause text after it
    void (*track_not_formatted)() = nullptr;          // a track of the whole-disk format failed
};

inline RunEvents run_events;

// Calls the handler when one is set.
template <typename... Args, typename... Given>
inline void notify(void (*handler)(Args...), Given&&... given) {
    if (handler != nullptr) handler(static_cast<Given&&>(given)...);
}

}  // namespace quarnex
