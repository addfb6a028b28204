/*
 * Gives the fuzz targets a scratch directory, whole-file reads and writes, a resettable simulated
 * machine and a comparable view of a drive's tracks. Global program state outlives a single input,
 * so a target that runs the program calls the reset first. A broken property aborts the process,
 * whereas a program exit becomes an exception the target can catch.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/dos_heap.h"
#include "platform/pc.h"
#include "platform/program_exit.h"
#include "state/program_state.h"

namespace quarnex::fuzz {
namespace {

// Throwing unwinds out of the program without ending the fuzzing process.
[[noreturn]] void throw_program_ended(int status) { throw ProgramEnded{status}; }

struct Scratch {
    std::string path;
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quarnex-fuzz-XXXXXX";
        // mkdtemp fills in the X's within pattern itself, so the path is copied only afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        // The error_code overload reports failure without throwing a filesystem error out of the
        // destructor.
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

void property_failed(const char* file, int line, const std::string& what) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what.c_str());
    std::abort();
}

const std::string& scratch_directory() {
    // Made on the first call and removed at normal exit; an abort skips the destructor and leaves
    // it behind.
    static Scratch scratch;
    return scratch.path;
}

std::vector<std::uint8_t> read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good(), "cannot write the scratch file " + path);
}

void reset_program_world() {
    platform::reset_pc();
    platform::reset_dos_heap();
    platform::clear_exit_hooks();
    platform::set_exit_handler(throw_program_ended);
    quarnex::state = ProgramState{};
}

// Track (c, h) lands at index c * heads + h: with 2 heads, cylinder 1 head 1 is entry 3.
std::vector<TrackView> every_track(sim::Drive& drive, const sim::Geometry& geometry) {
    std::vector<TrackView> tracks;
    for (std::uint16_t c = 0; c < geometry.cylinders; ++c)
        for (std::uint8_t h = 0; h < geometry.heads; ++h) {
            TrackView view;
            view.formatted = drive.track_formatted(c, h);
            for (const sim::TrackSlot& slot : drive.track_slots(c, h)) {
                view.ids.push_back(slot.id);
                view.data.insert(view.data.end(), slot.data.begin(), slot.data.end());
            }
            tracks.push_back(std::move(view));
        }
    return tracks;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\0') {
            // Runs of blanks yield no empty words, so "E  3" gives "E" and "3" and callers may
            // read a word's first character.
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

}  // namespace quarnex::fuzz
