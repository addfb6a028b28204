#include "surface/sector_id_table.h"

#include <cstring>
#include <limits>

#include "state/program_state.h"

namespace quarnex {

namespace {

constexpr std::uint8_t kUnfilled = 0xFF;

// sectors_per_track is 8 bits, so even 255 IDs fit the FormatBuffer many times
// over: no table is ever written past its end.
static_assert(std::numeric_limits<std::uint8_t>::max() * kIdEntryBytes <= kHeapBlockBytes);

// The start-entry arithmetic is 16-bit unsigned: every product and sum is
// reduced modulo 65536 before the next step.
constexpr std::uint16_t u16(unsigned value) { return static_cast<std::uint16_t>(value); }

std::uint8_t* entry(std::size_t k) { return state.format_buffer + k * kIdEntryBytes; }

std::uint8_t id_byte0(std::uint16_t cylinder, std::uint8_t head) {
    return static_cast<std::uint8_t>(((cylinder >> 8) & 3) | (((cylinder >> 10) & 1) << 3) |
                                     ((head & 15) << 4));
}

// The cylinder and head as the ID bytes carry them (11 and 4 bits).
std::uint16_t id_cylinder(const std::uint8_t* id) {
    return static_cast<std::uint16_t>(id[1] | ((id[0] & 3) << 8) | (((id[0] >> 3) & 1) << 10));
}
std::uint8_t id_head(const std::uint8_t* id) { return static_cast<std::uint8_t>(id[0] >> 4); }

void fill_entry(std::size_t k, std::uint8_t byte0, std::uint8_t byte1, std::uint8_t number) {
    const DriveParameters& d = state.drive_parameters;
    std::uint8_t* id = entry(k);
    id[0] = byte0;
    id[1] = byte1;
    id[2] = number;
    id[3] = d.sector_size_code;
    id[4] = d.id_flag_byte;
}

ShiftedTrack* find_shifted(std::uint16_t cylinder, std::uint8_t head) {
    ShiftedTrackList& list = state.shifted_tracks;
    for (std::uint16_t i = 0; i < list.count; ++i)
        if (list.entries[i].cylinder == cylinder && list.entries[i].head == head)
            return &list.entries[i];
    return nullptr;
}

// Entry p takes the bad bit and the spare's number; the sectors from entry p
// to entry n-1 each move one entry on, the last into the spare entry n.
void shift_onto_spare(std::uint8_t p, std::uint8_t n) {
    for (std::uint8_t k = n; k > p; --k) entry(k)[2] = entry(k - 1)[2];
    entry(p)[0] |= kIdBadBit;
    entry(p)[2] = state.drive_parameters.spare_sector_number;
}

}  // namespace

std::uint8_t numbered_sector_count() {
    const DriveParameters& d = state.drive_parameters;
    if (d.sectors_per_track == 0) return 0;
    return static_cast<std::uint8_t>(d.sectors_per_track - (d.spare_sector_flag != 0 ? 1 : 0));
}

void build_id_table(std::uint16_t cylinder, std::uint8_t head) {
    const DriveParameters& d = state.drive_parameters;
    std::memset(state.format_buffer, kUnfilled, d.sectors_per_track * kIdEntryBytes);

    const std::uint8_t n = numbered_sector_count();
    const std::uint8_t byte0 = id_byte0(cylinder, head);
    const auto byte1 = static_cast<std::uint8_t>(cylinder & 0xFF);

    // With no numbered sector (0 sectors per track, or 1 that is the spare)
    // there is no divisor for the start entry: the table then holds only the
    // unfilled bytes and, if there is one, the spare entry.
    if (n > 0) {
        // Operands are widened to unsigned before each product: two 16-bit
        // values promoted to int can overflow it (65535 * 65535).
        const std::uint16_t a =
            u16(u16(u16(d.heads - 1u) * unsigned{d.head_skew}) + d.cylinder_skew) % n;
        const std::uint16_t b = u16(unsigned{cylinder} * a) % n;
        std::uint16_t s = u16(b + u16(unsigned{head} * d.head_skew)) % n;

        for (unsigned number = 1; number <= n; ++number) {
            // The search for a free entry stays inside the numbered entries.
            while (entry(s)[0] != kUnfilled) s = (s + 1u == n) ? 0 : u16(s + 1u);
            fill_entry(s, byte0, byte1, static_cast<std::uint8_t>(number));
            s = u16(s + d.interleave) % n;
        }
    }
    if (d.spare_sector_flag != 0 && d.sectors_per_track > 0)
        fill_entry(n, byte0, byte1, d.spare_sector_number);
}

// A track re-formatted after this run shifted its numbering must keep the
// earlier bad spot: the program cannot read the IDs back, the spot now answers
// as the spare (whose test result flag_bad_sectors does not take for a
// numbered sector), and a plain re-numbering would drop its bad bit and move
// every later sector back by one entry. So the shift is remembered per track
// (by the cylinder and head the table's own IDs carry) and re-applied here
// before the newly flagged sectors get their bad bits; the spare is then spent
// and nothing shifts again.
//
// A shift made in an earlier run is not known. When the spare answers bad and
// no shift is remembered, nothing is shifted: the flagged sectors carry their
// bad bits in place and the spare entry is flagged bad too. The earlier bad
// spot then receives a numbered sector without the bad bit, and the sectors
// behind it move back one entry; marking those sectors again repairs it.
//
// With two or more flagged sectors the one spare cannot take them all, so
// none takes it: each carries its bad bit on its own entry and the spare
// stays unused.
void flag_bad_sectors() {
    const DriveParameters& d = state.drive_parameters;
    const std::uint8_t n = numbered_sector_count();
    const bool spare = d.spare_sector_flag != 0 && d.sectors_per_track > 0;
    const std::uint16_t cylinder = id_cylinder(entry(0));
    const std::uint8_t head = id_head(entry(0));

    const bool reshifted = apply_remembered_shift();
    const ShiftedTrack* remembered = find_shifted(cylinder, head);

    // Flags exist for sector numbers up to 40 only; a higher number is never
    // flagged. After a shift one numbered sector stands in the spare entry.
    const std::uint8_t last_flagged = n < kMaxFlaggedSector ? n : kMaxFlaggedSector;
    const std::uint8_t searched = reshifted ? static_cast<std::uint8_t>(n + 1) : n;
    unsigned flagged = 0;
    std::uint8_t flagged_entry = 0;
    for (std::uint8_t number = 1; number <= last_flagged; ++number) {
        if (state.sector_bad_flags[number] == 0) continue;
        for (std::uint8_t k = 0; k < searched; ++k) {
            if (entry(k)[2] != number || (reshifted && k == remembered->bad_entry)) continue;
            entry(k)[0] |= kIdBadBit;
            flagged_entry = k;
            ++flagged;
            break;
        }
    }
    if (!spare || reshifted) return;

    // The spare's own test result is kept at index sectors_per_track.
    const bool spare_bad = d.sectors_per_track <= kMaxFlaggedSector &&
                           state.sector_bad_flags[d.sectors_per_track] != 0;
    if (spare_bad) {
        entry(n)[0] |= kIdBadBit;
        return;
    }
    // A shift that could not be remembered is not made: it would be lost on
    // the track's next marking.
    ShiftedTrackList& list = state.shifted_tracks;
    if (flagged != 1 || list.count >= kShiftedTrackCapacity) return;
    shift_onto_spare(flagged_entry, n);
    list.entries[list.count++] = ShiftedTrack{cylinder, head, flagged_entry};
}

bool apply_remembered_shift() {
    const DriveParameters& d = state.drive_parameters;
    const std::uint8_t n = numbered_sector_count();
    if (d.sectors_per_track == 0) return false;
    const ShiftedTrack* remembered = find_shifted(id_cylinder(entry(0)), id_head(entry(0)));
    if (remembered == nullptr) return false;
    if (d.spare_sector_flag != 0 && remembered->bad_entry < n) {
        shift_onto_spare(remembered->bad_entry, n);
        return true;
    }
    // The spare has been switched off since: the spot stays bad in place.
    if (remembered->bad_entry < d.sectors_per_track) entry(remembered->bad_entry)[0] |= kIdBadBit;
    return false;
}

void forget_shifted_track(std::uint16_t cylinder, std::uint8_t head) {
    const std::uint16_t id_cyl = static_cast<std::uint16_t>(cylinder & 0x7FF);
    const std::uint8_t id_hd = static_cast<std::uint8_t>(head & 15);
    ShiftedTrack* found = find_shifted(id_cyl, id_hd);
    if (found == nullptr) return;
    ShiftedTrackList& list = state.shifted_tracks;
    *found = list.entries[--list.count];
}

}  // namespace quarnex
