// What the tests of the real-mode program need from outside the CMake tree:
// the files that make dos and make dos-floppy leave in build/dos, and nasm
// for the small DOS programs the tests bring with them.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace quarnex::test {

// The path of a file of the DOS build: build/dos/<name> of the source tree,
// or of the directory named by QUARNEX_DOS_DIR when that is set.
std::string dos_build_file(const std::string& name);

// Assembles a flat binary (nasm -f bin) from a source of tests/, with the
// given -D definitions; the result says how it went, nasm's messages in `err`.
ProcessResult assemble_test_program(const std::string& source_in_tests, const std::string& output,
                                    const std::vector<std::string>& defines = {});

}  // namespace quarnex::test
