// A screenshot of a file as a real web browser draws it: headless Chromium
// (the Debian package chromium, which make test installs).
#pragma once

#include <string>

#include "tests/support/run_binary.h"

namespace quarnex::test {

// Draws `file` in a window of width x height pixels at one device pixel per
// CSS pixel and writes the screenshot to `png`. The browser keeps its profile
// in `profile_dir`, so that no run touches the user's own.
ProcessResult browser_screenshot(const std::string& file, const std::string& png, int width, int height,
                                 const std::string& profile_dir);

}  // namespace quarnex::test
