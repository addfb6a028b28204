// The console's lower layer: what the PC BIOS and DOS provide to the program
// on the PC, modelled on this host. The text screen, the BIOS keyboard buffer
// in the BIOS data area, the DOS console input, program exit and the DOS heap.
// A front end (terminal or headless) sits behind it: it shows the screen and
// types keys into the keyboard buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/pc_services.h"
#include "platform/keyboard_buffer.h"
#include "platform/text_screen.h"

namespace quarnex::platform {

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The screen changed. The front end may draw now or coalesce, as long as
    // nothing it shows is older than a frame.
    virtual void screen_changed(const TextScreen& screen) = 0;
    virtual void bell() = 0;
    // The keyboard status test: may type keys into the buffer. Runs up to
    // half a million times per adapter wait, so it must be cheap.
    virtual void poll_keys(KeyboardBuffer& keyboard) = 0;
    // The program is about to block for a key and none is waiting: return
    // once at least one key is in the buffer (or end the program).
    virtual void wait_for_key(KeyboardBuffer& keyboard) = 0;
    // Called once, on every way out of the program, before the process ends.
    virtual void shutdown(int exit_status, const TextScreen& screen) = 0;
};

// Installs the front end (not owned); nullptr uninstalls it.
void install_front_end(FrontEnd* front_end);
FrontEnd* installed_front_end();
// Puts screen, keyboard buffer, console state and the CPU interrupt flag back
// to their power-on state (tests use it between cases). The front end is
// uninstalled too: it belonged to the run that is over.
void reset_pc();

TextScreen& screen();
KeyboardBuffer& keyboard();

// The services of pc/pc_services.h are implemented over this model. The
// state of the interrupt flag, for tests.
bool interrupts_enabled();

}  // namespace quarnex::platform
