// A count of the heap allocations made between start_counting and
// stop_counting, by anyone in the process (counting_allocator.cpp replaces
// the malloc family).
#pragma once

#include <cstdint>

namespace quarnex::test {

void note_allocation();
void start_counting();
void stop_counting();
std::uint64_t allocations_counted();

}  // namespace quarnex::test
