#include "platform/dos_heap.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quarnex::platform {
namespace {

constexpr std::size_t kParagraph = 16;

// Where the free conventional memory starts. A real-mode program's heap lies
// above its code and data, which DOS loads above itself and the drivers; a
// base near 74 KiB is where a small utility's heap ends up on a plain DOS
// machine. The arena reaches to the end of conventional memory (640 KiB).
constexpr std::uint32_t kArenaPhysicalBase = 0x12340;
constexpr std::uint32_t kConventionalMemoryEnd = 0xA0000;
constexpr std::size_t kArenaBytes = kConventionalMemoryEnd - kArenaPhysicalBase;
static_assert(kArenaPhysicalBase % kParagraph == 0);

// What the program may allocate unless the host says otherwise.
constexpr std::size_t kDefaultHeapBytes = 65536;

// Like DOS, each block is preceded by a one-paragraph header (its memory
// control block), so the first block starts one paragraph above the base and
// consecutive blocks are not back to back. The size limit counts the headers.
constexpr std::size_t kBlockHeaderBytes = kParagraph;
constexpr std::size_t kMaxBlocks = 32;

struct Block {
    std::size_t offset = 0;  // of the first byte, from the arena's start
    std::size_t bytes = 0;
};

struct Heap {
    alignas(kParagraph) std::array<std::uint8_t, kArenaBytes> memory{};
    std::array<Block, kMaxBlocks> blocks{};
    std::size_t block_count = 0;
    std::size_t used = 0;  // headers included
    std::size_t limit = kDefaultHeapBytes;
};

Heap& heap() {
    static Heap h;
    return h;
}

std::size_t round_to_paragraph(std::size_t bytes) {
    return (bytes + kParagraph - 1) / kParagraph * kParagraph;
}

const Block* block_holding(std::size_t offset) {
    const Heap& h = heap();
    for (std::size_t i = 0; i < h.block_count; ++i) {
        const Block& b = h.blocks[i];
        if (offset >= b.offset && offset < b.offset + b.bytes) return &b;
    }
    return nullptr;
}

}  // namespace

void set_dos_heap_size(std::size_t bytes) { heap().limit = std::min(bytes, kArenaBytes); }

// Also puts the default size back, so one test's limit does not reach the next.
void reset_dos_heap() {
    Heap& h = heap();
    h.memory.fill(0);
    h.block_count = 0;
    h.used = 0;
    h.limit = kDefaultHeapBytes;
}

std::optional<std::uint32_t> physical_address_of(const void* pointer) {
    const Heap& h = heap();
    const auto* byte = static_cast<const std::uint8_t*>(pointer);
    // Compare as integers: ordering pointers into different objects is undefined.
    const auto at = reinterpret_cast<std::uintptr_t>(byte);
    const auto start = reinterpret_cast<std::uintptr_t>(h.memory.data());
    if (at < start || at >= start + kArenaBytes) return std::nullopt;
    const std::size_t offset = at - start;
    if (block_holding(offset) == nullptr) return std::nullopt;
    return kArenaPhysicalBase + static_cast<std::uint32_t>(offset);
}

std::optional<std::span<std::uint8_t>> resolve_physical(std::uint32_t address, std::size_t length) {
    if (address < kArenaPhysicalBase || address >= kConventionalMemoryEnd) return std::nullopt;
    const std::size_t offset = address - kArenaPhysicalBase;
    const Block* block = block_holding(offset);
    if (block == nullptr || length > block->offset + block->bytes - offset) return std::nullopt;
    return std::span<std::uint8_t>(heap().memory.data() + offset, length);
}

}  // namespace quarnex::platform

// The DOS heap's allocation (pc/pc_services.h) from the model's arena.
namespace quarnex {

// A request for nothing gets nothing: there is no byte to give an address.
std::uint8_t* pc::dos_allocate(std::size_t bytes) {
    platform::Heap& h = platform::heap();
    if (bytes == 0 || bytes > platform::kArenaBytes || h.block_count == platform::kMaxBlocks) return nullptr;
    const std::size_t needed = platform::kBlockHeaderBytes + platform::round_to_paragraph(bytes);
    if (needed > h.limit - std::min(h.used, h.limit)) return nullptr;
    const std::size_t offset = h.used + platform::kBlockHeaderBytes;
    h.blocks[h.block_count++] = platform::Block{offset, bytes};
    h.used += needed;
    return h.memory.data() + offset;
}

}  // namespace quarnex
