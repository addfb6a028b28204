// The program killed with SIGKILL at 100 seeded instants during a surface
// test and during marking: every time the image opens, and every sector (a
// surface test) or every track (marking) is either as before the run or as
// the run would have left it.
#include <signal.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/drive/image_drive.h"
#include "tests/support/files.h"
#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

using test::ProcessResult;

constexpr int kCylinders = 200;
constexpr int kHeads = 4;
constexpr int kSectors = 17;
constexpr int kInstants = 100;
// Kills run this many at a time, each on its own copy of the image: the
// rounds are independent, and most of a round is waiting for the program and
// reading the image back.
constexpr int kWorkers = 4;
constexpr int kBatches = 3;
const std::vector<std::string> kParameters = {"0", std::to_string(kCylinders), std::to_string(kHeads)};

using Sector = std::array<std::uint8_t, sim::kSectorBytes>;

Sector filled(std::initializer_list<std::uint8_t> period) {
    Sector s;
    const std::vector<std::uint8_t> p(period);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = p[i % p.size()];
    return s;
}

struct TrackState {
    std::vector<sim::SectorId> ids;
    std::vector<std::optional<Sector>> sectors;  // numbers 1 to kSectors, as a read gives them
    bool operator==(const TrackState&) const = default;
};

// Every track of the image, or the reason it does not open sound.
struct ImageState {
    std::string problem;
    std::vector<TrackState> tracks;
};

ImageState read_image(const std::string& path) {
    ImageState image;
    auto opened = sim::open_image_drive(path, sim::ImageAccess::ReadOnly);
    if (!opened) {
        image.problem = opened.error();
        return image;
    }
    if (const auto sound = (*opened)->check_every_record(); !sound) {
        image.problem = sound.error();
        return image;
    }
    for (int c = 0; c < kCylinders; ++c)
        for (int h = 0; h < kHeads; ++h) {
            TrackState t;
            for (const sim::TrackSlot& slot : (*opened)->track_slots(c, h)) t.ids.push_back(slot.id);
            for (int s = 1; s <= kSectors; ++s)
                t.sectors.push_back((*opened)->read_sector(c, h, static_cast<std::uint8_t>(s)));
            image.tracks.push_back(t);
        }
    return image;
}

class KillDuringOperations : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string image = dir.file("drive.img");

    void SetUp() override {
        ASSERT_EQ(test::run_disk_tool({"create", image, "--cylinders=" + std::to_string(kCylinders),
                                       "--heads=" + std::to_string(kHeads), "--seed=3"})
                      .exit_status,
                  0);
        ASSERT_EQ(run(image, "f{Enter}{Enter}q{Enter}").exit_status, 0);
    }

    ProcessResult run(const std::string& on, const std::string& keys,
                      std::optional<std::chrono::microseconds> kill_after = std::nullopt) {
        test::RunOptions options;
        options.environment = {"XDG_DATA_HOME=" + dir.path(), "HOME=" + dir.path()};
        options.kill_after = kill_after;
        std::vector<std::string> args = {"--disk=" + on, "--keys=" + keys};
        args.insert(args.end(), kParameters.begin(), kParameters.end());
        return test::run_binary(QUARNEX_BINARY, args, options);
    }

    // How long the whole run takes here with kWorkers runs at once, as the
    // kills run (the longest of three rounds), so that the instants cover it
    // whatever the build and the machine's load.
    std::chrono::microseconds duration_of(const std::string& keys) {
        std::atomic<std::int64_t> longest{0};
        for (int round = 0; round < 3; ++round) {
            std::vector<std::thread> runs;
            for (int w = 0; w < kWorkers; ++w)
                runs.emplace_back([&, w] {
                    const std::string copy = dir.file("timing-" + std::to_string(w) + ".img");
                    std::filesystem::copy_file(image, copy, std::filesystem::copy_options::overwrite_existing);
                    const auto start = std::chrono::steady_clock::now();
                    EXPECT_EQ(run(copy, keys).exit_status, 0);
                    const std::int64_t took = std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::steady_clock::now() - start)
                                                  .count();
                    for (std::int64_t seen = longest.load(); took > seen && !longest.compare_exchange_weak(seen, took);) {
                    }
                });
            for (std::thread& t : runs) t.join();
        }
        return std::chrono::microseconds(longest.load());
    }

    // Kills a run of `keys` at kInstants seeded instants over its length,
    // each on a fresh copy of the image, and hands `judge` what was left
    // (after checking it opens sound). Returns how many kills left the image
    // neither as before nor as after the whole run: caught in the middle.
    // The instants are drawn in order from the seed, and kWorkers rounds run
    // at once, each on its own copy; the first failing round stops the rest.
    template <typename Judge>
    int kill_at_instants(const std::string& keys, unsigned seed, Judge judge) {
        const ImageState before = read_image(image);
        EXPECT_EQ(before.problem, "");
        const std::string after_path = dir.file("after.img");
        std::filesystem::copy_file(image, after_path);
        EXPECT_EQ(run(after_path, keys).exit_status, 0);
        const ImageState after = read_image(after_path);
        EXPECT_EQ(after.problem, "");
        EXPECT_NE(before.tracks, after.tracks) << "the run changed nothing";
        std::mt19937 random(seed);
        std::atomic<int> in_the_middle{0};
        std::atomic<bool> failed{false};
        // A batch whose kills all landed before or after the operation (its
        // length measured while the machine was busier or idler than during
        // the kills) proves nothing about the middle: another batch follows,
        // timed afresh, up to kBatches. Every kill of every batch is judged.
        for (int batch = 0; batch < kBatches && in_the_middle == 0 && !failed; ++batch) {
            const auto length = duration_of(keys);
            std::vector<std::chrono::microseconds> instants;
            for (int round = 0; round < kInstants; ++round)
                instants.emplace_back(random() % (length.count() + 1));

            std::atomic<int> next_round{0};
            const auto work = [&](int worker) {
                const std::string copy = dir.file("killed-" + std::to_string(worker) + ".img");
                for (int i = next_round++; i < kInstants && !failed; i = next_round++) {
                    const int round = batch * kInstants + i;
                    std::filesystem::copy_file(image, copy, std::filesystem::copy_options::overwrite_existing);
                    const auto instant = instants[static_cast<std::size_t>(i)];
                    run(copy, keys, instant);
                    const ImageState left = read_image(copy);
                    EXPECT_EQ(left.problem, "") << "round " << round << ", killed at " << instant.count() << " us";
                    if (!left.problem.empty()) {
                        failed = true;
                        continue;
                    }
                    const bool judged_sound = judge(before, after, left, round);
                    if (left.tracks != before.tracks && left.tracks != after.tracks) ++in_the_middle;
                    if (!judged_sound) failed = true;
                }
            };
            std::vector<std::thread> workers;
            for (int w = 0; w < kWorkers; ++w) workers.emplace_back(work, w);
            for (std::thread& t : workers) t.join();
        }
        return in_the_middle;
    }
};

