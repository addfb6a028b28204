// quarnex-disk: makes and inspects the disk images of the simulated drive.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "sim/drive/disk_image.h"
#include "state/revision.h"
#include "tools/commands.h"
#include "tools/tool_support.h"

namespace {

// Goes to standard output when help is asked for, and to standard error when the command is absent
// or unknown, so that a script reading the output does not take it for results.
constexpr const char* kUsage =
    "usage: quarnex-disk COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  create FILE --cylinders=C --heads=H [...]\n"
    "                               make a new, unformatted image\n"
    "  info FILE [--json]           geometry, defect label, formatted tracks\n"
    "  track FILE CYLINDER HEAD [--json]\n"
    "                               one track slot by slot\n"
    "  map FILE [--svg=OUT]         the surface, a character per track (or a\n"
    "                               picture)\n"
    "  export-raw FILE OUT [--salvage]\n"
    "                               the readable sectors as a flat image\n"
    "  defects FILE [--json]        the label's spots and the sectors flagged bad\n"
    "  check FILE                   every damaged track record, by cylinder and\n"
    "                               head\n"
    "  repair FILE                  damaged track records reset to unformatted\n"
    "                               (the image first copied to FILE.bak)\n"
    "  interleave FILE              interleave and skews, and a full read's drive\n"
    "                               time\n"
    "\n"
    "quarnex-disk COMMAND --help tells more; quarnex-disk --version the version.\n"
    "Exit status: 0 on success, 1 when check or info finds damaged track records,\n"
    "2 on any error (the reason on standard error).\n";

}  // namespace

// Takes the first word as the command and hands the words after it to the matching run function,
// whose return value becomes the exit status of the process.
int main(int argc, char** argv) {
    using namespace quarnex::tools;
    // Past a file-size limit a write fails with EFBIG and the command cleans
    // up after itself, instead of dying with a half-made file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::cerr << kUsage;
        return kExitError;
    }
    // A copy, not a reference: the erase below shifts the words, and a reference to the first
    // would then name the next word or none.
    const std::string command = words.front();
    words.erase(words.begin());
    // Matched only as the first word; --help after a command is passed on, and that command deals
    // with it.
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return kExitOk;
    }
    if (command == "--version") {
        std::cout << "quarnex-disk " << quarnex::kRevision << " (disk image format version "
                  << quarnex::sim::kImageVersion << ")\n";
        return kExitOk;
    }
    // Names must match exactly, including case. A new command needs a line here, a declaration in
    // commands.h and an entry in kUsage.
    if (command == "create") return run_create(words);
    if (command == "info") return run_info(words);
    if (command == "track") return run_track(words);
    if (command == "map") return run_map(words);
    if (command == "export-raw") return run_export_raw(words);
    if (command == "check") return run_check(words);
    if (command == "repair") return run_repair(words);
    if (command == "defects") return run_defects(words);
    if (command == "interleave") return run_interleave(words);
    // The status fail returns is not used here, because the usage text still has to follow the
    // message.
    fail("unknown command " + command);
    std::cerr << kUsage;
    return kExitError;
}
