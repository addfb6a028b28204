// Checks QUARNEX.COM as it is made, from the ELF file the linker wrote (with
// its relocations kept, --emit-relocs) and the flat file objcopy made of it.
// The program has two segments (dos_startup/com.ld): the code segment, where DOS
// starts it (the code from offset 0x100), and the data segment
// __data_paragraph paragraphs above it (read-only data, data, uninitialised
// data, stack, heap). Their offsets overlap, so every address is checked
// against the segment it belongs to: a section's by its flags, a symbol's by
// its section (the linker script's own by their names), a relocation's
// place by the section it patches, its target by the symbol it names.
//
// - every section, symbol, and place and target of a relocation lies inside
//   its own segment: code in [0x100, end of the code), data in [start of
//   the data, end of the heap); a symbol the link left at 0 (a section it
//   dropped, a weak reference nobody defined) or at an absolute address
//   would otherwise become a wild pointer in the running program;
// - the compiler's code never reads code bytes as data: an absolute
//   relocation in the code that names a code address must be an immediate
//   of its instruction (a function pointer), not a memory operand; in the
//   data one is a jump table's entry or a function pointer; nor does it read
//   data through CS (or FS, the prefix, or GS);
// - a call or jump goes to a code address, never to data;
// - the program starts at its first byte, offset 0x100, where DOS jumps;
// - the .COM file is the code and then the data, each section's bytes where
//   its segment puts them, and nothing more; the boot floppy loads it to
//   1000:0100 a sector at a time, so it holds at most 0xFE00 bytes;
// - a stack of at least 4 KB, and the two heap blocks of the program state's
//   kHeapBlockBytes from a paragraph above it; each segment fits 64 KB.
//
// Prints each segment's figures, and each fault as "QUARNEX.COM: ..."; exits
// 1 on any.
//
//   check_image <QUARNEX.elf> <QUARNEX.COM>
#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "buildsys/image_check/instruction_fields.h"
#include "state/program_state.h"

namespace {

using quarnex::buildsys::decode_instruction;
using quarnex::buildsys::InstructionFields;

constexpr std::uint32_t kLoadOffset = 0x100;
constexpr std::uint32_t kSegmentBytes = 0x10000;
constexpr std::uint32_t kMinStackBytes = 4096;
constexpr std::uint32_t kHeapBlockBytes = quarnex::kHeapBlockBytes;
// The boot floppy's sector reads, to 1000:0100, would cross the DMA
// boundary at 0x20000 past this many bytes (boot/boot.asm).
constexpr std::uint32_t kLargestFile = 0xFE00;

enum class Segment { None, Code, Data };

const char* segment_name(Segment segment) { return segment == Segment::Code ? "code" : "data"; }

// Symbols of the linker script that are counts, not addresses (and
// __file_end, the file's end as a place in the code segment's offsets,
// checked as the file is).
bool is_layout_constant(const std::string& name) {
    return name == "STACK_BYTES" || name == "HEAP_BYTES" || name == "QUARNEX_STACK_BYTES" ||
           name == "QUARNEX_HEAP_BLOCK_BYTES" || name == "__stack_paragraphs_end" || name == "__data_paragraph" ||
           name == "__file_end";
}

// The linker script's addresses, by segment: the linker ties a symbol set
// between two sections to either of them, or makes it absolute.
Segment layout_segment(const std::string& name) {
    if (name == "__image_start" || name == "__code_end") return Segment::Code;
    static const char* const data[] = {"__data_start", "__data_end",    "__init_array_start", "__init_array_end",
                                       "__bss_start",  "__bss_end",     "__stack_bottom",     "__stack_top",
                                       "__heap_start", "__heap_end",    "__image_end"};
    for (const char* known : data)
        if (name == known) return Segment::Data;
    return Segment::None;
}

struct Elf {
    std::vector<unsigned char> bytes;
    std::vector<Elf32_Shdr> sections;

