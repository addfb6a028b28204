// Disk image files damaged on purpose, and paths that are no image at all.
// A sound image is made and formatted by the programs themselves, then cut,
// grown, zeroed or has bytes changed in each of its parts, in seeded ways.
// Every damaged file is either refused by the program and by both looking
// commands of the disk tool, with status 2, a message naming the file and
// the file left byte for byte as it was; or, with a damaged track record,
// opened by the program, which stops with status 4 naming the file and the
// track when it first reaches that track, while the disk tool (which reads
// every track) shows what it can with status 1 (info) or refuses it with
// status 2 (track); or, where the change hits bytes the
// format does not check, opened normally by all; never a crash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>

#include "tests/robustness_e2e/robustness_support.h"

namespace quarnex::robustness {
namespace {

using Bytes = std::vector<unsigned char>;

enum class Expect { Refused, DamagedTrack, Opens, Either };

std::uint64_t little_endian(const Bytes& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

void put_le32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// CRC-32 as zlib has it, written out so that the damage does not lean on
// the code under test.
std::uint32_t zlib_crc32(const unsigned char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Where the parts of the base image lie, read from its own header as the
// format describes it.
struct Layout {
    std::size_t header_bytes = 0;
    std::size_t journal_offset = 0;
    std::size_t journal_size = 0;
    std::size_t records_offset = 0;
    std::size_t record_size = 0;
    std::size_t heads = 0;
    std::size_t tracks = 0;
    std::size_t record_at(std::size_t track) const { return records_offset + track * record_size; }
};

// 40 x 2, cylinders 0 to 29 formatted and 30 to 39 never written; the
// journal holds the last track written.
constexpr std::size_t kFormattedTracks = 60;
constexpr std::size_t kJournalTrack = kFormattedTracks - 1;

struct Variant {
    std::string what;
    Bytes bytes;
    Expect expect;
    std::string message_part = {};  // Refused: besides the file's name
    // The file after the runs, when not `bytes`: an image that opens has its
    // journal written into place, should the record there be torn.
    std::optional<Bytes> after = std::nullopt;
};

class Damage {
public:
    Damage(const Bytes& base, const Layout& layout, std::uint32_t seed)
        : base_(base), layout_(layout), dice_(seed) {}

    std::size_t in(std::size_t from, std::size_t to) { return from + dice_() % (to - from); }

    // One byte changed to another value.
    Variant flip(std::size_t at, Expect expect, const std::string& part, const std::string& where) {
        Bytes bytes = base_;
        bytes[at] ^= static_cast<unsigned char>(1 + dice_() % 255);
        return {where + " byte " + std::to_string(at) + " changed", std::move(bytes), expect, part};
    }

    // One byte changed and the checksum over it made good again, so that the
    // checks behind the checksum are reached.
    Variant flip_and_reseal(std::size_t at, std::size_t crc_at, std::size_t covered_from, std::size_t covered_to,
                            const std::string& where) {
        Bytes bytes = base_;
        bytes[at] ^= static_cast<unsigned char>(1 + dice_() % 255);
        put_le32(bytes, crc_at, zlib_crc32(bytes.data() + covered_from, covered_to - covered_from));
        return {where + " byte " + std::to_string(at) + " changed under a good checksum", std::move(bytes),
                Expect::Either};
    }

    Variant resized(std::size_t size) {
        Bytes bytes = base_;
        bytes.resize(size, 0);
        const std::string how = size < base_.size() ? "cut to " : "grown to ";
        return {how + std::to_string(size) + " bytes", std::move(bytes), Expect::Refused};
    }

    const Layout& layout() const { return layout_; }
    const Bytes& base() const { return base_; }

private:
    const Bytes& base_;
    Layout layout_;
    std::mt19937 dice_;
};

std::string track_name(const Layout& l, std::size_t track) {
    return "cylinder " + std::to_string(track / l.heads) + " head " + std::to_string(track % l.heads);
}

using Family = std::vector<Variant> (*)(Damage&);

std::vector<Variant> cut_and_grown(Damage& d) {
    const Layout& l = d.layout();
    const std::size_t size = d.base().size();
    std::vector<Variant> v;
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{63},
                                 std::size_t{64}, l.header_bytes - 1, l.header_bytes, l.journal_offset,
                                 l.journal_offset + l.journal_size, l.records_offset, l.record_at(3) + 17,
                                 size - l.record_size, size - 1}) {
        v.push_back(d.resized(at));
    }
    for (int i = 0; i < 5; ++i) v.push_back(d.resized(d.in(1, size)));
    for (const std::size_t more : {std::size_t{1}, std::size_t{4096}, l.record_size, size}) {
        v.push_back(d.resized(size + more));
    }
    v.push_back({"zeroed", Bytes(size, 0), Expect::Refused, "not a disk image"});
    Bytes header_zeroed = d.base();
    std::fill(header_zeroed.begin(), header_zeroed.begin() + static_cast<std::ptrdiff_t>(l.header_bytes), 0);
    v.push_back({"header zeroed", std::move(header_zeroed), Expect::Refused, "not a disk image"});
    Bytes records_ones = d.base();
    std::fill(records_ones.begin() + static_cast<std::ptrdiff_t>(l.records_offset), records_ones.end(), 0xFF);
    Bytes journal_replayed = records_ones;
    const auto journal_record = d.base().begin() + static_cast<std::ptrdiff_t>(l.record_at(kJournalTrack));
    std::copy_n(journal_record, l.record_size,
                journal_replayed.begin() + static_cast<std::ptrdiff_t>(l.record_at(kJournalTrack)));
    v.push_back({"every record 0xFF", std::move(records_ones), Expect::DamagedTrack, track_name(l, 0),
                 std::move(journal_replayed)});
    return v;
}

std::vector<Variant> header_bytes_changed(Damage& d) {
    const Layout& l = d.layout();
    std::vector<Variant> v;
    // The magic, the version, every field, the defects and the checksum
    // itself: every byte of the header is checked.
    for (const std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{12}, std::size_t{16},
                                 std::size_t{18}, std::size_t{19}, std::size_t{20}, std::size_t{24}, std::size_t{32},
                                 std::size_t{36}, std::size_t{40}, std::size_t{48}, std::size_t{56}, std::size_t{60},
                                 std::size_t{64}, l.header_bytes - 4, l.header_bytes - 1}) {
        v.push_back(d.flip(at, Expect::Refused, "", "header"));
    }
    for (int i = 0; i < 6; ++i) v.push_back(d.flip(d.in(0, l.header_bytes), Expect::Refused, "", "header"));
    return v;
}

std::vector<Variant> header_fields_resealed(Damage& d) {
    const Layout& l = d.layout();
    std::vector<Variant> v;
    // The first byte of every field, with the padding bytes among them, and
    // bytes anywhere up to the checksum, the defect list included.
    for (const std::size_t at : {8, 12, 16, 17, 18, 19, 20, 24, 32, 36, 40, 44, 48, 52, 56, 60, 64, 67, 68, 72}) {
        v.push_back(d.flip_and_reseal(at, l.header_bytes - 4, 0, l.header_bytes - 4, "header"));
    }
    for (int i = 0; i < 5; ++i) {
        v.push_back(d.flip_and_reseal(d.in(8, l.header_bytes - 4), l.header_bytes - 4, 0, l.header_bytes - 4, "header"));
    }
    return v;
}

std::vector<Variant> unchecked_bytes_changed(Damage& d) {
    const Layout& l = d.layout();
    std::vector<Variant> v;
    // The gaps that align the journal and the records, and the journal: a
    // journal that no longer checks out stands for a write that never
    // reached its record, which is still the intact one.
    for (int i = 0; i < 2; ++i) v.push_back(d.flip(d.in(l.header_bytes, l.journal_offset), Expect::Opens, "", "gap"));
    for (int i = 0; i < 2; ++i) {
        v.push_back(d.flip(d.in(l.journal_offset + l.journal_size, l.records_offset), Expect::Opens, "", "gap"));
    }
    for (const std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{8}, std::size_t{16}, std::size_t{24}}) {
        v.push_back(d.flip(l.journal_offset + at, Expect::Opens, "", "journal"));
    }
    for (int i = 0; i < 3; ++i) {
        v.push_back(d.flip(d.in(l.journal_offset, l.journal_offset + l.journal_size), Expect::Opens, "", "journal"));
    }
    return v;
}

