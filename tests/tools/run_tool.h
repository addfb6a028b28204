// Runs the quarnex-disk binary and captures what it prints and its exit status.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace quarnex::test {

struct ToolRun {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

inline ToolRun run_tool(const std::vector<std::string>& args) {
    const ProcessResult run = run_disk_tool(args);
    return ToolRun{run.exited ? run.exit_status : -1, run.out, run.err};
}

}  // namespace quarnex::test
