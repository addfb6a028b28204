// The shell blocks of a Markdown document, as a reader copies them: for the
// tests that run the README's walk-through as written.
#pragma once

#include <string>
#include <vector>

namespace quarnex::test {

// The section under `heading` (a whole "## ..." line), up to the next
// heading of its level; empty when there is none.
std::string markdown_section(const std::string& document, const std::string& heading);

// The ```sh blocks, each as the Markdown shows it: a block inside a list
// item loses the indentation of its fence.
std::vector<std::string> shell_blocks(const std::string& section);

// How a walk-through block ends, from its last command: a run of the
// program whose key script ends by quitting (q Enter) ends with 0, one whose
// script ends at a key wait prints the screen there and ends with 3, and
// everything else with 0. `program` is the program's name as the block
// writes it (with its path, if any).
int walkthrough_block_status(const std::string& block, const std::string& program);

}  // namespace quarnex::test
