// The Makefile's targets on a fresh machine: each installs every Debian
// package it needs in one apt-get install, and no build tool runs until that
// install has ended, also under -j (installing a package while a tree
// compiles can replace the headers the compiler is reading).
//
// The Makefile runs in a scratch tree with stand-ins first on PATH:
// dpkg-query (no package installed), id (root), apt-get (a few seconds) and
// every build tool; the tree's scripts and built programs are stand-ins too,
// except that check-package.sh's stand-in runs make install as the real one
// does. Each stand-in but dpkg-query and id records its start and end in one
// log, in the order they happened. PATH holds nothing else but make, grep,
// nproc and sleep: a tool the Makefile calls without a stand-in is not found
// and fails the target, instead of running unseen.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/files.h"
#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::TempDir;

// The tools the Makefile and the tree's scripts call to configure, compile,
// assemble, link, build the floppy's file system and the package, and run
// the tests.
const std::vector<std::string> kBuildTools = {
    "cmake", "ctest",   "c++",   "cc",    "g++",    "gcc",     "clang",    "clang++",        "nasm",
    "ld",    "objcopy", "strip", "mcopy", "mlabel", "mformat", "mkfs.fat", "fsck.fat", "dpkg-deb",
    "dpkg-shlibdeps",   "lintian"};
// The real programs on the scratch PATH: make itself and what its recipes
// and the stand-ins need to run at all.
const std::vector<std::string> kRealPrograms = {"make", "grep", "nproc", "sleep"};
// The tree's scripts the Makefile runs, and the programs it runs once they
// are built.
const std::vector<std::string> kScripts = {"boot/make-floppy.sh", "packaging/make-deb.sh", "fuzz/run_fuzzers.sh"};
const std::vector<std::string> kBuiltPrograms = {
    "build/release/quarnex",
    "build/release/bench/operations_bench",
    "build/release/bench/wait_timeout_bench",
    "build/release/bench/realtime_bench",
    "build/release/bench/key_script_bench",
    "build/release/bench/dos_program_bench"};

std::string stand_in(const std::string& name) {
    return std::string(QUARNEX_SOURCE_DIR) + "/tests/make_e2e/stand-ins/" + name;
}

void place(const std::string& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::string real_program(const std::string& name) {
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        const fs::path p = fs::path(dir) / name;
        if (fs::exists(p)) return p.string();
    }
    return {};
}

// One line of the log: a stand-in's start (with its arguments) or end.
struct Event {
    bool start = false;
    std::string pid;
    std::string tool;
    std::string args;
};

std::vector<Event> read_log(const std::string& text) {
    std::vector<Event> events;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind;
        Event e;
        fields >> kind >> e.pid >> e.tool;
        std::getline(fields, e.args);
        if (!e.args.empty() && e.args.front() == ' ') e.args.erase(0, 1);
        e.start = kind == "start";
        events.push_back(e);
    }
    return events;
}

// What a target's run shows: the apt-get install calls (their arguments),
// how many build steps ran, and each time a build step and an install were
// under way together or an install began after a build step had run.
struct Findings {
    std::vector<std::string> installs;
    int build_steps = 0;
    std::vector<std::string> faults;
};

Findings examine(const std::vector<Event>& events) {
    Findings found;
    std::map<std::string, std::string> installing;  // pid -> arguments
    std::map<std::string, std::string> building;    // pid -> tool
    std::string first_build;
    for (const Event& e : events) {
        const bool install = e.tool == "apt-get";
        auto& open = install ? installing : building;
        if (!e.start) {
            open.erase(e.pid);
            continue;
        }
        if (install) {
            if (e.args.rfind("install", 0) == 0) found.installs.push_back(e.args);
            if (!building.empty()) {
                found.faults.push_back("apt-get " + e.args + " started while " + building.begin()->second + " ran");
            } else if (!first_build.empty()) {
                found.faults.push_back("apt-get " + e.args + " started after " + first_build + " had run");
            }
            installing[e.pid] = e.args;
        } else {
            ++found.build_steps;
            if (first_build.empty()) first_build = e.tool + " " + e.args;
            if (!installing.empty()) {
                found.faults.push_back(e.tool + " " + e.args + " started during apt-get " + installing.begin()->second);
            }
            building[e.pid] = e.tool;
        }
    }
    return found;
}

std::set<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::set<std::string> out;
    for (std::string w; in >> w;) out.insert(w);
    return out;
}

struct TargetCase {
    const char* target;
    // Packages the target cannot do without, as the README names them for
    // it (not its whole list): its one install must hold them.
    std::vector<std::string> needs;
};

void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.target; }

class InstallBeforeBuild : public ::testing::TestWithParam<TargetCase> {
protected:
    TempDir scratch;

