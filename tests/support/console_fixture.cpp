/*
 * Brings the platform's PC, DOS heap, exit hooks and the program's global state to a known start
 * before a case, and takes the front end and exit handler out again after it. Keys parsed from a
 * script go to the headless front end, and the accessors read the outcome back from the platform's
 * screen. A program exit travels as a ProgramExited exception from the installed handler to
 * run_to_exit.
 */
#include "tests/support/console_fixture.h"

#include "platform/dos_heap.h"
#include "platform/key_script.h"
#include "platform/program_exit.h"
#include "platform/screen_text.h"
#include "state/program_state.h"
#include "tests/support/golden_screen.h"

namespace quarnex::test {
namespace {

// Leaving by an exception unwinds the stack to the test, so the test process outlives the
// program's exit.
[[noreturn]] void throw_program_exited(int status) { throw ProgramExited{status}; }

}  // namespace

void ConsoleFixture::SetUp() {
    platform::reset_pc();
    platform::reset_dos_heap();
    platform::clear_exit_hooks();
    platform::set_exit_handler(throw_program_exited);
    quarnex::state = ProgramState{};
    // Allocated only after the heap reset and after the state's assignment, which would overwrite
    // the two pointers.
    quarnex::state.format_buffer = pc::dos_allocate(kHeapBlockBytes);
    quarnex::state.read_buffer = pc::dos_allocate(kHeapBlockBytes);
    ASSERT_NE(quarnex::state.format_buffer, nullptr);
    ASSERT_NE(quarnex::state.read_buffer, nullptr);
    platform::HeadlessFrontEnd::Options options;
    options.out = &printed_;
    front_end_ = std::make_unique<platform::HeadlessFrontEnd>(std::vector<platform::ScriptKey>{},
                                                              options);
    platform::install_front_end(front_end_.get());
}

void ConsoleFixture::TearDown() {
    // The platform was given a raw pointer, so it is withdrawn before front_end_ frees the object.
    platform::install_front_end(nullptr);
    platform::set_exit_handler(nullptr);
    platform::clear_exit_hooks();
    platform::reset_pc();
    front_end_.reset();
}

void ConsoleFixture::keys(std::string_view script) {
    const auto parsed = platform::parse_key_script(script);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    front_end_->add_keys(*parsed);
}

std::string ConsoleFixture::row(int r) const { return platform::screen().row_text(r); }

std::string ConsoleFixture::text_at(int r, int c, int length) const {
    std::string out;
    for (int i = 0; i < length; ++i) out += static_cast<char>(cell(r, c + i).character);
    return out;
}

const platform::Cell& ConsoleFixture::cell(int r, int c) const {
    return platform::screen().cell(r, c);
}

unsigned ConsoleFixture::bells() const { return front_end_->bells(); }

std::string ConsoleFixture::screen_text() const { return platform::screen_text(platform::screen()); }

std::vector<std::string> ConsoleFixture::screen_rows() const {
    std::vector<std::string> rows;
    for (int r = 0; r < platform::kScreenRows; ++r) rows.push_back(row(r));
    return rows;
}

void ConsoleFixture::expect_screen(const std::string& golden) const {
    EXPECT_TRUE(screen_matches_golden(golden_path(golden), screen_rows()));
}

int ConsoleFixture::run_to_exit(const std::function<void()>& body) {
    // Only ProgramExited is caught; any other exception from body goes on to the caller.
    try {
        body();
    } catch (const ProgramExited& exited) {
        return exited.status;
    }
    return -1;
}

}  // namespace quarnex::test
