// Files for tests: a temporary directory that removes itself, and reading or
// writing a whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnex::test {

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole file, byte for byte, in one read; nullopt when it is not a
// regular file or cannot be read.
std::optional<std::string> try_read_file(const std::string& path);
// The same, empty when the file cannot be read.
std::string read_file(const std::string& path);
std::vector<std::uint8_t> file_bytes(const std::string& path);
// Replaces the file's content; false when it could not be written.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Writes `value` into bytes [at, at + 4), low byte first (an image's fields).
void put_le32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

}  // namespace quarnex::test
