// Readable names for the cases of parameterised test tables. gtest names a
// case by what its table's name generator returns and lists its parameter
// beside it as printed (CTest's test names carry both); a table without a
// generator numbers its cases, and a record gtest cannot print shows as its
// raw bytes, pointers included, which differ from build to build. So every
// table has a generator, and every record a PrintTo.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "state/program_state.h"

namespace quarnex::test {

// A text made a test name: letters and digits kept, every run of anything
// else one underscore, none at either end ("{Esc}" is "Esc", "0x1F ready"
// "0x1F_ready"); "_" for a text with neither.
std::string test_name(std::string_view text);

// The generator for a table whose cases gtest prints readably (a number, a
// text, a record with an operator<< or a PrintTo): the printed case.
struct PrintedName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return test_name(::testing::PrintToString(info.param));
    }
};

}  // namespace quarnex::test

namespace quarnex {

// Tables of both transfer modes: "Pio" or "Dma".
void PrintTo(TransferMode mode, std::ostream* out);

}  // namespace quarnex
