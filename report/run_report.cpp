/*
 * Writes the run record as a report file, first as a run in progress and again at exit or from a
 * signal handler. Both writes format into the one static buffer and replace the file's content.
 * g_started lets the final report be written once, whichever path comes first.
 */
#include "report/run_report.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "report/fixed_text.h"
#include "report/run_recorder.h"
#include "report/run_report_file.h"
#include "report/run_report_json.h"
#include "platform/signal_screen_output.h"

namespace quarnex::report {
namespace {

RunReportFile g_file;
// Reserved with the program (untouched pages cost nothing); a full record
// comes to about half of it.
char g_text[kRunReportCapacity];
volatile std::sig_atomic_t g_started = 0;

int write_report(int exit_status) {
    FixedText text(g_text, sizeof g_text);
    format_run_report(run_record(), state, exit_status, text);
    // The result is 0 or an error number that the callers give to strerror.
    return g_file.replace(text.data(), text.size());
}

}  // namespace

Result<void> begin_run_report(const std::string& path) {
    if (Result<void> prepared = g_file.prepare(path); !prepared) return prepared;
    g_started = 0;
    start_run_record(nullptr);
    if (const int e = write_report(kReportInProgress); e != 0)
        return Failure{"cannot write the report " + path + ": " + std::strerror(e)};
    return done();
}

void attach_run_report_machine(const sim::Machine* machine) { set_run_record_machine(machine); }

void finish_run_report(int exit_status, bool from_signal_handler) {
    if (!g_file.prepared() || g_started != 0) return;
    if (!from_signal_handler) {
        sigset_t fatal;
        sigemptyset(&fatal);
        for (const int s : platform::kFatalSignals) sigaddset(&fatal, s);
        // From here no fatal signal's handler can interrupt the copying of violations or the use
        // of g_text. The signals stay blocked on return.
        sigprocmask(SIG_BLOCK, &fatal, nullptr);
        if (g_started != 0) return;  // a handler wrote it before the block
        sync_run_violations();
    }
    // Set before the write, so a handler that interrupts this one returns at once.
    g_started = 1;
    refresh_run_violation_total();
    const int e = write_report(exit_status);
    // stdio may not be used in a signal handler, so a failure there goes unreported.
    if (from_signal_handler) return;
    if (e != 0) std::fprintf(stderr, "quarnex: the report could not be written to %s: %s\n", g_file.path(), std::strerror(e));
}

}  // namespace quarnex::report
