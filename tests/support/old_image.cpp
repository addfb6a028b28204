/*
 * Writes the encoded header at offset 0, stretches the file to the size its layout gives, then
 * places each track's record at that layout's offset.
 */
#include "tests/support/old_image.h"

#include <fcntl.h>
#include <unistd.h>

namespace quarnex::test {

bool write_old_image(const std::string& path, const sim::ImageHeader& header, std::uint32_t version,
                     const std::vector<OldTrack>& tracks) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const sim::ImageLayout l = sim::ImageLayout::of(header.geometry, header.defects.size(), version);
    const std::vector<std::uint8_t> head = sim::encode_header(header, version);
    bool ok = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
              ::ftruncate(fd, static_cast<off_t>(l.file_size)) == 0;
    for (const OldTrack& t : tracks) {
        const std::vector<std::uint8_t> record = sim::encode_record(l, t.track, t.sequence, t.contents);
        // After a failure ok stays false and the remaining records are not written.
        ok = ok && ::pwrite(fd, record.data(), record.size(), static_cast<off_t>(l.record_offset(t.track))) ==
                       static_cast<ssize_t>(record.size());
    }
    // close runs first, so the descriptor is released after a failed write too.
    return ::close(fd) == 0 && ok;
}

}  // namespace quarnex::test
