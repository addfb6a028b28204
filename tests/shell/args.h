// A command line built from strings, as program_main and parse_command_line
// take it: argv[0] is the program's name, then the arguments.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace quarnex::test {

class Args {
public:
    Args(std::initializer_list<const char*> arguments) : Args(std::vector<std::string>(arguments.begin(), arguments.end())) {}
    explicit Args(std::vector<std::string> arguments) : strings_(std::move(arguments)) {
        strings_.insert(strings_.begin(), "quarnex");
        for (std::string& s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;

    int argc() const { return static_cast<int>(strings_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

}  // namespace quarnex::test
