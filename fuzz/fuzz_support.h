// What the fuzz targets share: a scratch directory of their own, a check
// that fails loudly (a property broken is a crash libFuzzer keeps), and the
// program run in process on a simulated machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "sim/drive/drive.h"

namespace quarnex::fuzz {

// Prints the broken property and aborts, so that libFuzzer saves the input.
[[noreturn]] void property_failed(const char* file, int line, const std::string& what);
#define FUZZ_CHECK(condition, what)                                                      \
    do {                                                                                 \
        if (!(condition)) ::quarnex::fuzz::property_failed(__FILE__, __LINE__, (what)); \
    } while (false)

// A directory made once per process, removed at exit.
const std::string& scratch_directory();

std::vector<std::uint8_t> read_whole_file(const std::string& path);
void write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes);

// Thrown by the exit handler the program targets install: the program ended.
struct ProgramEnded : std::exception {
    explicit ProgramEnded(int exit_status) : status(exit_status) {}
    int status;
};
// Thrown when a run has used up its budget of port accesses.
struct BudgetSpent : std::exception {};

// The PC at power-on, an empty DOS heap, default program state, the exit
// handler that throws ProgramEnded and no exit hooks.
void reset_program_world();

// What a track holds, as a drive shows it: formatted or not, its IDs and
// the data of its slots.
struct TrackView {
    bool formatted = false;
    std::vector<sim::SectorId> ids;
    std::vector<std::uint8_t> data;
    bool operator==(const TrackView&) const = default;
};
// Every track of the drive, cylinder by cylinder.
std::vector<TrackView> every_track(sim::Drive& drive, const sim::Geometry& geometry);

// Splits text at blanks into words (an argv without argv[0]).
std::vector<std::string> words_of(const std::string& text);

}  // namespace quarnex::fuzz
