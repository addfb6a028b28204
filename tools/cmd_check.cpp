/*
 * Opens an image read-only, asks it for its damaged track records and turns the answer into a
 * report and an exit status that a script can test. A failed open ends the run before any record
 * is looked at.
 */
#include <iostream>

#include "sim/drive/disk_image.h"
#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quarnex::tools {
namespace {

constexpr const char* kUsage = "quarnex-disk check FILE";
constexpr const char* kHelp =
    "Checks the whole image: the header, the journal and every track record, and\n"
    "lists each damaged track record with its cylinder and head. Changes nothing.\n"
    "Exit status 0 when the image is sound, 1 when track records are damaged (repair\n"
    "resets them to unformatted), 2 when the image cannot be opened at all.\n";

}  // namespace

int run_check(const std::vector<std::string>& words) {
    const CommandLine line = parse_command("check", words, {}, 1, kUsage, kHelp);
    if (!line.ok) return line.exit_status();
    const std::string& path = line.arguments.positionals[0];
    const Result<std::unique_ptr<sim::DiskImage>> opened = sim::DiskImage::open(path, sim::ImageAccess::ReadOnly);
    if (!opened) return fail(opened.error());
    const auto damaged = (*opened)->damaged_records();
    const std::size_t tracks = (*opened)->track_count();
    if (damaged.empty()) {
        std::cout << path << ": sound (" << tracks << " track records checked)\n";
        return kExitOk;
    }
    // Every damaged record is named on its own line before the total, so one run shows the full
    // extent. The separate exit status tells damage apart from an image that could not be opened.
    for (const auto& record : damaged) std::cout << record.problem << "\n";
    std::cout << path << ": " << damaged.size() << " of " << tracks << " track records damaged "
              << "(quarnex-disk repair resets them to unformatted)\n";
    return kExitDamageFound;
}

}  // namespace quarnex::tools
