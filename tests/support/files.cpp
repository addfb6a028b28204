/*
 * Gives tests a scratch directory and whole-file reading and writing. The readers build on one
 * another: file_bytes calls read_file, which calls try_read_file and turns its failure into empty
 * text, so only try_read_file tells an unreadable file from an empty one.
 */
#include "tests/support/files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quarnex::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnex-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// One read of the whole file: byte-wise stream iterators are slow under the
// sanitizers, and some tests read disk images before and after every run.
std::optional<std::string> try_read_file(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // Fails when the file could not be opened or has shrunk since its size was taken. An empty
    // file reads zero bytes and succeeds.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return bytes;
}

std::string read_file(const std::string& path) { return try_read_file(path).value_or(std::string()); }

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    const std::string text = read_file(path);
    return {text.begin(), text.end()};
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the check, so that an error in writing buffered bytes still counts.
    return static_cast<bool>(out.flush());
}

void put_le32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    // The caller provides the room: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace quarnex::test
