// The host options given more than once: only --fault adds to a list; any
// other option given twice is refused instead of the later one silently
// winning.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/host_options.h"

namespace quarnex {
using namespace host;
namespace {

// Puts a program name in front of the words, as argv[0], and hands them to the parser. The insert
// has to come before the loop: argv holds pointers into the strings of words, and a later insert
// could move them and leave those pointers dangling.
Result<HostOptions> parse(std::vector<std::string> words) {
    words.insert(words.begin(), "quarnex");
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    return parse_host_options(static_cast<int>(argv.size()), argv.data());
}

// A word the parser accepts for each option; a flag stands alone.
const std::map<std::string, std::vector<std::string>> kAcceptedWords = {
    {"--help", {"--help", "--help"}},
    {"--version", {"--version", "--version"}},
    {"--dump-screen", {"--dump-screen", "--dump-screen"}},
    {"--no-adapter", {"--no-adapter", "--no-adapter"}},
    {"--realtime", {"--realtime", "--realtime"}},
    {"--keys", {"--keys=a", "--keys=b"}},
    {"--keys-file", {"--keys-file=a.keys", "--keys-file=b.keys"}},
    {"--disk", {"--disk=a.img", "--disk=b.img"}},
    {"--disk1", {"--disk1=a.img", "--disk1=b.img"}},
    {"--adapter-slot", {"--adapter-slot=3", "--adapter-slot=4"}},
    {"--arb-level", {"--arb-level=3", "--arb-level=3"}},
    {"--pos2", {"--pos2=0x01", "--pos2=0x05"}},
    {"--trace", {"--trace=a.trace", "--trace=b.trace"}},
    {"--adapter-delay", {"--adapter-delay=1", "--adapter-delay=2"}},
    {"--dos-heap", {"--dos-heap=65536", "--dos-heap=32768"}},
    {"--io-cost", {"--io-cost=10", "--io-cost=1000"}},
    {"--timing", {"--timing=real", "--timing=counted"}},
    {"--report", {"--report=a.json", "--report=b.json"}},
};

// The option an option needs beside it to be accepted at all.
const std::map<std::string, std::string> kCompanion = {{"--dump-screen", "--keys=a"}};

// Every option --help names, so that one added later is held as well.
std::set<std::string> options_in_help() {
    // Kept in a named local because the regex iterators point into this string for the whole loop.
    const std::string help = host_help_text("quarnex");
    // The match stops at the first character outside lower-case letters, digits and dashes, so
    // "--keys=SCRIPT" yields "--keys". A bare "--" does not match, and the set folds repeated
    // mentions into one.
    static const std::regex option(R"(--[a-z][a-z0-9-]*)");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

TEST(HostOptionsRepeated, EveryOptionButFaultIsRefusedTheSecondTime) {
    const std::set<std::string> options = options_in_help();
    // Guards against a help text in which the pattern finds too little, which would let the loop
    // pass without testing much. 19 is the 18 options of kAcceptedWords plus --fault.
    ASSERT_GE(options.size(), 19u);
    for (const std::string& option : options) {
        if (option == "--fault") continue;
        const auto words = kAcceptedWords.find(option);
        // Fatal, since the next line dereferences the iterator.
        ASSERT_NE(words, kAcceptedWords.end()) << option << " is in --help but not in this table";
        const auto& [first, second] = std::pair(words->second[0], words->second[1]);
        std::vector<std::string> with;
        // Without its companion --dump-screen would be refused even when given once, and the test
        // could not tell that refusal from the one for a repeat.
        if (const auto companion = kCompanion.find(option); companion != kCompanion.end())
            with.push_back(companion->second);
        auto words_of = [&](std::vector<std::string> given) {
            given.insert(given.end(), with.begin(), with.end());
            return given;
        };
        // One use must be accepted, so that the refusals below can only come from the second.
        EXPECT_TRUE(parse(words_of({first}))) << first;
        // The message names the option without its value: "--keys=a" and "--keys=b" are reported
        // as "--keys". The two --arb-level words are identical, so a repeat is refused even where
        // the values agree.
        EXPECT_EQ(parse(words_of({first, second})).error(), "option " + option + " given more than once") << option;
        // Apart, with program arguments between them, too.
        EXPECT_EQ(parse(words_of({first, "0", "615", second})).error(), "option " + option + " given more than once")
            << option;
    }
}

TEST(HostOptionsRepeated, TheFirstOfTwoDisksIsNotTakenSilently) {
    const Result<HostOptions> r = parse({"--disk=A", "--disk=B"});
    EXPECT_EQ(r.error(), "option --disk given more than once");
    // Drive 1's image is another option.
    const Result<HostOptions> both = parse({"--disk=A", "--disk1=B"});
    ASSERT_TRUE(both) << both.error();
    EXPECT_EQ(both->disk0, "A");
    EXPECT_EQ(both->disk1, "B");
}

TEST(HostOptionsRepeated, FaultsAddUpInTheirOrder) {
    const Result<HostOptions> r = parse({"--fault=never-ready", "--disk=A", "--fault=slow-drive", "--fault=never-ready"});
    ASSERT_TRUE(r) << r.error();
    // The value given twice stays in the list twice, and the --disk between the faults does not
    // disturb their order.
    EXPECT_EQ(r->faults, (std::vector<std::string>{"never-ready", "slow-drive", "never-ready"}));
}

TEST(HostOptionsRepeated, AfterTheDoubleDashARepeatIsTheProgramsWord) {
    const Result<HostOptions> r = parse({"--disk=A", "--", "--disk=B"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->disk0, "A");
    // The "--" itself is dropped, while the program name stays as the first argument.
    EXPECT_EQ(r->program_arguments, (std::vector<std::string>{"quarnex", "--disk=B"}));
}

TEST(HostOptionsRepeated, AnUnknownOptionTwiceIsStillUnknown) {
    // An unknown word is quoted whole, with any value, unlike a repeated option, which is named
    // alone.
    EXPECT_EQ(parse({"--frob", "--frob"}).error(), "unknown option '--frob'");
    EXPECT_EQ(parse({"--frob=1", "--frob=1"}).error(), "unknown option '--frob=1'");
}

}  // namespace
}  // namespace quarnex
