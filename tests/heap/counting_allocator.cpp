#include "tests/heap/counting_allocator.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

// The malloc family replaced for the whole test program: operator new and
// the C library allocate through it, so every heap allocation made while
// the count is on is seen, whoever makes it. Only the tree without the
// sanitizer builds this program (tests/CMakeLists.txt): the sanitizer brings
// an allocator of its own.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t size) {
    quarnex::test::note_allocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    quarnex::test::note_allocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    quarnex::test::note_allocation();
    return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    quarnex::test::note_allocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* p = memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
}

namespace quarnex::test {
namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

void note_allocation() {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void start_counting() {
    g_allocations = 0;
    g_counting = true;
}

void stop_counting() { g_counting = false; }

std::uint64_t allocations_counted() { return g_allocations.load(); }

}  // namespace quarnex::test
