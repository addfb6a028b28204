/*
 * Splits a command line into settings for the simulated machine and words for the program it runs.
 * One pass over argv hands each word that starts with two dashes to a Parser, which checks it and
 * writes into the HostOptions being built, while other words are kept in order for the program.
 * The first refusal travels up as a Failure with a message for the user, and the half-filled
 * options are dropped with it. Rules that involve two options are tested after the pass, since
 * options may come in either order. The help text is written by hand beside the parser, so a
 * changed option, limit or default has to be changed in both.
 */
#include "host/host_options.h"

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string_view>

namespace quarnex::host {
namespace {

// Accepts decimal, 0x-prefixed hexadecimal or 0-prefixed octal, like C does.
std::optional<unsigned long long> parse_number(std::string_view text) {
    // strtoull would take a sign and wrap a negative number round to a huge positive one, so "-1"
    // has to be refused before the call.
    if (text.empty() || text.front() == '-' || text.front() == '+' || text.front() == ' ') {
        return std::nullopt;
    }
    // A string_view need not end in a NUL, which strtoull relies on, hence the copy.
    std::string copy(text);
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so a value left by an earlier call
    // would make a good number look refused.
    errno = 0;
    unsigned long long value = std::strtoull(copy.c_str(), &end, 0);
    // Three refusals: overflow, no digits at all, and text left after the number. "12k" stops at
    // the k, and "08" stops at the 8 because the leading 0 selects octal; "010" is accepted as 8.
    if (errno != 0 || end == copy.c_str() || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

// Every option, flags and those with a value.
constexpr std::string_view kOptionNames[] = {
    "--help",      "--version", "--dump-screen", "--no-adapter",    "--realtime",
    "--keys",      "--keys-file", "--disk",      "--disk1",         "--adapter-slot",
    "--arb-level", "--pos2",    "--trace",       "--fault",         "--adapter-delay",
    "--dos-heap",  "--io-cost", "--timing",      "--report",
};
// The one option that adds to a list; every other one sets a single value,
// and a second occurrence is refused rather than silently taking the later
// value (quarnex-disk refuses a repeated option the same way).
constexpr std::string_view kRepeatableOption = "--fault";

// Exact match only, so "--key" is not short for "--keys". Parser::option uses the answer to decide
// whether a repeat counts and whether a bare name is unknown or lacks its value, so a new option
// needs an entry in the table as well as its branch there.
bool known_option(std::string_view name) {
    for (const std::string_view known : kOptionNames)
        if (known == name) return true;
    return false;
}

// Each option either sets its field or says why not; the first refusal ends
// the parse.
struct Parser {
    // Refers to the caller's object, which is filled in place and must outlive the parser.
    HostOptions& options;
    // Names seen so far, without their values, so "--disk=a" and "--disk=b" collide.
    std::set<std::string, std::less<>> given{};

    // The limit max is itself allowed. Syntax errors and values over the limit share one message,
    // which quotes the value as typed.
    static Result<unsigned long long> number(std::string_view name, std::string_view value,
                                             unsigned long long max) {
        auto parsed = parse_number(value);
        if (!parsed || *parsed > max) {
            return Failure{"option " + std::string(name) + " needs a number from 0 to " + std::to_string(max) +
                           ", not '" + std::string(value) + "'"};
        }
        return *parsed;
    }

    // An empty value is refused, so a field set through here always holds at least one character.
    static Result<void> text(std::string_view name, std::string_view value, std::optional<std::string>& out) {
        if (value.empty()) return Failure{"option " + std::string(name) + " needs a value"};
        out = std::string(value);
        return done();
    }

    // The range test in number() comes before the narrowing, and max is an unsigned, so the cast
    // cannot lose bits. The optional keeps a given 0 apart from an option that was not given.
    static Result<void> small(std::string_view name, std::string_view value, unsigned max,
                              std::optional<unsigned>& out) {
        const auto n = number(name, value, max);
        if (!n) return n.failure();
        out = static_cast<unsigned>(*n);
        return done();
    }

    Result<void> option(std::string_view arg) {
        std::string_view name = arg;
        std::string_view value;
        bool has_value = false;
        // Only the first equals sign splits: "--disk=a=b.img" gives the name "--disk" and the
        // value "a=b.img". The separate has_value keeps "--keys=" (empty value) apart from
        // "--keys" (none).
        if (auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        // Even an empty value is refused, so "--help=" fails and leaves the field as it was.
        auto flag = [&](bool& out) -> Result<void> {
            if (has_value) return Failure{"option " + std::string(name) + " takes no value"};
            out = true;
            return done();
        };

        // The order of the tests matters: emplace records the name as a side effect, and runs only
        // for known names other than the repeatable one.
        if (known_option(name) && name != kRepeatableOption && !given.emplace(name).second)
            return Failure{"option " + std::string(name) + " given more than once"};

        // The flags have to be matched before the has_value test below, which refuses every bare
        // name that gets that far.
        if (name == "--help") return flag(options.help);
        if (name == "--version") return flag(options.version);
        if (name == "--dump-screen") return flag(options.dump_screen);
        if (name == "--no-adapter") return flag(options.no_adapter);
        if (name == "--realtime") return flag(options.realtime);
        if (!has_value) {
            // Unknown names are reported as unknown rather than as missing a value.
            if (!known_option(name)) return Failure{"unknown option '" + std::string(arg) + "'"};
            return Failure{"option " + std::string(name) + " needs a value (" + std::string(name) + "=...)"};
        }
        // Does not go through text(), which would refuse the empty script. The field is then set
        // though empty, and counts as given in the checks at the end of parse_host_options.
        if (name == "--keys") {
            options.keys = std::string(value);  // an empty script is a script with no keys
            return done();
        }
        if (name == "--keys-file") return text(name, value, options.keys_file);
        if (name == "--disk") return text(name, value, options.disk0);
        if (name == "--disk1") return text(name, value, options.disk1);
        if (name == "--trace") return text(name, value, options.trace_file);
        if (name == "--report") return text(name, value, options.report_file);
        if (name == "--adapter-slot") return small(name, value, 7, options.adapter_slot);
        // Levels above 7 are accepted on purpose: the program must refuse them itself.
        if (name == "--arb-level") return small(name, value, 15, options.arb_level);
        if (name == "--pos2") return small(name, value, 255, options.pos2);
        if (name == "--adapter-delay") return small(name, value, 100000, options.poll_delay);
        // The limit is 655360 bytes. Suffixes are not understood, so "64K" is refused and 65536
        // must be written out.
        if (name == "--dos-heap") {
            const auto n = number(name, value, 640ull * 1024);
            if (!n) return n.failure();
            options.dos_heap = static_cast<std::size_t>(*n);
            return done();
        }
        if (name == "--io-cost") {
            const auto n = number(name, value, 1'000'000);
            if (!n) return n.failure();
            options.io_cost_ns = *n;
            return done();
        }
        if (name == "--timing") {
            if (value != "counted" && value != "real")
                return Failure{"option --timing needs counted or real, not '" + std::string(value) + "'"};
            options.real_timing = value == "real";
            return done();
        }
        // Only emptiness is tested here; the description is stored as typed, in command-line
        // order.
        if (name == "--fault") {
            if (value.empty()) return Failure{"option --fault needs a fault description"};
            options.faults.emplace_back(value);
            return done();
        }
        // Reached by an unknown name that came with a value, such as "--foo=1"; a bare "--foo" was
        // already refused above.
        return Failure{"unknown option '" + std::string(arg) + "'"};
    }
};

}  // namespace

// On success program_arguments has at least one element, the program name, even when argc is 0.
Result<HostOptions> parse_host_options(int argc, const char* const* argv) {
    HostOptions options;
    Parser parser{options};
    options.program_arguments.emplace_back(argc > 0 ? argv[0] : "quarnex");
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Only the first lone "--" is swallowed. From "-- -- --help" the program receives "--" and
        // "--help".
        if (!options_ended && arg == "--") {
            options_ended = true;
            continue;
        }
        // Words with a single dash, such as "-h", are not host options and go to the program. The
        // host options fuzz target repeats this rule to compute the words it expects, so the two
        // must change together.
        if (!options_ended && arg.size() > 2 && arg.substr(0, 2) == "--") {
            if (const Result<void> taken = parser.option(arg); !taken) return taken.failure();
            continue;
        }
        options.program_arguments.emplace_back(arg);
    }
    // Tests whether the options were given, not what they hold, so "--keys=" together with
    // --keys-file is refused too. These checks also apply when --help or --version is present.
    if (options.keys && options.keys_file) return Failure{"give either --keys or --keys-file, not both"};
    if (options.dump_screen && !options.keys && !options.keys_file) {
        // Alone it would start a headless run with no keys at all, which
        // ends at the first key the program waits for; a run at the terminal
        // leaves its last screen behind anyway.
        return Failure{"option --dump-screen needs --keys=SCRIPT or --keys-file=FILE: it prints the screen "
                       "at the end of a scripted run"};
    }
    return options;
}

// The name goes into the first line only; the rest is a raw string printed exactly as laid out,
// blanks and line breaks included. A closing parenthesis directly followed by a double quote would
// end the literal early.
std::string host_help_text(const std::string& program_name) {
    return "Usage: " + program_name + R"( [HOST OPTIONS] [E] [drive [cylinders [heads [sectors
       [precomp [interleave [head-skew [cylinder-skew [Y|N [D|P]]]]]]]]]]