    template <typename T>
    bool read(std::size_t at, T& out) const {
        if (at > bytes.size() || bytes.size() - at < sizeof(T)) return false;
        std::memcpy(&out, bytes.data() + at, sizeof(T));
        return true;
    }
    std::string name_at(const Elf32_Shdr& table, std::uint32_t offset) const {
        std::string name;
        for (std::size_t at = table.sh_offset + offset; at < bytes.size() && bytes[at] != 0; ++at)
            name += static_cast<char>(bytes[at]);
        return name;
    }
    Segment section_segment(unsigned index) const {
        if (index >= sections.size() || (sections[index].sh_flags & SHF_ALLOC) == 0) return Segment::None;
        return (sections[index].sh_flags & SHF_EXECINSTR) != 0 ? Segment::Code : Segment::Data;
    }
};

std::vector<unsigned char> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Checker {
    int faults = 0;
    void fault(const std::string& text) {
        std::fprintf(stderr, "QUARNEX.COM: %s\n", text.c_str());
        ++faults;
    }
};

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

struct Symbol {
    std::string name;
    Elf32_Sym entry;
    Segment segment;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: check_image <QUARNEX.elf> <QUARNEX.COM>\n");
        return 2;
    }
    Checker check;
    Elf elf{read_file(argv[1]), {}};
    const std::vector<unsigned char> com = read_file(argv[2]);

    Elf32_Ehdr header{};
    if (!elf.read(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_machine != EM_386) {
        std::fprintf(stderr, "QUARNEX.COM: %s is not a 32-bit x86 ELF file\n", argv[1]);
        return 1;
    }
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf32_Shdr section{};
        if (!elf.read(header.e_shoff + std::size_t{i} * header.e_shentsize, section)) {
            std::fprintf(stderr, "QUARNEX.COM: %s: a section header lies past the file's end\n", argv[1]);
            return 1;
        }
        elf.sections.push_back(section);
    }
    const Elf32_Shdr& section_names = elf.sections.at(header.e_shstrndx);
    auto section_name = [&](unsigned index) { return elf.name_at(section_names, elf.sections[index].sh_name); };

    // The symbol table, by name and in order, each symbol with its segment.
    std::map<std::string, Elf32_Sym> by_name;
    std::vector<Symbol> symbols;
    unsigned symbol_table = 0;
    for (unsigned i = 0; i < elf.sections.size(); ++i) {
        if (elf.sections[i].sh_type != SHT_SYMTAB) continue;
        symbol_table = i;
        const Elf32_Shdr& table = elf.sections[i];
        const Elf32_Shdr& names = elf.sections.at(table.sh_link);
        for (std::uint32_t at = 0; at + sizeof(Elf32_Sym) <= table.sh_size; at += sizeof(Elf32_Sym)) {
            Elf32_Sym entry{};
            elf.read(table.sh_offset + at, entry);
            std::string name = elf.name_at(names, entry.st_name);
            if (ELF32_ST_TYPE(entry.st_info) == STT_SECTION && entry.st_shndx < elf.sections.size())
                name = section_name(entry.st_shndx);
            Segment segment = layout_segment(name);
            if (segment == Segment::None && entry.st_shndx != SHN_ABS) segment = elf.section_segment(entry.st_shndx);
            symbols.push_back({name, entry, segment});
            if (!name.empty()) by_name[name] = entry;
        }
    }
    auto layout = [&](const char* name) -> std::uint32_t {
        const auto found = by_name.find(name);
        if (found == by_name.end()) {
            check.fault(std::string("the linker script's symbol ") + name + " is missing");
            return 0;
        }
        return found->second.st_value;
    };
    const std::uint32_t code_end = layout("__code_end");
    const std::uint32_t data_paragraph = layout("__data_paragraph");
    const std::uint32_t data_start = layout("__data_start");
    const std::uint32_t data_end = layout("__data_end");
    const std::uint32_t bss_start = layout("__bss_start");
    const std::uint32_t bss_end = layout("__bss_end");
    const std::uint32_t stack_bottom = layout("__stack_bottom");
    const std::uint32_t stack_top = layout("__stack_top");
    const std::uint32_t heap_start = layout("__heap_start");
    const std::uint32_t heap_end = layout("__heap_end");
    if (check.faults != 0) return 1;

