/*
 * Replaces the global allocation operators, and outside the address sanitizer malloc, calloc and
 * realloc as well, so that each call adds one to a shared atomic counter before memory is
 * requested. The operators go through two helpers, plain and aligned, which throw on failure; the
 * nothrow forms turn that into null. Releasing memory leaves the counter alone, so a caller
 * measures a stretch of code by subtracting two readings of it.
 */
#include "AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if !defined(__SANITIZE_ADDRESS__)
// NOLINTNEXTLINE(bugprone-reserved-identifier): glibc's own malloc, behind ours.
extern "C" void* __libc_malloc(std::size_t size);
#endif

namespace {

// Constant-initialized, so allocations made by other files' static constructors are counted too.
// Relaxed order is enough throughout: the additions are atomic and no other data is published
// through the counter.
std::atomic<std::uint64_t> made{0};

// Allocates without counting: the callers count.
void* uncountedMalloc(std::size_t size)
{
#if defined(__SANITIZE_ADDRESS__)
    return std::malloc(size);
#else
    // Calling malloc here would reach the replacement below and count one operator new twice.
    return __libc_malloc(size);
#endif
}

void* allocate(std::size_t size)
{
    // Counted before the attempt, so a request that fails counts as well.
    made.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory, while operator new must
    // return a non-null pointer for size 0.
    if (void* memory = uncountedMalloc(size != 0 ? size : 1)) return memory;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    made.fetch_add(1, std::memory_order_relaxed);
    // Size 100 with alignment 64 gives 163 / 64 * 64 = 128. Size 0 stays 0, so one whole alignment
    // is requested instead.
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* memory = std::aligned_alloc(align, rounded != 0 ? rounded : align)) return memory;
    throw std::bad_alloc();
}

}  // namespace

namespace allocations {

std::uint64_t count() { return made.load(std::memory_order_relaxed); }

}  // namespace allocations

// NOLINTBEGIN(bugprone-reserved-identifier): these are the names to replace.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so it is caught here.
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// Forwards to the single-object form, which does the counting, so the array form still adds only
// one.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocateAligned(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    return operator new(size, alignment, tag);
}

// Every form can end in free(), because malloc and aligned_alloc memory are both released by it;
// size and alignment are not needed.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }

#if !defined(__SANITIZE_ADDRESS__)
// C allocations, made by a Port library or the C library on our behalf, go
// through glibc's own entry points, so free() stays glibc's.
extern "C" {
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);

void* malloc(std::size_t size)
{
    made.fetch_add(1, std::memory_order_relaxed);
    return uncountedMalloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    made.fetch_add(1, std::memory_order_relaxed);
    // Both factors are passed on unmultiplied, leaving the overflow check to glibc.
    return __libc_calloc(count, size);
}
void* realloc(void* memory, std::size_t size)
{
    // Every call counts as one, even when the block is resized in place.
    made.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(memory, size);
}
}
#endif
// NOLINTEND(bugprone-reserved-identifier)
