// Counts the heap allocations a program makes, so that a test or benchmark
// can prove a loop allocates nothing. Linking the allocation_count library
// replaces the global operator new and delete (and, outside the address
// sanitizer, which owns them, malloc, calloc and realloc too).
#pragma once

#include <cstdint>

namespace allocations {

// Allocations made by this process so far.
std::uint64_t count();

}  // namespace allocations
