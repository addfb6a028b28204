#include "tests/support/headless_browser.h"

#include <unistd.h>

namespace quarnex::test {

ProcessResult browser_screenshot(const std::string& file, const std::string& png, int width, int height,
                                 const std::string& profile_dir) {
    std::vector<std::string> args = {"--headless",
                                     "--disable-gpu",
                                     "--hide-scrollbars",
                                     "--force-device-scale-factor=1",
                                     "--user-data-dir=" + profile_dir,
                                     "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                                     "--screenshot=" + png};
    // Chromium refuses to start as root with its sandbox on (as in a
    // container or a CI machine); a user's run keeps the sandbox.
    if (::geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
    args.push_back("file://" + file);
    RunOptions options;
    options.search_path = true;
    options.timeout_seconds = 90;
    return run_binary("chromium", args, options);
}

}  // namespace quarnex::test
