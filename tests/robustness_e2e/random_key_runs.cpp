#include "tests/robustness_e2e/random_key_runs.h"

#include <array>
#include <random>
#include <string_view>

namespace quarnex::robustness {
namespace {

// std::mt19937's output is fixed by the language standard, unlike the
// library's distributions, so a seed means the same run everywhere.
class Dice {
public:
    explicit Dice(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(engine_() % n); }
    bool one_in(std::uint32_t n) { return below(n) == 0; }
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[below(static_cast<std::uint32_t>(N))];
    }

private:
    std::mt19937 engine_;
};

// Positional command lines: none, the switch alone, the drive alone, and full
// parameter lines with the values the program takes without checking them.
// Every line names drive 0 or 1: the request byte carries the drive number in
// two bits only (the odd drive numbers have their own test).
const std::array<std::vector<std::string>, 16> kCommandLines = {{
    {},
    {"E"},
    {"1"},
    {"e", "0", "40", "2", "17"},
    {"0", "40", "2", "17", "20", "3", "1", "5", "N", "P"},
    {"E", "0", "40", "0", "17"},                                    // no heads
    {"0", "40", "2", "0"},                                          // no sectors
    {"E", "0", "40", "2", "1", "0", "1", "0", "0", "Y"},            // one sector, and it is the spare
    {"0", "40", "2", "45", "0", "1", "0", "0", "N", "P"},           // more sectors than a track holds
    {"E", "0", "40", "2", "255", "0", "7", "0", "0", "Y", "D"},
    {"0", "40", "2", "17", "0", "0"},                               // interleave 0
    {"E", "0", "40", "2", "17", "0", "255", "65535", "65535", "y", "p"},  // huge skews
    {"0", "40", "2", "18", "0", "2", "3", "4", "Y", "D"},
    {"E", "1", "40", "2", "17", "0", "1", "0", "0", "N", "d"},
    {"0", "0", "2", "17"},                                          // no cylinders
    {"E", "0", "3", "1", "17", "65535", "1", "1", "1", "yes", "PIO"},
}};

struct HostSetup {
    std::vector<std::string> options;
    bool persistent_fault = false;  // every wait would time out from some point on
    bool refusal_expected = false;
};

// Faults from every kind the simulated adapter offers, at the start and
// later; the arbitration level above 7; and start-up refusals.
const std::array<HostSetup, 17> kHostSetups = {{
    {{}, false, false},
    {{"--fault=no-drq"}, false, false},
    {{"--fault=no-drq@7"}, false, false},
    {{"--fault=no-interrupt@3"}, false, false},
    {{"--fault=no-interrupt@5/1"}, false, false},
    {{"--fault=status=0x82@4"}, false, false},
    {{"--fault=status=0xFF@3", "--fault=status=0x01@9"}, false, false},
    {{"--fault=status=0x00@2"}, false, false},
    {{"--fault=never-ready@6"}, true, false},
    {{"--fault=never-ready"}, true, false},
    {{"--fault=card-removed@4"}, true, false},
    {{"--fault=card-removed@2/1"}, true, false},
    {{"--arb-level=9"}, false, false},
    {{"--arb-level=9", "--fault=no-interrupt"}, false, false},
    {{"--fault=card-removed"}, false, true},
    {{"--pos2=0"}, false, true},
    {{}, false, false},
}};

const std::array<std::string_view, 10> kMenuLetters = {"c", "f", "v", "b", "s", "C", "F", "V", "B", "S"};
const std::array<std::string_view, 8> kOperationLetters = {"f", "v", "b", "s", "F", "V", "B", "S"};
const std::array<std::string_view, 12> kAnswerLetters = {"y", "n", "d", "p", "e", "m",
                                                          "Y", "N", "D", "P", "E", "M"};
const std::array<std::string_view, 24> kNamedKeys = {
    "{Enter}", "{Esc}", "{Bksp}", "{Tab}", "{Up}", "{Down}", "{Left}", "{Right}",
    "{PgUp}",  "{PgDn}", "{Home}", "{End}", "{Ins}", "{Del}", "{F1}",  "{F2}",
    "{F3}",    "{F4}",  "{F5}",   "{F6}",  "{F7}",  "{F8}",  "{F9}",  "{F10}"};
const std::array<std::string_view, 10> kKeypad = {"{Kp0}", "{Kp1}", "{Kp2}", "{Kp3}", "{Kp4}",
                                                   "{Kp5}", "{Kp6}", "{Kp7}", "{Kp8}", "{Kp9}"};
const std::array<std::string_view, 31> kPunctuation = {
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    ":", ";", "<",  "=", ">", "?", "@", "[", "\\", "]", "^", "_", "`", "{{", "}"};
const std::array<std::uint32_t, 8> kPollCounts = {0, 1, 2, 10, 100, 1000, 20000, 300000};
// Small counts only: with a fault that makes every wait time out, an Esc
// must come long before the 524,288 polls of a wait run out.
const std::array<std::uint32_t, 5> kShortPollCounts = {0, 1, 5, 50, 400};

std::string any_letter(Dice& dice) {
    const char base = dice.one_in(2) ? 'a' : 'A';
    return std::string(1, static_cast<char>(base + dice.below(26)));
}

std::string any_key(Dice& dice) {
    switch (dice.below(9)) {
    case 0: return std::string(1, static_cast<char>('0' + dice.below(10)));
    case 1: return std::string(dice.pick(kKeypad));
    case 2: return any_letter(dice);
    case 3: return std::string(dice.pick(kPunctuation));
    case 4: return std::string(dice.pick(kAnswerLetters));
    case 5: return std::string(dice.pick(kMenuLetters));
    default: return std::string(dice.pick(kNamedKeys));
    }
}

std::string poll_escape(Dice& dice, bool short_counts) {
    const std::uint32_t count = short_counts ? dice.pick(kShortPollCounts) : dice.pick(kPollCounts);
    return "{Poll=" + std::to_string(count) + "}{Esc}";
}

// One stretch of typing: a menu choice, a number for a field (a small one
// that the form's checks let through, or any other), a run of Enters
// through a form or its questions, an Esc during an operation, or a single
// random key. Change is chosen less often than the disk operations: its form
// takes many keys, and the operations are where the adapter is driven.
std::string chunk(Dice& dice, bool short_polls) {
    switch (dice.below(12)) {
    case 0:
    case 1:
    case 2: {
        const std::string_view letter = dice.one_in(5) ? (dice.one_in(2) ? "c" : "C") : dice.pick(kOperationLetters);
        return std::string(letter) + "{Enter}";
    }
    case 3: return std::to_string(dice.below(17)) + "{Enter}";  // fits the drive, heads and interleave checks
    case 4: {
        std::string digits = dice.one_in(2) ? "{Bksp*6}" : "";
        const std::uint32_t count = dice.one_in(5) ? 4 + dice.below(3) : 1 + dice.below(3);
        for (std::uint32_t i = 0; i < count; ++i) digits += static_cast<char>('0' + dice.below(10));
        return digits + (dice.one_in(4) ? "{Tab}" : "{Enter}");
    }
    case 5: return "{Enter*" + std::to_string(1 + dice.below(12)) + "}";
    case 6: return poll_escape(dice, short_polls);
    case 7: return std::string(dice.pick(kAnswerLetters));
    default: return any_key(dice);
    }
}

}  // namespace