    // Each segment's memory: the code's, and the data's up to the heap's end.
    auto first_of = [&](Segment s) { return s == Segment::Code ? kLoadOffset : data_start; };
    auto end_of = [&](Segment s) { return s == Segment::Code ? code_end : heap_end; };
    auto inside = [&](Segment s, std::uint32_t address) { return address >= first_of(s) && address <= end_of(s); };
    auto range = [&](Segment s) {
        return std::string("the ") + segment_name(s) + " segment's " + hex(first_of(s)) + ".." + hex(end_of(s));
    };
    // The data's offsets, as places in the file (the code segment's offsets).
    const std::uint32_t data_shift = data_paragraph * 16;
    auto file_place = [&](Segment s, std::uint32_t address) { return s == Segment::Code ? address : address + data_shift; };

    if (header.e_entry != kLoadOffset || layout("_start") != kLoadOffset)
        check.fault("the program starts at " + hex(header.e_entry) + ", not at its first byte " + hex(kLoadOffset));

    // Sections: each inside its segment, its bytes where the file keeps them.
    std::uint32_t code = 0;
    std::uint32_t data = 0;
    for (unsigned i = 0; i < elf.sections.size(); ++i) {
        const Elf32_Shdr& s = elf.sections[i];
        const Segment segment = elf.section_segment(i);
        if (segment == Segment::None || s.sh_size == 0) continue;
        const std::string name = section_name(i);
        const std::uint32_t limit = segment == Segment::Code ? code_end : s.sh_type == SHT_NOBITS ? stack_top : data_end;
        if (s.sh_addr < first_of(segment) || s.sh_addr + s.sh_size > limit) {
            check.fault("section " + name + " lies at " + hex(s.sh_addr) + ".." + hex(s.sh_addr + s.sh_size) +
                        ", outside its part of the " + segment_name(segment) + " segment, " + hex(first_of(segment)) +
                        ".." + hex(limit));
            continue;
        }
        if (s.sh_type == SHT_NOBITS) continue;
        (segment == Segment::Code ? code : data) += s.sh_size;
        const std::uint32_t in_com = file_place(segment, s.sh_addr) - kLoadOffset;
        if (in_com + s.sh_size > com.size() || s.sh_offset + s.sh_size > elf.bytes.size() ||
            !std::equal(elf.bytes.begin() + s.sh_offset, elf.bytes.begin() + s.sh_offset + s.sh_size,
                        com.begin() + in_com))
            check.fault("section " + name + " is not in the file at " + hex(in_com) +
                        ", where its segment's offset " + hex(s.sh_addr) + " puts it");
    }

    // Symbols.
    for (const Symbol& symbol : symbols) {
        const std::string& name = symbol.name;
        const Elf32_Sym& entry = symbol.entry;
        const int type = ELF32_ST_TYPE(entry.st_info);
        if (type == STT_FILE || (entry.st_name == 0 && type != STT_SECTION)) continue;
        if (type == STT_SECTION && elf.section_segment(entry.st_shndx) == Segment::None) continue;
        if (entry.st_shndx == SHN_UNDEF) {
            check.fault("symbol " + name + " is undefined (it would be address 0)");
            continue;
        }
        if (entry.st_shndx == SHN_ABS && is_layout_constant(name)) continue;
        if (symbol.segment == Segment::None) {
            check.fault("symbol " + name + " at " + hex(entry.st_value) +
                        " is absolute, outside the program's memory: an address of neither segment");
            continue;
        }
        if (!inside(symbol.segment, entry.st_value) || entry.st_value + entry.st_size > end_of(symbol.segment))
            check.fault("symbol " + name + " at " + hex(entry.st_value) + ".." + hex(entry.st_value + entry.st_size) +
                        " lies outside " + range(symbol.segment) + ", outside the program's memory");
    }

    // The instruction of a code section that holds the byte at `place`,
    // decoded from the nearest symbol at or before it.
    auto instruction_at = [&](unsigned section, std::uint32_t place, std::uint32_t& start) -> std::optional<InstructionFields> {
        const Elf32_Shdr& s = elf.sections[section];
        std::uint32_t from = s.sh_addr;
        for (const Symbol& symbol : symbols)
            if (symbol.entry.st_shndx == section && symbol.entry.st_value <= place && symbol.entry.st_value > from &&
                ELF32_ST_TYPE(symbol.entry.st_info) != STT_SECTION)
                from = symbol.entry.st_value;
        const std::uint8_t* bytes = elf.bytes.data() + s.sh_offset;
        for (std::uint32_t at = from; at <= place;) {
            const auto fields = decode_instruction(bytes + (at - s.sh_addr), s.sh_addr + s.sh_size - at);
            if (!fields) return std::nullopt;
            if (place < at + fields->length) {
                start = at;
                return fields;
            }
            at += fields->length;
        }
        return std::nullopt;
    };

