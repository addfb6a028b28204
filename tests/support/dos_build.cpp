/*
 * Builds paths to DOS build files and test sources, and runs nasm on the latter.
 */
#include "tests/support/dos_build.h"

#include <cstdlib>

namespace quarnex::test {

std::string dos_build_file(const std::string& name) {
    const char* directory = std::getenv("QUARNEX_DOS_DIR");
    // An empty variable counts as unset; otherwise the path would become "/name" in the root
    // directory.
    if (directory != nullptr && *directory != '\0') return std::string(directory) + "/" + name;
    return std::string(QUARNEX_SOURCE_DIR) + "/build/dos/" + name;
}

ProcessResult assemble_test_program(const std::string& source_in_tests, const std::string& output,
                                    const std::vector<std::string>& defines) {
    RunOptions options;
    options.search_path = true;
    options.timeout_seconds = 60;
    std::vector<std::string> args = {"-f", "bin", "-o", output};
    // Joined into one argument, so an entry "SIZE=5" reaches nasm as -DSIZE=5.
    for (const std::string& name : defines) args.push_back("-D" + name);
    args.push_back(std::string(QUARNEX_SOURCE_DIR) + "/tests/" + source_in_tests);
    return run_binary("nasm", args, options);
}

}  // namespace quarnex::test
