/*
 * Holds the steps the disk commands share around their own work. A command's words go through
 * parse_command first, and only an ok line should run on. Input then comes from open_for_reading
 * or read_text_file, and output can leave through replace_file, with json_string, hex_byte and
 * describe_data shaping text. Functions that can fail on a file hand back a Result with a reason
 * instead of printing it, while parse_command reports on stderr itself through fail. No state is
 * kept between calls.
 */
#include "tools/tool_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim/drive/crc32.h"
#include "sim/drive/output_file.h"

namespace quarnex::tools {

int fail(const std::string& message) {
    std::cerr << "quarnex-disk: " << message << "\n";
    return kExitError;
}

CommandLine parse_command(const std::string& command, const std::vector<std::string>& words,
                          std::vector<OptionSpec> options, std::size_t positionals, const char* usage,
                          const char* help) {
    CommandLine line;
    // Added to this function's own copy of the options, so a command need not list help itself.
    options.push_back({"help", OptionKind::Flag});
    Result<Arguments> parsed = parse_arguments(words, options);
    if (!parsed) {
        fail(command + ": " + parsed.error());
        std::cerr << "usage: " << usage << "\n";
        return line;
    }
    // Tested before the positional count, so help works with no other words. The line stays not
    // ok, which stops the command, and exit_status turns help into kExitOk. A parse error above
    // still wins over help.
    if (parsed->has("help")) {
        std::cout << "usage: " << usage << "\n\n" << help;
        line.help = true;
        return line;
    }
    if (parsed->positionals.size() != positionals) {
        fail(command + ": expected " + std::to_string(positionals) + " argument" + (positionals == 1 ? "" : "s") +
             ", got " + std::to_string(parsed->positionals.size()));
        std::cerr << "usage: " << usage << "\n";
        return line;
    }
    line.arguments = std::move(parsed).value();
    line.ok = true;
    return line;
}

Result<std::unique_ptr<sim::ImageDrive>> open_for_reading(const std::string& path) {
    auto opened = sim::open_image_drive(path, sim::ImageAccess::ReadOnly);
    if (!opened) return opened;
    // The tools look at the whole image, so a damaged record refuses it at once.
    if (const auto sound = (*opened)->check_every_record(); !sound) return sound.failure();
    return opened;
}

Result<std::string> read_text_file(const std::string& path) {
    struct stat st{};
    // Checked before opening, because fopen on a named pipe can block until a writer appears.
    if (::stat(path.c_str(), &st) != 0) return Failure{std::strerror(errno)};
    if (!S_ISREG(st.st_mode)) return Failure{S_ISDIR(st.st_mode) ? "a directory" : "not a regular file"};
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return Failure{std::strerror(errno)};
    std::string text;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) text.append(chunk, n);
    // Saved before fclose, which may overwrite errno.
    const int read_error = std::ferror(in) ? errno : 0;
    std::fclose(in);
    if (read_error != 0) return Failure{std::strerror(read_error)};
    return text;
}

// Compares device and inode, so links and different spellings of one path match. If either stat
// fails the answer is false.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

Result<void> replace_file(const std::string& path, const std::string& content) {
    const auto slash = path.rfind('/');
    // The temporary file shares the target's directory because rename cannot cross filesystems:
    // "out/map.svg" gives "out/.quarnex-out-XXXXXX", a bare name uses ".".
    std::string temp = (slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash)) +
                       "/.quarnex-out-XXXXXX";
    const int fd = sim::create_unique_file(temp);
    if (fd < 0) return Failure{path + ": cannot create (" + std::strerror(errno) + ")"};
    std::size_t written = 0;
    while (written < content.size()) {
        // May write only part of the content; the loop resumes at the first unwritten byte.
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A zero return sets no errno, so one is supplied for the message below.
        if (n == 0) errno = ENOSPC;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // The first failure is the one reported: a short write, the close, the rename.
    bool ok = written == content.size();
    // Taken before close can change errno; it matters only when the write fell short.
    int why = errno;
    if (::close(fd) != 0 && ok) ok = false, why = errno;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, why = errno;
    if (!ok) {
        ::unlink(temp.c_str());
        return Failure{path + ": cannot write (" + std::strerror(why) + ")"};
    }
    return done();
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", ch);
            out += buffer;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

std::string hex_byte(std::uint8_t b) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%02X", b);
    return buffer;
}

std::string describe_data(std::span<const std::uint8_t> data) {
    // Test patterns repeat with a short period; name the shortest one.
    for (std::size_t period = 1; period <= 16 && period < data.size(); ++period) {
        bool repeats = true;
        // For 6D B6 DB 6D, periods 1 and 2 fail at B6 and DB, and period 3 matches. The last
        // repeat may be partial. Empty or single-byte data never enters the outer loop and gets
        // the CRC.
        for (std::size_t i = period; i < data.size() && repeats; ++i) repeats = data[i] == data[i % period];
        if (!repeats) continue;
        if (period == 1) return "0x" + hex_byte(data[0]) + " repeated";
        std::string text = "pattern";
        for (std::size_t i = 0; i < period; ++i) text += " " + hex_byte(data[i]);
        return text + " repeated";
    }
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "CRC-32 0x%08X", sim::crc32(data));
    return buffer;
}

}  // namespace quarnex::tools
