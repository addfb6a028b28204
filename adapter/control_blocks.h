// Exchange of the command, configuration and sense blocks with the adapter.
#pragma once

#include "state/program_state.h"

namespace quarnex {

CompletionCode send_ccb();
CompletionCode send_csb();
CompletionCode read_ssb();

}  // namespace quarnex