std::vector<Variant> record_bytes_changed(Damage& d) {
    const Layout& l = d.layout();
    std::vector<Variant> v;
    // Formatted tracks other than the journal's, and tracks never written:
    // either way the record no longer checks out, and the message says
    // which track it is.
    for (int i = 0; i < 6; ++i) {
        const std::size_t track = d.in(0, kJournalTrack);
        v.push_back(d.flip(l.record_at(track) + d.in(0, l.record_size), Expect::DamagedTrack, track_name(l, track),
                           "formatted record"));
    }
    for (int i = 0; i < 3; ++i) {
        const std::size_t track = d.in(kFormattedTracks, l.tracks);
        v.push_back(d.flip(l.record_at(track) + d.in(0, l.record_size), Expect::DamagedTrack, track_name(l, track),
                           "unwritten record"));
    }
    for (int i = 0; i < 8; ++i) {
        const std::size_t track = d.in(0, kJournalTrack);
        const std::size_t at = l.record_at(track);
        // The fields at the head of the record most of the time, the data now and then.
        const std::size_t offset = i % 3 == 2 ? d.in(24, l.record_size) : d.in(4, 24);
        v.push_back(d.flip_and_reseal(at + offset, at, at + 4, at + l.record_size, "formatted record"));
    }
    return v;
}