    // Relocations: their places, the symbols they name and the addresses
    // they leave in the file.
    std::size_t relocations = 0;
    for (unsigned i = 0; i < elf.sections.size(); ++i) {
        const Elf32_Shdr& table = elf.sections[i];
        if (table.sh_type == SHT_RELA) {
            check.fault("relocation section " + section_name(i) + " is of a kind the program never has");
            continue;
        }
        if (table.sh_type != SHT_REL || table.sh_info >= elf.sections.size()) continue;
        const Segment place_segment = elf.section_segment(table.sh_info);
        if (place_segment == Segment::None) continue;
        const Elf32_Shdr& target = elf.sections[table.sh_info];
        const std::string target_name = section_name(table.sh_info);
        for (std::uint32_t at = 0; at + sizeof(Elf32_Rel) <= table.sh_size; at += sizeof(Elf32_Rel)) {
            Elf32_Rel relocation{};
            elf.read(table.sh_offset + at, relocation);
            ++relocations;
            const std::uint32_t place = relocation.r_offset;
            const unsigned type = ELF32_R_TYPE(relocation.r_info);
            const unsigned index = ELF32_R_SYM(relocation.r_info);
            std::string name = "(none)";
            std::uint32_t value = 0;
            bool constant = false;
            Segment segment = Segment::None;
            if (table.sh_link == symbol_table && index < symbols.size()) {
                const Symbol& symbol = symbols[index];
                name = symbol.name;
                value = symbol.entry.st_value;
                segment = symbol.segment;
                constant = symbol.entry.st_shndx == SHN_ABS && is_layout_constant(name);
                if (symbol.entry.st_shndx == SHN_UNDEF)
                    check.fault("a relocation at " + hex(place) + " names the undefined symbol " + name);
            }
            const std::string where = "the relocation at " + hex(place) + " in " + target_name + " (" + name + ")";
            if (place < target.sh_addr || place >= target.sh_addr + target.sh_size) {
                check.fault(where + " lies outside its section's contents");
                continue;
            }
            if (!constant && segment == Segment::None) {
                check.fault(where + " names the address " + hex(value) + " of neither segment");
                continue;
            }
            if (!constant && !inside(segment, value))
                check.fault(where + " names the address " + hex(value) + ", outside " + range(segment));
            const std::size_t in_file = target.sh_offset + (place - target.sh_addr);
            std::uint32_t width = 0;
            bool relative = false;
            switch (type) {
            case R_386_32: width = 4; break;
            case R_386_16: width = 2; break;
            case R_386_PC32: width = 4; relative = true; break;
            case R_386_PC16: width = 2; relative = true; break;
            case R_386_PC8: width = 1; relative = true; break;
            default:
                check.fault(where + " is of type " + std::to_string(type) + ", which a .COM cannot have");
                continue;
            }
            std::uint32_t stored = 0;
            if (place + width > target.sh_addr + target.sh_size || in_file + width > elf.bytes.size()) {
                check.fault(where + " runs past its section's contents");
                continue;
            }
            std::memcpy(&stored, elf.bytes.data() + in_file, width);
            if (relative) {
                // A branch's offset: its target is the end of the field plus it.
                if (width == 1) stored = static_cast<std::uint32_t>(static_cast<std::int8_t>(stored));
                if (width == 2) stored = static_cast<std::uint32_t>(static_cast<std::int16_t>(stored));
                const std::uint32_t branch_target = place + width + stored;
                if (place_segment != Segment::Code)
                    check.fault(where + " is relative, in the data, where no branch is");
                else if (segment == Segment::Data)
                    check.fault(where + " makes a call or jump go to " + hex(value) +
                                ", a data address where a code address belongs");
                else if (!constant && !inside(Segment::Code, branch_target & 0xFFFF))
                    check.fault(where + " makes a call or jump go to " + hex(branch_target & 0xFFFF) + ", outside " +
                                range(Segment::Code));
                continue;
            }
            if (constant) continue;
            if (!inside(segment, stored))
                check.fault(where + " leaves the address " + hex(stored) + ", outside " + range(segment));
            if (place_segment != Segment::Code) continue;  // in the data: a pointer, a jump table's entry
            // In the code: an instruction's displacement or immediate.
            std::uint32_t start = 0;
            const auto fields = instruction_at(table.sh_info, place, start);
            if (!fields) {
                check.fault(where + ": the instruction that holds it cannot be decoded");
                continue;
            }
            const bool is_immediate = !fields->relative && fields->immediate.bytes == width &&
                                      place == start + fields->immediate.at;
            const bool is_memory = fields->displacement.bytes == width && place == start + fields->displacement.at;
            if (!is_immediate && !is_memory) {
                check.fault(where + " is neither the immediate nor the memory operand of the instruction at " +
                            hex(start));
                continue;
            }
            if (segment == Segment::Code && is_memory)
                check.fault(where + ": the instruction at " + hex(start) + " reads the code address " + hex(stored) +
                            " as data, through the data segment");
            // DS, ES and SS are the data segment; CS, FS (the prefix) and GS are not.
            const std::uint8_t override = fields->segment_override;
            if (segment == Segment::Data && is_memory && override != 0 && override != 0x26 && override != 0x36 &&
                override != 0x3E)
                check.fault(where + ": the instruction at " + hex(start) + " reads the data address " + hex(stored) +
                            " through " + (override == 0x2E ? "CS" : override == 0x64 ? "FS" : "GS") +
                            ", not the data segment");
        }
    }
    if (relocations == 0) check.fault("the ELF file keeps no relocations (link with --emit-relocs)");

