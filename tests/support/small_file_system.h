// A small tmpfs of a test's own, mounted in a temporary directory (root only;
// the test is skipped elsewhere): what it takes to fill a file system.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"

namespace quarnex::test {

class SmallFileSystem : public ::testing::Test {
protected:
    TempDir dir;
    std::string mount_point = dir.file("small");

    // Mounts `size` (tmpfs's size=, e.g. "2m"); skips the test when it cannot.
    void mount_small(const char* size);
    void TearDown() override;

private:
    bool mounted_ = false;
};

}  // namespace quarnex::test
