// The terminal front end: shows the PC text screen on the terminal the program
// runs in (through ncursesw) and types the keys pressed there into the BIOS
// keyboard buffer.
//
// Drawing is coalesced to about one frame (16 ms): a change is drawn at once
// when the last frame is older than that, and otherwise at the next keyboard
// status test or key wait after a frame has passed. Each frame is one write.
//
// A terminal smaller than 80 x 25 shows a request to enlarge it instead of
// the screen; the program keeps running and the screen comes back at the
// top-left when the terminal is large enough again.
//
// Every way out restores the terminal as it was found and then prints the
// rows of the last screen that are not blank, so what the program said last
// stays readable. That includes SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGQUIT,
// after which the process still ends as the signal's default action would end
// it.
#pragma once

#include <memory>
#include <string>

#include "platform/pc.h"
#include "result/result.h"

namespace quarnex::terminal {

// Starts the front end on the controlling terminal (standard input and output).
// Fails with the reason when standard input or output is not a terminal or
// the terminal cannot be used. Only one front end may be alive at a time (it
// owns the terminal and the signal handlers).
Result<std::unique_ptr<platform::FrontEnd>> make_terminal_front_end();

}  // namespace quarnex::terminal
