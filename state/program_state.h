// The one record the program remembers everything in. It lives for the whole
// run; every operation reads and writes the fields it needs directly.
#pragma once

#include <array>
#include <cstdint>

namespace quarnex {

// What the adapter's attention register receives before a data phase.
enum class TransferMode : std::uint8_t {
    PioWord = 0x64,  // programmed I/O, 16-bit port accesses
    DmaWord = 0x65,  // DMA counted in 16-bit words
};

// Result of every adapter operation. 16-bit signed; 1..10 and 255 are adapter
// failures and time-outs, 256 an Esc typed during a wait. Kept as a plain
// integer type because callers compare ranges (1..255, above 255).
using CompletionCode = std::int16_t;
namespace completion {
inline constexpr CompletionCode Success = 0;
inline constexpr CompletionCode TerminationError = 1;
inline constexpr CompletionCode AdapterNotReady = 2;
inline constexpr CompletionCode DrqTimeout = 3;
inline constexpr CompletionCode InterruptTimeout = 4;
inline constexpr CompletionCode ErrorRecovery = 5;
inline constexpr CompletionCode InvalidCommand = 6;
inline constexpr CompletionCode CommandRejected = 7;
inline constexpr CompletionCode EquipmentFailed = 9;
inline constexpr CompletionCode InvalidAndRejected = 10;
inline constexpr CompletionCode UnclassifiedError = 255;
inline constexpr CompletionCode Aborted = 256;

// A code above the adapter's own (Aborted, or anything a wait hands up past
// 255) ends the whole operation; 1 to 255 fail only the track in hand.
constexpr bool is_stop_code(CompletionCode rc) { return rc > UnclassifiedError; }
}  // namespace completion

// Written as a plain number: the DOS build reads it from here for its linker
// script (buildsys/dos_build.cmake).
inline constexpr std::size_t kHeapBlockBytes = 16384;
inline constexpr std::size_t kDefectListCapacity = 300;
inline constexpr std::size_t kMaxFlaggedSector = 40;  // highest index of sector_bad_flags

using CCB = std::array<std::uint8_t, 6>;
using CSB = std::array<std::uint8_t, 14>;
using SSB = std::array<std::uint8_t, 14>;

struct DriveParameters {
    std::uint16_t current_cylinder = 0;
    std::uint16_t cylinders = 615;
    std::uint16_t precomp_cylinder = 306;
    std::uint16_t head_skew = 0;
    std::uint16_t cylinder_skew = 0;
    std::uint8_t drive_number = 0;
    std::uint8_t current_head = 0;
    std::uint8_t current_sector = 1;
    std::uint8_t sector_size_code = 2;  // a sector holds 128 << code bytes
    std::uint8_t sector_count = 1;
    std::uint8_t sectors_per_track = 17;  // the spare sector included
    std::uint8_t heads = 4;
    std::uint8_t csb_byte6 = 0;
    std::uint8_t interleave = 1;
    std::uint8_t spare_sector_flag = 0;
    std::uint8_t csb_byte5 = 27;
    std::uint8_t ccb_option_1 = 0x00;
    std::uint8_t ccb_option_2 = 0x04;
    std::uint8_t ccb_option_3 = 0x02;
    std::uint8_t ccb_option_4 = 0x01;
    std::uint8_t csb_byte0_flag = 0;
    std::uint8_t csb_byte0_nibble = 0;
    std::uint16_t csb_byte1_field = 4;
    std::uint8_t spare_sector_number = 0;
    std::uint8_t id_flag_byte = 0;
    std::uint8_t csb_byte2 = 4;
    std::uint8_t csb_byte3 = 11;
    std::uint8_t csb_byte4 = 13;
};

struct AdapterSettings {
    TransferMode data_mode = TransferMode::DmaWord;
    std::uint8_t dma_arbitration_level = 0;
    std::array<std::uint8_t, 8> pos_bytes{};
};

struct ErrorCounters {
    std::uint16_t error_count = 0;
};

// One defective spot. byte_offset is only meaningful on the manual entry screen.
struct DefectEntry {
    std::uint16_t cylinder = 0;
    std::int16_t byte_offset = 0;
    std::uint8_t head = 0;
    std::uint8_t sector = 0;
};

struct DefectList {
    std::array<DefectEntry, kDefectListCapacity> entries{};
    std::int16_t count = 0;
    // Appends refused because the list was full, since it was last emptied:
    // the summary then says that more were found than the list holds.
    std::uint16_t dropped = 0;
};

// How far the last whole-disk pass (format, verify, surface test) got, for
// its closing lines and the run's record. A track is completed once the pass
// is done with it: a format's command answered (a failure included, which
// the format passes over and also counts as failed), a verify's three track
// verifies and the sector retries they led to over, a surface test's last
// verify of the track over. The track an Esc abandoned and those never
// reached are not completed.
struct PassTally {
    std::uint32_t tracks_completed = 0;
    std::uint32_t tracks_failed = 0;  // format commands that ended in failure (codes 1 to 255)
};

// Tracks whose sector numbers this run moved one entry on past a single bad
// sector, so the spare took its place. The program cannot read IDs back, so a
// later re-format of such a track learns the earlier shift only from here.
inline constexpr std::size_t kShiftedTrackCapacity = 300;

struct ShiftedTrack {
    std::uint16_t cylinder = 0;  // as the ID bytes carry it (11 bits)
    std::uint8_t head = 0;       // as the ID bytes carry it (4 bits)
    std::uint8_t bad_entry = 0;  // the entry that took the bad bit
};

struct ShiftedTrackList {
    std::array<ShiftedTrack, kShiftedTrackCapacity> entries{};
    std::uint16_t count = 0;
};

struct ProgramState {
    DriveParameters drive_parameters;
    AdapterSettings adapter_settings;
    ErrorCounters error_counters;
    std::uint16_t error_detail = 0;
    std::uint16_t menu_choice = 0;
    // The two heap blocks, allocated at start-up (kHeapBlockBytes each).
    std::uint8_t* format_buffer = nullptr;
    std::uint8_t* read_buffer = nullptr;
    CCB ccb{};
    CSB csb{};
    SSB ssb{};
    DefectList new_defect_list;
    DefectList marked_defect_list;
    std::array<std::uint16_t, kMaxFlaggedSector + 1> sector_bad_flags{};
    ShiftedTrackList shifted_tracks;
    PassTally pass_tally;
    // Non-zero once an Esc has abandoned a wait and so left an exchange with
    // the adapter unfinished; the next reset puts the adapter right again.
    std::uint8_t adapter_abandoned = 0;
    // Non-zero once a wait has run out of polls: the command it waited for
    // may still be under way, or end later and leave its interrupt pending
    // unread. Kept apart from an Esc, which the run's record tells from a
    // time-out; the next reset clears it too.
    std::uint8_t adapter_timed_out = 0;
    // Non-zero once the data phase of the last format or write command has
    // handed all its bytes to the adapter: an Esc in the wait after that leaves
    // the adapter to finish the command on its own. After the two flags above,
    // which every command tests together just after clearing this: a byte
    // stored inside the word that test reads would stall it.
    std::uint8_t data_delivered = 0;
};

extern ProgramState state;

// Gives every field its default; the heap block pointers are kept.
void assign_defaults(ProgramState& s);

}  // namespace quarnex
