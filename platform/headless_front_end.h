// The front end of a run without a terminal: keys come from a key script and
// the screen is kept in memory (and printed as text when the run ends).
//
// A scripted key is typed only when the program blocks for a key, so keys
// meant for the next prompt are never swallowed by a loop that polls the
// keyboard and drops what it finds. A poll key ({Poll=N}) is typed by the
// keyboard status tests instead: once it is the next key of the script, N
// status tests find nothing and the next one finds it typed, whatever the
// program is doing then. A program that blocks for a key before that gets it
// at once.
#pragma once

#include <cstddef>
#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/key_script.h"
#include "platform/pc.h"

namespace quarnex::platform {

// For a run that prints its screen on the way out (--dump-screen): SIGINT,
// SIGTERM, SIGHUP and SIGQUIT print the PC's screen to standard output too,
// unless it was printed already, and then end the process as the signal's
// default action would. A signal the caller chose to ignore stays ignored.
// The dump is made in the signal handler itself, with no allocation, so that
// it comes out even when the program is stuck in a loop that never reaches
// the front end.
void dump_screen_on_fatal_signals();
// The same handlers for any headless run: standard error names the signal,
// the signal-safe exit hook (program_exit.h) runs on the way out, and the
// screen is printed only when `dump_screen`.
void end_on_fatal_signals(bool dump_screen);

class HeadlessFrontEnd final : public FrontEnd {
public:
    struct Options {
        bool dump_on_exit = false;  // print the screen on every way out
        std::ostream* out = nullptr;  // where dumps go; standard output if null
    };

    explicit HeadlessFrontEnd(std::vector<ScriptKey> keys);
    HeadlessFrontEnd(std::vector<ScriptKey> keys, Options options);

    // Adds keys behind those not yet typed.
    void add_keys(const std::vector<ScriptKey>& keys);

    void screen_changed(const TextScreen& screen) override;
    void bell() override;
    void poll_keys(KeyboardBuffer& keyboard) override;
    // With the script used up: prints the screen and ends the run with
    // kExitKeyScriptUsedUp.
    void wait_for_key(KeyboardBuffer& keyboard) override;
    void shutdown(int exit_status, const TextScreen& screen) override;

    unsigned bells() const { return bells_; }
    std::size_t keys_left() const { return keys_.size(); }
    const TextScreen& last_screen() const { return last_screen_ != nullptr ? *last_screen_ : blank_screen_; }
    bool shut_down() const { return shut_down_; }

private:
    void type_next(KeyboardBuffer& keyboard);
    void print_dump(const TextScreen& screen);

    std::deque<ScriptKey> keys_;
    Options options_;
    const TextScreen* last_screen_ = nullptr;
    TextScreen blank_screen_;
    unsigned bells_ = 0;
    std::uint32_t status_tests_seen_ = 0;
    bool dumped_ = false;
    bool shut_down_ = false;
};

}  // namespace quarnex::platform
