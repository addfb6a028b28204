// The EXAMPLES of both manual pages, run as a reader would run them: each
// block exactly as the page shows it (its roff escapes read as man prints
// them), in order, in a fresh directory and a fresh home, with the two
// programs on PATH. A run of quarnex without a key script is typed at a
// terminal (tmux). Every block must end with status 0, and what the captions
// promise is checked in what the blocks leave behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/json.h"
#include "tests/support/run_binary.h"
#include "tests/support/tmux_session.h"

namespace quarnex {
namespace {

using test::Json;
using test::ProcessResult;

struct ManualExample {
    std::string caption;  // the page's text before the block, for messages
    std::string script;   // the block as the reader sees it
};

// A line of the page's text as man prints it; the escapes the examples may
// use and no others (an unknown one would be run as something else than the
// reader sees).
std::string as_printed(const std::string& line, std::string& problem) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            out += line[i];
            continue;
        }
        const std::string rest = line.substr(i + 1);
        if (rest.starts_with("-")) out += '-', i += 1;
        else if (rest.starts_with("e")) out += '\\', i += 1;
        else if (rest.starts_with("\\")) out += '\\', i += 1;
        else if (rest.starts_with("(aq")) out += '\'', i += 3;
        else if (rest.starts_with("(dq")) out += '"', i += 3;
        else if (problem.empty()) problem = "an escape the examples must not use in: " + line;
    }
    return out;
}

// The .nf/.fi blocks of the page's EXAMPLES section, each with its caption.
std::vector<ManualExample> examples_in(const std::string& page, std::string& problem) {
    std::vector<ManualExample> examples;
    const std::size_t begin = page.find("\n.SH EXAMPLES\n");
    if (begin == std::string::npos) {
        problem = "no EXAMPLES section";
        return examples;
    }
    const std::size_t end = page.find("\n.SH ", begin + 1);
    std::istringstream lines(page.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1));
    std::string caption;
    bool in_block = false;
    ManualExample example;
    for (std::string line; std::getline(lines, line);) {
        if (!in_block) {
            if (line == ".nf") {
                in_block = true;
                example = {caption, ""};
                caption.clear();
            } else if (!line.starts_with(".") || line.starts_with(".B") || line.starts_with(".I")) {
                // The caption only names the example in messages: its font
                // changes may stay as they are.
                std::string ignored;
                const std::size_t text = line.starts_with(".") ? line.find(' ') : 0;
                if (text != std::string::npos) caption += as_printed(line.substr(text), ignored) + " ";
            }
            continue;
        }
        if (line == ".fi") {
            in_block = false;
            examples.push_back(example);
            continue;
        }
        if (line.starts_with(".") && problem.empty()) problem = "a request inside an example: " + line;
        example.script += as_printed(line, problem) + "\n";
    }
    if (in_block && problem.empty()) problem = "an example without its .fi";
    return examples;
}

// Whether a block starts quarnex without a key script: it is for the keyboard.
bool runs_at_the_keyboard(const std::string& script) {
    std::string joined;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with("\\")) joined += line.substr(0, line.size() - 1);
        else joined += line + "\n";
    }
    std::istringstream commands(joined);
    for (std::string command; std::getline(commands, command);) {
        if ((command == "quarnex" || command.starts_with("quarnex ")) && command.find("--keys") == std::string::npos)
            return true;
    }
    return false;
}

// The slot of a byte from index with 17 slots of 569 bytes (the default
// MFM track of 10,416 bytes).
int slot_of(int bytes_from_index) { return bytes_from_index / 569; }

class ManualPageExamples : public ::testing::Test {
protected:
    test::TempDir root;
    const std::string bin = root.file("bin");
    const std::string home = root.file("home");
    const std::string work = root.file("work");

    void SetUp() override {
        for (const std::string& dir : {bin, home, work}) std::filesystem::create_directories(dir);
        std::filesystem::create_symlink(QUARNEX_BINARY, bin + "/quarnex");
        std::filesystem::create_symlink(QUARNEX_DISK_BINARY, bin + "/quarnex-disk");
    }

    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"PATH", bin + ":/usr/bin:/bin"},
                {"HOME", home},
                {"XDG_DATA_HOME", home + "/.local/share"},
                {"LC_ALL", "C.UTF-8"}};
    }

    // The environment is set again in the shell: the terminal's shell may
    // not take PATH from the session.
    std::string in_work(const std::string& script) const {
        std::string prefix;
        for (const auto& [variable, value] : environment()) prefix += "export " + variable + "='" + value + "'\n";
        return prefix + "cd '" + work + "' || exit 97\n" + script;
    }

    // Runs every example of the page in order; false when one did not end
    // with status 0 (the failure already reported).
    bool run_examples_of(const char* name) {
        std::string problem;
        const std::vector<ManualExample> examples =
            examples_in(test::read_file(std::string(QUARNEX_SOURCE_DIR) + "/man/" + name), problem);
        EXPECT_EQ(problem, "") << name;
        EXPECT_FALSE(examples.empty()) << name << " shows no example";
        if (!problem.empty() || examples.empty()) return false;
        for (const ManualExample& example : examples) {
            SCOPED_TRACE(std::string(name) + ": " + example.caption + "\n" + example.script);
            if (runs_at_the_keyboard(example.script) ? !run_at_the_keyboard(example) : !run_headless(example))
                return false;
        }
        return true;
    }

    bool run_headless(const ManualExample& example) {
        test::RunOptions options;
        for (const auto& [variable, value] : environment()) options.environment.push_back(variable + "=" + value);
        const ProcessResult r = test::run_binary("/bin/sh", {"-e", "-c", in_work(example.script)}, options);
        EXPECT_TRUE(r.exited && r.exit_status == 0)
            << (r.timed_out ? "timed out" : "exit status " + std::to_string(r.exit_status)) << "\nstderr:\n"
            << r.err << "stdout:\n"
            << r.out;
        // A run that ends well says nothing on standard error.
        EXPECT_EQ(r.err, "");
        return r.exited && r.exit_status == 0;
    }

    // At the terminal: the parameter form, Enter on each of its ten fields,
    // then Q and Enter in the menu.
    bool run_at_the_keyboard(const ManualExample& example) {
        test::TmuxOptions options;
        options.command = {"/bin/sh", "-c", in_work(example.script)};
        options.environment = environment();
        test::TmuxSession session(options);
        EXPECT_TRUE(session.started()) << session.error();
        if (!session.started()) return false;
        EXPECT_TRUE(session.wait_for_text("TORVANE ST-506 MC FORMAT UTILITY")) << session.describe();
        for (int field = 0; field < 10; ++field) session.send_keys({"Enter"});
        EXPECT_TRUE(session.wait_for_text(" ENTER MENU CHOICE")) << session.describe();
        session.send_keys({"q", "Enter"});
        const std::optional<int> status = session.wait_for_exit(std::chrono::seconds(30));
        EXPECT_EQ(status, 0) << session.describe();
        return status == 0;
    }

    Json json_of(const std::vector<std::string>& tool_arguments) {
        const ProcessResult r = test::run_disk_tool(tool_arguments);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        test::JsonParse parsed = test::parse_json(r.out);
        EXPECT_TRUE(parsed.json) << parsed.error << "\n" << r.out;
        return parsed.json ? *parsed.json : Json{};
    }
};