RandomRun random_run(std::uint32_t seed) {
    Dice dice(seed);
    RandomRun run;
    run.seed = seed;
    run.program_arguments = kCommandLines[seed % kCommandLines.size()];
    const HostSetup& host = kHostSetups[seed % kHostSetups.size()];
    run.host_options = host.options;
    run.refusal_expected = host.refusal_expected;
    run.second_drive = dice.one_in(2);
    run.preformatted = dice.one_in(2);

    // Quit is rare, or most runs would end in their first few keys.
    const std::uint32_t chunks = 120 + dice.below(180);
    for (std::uint32_t i = 0; i < chunks; ++i) {
        std::string piece = dice.one_in(150) ? "q{Enter}" : chunk(dice, host.persistent_fault);
        if (host.persistent_fault) {
            // Once the fault has struck, every wait runs to its time-out
            // unless Esc ends it; follow every key with one so that a run
            // stays short however many operations it starts.
            std::string spread;
            for (std::size_t at = 0; at < piece.size();) {
                std::size_t end = at + 1;
                if (piece[at] == '{' && piece.compare(at, 2, "{{") != 0) end = piece.find('}', at) + 1;
                if (piece[at] == '{' && piece.compare(at, 2, "{{") == 0) end = at + 2;
                std::string key = piece.substr(at, end - at);
                at = end;
                if (key.rfind("{Poll=", 0) == 0) continue;  // its Esc follows as the next key
                if (key.rfind("{Enter*", 0) == 0) {
                    const int times = std::stoi(key.substr(7));
                    for (int t = 0; t < times; ++t) spread += "{Enter}" + poll_escape(dice, true);
                    continue;
                }
                spread += key + poll_escape(dice, true);
            }
            piece = spread;
        }
        run.script += piece;
    }
    return run;
}

}  // namespace quarnex::robustness
