// One run of the host build and one of the DOS program in the harness, from
// the same keys, the same command line, the same faults and copies of the
// same disk image, and what must be the same between them: the exit status,
// the final screen row by row, the disk image byte for byte, and no protocol
// violation on either side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/dos_harness/dos_run.h"
#include "tests/support/files.h"
#include "tests/support/run_binary.h"

namespace quarnex::test {

struct Step {
    std::string keys;
    std::vector<std::string> arguments;  // the program's positional command line
    std::vector<std::string> faults;     // --fault specs
    bool no_adapter = false;
    std::vector<std::string> host_options;  // the host's alone (--dos-heap=...)
    // The memory DOS gives the program, in paragraphs from its segment (the
    // top of memory at PSP offset 2); 0: up to 640 KB.
    std::uint16_t paragraphs = 0;
    // The DOS side types the keys from this one on ahead (dos_run.h); the
    // host types one at a time.
    std::size_t type_ahead_from = static_cast<std::size_t>(-1);
    // The DOS program to run; empty: dos::dos_com_path().
    std::string com_path;
};

// The program a step runs on the DOS side.
inline std::string com_path_of(const Step& step) { return step.com_path.empty() ? dos::dos_com_path() : step.com_path; }

inline Step step(std::string keys, std::vector<std::string> arguments, std::vector<std::string> faults = {},
                 bool no_adapter = false) {
    return Step{std::move(keys), std::move(arguments), std::move(faults), no_adapter, {}, 0,
                static_cast<std::size_t>(-1), {}};
}

class SideBySide {
public:
    // `create` is the quarnex-disk create arguments of drive 0's image
    // (empty: the default drive, as the program makes it on first use).
    explicit SideBySide(const std::vector<std::string>& create = {});

    // Each run goes on from the images the previous runs left.
    struct Outcome {
        ProcessResult host;
        dos::DosRunResult dos;
    };
    Outcome run(const Step& step, std::uint16_t load_segment = dos::kDefaultLoadSegment);
    // run() and every comparison as gtest expectations; the step is named in
    // each message.
    Outcome run_and_compare(const Step& step, std::uint16_t load_segment = dos::kDefaultLoadSegment);

    const std::string& host_image() const { return host_image_; }
    const std::string& dos_image() const { return dos_image_; }
    // Empty when both images were made; why not otherwise.
    const std::string& problem() const { return problem_; }

private:
    TempDir dir_;
    std::string home_;
    std::string host_image_;
    std::string dos_image_;
    std::string problem_;
    std::vector<std::string> create_;
};

// The rows that differ, each as "row N" with both sides; empty when the same.
std::string screen_difference(const std::string& host, const std::string& dos);
// Where two images differ (the first offset and how many bytes); empty when
// they are the same.
std::string image_difference(const std::string& host_path, const std::string& dos_path);
// The command that runs the step by hand in the harness.
std::string dos_command(const Step& step, const std::string& image, std::uint16_t load_segment);

}  // namespace quarnex::test