struct FamilyCase {
    const char* name;
    Family family;
    std::uint32_t seed;
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.name; }

// A sound image made by the programs, and where its parts lie.
class SoundImage : public ::testing::Test {
protected:
    Sandbox box;
    Bytes base;
    Layout layout;

    void SetUp() override {
        ASSERT_EQ(box.make_small_image("base.img"), std::nullopt);
        const ProcessResult formatted =
            box.quarnex({"--disk=" + box.file("base.img"), "--keys=f{Enter}{Enter}q{Enter}", "0", "30", "2", "17"});
        ASSERT_EQ(formatted.exit_status, 0) << formatted.err;
        auto bytes = file_bytes(box.file("base.img"));
        ASSERT_TRUE(bytes);
        base = std::move(*bytes);
        layout.header_bytes = little_endian(base, 12, 4);
        layout.record_size = little_endian(base, 36, 4);
        layout.journal_offset = little_endian(base, 40, 8);
        layout.records_offset = little_endian(base, 48, 8);
        layout.journal_size = 16 + layout.record_size;
        layout.heads = base[18];
        layout.tracks = little_endian(base, 16, 2) * layout.heads;
        ASSERT_EQ(base.size(), layout.records_offset + layout.tracks * layout.record_size);
        ASSERT_EQ(little_endian(base, layout.journal_offset + 8, 4), kJournalTrack);
    }
};

class HostileImages : public SoundImage, public ::testing::WithParamInterface<FamilyCase> {};

struct Verdict {
    bool refused = false;        // at open, by all
    bool damaged_track = false;  // by the program when it reached the track, by the tool at once
    std::string problems;        // empty when the programs behaved
};

