#include "platform/program_exit.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/pc.h"

namespace quarnex::platform {
namespace {

constexpr std::size_t kMaxExitHooks = 8;

struct ExitState {
    std::array<ExitHook, kMaxExitHooks> hooks{};
    std::size_t hook_count = 0;
    ExitHandler handler = nullptr;
    bool exiting = false;
    bool hooks_ran = false;
    std::size_t next_hook = 0;  // the hooks before it have been started
};

ExitState& exit_state() {
    static ExitState state;
    return state;
}

void run_remaining_hooks(int status);

[[noreturn]] void final_step(int status) {
    std::cout.flush();
    std::fflush(stdout);
    ExitState& s = exit_state();
    if (s.handler != nullptr) {
        // The handler (a test's) throws; the next exit must run in full again.
        s.exiting = false;
        s.hooks_ran = false;
        s.next_hook = 0;
        s.handler(status);
    }
    std::exit(status);
}

}  // namespace

namespace {
char g_last_message[81] = "";
}  // namespace

const char* last_message() { return g_last_message; }

void run_exit_hooks(int status) {
    ExitState& s = exit_state();
    if (s.hooks_ran) return;
    s.hooks_ran = true;
    run_remaining_hooks(status);
}

namespace {
void run_remaining_hooks(int status) {
    ExitState& s = exit_state();
    while (s.next_hook < s.hook_count) s.hooks[s.next_hook++](status);
    run_signal_safe_exit_hook(status);
}
}  // namespace

namespace {
ExitHook g_signal_safe_hook = nullptr;
volatile std::sig_atomic_t g_signal_safe_hook_ran = 0;
}  // namespace

void set_signal_safe_exit_hook(ExitHook hook) {
    g_signal_safe_hook = hook;
    g_signal_safe_hook_ran = 0;
}

void run_signal_safe_exit_hook(int status) {
    if (g_signal_safe_hook == nullptr || g_signal_safe_hook_ran != 0) return;
    g_signal_safe_hook_ran = 1;
    g_signal_safe_hook(status);
}

// A hook already registered is not added twice; past the fixed number of
// hooks the registration is refused loudly, since a lost clean-up would
// go unnoticed otherwise.
void add_exit_hook(ExitHook hook) {
    ExitState& s = exit_state();
    if (hook == nullptr) return;
    const auto end = s.hooks.begin() + static_cast<std::ptrdiff_t>(s.hook_count);
    if (std::find(s.hooks.begin(), end, hook) != end) return;
    if (s.hook_count == kMaxExitHooks) {
        std::fputs("quarnex: too many exit hooks\n", stderr);
        std::abort();
    }
    s.hooks[s.hook_count++] = hook;
}

void clear_exit_hooks() {
    exit_state().hook_count = 0;
    exit_state().hooks_ran = false;
    exit_state().next_hook = 0;
    set_signal_safe_exit_hook(nullptr);
}

void set_exit_handler(ExitHandler handler) { exit_state().handler = handler; }

}  // namespace quarnex::platform

// The way out and the last message (pc/pc_services.h) on the host.
namespace quarnex {

void pc::note_last_message(const char* text) {
    std::size_t n = 0;
    for (; text != nullptr && text[n] != '\0' && n + 1 < sizeof platform::g_last_message; ++n) platform::g_last_message[n] = text[n];
    platform::g_last_message[n] = '\0';
}

void pc::exit_program(int status) {
    platform::ExitState& s = platform::exit_state();
    if (s.exiting) {
        // A front end or a hook ended the program while it was ending (the
        // machine's report finds that an image's writes did not reach the
        // disk): the clean-ups already under way are not started a second
        // time, and those not yet started run with the new status, the run
        // report among them, so that it names the status the process ends
        // with.
        platform::run_remaining_hooks(status);
        platform::final_step(status);
    }
    s.exiting = true;
    if (platform::FrontEnd* front_end = platform::installed_front_end()) front_end->shutdown(status, platform::screen());
    platform::run_exit_hooks(status);
    platform::final_step(status);
}

}  // namespace quarnex