TEST_F(KillDuringOperations, ASurfaceTestLeavesEverySectorOldOrAWholePattern) {
    // Seventeen sectors a track: the patterns 0xAA, 0x00, 0xAA, then
    // 0xDB 0x6D 0xB6 repeated, each sector starting the pattern afresh.
    const std::vector<Sector> patterns = {filled({0xAA}), filled({0x00}), filled({0xDB, 0x6D, 0xB6})};
    const int middle = kill_at_instants(
        "s{Enter}{Enter}q{Enter}", 20261222,
        [&](const ImageState& before, const ImageState&, const ImageState& left, int round) {
            bool sound = true;
            for (std::size_t t = 0; t < left.tracks.size(); ++t) {
                EXPECT_EQ(left.tracks[t].ids, before.tracks[t].ids) << "round " << round << " track " << t;
                sound = sound && left.tracks[t].ids == before.tracks[t].ids;
                for (int s = 0; s < kSectors; ++s) {
                    const auto& now = left.tracks[t].sectors[s];
                    const bool old = now == before.tracks[t].sectors[s];
                    const bool whole_pattern = now && std::find(patterns.begin(), patterns.end(), *now) != patterns.end();
                    EXPECT_TRUE(old || whole_pattern) << "round " << round << ": torn sector " << s + 1 << " of track " << t;
                    sound = sound && (old || whole_pattern);
                }
            }
            return sound;
        });
    EXPECT_GT(middle, 0) << "no kill landed during the test";
}

TEST_F(KillDuringOperations, MarkingLeavesEveryTrackOldOrMarked) {
    // 250 spots on as many tracks, entered by hand and marked with M: each
    // marked track is formatted again with its bad sector flagged.
    std::string keys = "b{Enter}";
    for (int i = 0; i < 250; ++i) {
        const int track = i * 3;  // 250 different tracks of the 800
        keys += std::to_string(track / kHeads) + "{Enter}" + std::to_string(track % kHeads) + "{Enter}" +
                std::to_string((i * 569) % 9000) + "{Enter}";
    }
    keys += "mq{Enter}";
    const int middle = kill_at_instants(
        keys, 4242, [&](const ImageState& before, const ImageState& after, const ImageState& left, int round) {
            bool sound = true;
            for (std::size_t t = 0; t < left.tracks.size(); ++t) {
                const bool either = left.tracks[t] == before.tracks[t] || left.tracks[t] == after.tracks[t];
                EXPECT_TRUE(either) << "round " << round << ": track " << t << " is neither as before nor as marked";
                sound = sound && either;
            }
            return sound;
        });
    EXPECT_GT(middle, 0) << "no kill landed during the marking";
}

}  // namespace
}  // namespace quarnex
