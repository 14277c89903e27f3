// The base of the serial libraries' objects that live on the heap (a
// device, a socket, a name lookup): they are allocated from the C heap, and
// a `new` of one gives null when it is full. The libraries use no C++
// allocation, whose failure is an exception: that keeps the Windows DLL
// free of the runtime's exception machinery.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace port {

struct CHeap {
    static void* operator new(std::size_t size) noexcept { return std::malloc(size); }
    static void operator delete(void* memory) noexcept { std::free(memory); }
};

}  // namespace port
