/*
 * Gives the host build and the DOS program the same keystrokes and reports where their results
 * part. The constructor makes one starting image and copies it twice, once for each side. run()
 * turns a Step into a host command line and a set of harness options, and run_and_compare() puts
 * expectations on the pair of results with the help of the two difference functions. The images
 * stay on disk between calls, so the order of steps matters, and problem() has to be empty before
 * the first one: after a failed creation there are no copies to run on.
 */
#include "tests/dos_e2e/side_by_side.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "sim/drive/default_image.h"

namespace quarnex::test {
namespace {

// A line break at the very end adds no row: "a\nb\n" and "a\nb" both give two, so a trailing
// newline on one side alone is no difference.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

// dir_ is declared first in the class, so it exists before the paths here are taken from it.
SideBySide::SideBySide(const std::vector<std::string>& create)
    : home_(dir_.file("home")), host_image_(dir_.file("host.img")), dos_image_(dir_.file("dos.img")), create_(create) {
    std::filesystem::create_directories(home_);
    const std::string start = dir_.file("start.img");
    if (create.empty()) {
        // Made and closed again: the default drive as a first start makes it.
        auto made = sim::open_or_create_image(start);
        if (!made) {
            problem_ = made.error();
            return;
        }
    } else {
        std::vector<std::string> args = {"create", start};
        args.insert(args.end(), create.begin(), create.end());
        const ProcessResult made = run_disk_tool(args);
        if (made.exit_status != 0) {
            problem_ = "quarnex-disk create: " + made.err;
            return;
        }
    }
    // Both copies come from one file, so any later difference between them was made by the runs.
    std::filesystem::copy_file(start, host_image_);
    std::filesystem::copy_file(start, dos_image_);
}

// Faults, arguments, keys and the adapter setting go to both sides; host_options reach the host
// alone, type_ahead_from, paragraphs and the load segment the DOS side alone.
SideBySide::Outcome SideBySide::run(const Step& step, std::uint16_t load_segment) {
    Outcome outcome;
    std::vector<std::string> args = {"--disk=" + host_image_, "--keys=" + step.keys, "--dump-screen"};
    for (const std::string& fault : step.faults) args.push_back("--fault=" + fault);
    if (step.no_adapter) args.push_back("--no-adapter");
    args.insert(args.end(), step.host_options.begin(), step.host_options.end());
    // Host options have to be added before this separator; what follows it is the step's own
    // command line.
    args.push_back("--");
    args.insert(args.end(), step.arguments.begin(), step.arguments.end());
    outcome.host = run_program(args, home_);

    dos::DosRunOptions options;
    options.com_path = com_path_of(step);
    options.arguments = step.arguments;
    options.keys = step.keys;
    options.type_ahead_from = step.type_ahead_from;
    options.disk0 = dos_image_;
    options.faults = step.faults;
    options.no_adapter = step.no_adapter;
    options.load_segment = load_segment;
    // With paragraphs 0x2000 and load segment 0x1000 the top is 0x3000. The sum has to fit in 16
    // bits.
    options.top_of_memory = step.paragraphs != 0 ? static_cast<std::uint16_t>(load_segment + step.paragraphs)
                                                 : dos::kDefaultTopOfMemory;
    outcome.dos = dos::run_dos_program(options);
    return outcome;
}

// The expectations are not fatal: one call can report several differences and still returns the
// outcome. A caller that runs several steps should stop at the first failure, since the next step
// starts from the images this one left.
SideBySide::Outcome SideBySide::run_and_compare(const Step& step, std::uint16_t load_segment) {
    Outcome o = run(step, load_segment);
    std::string image = "quarnex-disk create IMG";
    for (const std::string& argument : create_) image += " " + argument;
    if (create_.empty()) image = "the default drive's image (the first start makes it)";
    const std::string how = "keys " + quoted(step.keys) + ", by hand, on IMG made as " + image +
                            " and the steps before this one:\n  " + dos_command(step, "IMG", load_segment);
    EXPECT_TRUE(o.host.exited) << how << "\nthe host build did not exit";
    EXPECT_EQ(o.host.err.find("violation"), std::string::npos) << how << "\nthe host build: " << o.host.err;
    EXPECT_TRUE(o.dos.failures.empty() && o.dos.ended) << how << "\n" << o.dos.report();
    EXPECT_EQ(o.dos.violation_count, 0u) << how << "\n" << o.dos.violations;
    EXPECT_EQ(o.dos.exit_status, o.host.exit_status) << how << "\nhost stderr: " << o.host.err << "\n" << o.dos.report();
    const std::string screens = screen_difference(o.host.out, o.dos.screen);
    EXPECT_TRUE(screens.empty()) << how << "\nthe DOS program's screen differs from the host build's:\n"
                           << screens << "host screen:\n" << o.host.out << "DOS screen:\n" << o.dos.screen;
    const std::string images = image_difference(host_image_, dos_image_);
    EXPECT_TRUE(images.empty()) << how << "\n" << images;
    return o;
}

std::string screen_difference(const std::string& host, const std::string& dos) {
    const std::vector<std::string> a = lines_of(host);
    const std::vector<std::string> b = lines_of(dos);
    std::string out;
    // Going to the longer side's end reports surplus rows too: with 25 rows against 24, row 24
    // shows "(no row)" for the shorter.
    for (std::size_t row = 0; row < std::max(a.size(), b.size()); ++row) {
        const std::string left = row < a.size() ? a[row] : "(no row)";
        const std::string right = row < b.size() ? b[row] : "(no row)";
        if (left == right) continue;
        out += "row " + std::to_string(row) + "\n  host: " + quoted(left) + "\n  dos:  " + quoted(right) + "\n";
    }
    return out;
}

std::string image_difference(const std::string& host_path, const std::string& dos_path) {
    const std::vector<std::uint8_t> a = file_bytes(host_path);
    const std::vector<std::uint8_t> b = file_bytes(dos_path);
    // Without this, two images that both came back empty would count as equal.
    if (a.empty()) return host_path + " could not be read";
    // Starts at the end of the common part, which is the answer when one image merely continues
    // past the other: 4 and 6 bytes with the same first 4 give 0 differing bytes and offset 4.
    std::size_t first = std::min(a.size(), b.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] == b[i]) continue;
        if (differing++ == 0) first = i;
    }
    if (differing == 0 && a.size() == b.size()) return "";
    char text[200];
    std::snprintf(text, sizeof text, "the images differ: %zu and %zu bytes long, %zu bytes differ, the first at offset %zu",
                  a.size(), b.size(), differing, first);
    return text;
}

// Has to follow the harness options set in run(), or the printed command would not repeat the
// failing run. Host options are left out.
std::string dos_command(const Step& step, const std::string& image, std::uint16_t load_segment) {
    char segment[16];
    std::snprintf(segment, sizeof segment, "%04X", load_segment);
#ifdef QUARNEX_DOS_RUN
    std::string command = QUARNEX_DOS_RUN;
#else
    std::string command = "quarnex-dos-run";
#endif
    command += " --com=" + com_path_of(step) + " --disk=" + image + " --keys=" +
                          quoted(step.keys) + " --load-segment=" + segment;
    for (const std::string& fault : step.faults) command += " --fault=" + fault;
    if (step.no_adapter) command += " --no-adapter";
    if (step.type_ahead_from != static_cast<std::size_t>(-1))
        command += " --type-ahead-from=" + std::to_string(step.type_ahead_from);
    if (step.paragraphs != 0) {
        char top[32];
        std::snprintf(top, sizeof top, " --top-of-memory=%04X", load_segment + step.paragraphs);
        command += top;
    }
    command += " --";
    for (const std::string& argument : step.arguments) command += " " + argument;
    return command;
}

}  // namespace quarnex::test