    // The scratch tree: the Makefile, the boot sources it names as
    // prerequisites (empty), the scripts and built programs as stand-ins.
    void SetUp() override {
        const fs::path top = scratch.file("tree");
        fs::create_directories(top);
        fs::copy_file(std::string(QUARNEX_SOURCE_DIR) + "/Makefile", top / "Makefile");
        fs::create_directories(top / "boot");
        // The build trees, as cmake would have made them (the test recipe
        // changes into each to run its tests).
        for (const char* tree : {"release", "asan", "fuzz", "dos"}) fs::create_directories(top / "build" / tree);
        for (const char* source : {"boot/boot.asm", "boot/loader.asm"}) ASSERT_TRUE(test::write_file(top / source, {}));
        for (const auto& script : kScripts) place(stand_in("build-step"), top / script);
        for (const auto& program : kBuiltPrograms) place(stand_in("build-step"), top / program);
        place(stand_in("check-package.sh"), top / "packaging/check-package.sh");

        const fs::path bin = scratch.file("bin");
        fs::create_directories(bin);
        for (const char* tool : {"apt-get", "dpkg-query", "id"}) place(stand_in(tool), bin / tool);
        for (const auto& tool : kBuildTools) place(stand_in("build-step"), bin / tool);
        for (const auto& name : kRealPrograms) {
            const std::string real = real_program(name);
            ASSERT_FALSE(real.empty()) << "no " << name << " on this machine";
            fs::create_symlink(real, bin / name);
        }
    }

    ProcessResult make(const std::string& target) {
        test::RunOptions options;
        options.search_path = true;
        options.timeout_seconds = 120;
        options.environment = {"PATH=" + scratch.file("bin"), "STAND_IN_LOG=" + scratch.file("log")};
        // A make that runs this test (make test) hands its own settings and
        // its packages-installed mark to its children: the scratch make is
        // a user's first make on a fresh machine.
        options.unset = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEOVERRIDES", "GNUMAKEFLAGS", "QUARNEX_PACKAGES_READY"};
        return test::run_binary("make", {"-C", scratch.file("tree"), "-j6", target}, options);
    }
};

TEST_P(InstallBeforeBuild, InstallsEveryPackageOnceBeforeAnyBuildStepStarts) {
    const TargetCase& c = GetParam();
    const ProcessResult run = make(c.target);
    const std::string log = test::read_file(scratch.file("log"));
    const std::string context = "make -j6 " + std::string(c.target) + ":\n" + run.out + run.err + "\nlog:\n" + log;
    ASSERT_TRUE(run.exited && run.exit_status == 0) << context;

    const Findings found = examine(read_log(log));
    EXPECT_GT(found.build_steps, 0) << context;
    EXPECT_TRUE(found.faults.empty()) << ::testing::PrintToString(found.faults) << "\n" << context;
    ASSERT_EQ(found.installs.size(), 1u) << ::testing::PrintToString(found.installs) << "\n" << context;
    const std::set<std::string> installed = words(found.installs.front());
    for (const auto& package : c.needs) {
        EXPECT_TRUE(installed.count(package)) << package << " is not in apt-get " << found.installs.front();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, InstallBeforeBuild,
    ::testing::Values(
        TargetCase{"test", {"g++", "clang", "g++-multilib", "nasm", "chromium", "libunicorn-dev", "qemu-system-x86",
                            "mtools", "dosfstools", "dpkg-dev", "lintian"}},
        TargetCase{"run", {"g++", "cmake", "libncurses-dev"}},
        TargetCase{"dos", {"g++-multilib", "nasm"}},
        TargetCase{"dos-floppy", {"g++-multilib", "nasm", "mtools"}},
        TargetCase{"bench", {"g++", "g++-multilib", "time", "e2fsprogs"}},
        TargetCase{"fuzz", {"clang", "libclang-rt-14-dev"}},
        TargetCase{"deb", {"g++", "g++-multilib", "mtools", "dpkg-dev", "lintian", "man-db"}},
        TargetCase{"install", {"g++", "g++-multilib", "mtools"}},
        TargetCase{"package-check", {"g++-multilib", "mtools", "dpkg-dev", "lintian", "man-db"}}),
    test::PrintedName{});

// The log's reading, on small made-up logs: a test that cannot see an
// overlap would pass every target.
struct LogCase {
    const char* name;
    const char* log;
    std::size_t faults;
};

void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

class LogReading : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogReading, FindsEveryBuildStepBesideOrBeforeAnInstall) {
    EXPECT_EQ(examine(read_log(GetParam().log)).faults.size(), GetParam().faults) << GetParam().log;
}

INSTANTIATE_TEST_SUITE_P(
    Logs, LogReading,
    ::testing::Values(
        LogCase{"install_then_build", "start 1 apt-get install -y a\nend 1 apt-get\nstart 2 cmake -S .\nend 2 cmake\n", 0},
        LogCase{"build_starts_during_install", "start 1 apt-get install -y a\nstart 2 cmake -S .\nend 2 cmake\nend 1 apt-get\n", 1},
        LogCase{"install_starts_during_build", "start 2 nasm -f bin\nstart 1 apt-get install -y a\nend 1 apt-get\nend 2 nasm\n", 1},
        LogCase{"install_after_build", "start 2 cmake -S .\nend 2 cmake\nstart 1 apt-get update -qq\nend 1 apt-get\n", 1}),
    test::PrintedName{});

}  // namespace
}  // namespace quarnex
