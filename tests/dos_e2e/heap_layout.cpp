/*
 * Works out where the DOS program's heap blocks lie by reading two symbols from its ELF file, with
 * no need to run the program. heap_layout picks the candidate files and asks elf_symbol for each
 * symbol, which reads the headers through the bounds-checked field. The resulting offsets then let
 * segment_with_boundary_inside choose a load segment.
 */
#include "tests/dos_e2e/heap_layout.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "tests/support/files.h"

namespace quarnex::test {
namespace {

template <typename T>
std::optional<T> field(const std::string& bytes, std::size_t at) {
    if (at + sizeof(T) > bytes.size()) return std::nullopt;
    T value;
    // Copied because a field may lie at an unaligned offset; the bytes keep their order, so the
    // values are right on a little-endian host.
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

// The value of a symbol in a 32-bit little-endian ELF file's .symtab.
std::optional<std::uint32_t> elf_symbol(const std::string& elf, const std::string& name) {
    if (elf.size() < 52 || elf.compare(0, 4, "\x7f" "ELF") != 0 || elf[4] != 1 || elf[5] != 1) return std::nullopt;
    const auto section_table = field<std::uint32_t>(elf, 32);
    const auto entry_size = field<std::uint16_t>(elf, 46);
    const auto sections = field<std::uint16_t>(elf, 48);
    if (!section_table || !entry_size || !sections) return std::nullopt;
    for (std::uint16_t i = 0; i < *sections; ++i) {
        const std::size_t header = *section_table + std::size_t{i} * *entry_size;
        const auto type = field<std::uint32_t>(elf, header + 4);
        if (!type || *type != 2) continue;  // SHT_SYMTAB
        const auto offset = field<std::uint32_t>(elf, header + 16);
        const auto size = field<std::uint32_t>(elf, header + 20);
        // A symbol table's link field is the section index of its string table, whose file offset
        // is read next.
        const auto link = field<std::uint32_t>(elf, header + 24);
        const auto strings = field<std::uint32_t>(elf, *section_table + std::size_t{*link} * *entry_size + 16);
        if (!offset || !size || !strings) return std::nullopt;
        // Each entry is 16 bytes: the name's offset in the string table comes first, the value 4
        // bytes in.
        for (std::size_t symbol = *offset; symbol + 16 <= *offset + *size; symbol += 16) {
            const auto name_at = field<std::uint32_t>(elf, symbol);
            if (!name_at || *strings + *name_at >= elf.size()) continue;
            if (std::strcmp(elf.c_str() + *strings + *name_at, name.c_str()) == 0) return field<std::uint32_t>(elf, symbol + 4);
        }
    }
    return std::nullopt;
}

}  // namespace

HeapLayout heap_layout(const std::string& com_path) {
    HeapLayout layout;
    // The ELF file of the same name (QUARNEX.COM and QUARNEX.elf); the build
    // directory holds other ELF files too (the image check's planted tests).
    std::vector<std::string> candidates;
    // A variable set to the empty string counts as unset; a file named here replaces both
    // candidates beside the .COM.
    if (const char* named = std::getenv("QUARNEX_DOS_ELF"); named != nullptr && *named != '\0') {
        candidates.emplace_back(named);
    } else {
        for (const char* extension : {".elf", ".ELF"})
            candidates.push_back(std::filesystem::path(com_path).replace_extension(extension).string());
    }
    for (const std::string& path : candidates) {
        const std::string elf = read_file(path);
        const auto start = elf_symbol(elf, "__heap_start");
        const auto data_paragraph = elf_symbol(elf, "__data_paragraph");
        if (!start || !data_paragraph) continue;
        layout.known = true;
        // Paragraph 0x800 and start 0x1000 give 0x8000 + 0x1000 = 0x9000.
        layout.block_offset[0] = *data_paragraph * 16 + *start;
        layout.block_offset[1] = layout.block_offset[0] + layout.block_bytes;
        return layout;
    }
    layout.problem = "no ELF file with the symbols __heap_start and __data_paragraph beside " + com_path +
                     " (set QUARNEX_DOS_ELF)";
    return layout;
}

std::uint16_t segment_with_boundary_inside(const HeapLayout& layout, int block, std::uint32_t into) {
    const std::uint32_t boundary = 0x20000;
    // With the block at 0x9000 and into 32, 0x16FE0 / 16 gives segment 0x16FE. Rounding down can
    // put the boundary up to 15 bytes deeper into the block.
    return static_cast<std::uint16_t>((boundary - layout.block_offset[block] - into) / 16);
}

}  // namespace quarnex::test
