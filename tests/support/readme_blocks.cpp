/*
 * Cuts the shell blocks out of a Markdown text and predicts the exit status of a block. The output
 * of one function is the input of the next: a section of the document, the blocks in it, then the
 * status of a single block.
 */
#include "tests/support/readme_blocks.h"

#include <regex>
#include <sstream>

namespace quarnex::test {

std::string markdown_section(const std::string& document, const std::string& heading) {
    const std::size_t start = document.find(heading + "\n");
    if (start == std::string::npos) return {};
    // The space after the two signs keeps "### " headings inside the section.
    const std::size_t end = document.find("\n## ", start + 1);
    return document.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> shell_blocks(const std::string& section) {
    static const std::regex opening(R"re(^( *)```sh\s*$)re");
    static const std::regex closing(R"re(^ *```\s*$)re");
    std::vector<std::string> blocks;
    std::istringstream lines(section);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch fence;
        if (!std::regex_match(line, fence, opening)) continue;
        const std::size_t indent = fence[1].length();
        std::string block;
        // A fence that is never closed runs to the end of the section, and its block is still
        // kept.
        while (std::getline(lines, line) && !std::regex_match(line, closing)) {
            // Under a fence indented by 3, a line with 5 leading spaces keeps 2, and one with a
            // single space loses just that.
            std::size_t cut = 0;
            while (cut < indent && cut < line.size() && line[cut] == ' ') ++cut;
            block += line.substr(cut) + "\n";
        }
        blocks.push_back(block);
    }
    return blocks;
}

int walkthrough_block_status(const std::string& block, const std::string& program) {
    // A command line begins with the programs' directory ("build/release/"),
    // or with the program's own name when they are on PATH (which covers
    // quarnex-disk too); a script's continued lines begin otherwise.
    const std::size_t slash = program.rfind('/');
    const std::string command_start = slash == std::string::npos ? program : program.substr(0, slash + 1);
    std::string last_command;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(command_start, 0) == 0) last_command = line;
    // The space tells the program from longer names: after "build/release/quarnex-disk ..." as
    // last command, a `program` of "build/release/quarnex" gives 0.
    if (last_command.rfind(program + " ", 0) != 0) return 0;
    std::string end = block;
    while (!end.empty() && (end.back() == '\n' || end.back() == ' ')) end.pop_back();
    // Looks at the end of the block, not of the command line, because a key script may continue
    // over several lines.
    const bool quits = end.size() >= 10 && (end.ends_with("q{Enter}'") || end.ends_with("Q{Enter}'"));
    return quits ? 0 : 3;
}

}  // namespace quarnex::test
