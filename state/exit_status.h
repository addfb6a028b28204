// Exit statuses of the program itself. The host side adds its own above
// these (platform/program_exit.h).
#pragma once

namespace quarnex {

inline constexpr int kExitAfterQuit = 0;
inline constexpr int kExitStartupFailure = 1;

}  // namespace quarnex
