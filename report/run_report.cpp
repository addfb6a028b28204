#include "report/run_report.h"

#include <csignal>
#include <cstdio>

#include "report/fixed_text.h"
#include "report/run_recorder.h"
#include "report/run_report_file.h"
#include "report/run_report_json.h"
#include "platform/signal_screen_output.h"

namespace quarnex::host {
namespace {

RunReportFile g_file;
// Reserved with the program (untouched pages cost nothing); a full record
// comes to about half of it.
char g_text[kRunReportCapacity];
volatile std::sig_atomic_t g_started = 0;

}  // namespace

std::optional<std::string> begin_run_report(const std::string& path, const sim::Machine* machine) {
    if (auto problem = g_file.prepare(path)) return problem;
    g_started = 0;
    start_run_record(machine);
    return std::nullopt;
}

void abandon_run_report() {
    stop_run_record();
    g_file.discard();
}

void finish_run_report(int exit_status, bool from_signal_handler) {
    if (!g_file.prepared() || g_started != 0) return;
    sigset_t fatal, previous;
    if (!from_signal_handler) {
        sigemptyset(&fatal);
        for (const int s : platform::kFatalSignals) sigaddset(&fatal, s);
        sigprocmask(SIG_BLOCK, &fatal, &previous);
        sync_run_violations();
    }
    g_started = 1;
    FixedText text(g_text, sizeof g_text);
    format_run_report(run_record(), state, exit_status, text);
    const bool written = g_file.write(text.data(), text.size());
    if (from_signal_handler) return;
    if (!written) std::fprintf(stderr, "quarnex: the report could not be written to %s\n", g_file.path());
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace quarnex::host
