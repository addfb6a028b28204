// Which front end the options ask for: a key script runs headless, and
// --dump-screen, which prints a headless run's last screen, is refused
// without a script rather than starting a run with no keys that stops at
// the first key it waits for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_options.h"

namespace quarnex {
using namespace host;
namespace {

Result<HostOptions> parse_words(std::vector<std::string> words) {
    words.insert(words.begin(), "quarnex");
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    return parse_host_options(static_cast<int>(argv.size()), argv.data());
}

struct FrontEndCase {
    std::vector<std::string> words;
    bool refused;
    bool headless;
    bool dump;
};

TEST(FrontEndOptions, DumpScreenNeedsAKeyScript) {
    const FrontEndCase cases[] = {
        {{}, false, false, false},
        {{"--keys="}, false, true, false},
        {{"--keys-file=a.keys"}, false, true, false},
        {{"--dump-screen", "--keys=q"}, false, true, true},
        {{"--keys-file=a.keys", "--dump-screen"}, false, true, true},
        {{"--dump-screen"}, true, false, false},
        // Program arguments are no script, nor is a script after "--".
        {{"--dump-screen", "E", "0", "615"}, true, false, false},
        {{"--dump-screen", "--", "--keys=q"}, true, false, false},
    };
    for (const FrontEndCase& c : cases) {
        std::string shown;
        for (const std::string& word : c.words) shown += word + " ";
        const Result<HostOptions> r = parse_words(c.words);
        if (c.refused) {
            // The message names what is missing.
            EXPECT_FALSE(r) << shown;
            EXPECT_NE(r.error().find("--dump-screen needs --keys=SCRIPT or --keys-file=FILE"), std::string::npos)
                << shown << ": " << r.error();
            continue;
        }
        ASSERT_TRUE(r) << shown << ": " << r.error();
        EXPECT_EQ(r->headless(), c.headless) << shown;
        EXPECT_EQ(r->dump_screen, c.dump) << shown;
    }
}

}  // namespace
}  // namespace quarnex