Prepares and checks an MFM hard disk on a Micro Channel ST-506 disk adapter:
drive parameters, low-level format, verify, surface test and bad sectors.
Here it runs on a simulated Micro Channel machine whose drives keep their
surfaces in disk image files.

Program arguments (all optional, in this order; parsing stops at the first
missing one): E (error-detail mode), drive number 0/1, cylinders, heads,
sectors per track, write precompensation cylinder, interleave, head skew,
cylinder skew, Y/N alternate (spare) sector, D/P data transfer by DMA or PIO.
With a drive number the parameter form is skipped. A first argument that does
not begin with E or e is the drive number, a word too: "-h" or "help" is
drive 0 with the defaults, no form.

Marking a sector bad (menu item B) formats its whole track again: every sector
of that track loses its data. The marking tests the whole track first and
flags every sector that fails then, not only those listed or typed in. A
format (F) forgets all earlier marks.

Keys: arrows and the item letters move the menu pointer, Enter runs the item;
in number fields digits enter from the right, Left/Right move, Backspace and
Del remove a digit, Enter confirms; Esc during a disk wait abandons it.

Front end:
  --keys=SCRIPT       run headless, typing the keys of SCRIPT when asked for:
                      a character is itself; {Enter} {Esc} {Bksp} {Tab} {Up}
                      {Down} {Left} {Right} {PgUp} {PgDn} {Home} {End} {Ins}
                      {Del} {Kp0}..{Kp9} {F1}..{F10}; {{ is a brace; {Name*N}
                      repeats (N to 100000; 1000000 keys in all); {Poll=N}
                      before a key types it after N more keyboard status
                      tests (to press Esc during an operation)
  --keys-file=FILE    the same, the script read from FILE (line breaks ignored)
  --dump-screen       with --keys or --keys-file: print the screen (25 lines)
                      when the program ends

Simulated machine:
  --disk=FILE         disk image of drive 0 (default: $XDG_DATA_HOME/quarnex/
                      drive0.img, created on first use as 615 x 4 MFM)
  --disk1=FILE        disk image of drive 1 (absent unless given)
  --adapter-slot=N    slot of the disk adapter, 0..7
  --arb-level=N       the adapter's DMA arbitration level (POS byte 3)
  --pos2=BYTE         POS byte 2 of the adapter (0x00: not configured)
  --no-adapter        no disk adapter in any slot
  --adapter-delay=N   status polls before busy, DRQ and interrupt change
  --fault=SPEC        inject a fault (repeatable; see below)
  --trace=FILE        write every port access and protocol violation to FILE
  --dos-heap=BYTES    memory the program may allocate (default 65536)
  --io-cost=NS        simulated time of a port access or a keyboard status
                      test, in nanoseconds (default 1000)
  --timing=MODE       counted (default): the adapter answers after a few
                      status polls and the drive's time is only counted;
                      real: a command ends once its drive time has passed on
                      the simulated clock, so the program's waits must cover it
  --realtime          pace the simulated machine to the wall clock
  With any of these three, standard error has at exit a line for each disk
  operation of the run: its name, the tracks it touched, the simulated drive
  time and the revolutions the interleave cost.

Record:
  --report=FILE       at exit, on every way out (a signal too), write what the
                      run did to FILE as JSON: the drive parameters and each
                      operation with the tracks it covered, how it ended, the
                      defects it found, the sectors it marked bad, its error
                      report lines and the protocol violations; FILE is
                      replaced whole, never left half written

Other:
  --help              this text
  --version           the version
  --                  everything after it goes to the program

Exit status (standard error says why for every status but 0):
  0        Quit
  1        start-up failure: no memory, no usable adapter, no usable terminal
  2        a bad host option or key script (a refused --trace or --report
           file included), or an option given twice (--fault may repeat)
  3        a headless key script is used up (the screen is printed then)
  4        a disk image is missing, damaged, in use or cannot be made, or a
           damaged track record is met in the run (the file and track named)
  5        a host I/O error: the image file could not take a write (no space,
           a file-size limit, an I/O error); the file and the error named
  128+N    ended by signal N
)";
}

}  // namespace quarnex::host
