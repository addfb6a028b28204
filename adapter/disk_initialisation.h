// Putting adapter and drive into a known state before each disk operation:
// the adapter reset, the configuration block from the drive parameters and
// the initialise command, and the three run in turn.
#pragma once

#include "state/program_state.h"

namespace quarnex {

CompletionCode reset_adapter();
CompletionCode send_configuration();
CompletionCode send_init_command();
CompletionCode initialize_disk();

}  // namespace quarnex
