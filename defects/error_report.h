// The detailed status line of a failed adapter operation, in the report window.
#pragma once

#include "shell/program_state.h"

namespace quarnex {

void report_error(CompletionCode code);

}  // namespace quarnex