// The program (once only started, once verifying every track) and the two
// looking commands on one file; they must agree.
Verdict judge(const Sandbox& box, const std::string& path, int timeout_seconds = 20) {
    const ProcessResult runs[] = {
        box.quarnex({"--disk=" + path, "--keys=", "--dump-screen"}, timeout_seconds),
        box.quarnex({"--disk=" + path, "--keys=V{Enter}", "0", "40", "2"}, timeout_seconds),
        box.disk_tool({"info", path}, timeout_seconds),
        box.disk_tool({"track", path, "0", "0"}, timeout_seconds),
    };
    const char* names[] = {"quarnex --keys=", "quarnex verifying", "quarnex-disk info", "quarnex-disk track 0 0"};
    const int opened_status[] = {3, 3, 0, 0};
    constexpr int kImageProblem = 4;
    Verdict verdict;
    int refusals = 0;
    bool verify_stopped = false;
    for (int i = 0; i < 4; ++i) {
        const ProcessResult& r = runs[i];
        for (const std::string& failure : hard_failures(r)) verdict.problems += std::string(names[i]) + ": " + failure + "\n";
        // The program refuses an image at open with status 4 before any
        // screen, and stops at a damaged track with status 4 after its last
        // screen; the tool refuses with status 2, but for info, which shows
        // an image with damaged records and ends with status 1.
        const bool program = i < 2;
        const bool refused = program ? r.exit_status == kImageProblem && r.out.empty() : r.exit_status == 2;
        const bool stopped = (i == 1 && r.exit_status == kImageProblem && !r.out.empty()) ||
                             (i == 2 && r.exit_status == 1 && !r.out.empty());
        if (i == 1 && stopped) verify_stopped = true;
        if (refused || stopped) {
            if (refused) ++refusals;
            if (r.err.find(path) == std::string::npos) {
                verdict.problems += std::string(names[i]) + ": the refusal does not name the file: " + r.err + "\n";
            }
        } else if (r.exit_status != opened_status[i]) {
            verdict.problems += std::string(names[i]) + ": " + ending(r) + ": " + r.err + "\n";
        }
    }
    // Refused at open by all four; or a damaged track the tool refuses and
    // the verifying program stops at, the program merely started opening it.
    const bool tool_refused = runs[2].exit_status == 1 && runs[3].exit_status == 2;
    verdict.refused = refusals == 4;
    verdict.damaged_track = !verdict.refused && tool_refused && verify_stopped && runs[0].exit_status == 3;
    const bool consistent = verdict.refused || verdict.damaged_track || (refusals == 0 && !verify_stopped);
    if (!consistent) {
        verdict.problems += "the programs disagree:\n";
        for (int i = 0; i < 4; ++i) verdict.problems += std::string(names[i]) + ": " + ending(runs[i]) + " " + runs[i].err + "\n";
    }
    return verdict;
}

TEST_P(HostileImages, AreRefusedByNameAndLeftAloneOrOpenNormally) {
    Damage damage(base, layout, GetParam().seed);
    const std::string path = box.file("damaged.img");
    for (const Variant& v : GetParam().family(damage)) {
        ASSERT_TRUE(write_file_bytes(path, v.bytes)) << v.what;
        const Verdict verdict = judge(box, path);
        EXPECT_EQ(verdict.problems, "") << v.what;
        if (v.expect == Expect::Refused) {
            EXPECT_TRUE(verdict.refused) << v.what << " was opened";
        }
        if (v.expect == Expect::DamagedTrack) {
            EXPECT_TRUE(verdict.damaged_track) << v.what << " was not found damaged at its track";
        }
        if (v.expect == Expect::Opens) {
            EXPECT_FALSE(verdict.refused || verdict.damaged_track) << v.what << " was refused";
        }
        // A refused file is never touched; nor is one the program only
        // opened and verified, but for a torn record put right from the journal.
        EXPECT_EQ(file_bytes(path), v.after ? *v.after : v.bytes) << v.what << ": the file was changed";
        if ((verdict.refused || verdict.damaged_track) && !v.message_part.empty()) {
            const ProcessResult r = box.disk_tool({"info", path});
            EXPECT_NE(r.err.find(v.message_part), std::string::npos) << v.what << ": " << r.err;
            if (verdict.damaged_track) {
                const ProcessResult verify = box.quarnex({"--disk=" + path, "--keys=V{Enter}", "0", "40", "2"});
                EXPECT_NE(verify.err.find(v.message_part), std::string::npos) << v.what << ": " << verify.err;
            }
        }
    }
}

