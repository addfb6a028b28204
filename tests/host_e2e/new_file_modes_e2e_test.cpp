// Every file the two programs make for the user (the run report, the trace,
// a created image, the surface map's picture, an exported raw image and the
// copy a repair keeps) has the mode any other program's new file gets: 0666
// less the umask, so that a user whose umask keeps others out is not given
// files others can read.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/drive/disk_image.h"
#include "sim/drive/image_drive.h"
#include "tests/support/files.h"
#include "tests/support/run_binary.h"
#include "tests/support/sector_ids.h"

namespace quarnex {
namespace {

// Sets the process's umask for the life of the object; the binaries the case
// runs inherit it.
class UmaskForTheCase {
public:
    explicit UmaskForTheCase(mode_t mask) : before_(::umask(mask)) {}
    ~UmaskForTheCase() { ::umask(before_); }
    UmaskForTheCase(const UmaskForTheCase&) = delete;
    UmaskForTheCase& operator=(const UmaskForTheCase&) = delete;

private:
    mode_t before_;
};

// A fresh image of two tracks, made by the tool (under the case's umask too).
std::string made_image(const test::TempDir& dir) {
    const std::string image = dir.file("drive.img");
    const test::ProcessResult r = test::run_disk_tool({"create", image, "--cylinders=1", "--heads=2"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return image;
}

void expect_ran(const test::ProcessResult& r, int status = 0) {
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, status) << r.err;
}

// Each makes its file in `dir` and returns its path.
struct FileKind {
    const char* name;
    std::function<std::string(const test::TempDir&)> make;
};

const FileKind kFileKinds[] = {
    {"RunReport",
     [](const test::TempDir& dir) {
         const std::string image = made_image(dir), report = dir.file("run.json");
         expect_ran(test::run_program({"--disk=" + image, "--report=" + report, "--keys=q{Enter}", "0"}, dir.path()));
         return report;
     }},
    {"Trace",
     [](const test::TempDir& dir) {
         const std::string image = made_image(dir), trace = dir.file("run.trace");
         expect_ran(test::run_program({"--disk=" + image, "--trace=" + trace, "--keys=q{Enter}", "0"}, dir.path()));
         return trace;
     }},
    {"CreatedImage", [](const test::TempDir& dir) { return made_image(dir); }},
    {"SvgMap",
     [](const test::TempDir& dir) {
         const std::string image = made_image(dir), map = dir.file("map.svg");
         expect_ran(test::run_disk_tool({"map", image, "--svg=" + map}));
         return map;
     }},
    {"ExportedRawImage",
     [](const test::TempDir& dir) {
         const std::string image = made_image(dir), raw = dir.file("drive.raw");
         expect_ran(test::run_disk_tool({"export-raw", image, raw}));
         return raw;
     }},
    {"RepairBackup",
     [](const test::TempDir& dir) {
         const std::string image = made_image(dir);
         sim::ImageLayout l;
         {
             auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
             EXPECT_TRUE(opened) << opened.error();
             if (!opened) return image + ".bak";
             // Head 0 last: the journal then holds its record, not head 1's,
             // and cannot stand in for the damaged one at the open.
             EXPECT_EQ((*opened)->format_track(0, 1, test::plain_track(0, 1, 17)), sim::FormatStatus::Ok);
             EXPECT_EQ((*opened)->format_track(0, 0, test::plain_track(0, 0, 17)), sim::FormatStatus::Ok);
             l = (*opened)->image().layout();
         }
         // A byte of the written record flipped: repair has a record to reset.
         std::vector<std::uint8_t> bytes = test::file_bytes(image);
         bytes.at(l.record_offset(1) + l.record_size / 2) ^= 0x40;
         EXPECT_TRUE(test::write_file(image, bytes));
         const test::ProcessResult r = test::run_disk_tool({"repair", image});
         expect_ran(r);
         EXPECT_NE(r.out.find("reset cylinder 0 head 1"), std::string::npos) << r.out;
         return image + ".bak";
     }},
};

struct ModeCase {
    const FileKind* kind;
    mode_t umask;
    mode_t mode;  // 0666 less the umask
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.kind->name << " umask 0" << std::oct << c.umask; }

std::vector<ModeCase> mode_cases() {
    std::vector<ModeCase> cases;
    for (const FileKind& kind : kFileKinds) {
        cases.push_back({&kind, 077, 0600});
        cases.push_back({&kind, 022, 0644});
        // Group write kept: a mode capped at 0644 would lose it.
        cases.push_back({&kind, 002, 0664});
    }
    return cases;
}

class NewFileMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(NewFileMode, IsTheUsualLessTheUmask) {
    const ModeCase& c = GetParam();
    test::TempDir dir;
    std::string file;
    {
        const UmaskForTheCase mask(c.umask);
        file = c.kind->make(dir);
    }
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file << " was not made";
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << "0" << (st.st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(Files, NewFileMode, ::testing::ValuesIn(mode_cases()),
                         [](const ::testing::TestParamInfo<ModeCase>& p) {
                             return std::string(p.param.kind->name) + "Umask0" + std::to_string(p.param.umask >> 6 & 7) +
                                    std::to_string(p.param.umask >> 3 & 7) + std::to_string(p.param.umask & 7);
                         });

}  // namespace
}  // namespace quarnex
