// The detailed status line of a failed adapter operation, in the report window.
#pragma once

#include "state/program_state.h"

namespace quarnex {

// Shows the report; returns Success, or the stop code (above 255) of a sense
// read that the user abandoned with Esc. A failed sense read is shown and
// otherwise ignored, but an Esc means "stop": the caller ends its pass as it
// would for an Esc in its own waits, and the adapter is not left with the
// abandoned exchange's interrupt pending for the next command to misread.
CompletionCode report_error(CompletionCode code);

}  // namespace quarnex
