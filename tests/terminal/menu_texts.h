// Texts of the program's first screens that the terminal tests wait for.
#pragma once

namespace quarnex::test {

inline constexpr const char* kBanner = "TORVANE ST-506 MC FORMAT UTILITY";
inline constexpr const char* kMenuHeading = " ENTER MENU CHOICE";

}  // namespace quarnex::test