TEST_F(ManualPageExamples, QuarnexExamplesRunAsWrittenAndDoWhatTheySay) {
    ASSERT_TRUE(run_examples_of("quarnex.1"));

    // The default drive, made on the first start and formatted: all 615 x 4 tracks.
    const std::string default_image = home + "/.local/share/quarnex/drive0.img";
    ASSERT_TRUE(std::filesystem::exists(default_image));
    EXPECT_EQ(json_of({"info", default_image, "--json"})["formatted_tracks"].integer(), 615 * 4);

    // The verify of the 100 x 4 drive in error-detail mode and its record.
    const Json drive = json_of({"info", work + "/drive.img", "--json"});
    EXPECT_EQ(drive["cylinders"].integer(), 100);
    EXPECT_EQ(drive["heads"].integer(), 4);
    EXPECT_EQ(drive["formatted_tracks"].integer(), 400);
    test::JsonParse report = test::parse_json(test::read_file(work + "/verify.json"));
    ASSERT_TRUE(report.json) << report.error;
    const Json& run = *report.json;
    EXPECT_EQ(run["exit_status"].integer(), 0);
    EXPECT_TRUE(run["error_detail"].boolean());
    EXPECT_EQ(run["drive_parameters"]["cylinders"].integer(), 100);
    EXPECT_EQ(run["drive_parameters"]["heads"].integer(), 4);
    ASSERT_EQ(run["operations"].size(), 1u);
    const Json& verify = run["operations"][0];
    EXPECT_EQ(verify["kind"].text(), "verify");
    EXPECT_EQ(verify["ended"].text(), "complete");
    EXPECT_EQ(verify["tracks"]["count"].integer(), 400);
    // Byte 2104 lies in slot 3, which carries sector 4 at interleave 1.
    ASSERT_EQ(verify["new_defects"].size(), 1u);
    EXPECT_EQ(verify["new_defects"][0]["cylinder"].integer(), 37);
    EXPECT_EQ(verify["new_defects"][0]["head"].integer(), 1);
    EXPECT_EQ(verify["new_defects"][0]["sector"].integer(), slot_of(2104) + 1);
    ASSERT_GE(verify["error_reports"].size(), 1u);
    for (std::size_t i = 0; i < verify["error_reports"].size(); ++i) {
        const Json& line = verify["error_reports"][i];
        // ERR counts from 1; CYL H S name the sector.
        EXPECT_EQ(line["line"].text().substr(0, 5), "    " + std::to_string(i + 1)) << line["line"].text();
        EXPECT_NE(line["line"].text().find("   37  1  4 "), std::string::npos) << line["line"].text();
        EXPECT_GE(line["causes"].size(), 1u);
    }
}

TEST_F(ManualPageExamples, QuarnexDiskExamplesRunAsWrittenAndDoWhatTheySay) {
    ASSERT_TRUE(run_examples_of("quarnex-disk.1"));

    // The label's spots, 37/1 at 2104 and 112/0 at 4551 for 2 bytes, marked
    // on the slots under them and nowhere else.
    const std::set<std::tuple<int, int, int>> expected = {
        {37, 1, slot_of(2104)}, {112, 0, slot_of(4551)}, {112, 0, slot_of(4552)}};
    ASSERT_EQ(expected.size(), 3u) << "the two bytes at 4551 lie in two slots";
    const Json defects = json_of({"defects", work + "/drive.img", "--json"});
    std::set<std::tuple<int, int, int>> flagged;
    for (std::size_t i = 0; i < defects["flagged_bad"].size(); ++i) {
        const Json& sector = defects["flagged_bad"][i];
        flagged.emplace(sector["cylinder"].integer(), sector["head"].integer(), sector["slot"].integer());
    }
    EXPECT_EQ(flagged, expected);
    const Json drive = json_of({"info", work + "/drive.img", "--json"});
    EXPECT_EQ(drive["cylinders"].integer(), 615);
    EXPECT_EQ(drive["heads"].integer(), 4);
    EXPECT_EQ(drive["defects"].size(), 2u);
    EXPECT_NE(test::read_file(work + "/surface.svg").find("<svg"), std::string::npos);
}

}  // namespace
}  // namespace quarnex
