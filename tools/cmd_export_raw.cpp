/*
 * Turns a disk image into a flat file of sectors ordered by cylinder, head and sector number. The
 * image is opened read-only, OUT is checked against it, and the disk is walked one track at a time
 * through a single zeroed buffer that receives the readable sectors. Sectors left as zeros are
 * gathered into runs of linear sector numbers, which are turned back into cylinder/head/sector for
 * the closing report. Data goes to a temporary file that is renamed over OUT only after each write
 * and the close have succeeded, so an export that fails earlier leaves the old OUT in place.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "sim/drive/output_file.h"
#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quarnex::tools {
namespace {

constexpr const char* kUsage = "quarnex-disk export-raw FILE OUT [--salvage]";
constexpr const char* kHelp =
    "Writes the disk's sectors to OUT as a flat image: for every cylinder, every\n"
    "head and sector numbers 1 to S in this order, 512 bytes each. S, the sectors\n"
    "per track, is the highest sector number in any ID that names its own track\n"
    "(spare sectors numbered 0 are not exported). A sector that cannot be read\n"
    "(track unformatted, no such ID, ID flagged bad, or slot damaged by a defect)\n"
    "is written as zeros and listed. OUT is replaced whole, never FILE itself, nor\n"
    "another disk image, nor a symbolic link.\n"
    "\n"
    "  --salvage   export an image with damaged track records too: their sectors\n"
    "              are written as zeros and listed as damaged records\n";

// None means the sector was copied. Each other value is a reason for zeros and also the key by
// which neighbouring sectors are joined into one run.
enum class Gap { None, Unformatted, Missing, BadFlagged, Damaged, DamagedRecord };

const char* gap_text(Gap gap) {
    switch (gap) {
        case Gap::Unformatted: return "unformatted";
        case Gap::Missing: return "missing";
        case Gap::BadFlagged: return "bad-flagged";
        case Gap::Damaged: return "damaged";
        case Gap::DamagedRecord: return "damaged track record";
        case Gap::None: break;
    }
    return "";
}

// One figure serves the whole disk, because the flat image needs the same number of sectors on
// each track to have computable offsets. IDs flagged bad count too, since only the track they name
// is tested. A spare numbered 0 cannot raise the maximum, and a disk without matching IDs gives 0,
// which the caller has to handle before it divides by the result.
std::size_t sectors_per_track(const sim::ImageDrive& drive) {
    std::size_t highest = 0;
    const sim::Geometry& g = drive.geometry();
    for (std::uint16_t c = 0; c < g.cylinders; ++c)
        for (std::uint8_t h = 0; h < g.heads; ++h)
            for (const sim::TrackSlot& slot : drive.track_slots(c, h))
                if (slot.id.cylinder() == c && slot.id.head() == h)
                    highest = std::max<std::size_t>(highest, slot.id.sector());
    return highest;
}

// An inclusive range of neighbouring zero-filled sectors that share one reason. A single sector
// has first equal to last, so the length is last - first + 1.
struct Run {
    std::size_t first = 0, last = 0;  // linear sector numbers
    Gap gap = Gap::None;
};

// A write may take fewer bytes than asked, so the pointer and the remaining size advance by what
// was taken. A call interrupted by a signal is repeated. Size 0 succeeds without any call, which
// is what happens for each track when no sector is numbered.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int run_export_raw(const std::vector<std::string>& words) {
    const CommandLine line = parse_command("export-raw", words, {{"salvage", OptionKind::Flag}}, 2, kUsage, kHelp);
    if (!line.ok) return line.exit_status();
    const std::string& out = line.arguments.positionals[1];
    const bool salvage = line.arguments.has("salvage");
    std::unique_ptr<sim::ImageDrive> drive;
    // Indexed by track number, cylinder * heads + head. It stays empty without --salvage, so it
    // may be read only after salvage has been tested.
    std::vector<bool> damaged_track;
    if (salvage) {
        auto opened = sim::open_image_drive(line.arguments.positionals[0], sim::ImageAccess::ReadOnly);
        if (!opened) return fail(opened.error());
        drive = std::move(*opened);
        damaged_track.assign(drive->track_count(), false);
        for (const auto& record : drive->damaged_records()) damaged_track[record.track] = true;
    } else {
        // --salvage is suggested only where it helps: the image opens, but
        // track records are damaged (a missing file, no image, an image in
        // use are refused with --salvage too).
        auto opened = sim::open_image_drive(line.arguments.positionals[0], sim::ImageAccess::ReadOnly);
        if (!opened) return fail(opened.error());
        // Without --salvage, one damaged record stops the export before OUT is touched. The status
        // returned by fail is dropped here so that the hint can follow the error.
        if (const auto sound = (*opened)->check_every_record(); !sound) {
            fail(sound.error());
            std::cerr << "quarnex-disk: export-raw --salvage exports an image with damaged track records\n";
            return kExitError;
        }
        drive = std::move(*opened);
    }

    struct stat image_st{}, out_st{};
    // Device and inode are compared rather than names, so another path or a hard link to the image
    // is caught as well. If OUT does not exist yet, its stat fails and the test is passed over.
    if (::stat(drive->path().c_str(), &image_st) == 0 && ::stat(out.c_str(), &out_st) == 0 &&
        image_st.st_dev == out_st.st_dev && image_st.st_ino == out_st.st_ino)
        return fail("export-raw: " + out + " is the image itself");
    // OUT is replaced whole: never when it is another image, or a link.
    if (const auto replaceable = sim::may_replace_output(out, "export-raw: output"); !replaceable)
        return fail(replaceable.error());

    const sim::Geometry& g = drive->geometry();
    const std::size_t spt = sectors_per_track(*drive);

    const auto slash = out.rfind('/');
    // The temporary file goes into OUT's own directory because rename cannot cross file systems.
    // For example, "a/b.img" gives "a/.quarnex-export-XXXXXX", a bare "b.img" gives
    // "./.quarnex-export-XXXXXX", and for "/b.img" the slash at position 0 is kept as the
    // directory.
    std::string temp = (slash == std::string::npos ? std::string(".") : out.substr(0, slash == 0 ? 1 : slash)) +
                       "/.quarnex-export-XXXXXX";
    const int fd = sim::create_unique_file(temp);
    if (fd < 0) return fail("export-raw: " + out + ": cannot create (" + std::strerror(errno) + ")");

    std::vector<Run> runs;
    std::size_t filled = 0;
    bool written = true;
    std::vector<std::uint8_t> track_bytes(spt * sim::kSectorBytes);
    // Both loops test written, so the first failed write ends the walk instead of going on with a
    // file that has lost a track.
    for (std::uint16_t c = 0; c < g.cylinders && written; ++c) {
        for (std::uint8_t h = 0; h < g.heads && written; ++h) {
            // The buffer is reused from track to track. Without this clearing, a sector that
            // cannot be read would carry the previous track's data.
            std::fill(track_bytes.begin(), track_bytes.end(), 0);
            const bool record_damaged = salvage && damaged_track[static_cast<std::size_t>(c) * g.heads + h];
            const auto slots = drive->track_slots(c, h);
            for (std::size_t s = 1; s <= spt; ++s) {
                const auto where = drive->locate(c, h, static_cast<std::uint8_t>(s));
                Gap gap = Gap::None;
                // The order decides which reason is reported when several apply: a damaged record
                // hides all others, and an unformatted track is named as such rather than as
                // missing sectors. The slot is looked at only once the status is Ok, so where.slot
                // is used as an index only for a sector that was found.
                if (record_damaged) gap = Gap::DamagedRecord;
                else if (!drive->track_formatted(c, h)) gap = Gap::Unformatted;
                else if (where.status == sim::SectorStatus::DefectiveSector) gap = Gap::BadFlagged;
                else if (where.status != sim::SectorStatus::Ok) gap = Gap::Missing;
                else if (slots[where.slot].damaged) gap = Gap::Damaged;
                if (gap == Gap::None) {
                    std::copy(slots[where.slot].data.begin(), slots[where.slot].data.end(),
                              track_bytes.begin() + static_cast<std::ptrdiff_t>((s - 1) * sim::kSectorBytes));
                    continue;
                }
                ++filled;
                // With 4 heads and 17 sectors per track, cylinder 1 head 2 sector 3 becomes (1 * 4
                // + 2) * 17 + 2 = 104.
                const std::size_t linear = (static_cast<std::size_t>(c) * g.heads + h) * spt + (s - 1);
                // A run grows only when the reason is the same and the number follows directly.
                // Linear numbers continue across heads and cylinders, so two unformatted tracks of
                // 17 sectors in a row make one run of 34.
                if (!runs.empty() && runs.back().gap == gap && runs.back().last + 1 == linear) runs.back().last = linear;
                else runs.push_back({linear, linear, gap});
            }
            written = write_all(fd, track_bytes.data(), track_bytes.size());
        }
    }
    if (!written || ::close(fd) != 0) {
        // The reason is saved before the unlink, which may change errno.
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return fail("export-raw: " + out + ": cannot write (" + why + ")");
    }
    if (::rename(temp.c_str(), out.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return fail("export-raw: " + out + ": cannot write (" + why + ")");
    }

    // Has to come before the report below, where chs divides by spt.
    if (spt == 0) {
        std::cout << "Wrote " << out << ": empty, no track holds a numbered sector\n";
        return kExitOk;
    }
    const std::size_t total = static_cast<std::size_t>(g.cylinders) * g.heads * spt;
    std::cout << "Wrote " << out << ": " << g.cylinders << " cylinders x " << int(g.heads) << " heads x " << spt
              << " sectors x 512 bytes (" << total << " sectors), " << filled << " filled with zeros\n";
    // Reverses the linear number: 104 with 17 sectors per track is track 6, remainder 2, and with
    // 4 heads that prints as 1/2/3. Sector numbers start at 1, hence the added one.
    const auto chs = [&](std::size_t linear) {
        const std::size_t track = linear / spt;
        return std::to_string(track / g.heads) + "/" + std::to_string(track % g.heads) + "/" +
               std::to_string(linear % spt + 1);
    };
    for (const Run& r : runs) {
        std::cout << "  " << chs(r.first);
        if (r.last != r.first) std::cout << " - " << chs(r.last);
        std::cout << "  " << gap_text(r.gap) << " (" << r.last - r.first + 1 << (r.last == r.first ? " sector)\n" : " sectors)\n");
    }
    return kExitOk;
}

}  // namespace quarnex::tools
