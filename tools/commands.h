// The quarnex-disk commands. Each takes the words after its name and returns
// the process exit status.
#pragma once

#include <string>
#include <vector>

namespace quarnex::tools {

int run_create(const std::vector<std::string>& words);
int run_info(const std::vector<std::string>& words);
int run_track(const std::vector<std::string>& words);
int run_map(const std::vector<std::string>& words);
int run_export_raw(const std::vector<std::string>& words);
int run_interleave(const std::vector<std::string>& words);
int run_check(const std::vector<std::string>& words);
int run_repair(const std::vector<std::string>& words);
int run_defects(const std::vector<std::string>& words);

}  // namespace quarnex::tools
