/*
 * Checks where the default drive image is placed, what a new one contains, and how opening treats
 * a file that is missing, present or damaged. The path tests pass in their own environment lookup,
 * so they do not touch the process's variables. The tests that open images work in temporary
 * directories, and the last one points XDG_DATA_HOME at such a directory to try the whole chain
 * from variable to file.
 */
#include "sim/drive/default_image.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/support/files.h"
#include "tests/support/sector_ids.h"

namespace quarnex {
using namespace sim;
namespace {

// A variable left out of env is unset for that case.
struct PathCase {
    std::map<std::string, std::string> env;
    std::string expected;
};

TEST(DefaultImagePath, XdgDataHomeThenHome) {
    const PathCase cases[] = {
        {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/quarnex/drive0.img"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/quarnex/drive0.img"},
        {{{"HOME", "/home/u"}}, "/home/u/.local/share/quarnex/drive0.img"},
        {{{"XDG_DATA_HOME", "relative/dir"}, {"HOME", "/home/u"}}, "/home/u/.local/share/quarnex/drive0.img"},
    };
    for (const PathCase& c : cases) {
        // Answers null for an unknown name, as the C library's getenv does. The pointers stay
        // valid because the map outlives the call.
        const auto getenv = [&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(default_image_path(getenv), c.expected);
    }
}

TEST(DefaultImagePath, NoHomeVariableFallsBackToTheAccount) {
    // With every lookup null, the home directory has to come from the user's account. It differs
    // between machines, so only the end of the path is checked.
    const std::string path = default_image_path([](const char*) -> const char* { return nullptr; });
    EXPECT_TRUE(path.ends_with("/.local/share/quarnex/drive0.img")) << path;
}

TEST(DefaultImageHeader, SmallLabelWithOneIntermittentAndOneSpotOverTwoSlots) {
    const ImageHeader h = default_image_header();
    EXPECT_EQ(h.geometry, (Geometry{615, 4, kMfmBytesPerTrack}));
    EXPECT_EQ(h.defects.size(), 5u);
    int intermittent = 0, spanning = 0;
    for (const DefectSpot& spot : h.defects) {
        EXPECT_TRUE(check_defect(h.geometry, spot).ok());
        intermittent += spot.intermittent;
        // Tries one spot alone against each of the 17 slots. A spot that damages exactly two
        // counts as spanning.
        int slots = 0;
        for (std::size_t k = 0; k < 17; ++k)
            slots += slot_damage(std::span(&spot, 1), 17, k).damaged;
        EXPECT_GE(slots, 1) << "every spot lies on a slot of a 17-sector track";
        spanning += slots == 2;
    }
    EXPECT_EQ(intermittent, 1);
    EXPECT_EQ(spanning, 1);
}

TEST(OpenOrCreate, MakesTheImageAndItsDirectoriesOnFirstUseOnly) {
    test::TempDir dir;
    const std::string path = dir.file("a/b/drive0.img");
    {
        auto first = open_or_create_image(path);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ((*first)->defects(), default_image_header().defects);
        // The formatted track is a mark that a newly made image would lack. The block closes the
        // first image before the second open looks for it.
        ASSERT_EQ((*first)->format_track(10, 2, test::plain_track(10, 2, 17)), FormatStatus::Ok);
    }
    auto second = open_or_create_image(path);
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE((*second)->track_formatted(10, 2)) << "an existing image must be kept";
}

TEST(OpenOrCreate, RefusesADamagedImageInsteadOfReplacingIt) {
    test::TempDir dir;
    const std::string path = dir.file("drive0.img");
    test::write_file(path, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    auto opened = open_or_create_image(path);
    EXPECT_FALSE(opened);
    EXPECT_NE(opened.error().find("wrong magic"), std::string::npos) << opened.error();
    // The file still has its 12 bytes, so the refusal did not write a new image over it.
    EXPECT_EQ(test::file_bytes(path).size(), 12u);
}

TEST(OpenOrCreate, DefaultImageFollowsXdgDataHome) {
    test::TempDir dir;
    const char* old = ::getenv("XDG_DATA_HOME");
    // Copies the value, because setenv may invalidate the pointer from getenv. The optional keeps
    // an unset variable apart from an empty one.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    auto opened = open_or_create_default_image();
    // The variable is put back before the assertions, so a failure cannot leave it changed for
    // later tests.
    if (saved) {
        ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ((*opened)->path(), dir.path() + "/quarnex/drive0.img");
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/quarnex/drive0.img"));
}

}  // namespace
}  // namespace quarnex
