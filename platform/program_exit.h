// Ending the program: the front end restores the terminal and shows what it
// must, registered clean-ups run, then the process exits with the status.
#pragma once

#include "pc/pc_services.h"

namespace quarnex::platform {

// Host-side exit statuses, above the program's own (state/exit_status.h).
inline constexpr int kExitHostOptionError = 2;
inline constexpr int kExitKeyScriptUsedUp = 3;
// A disk image could not do what the run needed of it (a damaged track
// record met while running); standard error names the file and the track.
inline constexpr int kExitImageProblem = 4;
// The host could not read or write an image file (no space, a file-size
// limit, an I/O error); standard error names the file and the host's error.
inline constexpr int kExitHostIoError = 5;

// exit_program and note_last_message (pc/pc_services.h) on the host: the
// last message is kept (truncated to a screen row, in a fixed buffer) so
// that a run that then ends at start-up can name its cause on standard error
// after the screen is gone.
const char* last_message();

// A clean-up to run on exit (after the front end's shutdown), e.g. flushing the
// simulated machine's trace. At most a handful are registered at start-up.
using ExitHook = void (*)(int status);
void add_exit_hook(ExitHook hook);

// The one clean-up that is async-signal-safe (the run report): it runs with
// the other hooks, after them, and also from the handler of a fatal signal
// that ends a headless run there, where the others cannot run. Once, either
// way.
void set_signal_safe_exit_hook(ExitHook hook);
void run_signal_safe_exit_hook(int status);

// Runs the registered clean-ups now, once, for a way out that does not pass
// through exit_program (a front end ending the process on a signal, after it
// has given the terminal back).
void run_exit_hooks(int status);
// Forgets every registered hook (tests).
void clear_exit_hooks();

// Tests replace the final step (the process exit) with their own, which must
// not return (a test throws). nullptr puts the process exit back.
using ExitHandler = void (*)(int status);
void set_exit_handler(ExitHandler handler);

}  // namespace quarnex::platform