const FamilyCase kFamilies[] = {
    {"CutGrownAndZeroed", cut_and_grown, 11},
    {"HeaderBytesChanged", header_bytes_changed, 12},
    {"HeaderFieldsChangedUnderAGoodChecksum", header_fields_resealed, 13},
    {"UncheckedBytesChanged", unchecked_bytes_changed, 14},
    {"RecordBytesChanged", record_bytes_changed, 15},
};

INSTANTIATE_TEST_SUITE_P(Damage, HostileImages, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<FamilyCase>& p) { return std::string(p.param.name); });

// The track written last, damaged in place, comes back from the journal:
// the program writes the journal's copy into place, and the file is then
// the sound image again.
TEST_F(SoundImage, TheLastTrackWrittenIsRepairedFromTheJournal) {
    Damage damage(base, layout, 16);
    const std::string path = box.file("damaged.img");
    for (int i = 0; i < 4; ++i) {
        const Variant v = damage.flip(layout.record_at(kJournalTrack) + damage.in(0, layout.record_size),
                                      Expect::Opens, "", "journal's own track");
        ASSERT_TRUE(write_file_bytes(path, v.bytes));
        const ProcessResult look = box.disk_tool({"info", path});
        EXPECT_EQ(look.exit_status, 0) << v.what << ": " << look.err;
        EXPECT_EQ(file_bytes(path), v.bytes) << v.what << ": looking changed the file";
        const ProcessResult r = box.quarnex({"--disk=" + path, "--keys="});
        EXPECT_EQ(hard_failures(r), std::vector<std::string>{}) << v.what;
        EXPECT_EQ(r.exit_status, 3) << v.what << ": " << r.err;
        EXPECT_EQ(file_bytes(path), base) << v.what << ": not repaired";
    }
}

// Paths that lead to no image file: each is refused by name, promptly.
TEST_F(SoundImage, PathsThatAreNoImageFileAreRefusedByName) {
    namespace fs = std::filesystem;
    struct PathCase {
        const char* what;
        std::string path;
    };
    const std::string dir = box.file("a-directory.img");
    fs::create_directory(dir);
    fs::create_symlink(box.file("loop-b.img"), box.file("loop-a.img"));
    fs::create_symlink(box.file("loop-a.img"), box.file("loop-b.img"));
    fs::create_symlink(box.file("gone.img"), box.file("dangling.img"));
    // A named pipe with no writer: opening it for reading waits for one.
    ASSERT_EQ(mkfifo(box.file("pipe.img").c_str(), 0600), 0);
    const PathCase cases[] = {
        {"a directory", dir},
        {"a symlink loop", box.file("loop-a.img")},
        {"a dangling symlink", box.file("dangling.img")},
        {"a missing file", box.file("missing.img")},
        {"a character device", "/dev/null"},
        {"a named pipe", box.file("pipe.img")},
    };
    for (const PathCase& c : cases) {
        const Verdict verdict = judge(box, c.path, 3);
        EXPECT_EQ(verdict.problems, "") << c.what;
        EXPECT_TRUE(verdict.refused) << c.what << " was not refused";
    }
}

TEST_F(SoundImage, AnUnreadableImageIsRefusedByName) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    const std::string path = box.file("unreadable.img");
    ASSERT_TRUE(write_file_bytes(path, base));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    const Verdict verdict = judge(box, path);
    EXPECT_EQ(verdict.problems, "");
    EXPECT_TRUE(verdict.refused);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(file_bytes(path), base);
}

// Another program holding the image: refused while it does, sound and
// unchanged afterwards.
TEST_F(SoundImage, AnImageInUseIsRefusedAndOpensOnceFreed) {
    const std::string path = box.file("in-use.img");
    ASSERT_TRUE(write_file_bytes(path, base));
    const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const Verdict held = judge(box, path);
    EXPECT_EQ(held.problems, "");
    EXPECT_TRUE(held.refused);
    const ProcessResult r = box.disk_tool({"info", path});
    EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
    close(holder);
    const Verdict freed = judge(box, path);
    EXPECT_EQ(freed.problems, "");
    EXPECT_FALSE(freed.refused);
    EXPECT_EQ(file_bytes(path), base);
}

}  // namespace
}  // namespace quarnex::robustness
