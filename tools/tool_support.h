// What the quarnex-disk commands share: exit codes, error output, opening an
// image for inspection, JSON text and a short description of sector data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "result/result.h"
#include "sim/drive/image_drive.h"
#include "tools/arguments.h"

namespace quarnex::tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 2;  // every failure: bad input, a refused or unreadable file
inline constexpr int kExitDamageFound = 1;  // check, info: the image opens, but track records are damaged

// Prints "quarnex-disk: MESSAGE" on stderr and returns kExitError.
int fail(const std::string& message);

// Parses the words of one command; on a parse error or a wrong number of
// positionals prints the message and the command's usage line, and for
// --help prints the usage and the help text. Only an `ok` line goes on to run.
struct CommandLine {
    Arguments arguments;
    bool ok = false;
    bool help = false;
    // What the command ends with when the line is not ok.
    int exit_status() const { return help ? kExitOk : kExitError; }
};
CommandLine parse_command(const std::string& command, const std::vector<std::string>& words,
                          std::vector<OptionSpec> options, std::size_t positionals, const char* usage,
                          const char* help);

// The image opened read-only with every track record checked, or why not.
Result<std::unique_ptr<sim::ImageDrive>> open_for_reading(const std::string& path);

// The whole of a regular file, or the host's reason when it is not one or
// cannot be read (a directory or a pipe would read as empty or hang).
Result<std::string> read_text_file(const std::string& path);

// Whether the two names are one file (both must exist).
bool same_file(const std::string& a, const std::string& b);

// Writes `content` to a temporary file beside `path` and renames it over
// `path`, so that a reader sees the old file or the whole new one. Fails
// with what went wrong, naming the file.
Result<void> replace_file(const std::string& path, const std::string& content);

std::string json_string(const std::string& text);

// "0xAA repeated", "pattern 6D B6 DB repeated" or "CRC-32 0x1234ABCD".
std::string describe_data(std::span<const std::uint8_t> data);

std::string hex_byte(std::uint8_t b);

}  // namespace quarnex::tools
