// The program's revision, as the title screen and --version show it.
#pragma once

namespace quarnex {

inline constexpr const char* kRevision = "1.01";

}  // namespace quarnex
