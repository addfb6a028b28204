// The disk-image loader with its journal replay: a sound small image with a
// journal, patched by the input (with the checksums made right again where
// the input asks, so that the checks behind them are reached), or the input
// itself as the file. Properties: a refused image is byte for byte as it was,
// whether opened to look or to write; opening to look changes nothing; both
// kinds of open agree on every track; after a track is written through a
// write open the file opens again, holding the new track and every other
// track as before.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sim/drive/crc32.h"
#include "sim/drive/disk_image.h"
#include "sim/drive/image_drive.h"

namespace {

using namespace quarnex;
using namespace quarnex::sim;
using fuzz::TrackView;
using fuzz::every_track;

constexpr Geometry kGeometry{3, 2, 2000};

SectorId id_of(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) {
    SectorId id;
    id.bytes = {static_cast<std::uint8_t>((head << 4) | ((cylinder >> 8) & 0x03) | ((cylinder >> 7) & 0x08)),
                static_cast<std::uint8_t>(cylinder), sector, 2, 0};
    return id;
}

// A sound image: every track formatted, some sectors written, and the
// journal holding the last write.
const std::vector<std::uint8_t>& base_image() {
    static const std::vector<std::uint8_t> bytes = [] {
        const std::string path = fuzz::scratch_directory() + "/base.img";
        const Result<void> made =
            DiskImage::create(path, {kGeometry, {{1, 1, 100, 20, false}, {2, 0, 900, 4, true}}, 99}, true);
        FUZZ_CHECK(made.ok(), made.error());
        auto opened = open_image_drive(path, ImageAccess::ReadWrite);
        FUZZ_CHECK(opened.ok(), opened.error());
        for (std::uint16_t c = 0; c < kGeometry.cylinders; ++c)
            for (std::uint8_t h = 0; h < kGeometry.heads; ++h) {
                const std::vector<SectorId> ids = {id_of(c, h, 1), id_of(c, h, 2)};
                FUZZ_CHECK((*opened)->format_track(c, h, ids) == FormatStatus::Ok, "base format");
            }
        std::array<std::uint8_t, kSectorBytes> data{};
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
        FUZZ_CHECK((*opened)->write_sector(1, 1, 2, data) == SectorStatus::Ok, "base write");
        (*opened).reset();
        return fuzz::read_whole_file(path);
    }();
    return bytes;
}

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The checksums the input asks to be made right after its patches.
void fix_checksums(std::vector<std::uint8_t>& file, std::uint8_t mode) {
    const ImageLayout l = ImageLayout::of(kGeometry, 2);
    if (file.size() < l.file_size) return;
    if (mode & 0x08)
        for (std::size_t t = 0; t < l.tracks; ++t) {
            std::uint8_t* r = file.data() + l.record_offset(t);
            put32(r, crc32(std::span<const std::uint8_t>(r + 4, l.record_size - 4)));
        }
    if (mode & 0x04) {
        std::uint8_t* j = file.data() + l.journal_offset;
        std::uint8_t* r = j + kJournalPrefixBytes;
        put32(r, crc32(std::span<const std::uint8_t>(r + 4, l.record_size - 4)));
        put32(j, crc32(std::span<const std::uint8_t>(j + 4, kJournalPrefixBytes)));
    }
    if (mode & 0x02) {
        const std::uint32_t header_bytes = get32(file.data() + 12);
        if (header_bytes >= 8 && header_bytes <= l.journal_offset)
            put32(file.data() + header_bytes - 4, crc32(std::span<const std::uint8_t>(file.data(), header_bytes - 4)));
    }
}

std::vector<std::uint8_t> file_from_input(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t mode = data[0];
    if (mode & 0x01) return std::vector<std::uint8_t>(data + 1, data + size);
    std::vector<std::uint8_t> file = base_image();
    // Patches of three bytes: a 16-bit offset and the byte to put there.
    for (std::size_t i = 1; i + 3 <= size; i += 3) {
        const std::size_t at = (data[i] | (data[i + 1] << 8)) % file.size();
        file[at] = data[i + 2];
    }
    if (mode & 0x10) file.resize(file.size() - (size % file.size()));  // truncated
    fix_checksums(file, mode);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 70000) return 0;
    const std::string path = fuzz::scratch_directory() + "/input.img";
    const std::vector<std::uint8_t> file = file_from_input(data, size);
    fuzz::write_whole_file(path, file);

    std::optional<std::vector<TrackView>> looked;
    bool look_damaged = false;
    {
        auto reading = open_image_drive(path, ImageAccess::ReadOnly);
        if (reading) {
            looked = every_track(**reading, (*reading)->geometry());
            look_damaged = !(*reading)->check_every_record().ok();
        }
    }
    FUZZ_CHECK(fuzz::read_whole_file(path) == file, "opening to look changed the file");

    auto writing = open_image_drive(path, ImageAccess::ReadWrite);
    FUZZ_CHECK(writing.ok() == looked.has_value(),
               "the two opens disagree: " + writing.error());
    if (!writing) {
        FUZZ_CHECK(fuzz::read_whole_file(path) == file, "a refused image was changed");
        return 0;
    }
    FUZZ_CHECK(every_track(**writing, (*writing)->geometry()) == *looked, "the write open sees other tracks than the look");
    const Result<void> sound = (*writing)->check_every_record();
    FUZZ_CHECK(sound.ok() != look_damaged, "the opens disagree on damage");

    // A track written through the write open: the first sound one.
    const Geometry g = (*writing)->geometry();
    std::optional<std::size_t> written;
    std::vector<TrackView> expected = *looked;
    for (std::size_t t = 0; t < expected.size() && !written; ++t) {
        const auto c = static_cast<std::uint16_t>(t / g.heads);
        const auto h = static_cast<std::uint8_t>(t % g.heads);
        const std::vector<SectorId> ids = {id_of(c, h, 9)};
        if ((*writing)->format_track(c, h, ids) != FormatStatus::Ok) continue;
        written = t;
        expected[t] = every_track(**writing, (*writing)->geometry())[t];
        FUZZ_CHECK(expected[t].formatted && expected[t].ids == ids, "the format did not take");
    }
    (*writing).reset();
    auto again = open_image_drive(path, ImageAccess::ReadOnly);
    FUZZ_CHECK(again.ok(), "the image written does not open again: " + again.error());
    if (written) FUZZ_CHECK(every_track(**again, (*again)->geometry()) == expected, "the image does not hold what the drive held");
    return 0;
}