    // The file: the code, and the data right behind it.
    const std::uint32_t code_bytes = code_end - kLoadOffset;
    const std::uint32_t data_bytes = data_end - data_start;
    if (data_start + data_shift != code_end)
        check.fault("the data starts in the file at " + hex(data_start + data_shift) + ", not right after the code at " +
                    hex(code_end));
    if (data_start == 0) check.fault("the data starts at offset 0, where a datum would be the null pointer");
    if (com.size() != code_bytes + data_bytes)
        check.fault("the file has " + std::to_string(com.size()) + " bytes, the image's code and data " +
                    std::to_string(code_bytes + data_bytes));
    if (com.size() > kLargestFile)
        check.fault("the file has " + std::to_string(com.size()) + " bytes, more than the " +
                    std::to_string(kLargestFile) + " the boot floppy loads");
    const std::uint32_t stack = stack_top - stack_bottom;
    const std::uint32_t heap = heap_end - heap_start;
    if (stack < kMinStackBytes) check.fault("the stack has " + std::to_string(stack) + " bytes, less than 4 KB");
    if (heap_start % 16 != 0 || heap_start < stack_top) check.fault("the heap does not start on a paragraph above the stack");
    if (heap != 2 * kHeapBlockBytes) check.fault("the heap does not hold the two " + std::to_string(kHeapBlockBytes) + "-byte blocks");
    if (code_end > kSegmentBytes)
        check.fault("the code ends at " + std::to_string(code_end) + ", past its 64 KB segment");
    if (heap_end > kSegmentBytes)
        check.fault("the data segment ends at " + std::to_string(heap_end) + ", past its 64 KB");

    const std::string file_name = std::string(argv[2]).substr(std::string(argv[2]).find_last_of('/') + 1);
    std::printf("%s: %u bytes (at most %u); code segment: code %u, free %d; data segment (%u paragraphs "
                "above the code's): data %u, bss %u, stack %u, heap %u (2 x %u), free %d; %u bytes of memory from the "
                "program segment prefix (%u relocations checked)\n",
                file_name.c_str(), static_cast<unsigned>(com.size()), kLargestFile, code, static_cast<int>(kSegmentBytes) - static_cast<int>(code_end),
                data_paragraph, data, bss_end - bss_start, stack, heap, kHeapBlockBytes,
                static_cast<int>(kSegmentBytes) - static_cast<int>(heap_end), data_shift + heap_end,
                static_cast<unsigned>(relocations));
    if (check.faults != 0) {
        std::fprintf(stderr, "QUARNEX.COM: %d fault(s) in the image\n", check.faults);
        return 1;
    }
    return 0;
}
