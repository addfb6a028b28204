#include "tests/support/dos_build.h"

#include <cstdlib>

namespace quarnex::test {

std::string dos_build_file(const std::string& name) {
    const char* directory = std::getenv("QUARNEX_DOS_DIR");
    if (directory != nullptr && *directory != '\0') return std::string(directory) + "/" + name;
    return std::string(QUARNEX_SOURCE_DIR) + "/build/dos/" + name;
}

ProcessResult assemble_test_program(const std::string& source_in_tests, const std::string& output) {
    RunOptions options;
    options.search_path = true;
    options.timeout_seconds = 60;
    return run_binary("nasm", {"-f", "bin", "-o", output, std::string(QUARNEX_SOURCE_DIR) + "/tests/" + source_in_tests},
                      options);
}

}  // namespace quarnex::test
