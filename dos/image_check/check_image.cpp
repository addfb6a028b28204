// Checks QUARNEX.COM as it is made, from the ELF file the linker wrote (with
// its relocations kept, --emit-relocs) and the flat file objcopy made of it:
//
// - every section the program occupies, every symbol and every place and
//   target of a relocation lies inside the program's memory in its segment,
//   [0x100, end of the heap): a symbol the link left at 0 (a section it
//   dropped, a weak reference nobody defined) would otherwise become a wild
//   pointer in the running program;
// - the program starts at its first byte, offset 0x100, where DOS jumps;
// - the .COM file is exactly the code and data of the image;
// - code, data, uninitialised data, a stack of at least 4 KB and the two
//   16 KB heap blocks fit one 64 KB segment.
//
// Prints the figures, and each fault as "QUARNEX.COM: ..."; exits 1 on any.
//
//   check_image <QUARNEX.elf> <QUARNEX.COM>
#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// The program segment prefix fills the 256 bytes below this offset, so byte 0 of the .COM file
// sits here. It is the lowest address accepted below and is subtracted from __file_end to get the
// expected file size.
constexpr std::uint32_t kLoadOffset = 0x100;
constexpr std::uint32_t kSegmentBytes = 0x10000;
constexpr std::uint32_t kMinStackBytes = 4096;
constexpr std::uint32_t kHeapBlockBytes = 16384;

// Symbols of the linker script that are counts, not addresses.
bool is_layout_constant(const std::string& name) {
    // Callers also require SHN_ABS, so a matching name alone exempts nothing. A new count in the
    // linker script whose value falls outside the program's memory must be added here, or it is
    // reported as a stray address.
    return name == "STACK_BYTES" || name == "HEAP_BYTES" || name == "QUARNEX_STACK_BYTES" ||
           name == "__stack_paragraphs_end";
}

// Sections stay in file order, null section included, because st_shndx, sh_link and sh_info are
// used directly as indices into them.
struct Elf {
    std::vector<unsigned char> bytes;
    std::vector<Elf32_Shdr> sections;

    template <typename T>
    bool read(std::size_t at, T& out) const {
        // Testing the offset first keeps the unsigned subtraction from wrapping. In a 100-byte
        // file a 4-byte read at 96 passes and one at 97 fails. On failure the output is untouched,
        // so callers that ignore the result keep their zeroes.
        if (at > bytes.size() || bytes.size() - at < sizeof(T)) return false;
        std::memcpy(&out, bytes.data() + at, sizeof(T));
        return true;
    }
    std::string name_at(const Elf32_Shdr& table, std::uint32_t offset) const {
        std::string name;
        // A name ends at its NUL or at the end of the file, and an offset past the file gives an
        // empty name.
        for (std::size_t at = table.sh_offset + offset; at < bytes.size() && bytes[at] != 0; ++at)
            name += static_cast<char>(bytes[at]);
        return name;
    }
};

std::vector<unsigned char> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Faults are counted instead of ending the run, so one run can report several.
struct Checker {
    int faults = 0;
    void fault(const std::string& text) {
        std::fprintf(stderr, "QUARNEX.COM: %s\n", text.c_str());
        ++faults;
    }
};

std::string hex(std::uint32_t value) {
    char text[16];
    // Four digits are a minimum: 0x100 prints as 0x0100, while an address past the segment such as
    // 0x12345 keeps all its digits.
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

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
    // The class and machine must be settled first, since everything after this uses the Elf32
    // structures and the i386 relocation numbers.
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
    // This reference is taken only once the vector is complete; a later push_back could leave it
    // dangling.
    const Elf32_Shdr& section_names = elf.sections.at(header.e_shstrndx);
    auto section_name = [&](unsigned index) { return elf.name_at(section_names, elf.sections[index].sh_name); };

    // The symbol table, by name and in order.
    std::map<std::string, Elf32_Sym> by_name;
    // Unnamed entries are kept too, because a relocation names its symbol by position in the
    // table. The map is only for looking up linker script symbols, and there the last of several
    // equal names wins.
    std::vector<std::pair<std::string, Elf32_Sym>> symbols;
    unsigned symbol_table = 0;
    for (unsigned i = 0; i < elf.sections.size(); ++i) {
        if (elf.sections[i].sh_type != SHT_SYMTAB) continue;
        symbol_table = i;
        const Elf32_Shdr& table = elf.sections[i];
        const Elf32_Shdr& names = elf.sections.at(table.sh_link);
        for (std::uint32_t at = 0; at + sizeof(Elf32_Sym) <= table.sh_size; at += sizeof(Elf32_Sym)) {
            Elf32_Sym symbol{};
            elf.read(table.sh_offset + at, symbol);
            std::string name = elf.name_at(names, symbol.st_name);
            // Section symbols usually have no name of their own, so they borrow their section's to
            // make the messages readable.
            if (ELF32_ST_TYPE(symbol.st_info) == STT_SECTION && symbol.st_shndx < elf.sections.size())
                name = section_name(symbol.st_shndx);
            symbols.emplace_back(name, symbol);
            if (!name.empty()) by_name[name] = symbol;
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
    const std::uint32_t file_end = layout("__file_end");
    const std::uint32_t bss_start = layout("__bss_start");
    const std::uint32_t bss_end = layout("__bss_end");
    const std::uint32_t stack_bottom = layout("__stack_bottom");
    const std::uint32_t stack_top = layout("__stack_top");
    const std::uint32_t heap_start = layout("__heap_start");
    const std::uint32_t heap_end = layout("__heap_end");
    // The layout symbols are all looked up before this exit, so every missing one is reported
    // together and no check runs on a placeholder 0.
    if (check.faults != 0) return 1;
    // The program's memory in its segment: file, uninitialised data, stack, heap.
    const std::uint32_t memory_end = heap_end;
    // The upper bound is inclusive so that end markers pass: __heap_end itself equals memory_end.
    auto inside = [&](std::uint32_t address) { return address >= kLoadOffset && address <= memory_end; };

    // A .COM carries no entry field, so _start must really sit at the first byte as well. It is
    // looked up only if the ELF entry is right.
    if (header.e_entry != kLoadOffset || layout("_start") != kLoadOffset)
        check.fault("the program starts at " + hex(header.e_entry) + ", not at its first byte " + hex(kLoadOffset));

    // Sections: every one the program occupies inside the image.
    std::uint32_t code = 0;
    std::uint32_t data = 0;
    for (unsigned i = 0; i < elf.sections.size(); ++i) {
        const Elf32_Shdr& s = elf.sections[i];
        // Sections that are not loaded, such as symbol and string tables, take no memory, so their
        // addresses mean nothing here.
        if ((s.sh_flags & SHF_ALLOC) == 0 || s.sh_size == 0) continue;
        const std::string name = section_name(i);
        // The limit is the top of the stack, not memory_end: no section may reach into the heap,
        // though symbols may.
        if (s.sh_addr < kLoadOffset || s.sh_addr + s.sh_size > stack_top)
            check.fault("section " + name + " lies at " + hex(s.sh_addr) + ".." + hex(s.sh_addr + s.sh_size) +
                        ", outside the image " + hex(kLoadOffset) + ".." + hex(stack_top));
        // Uninitialised data has no bytes in the file, so the file-end test and the size totals do
        // not apply to it.
        if (s.sh_type == SHT_NOBITS) continue;
        if (s.sh_addr + s.sh_size > file_end)
            check.fault("section " + name + " has contents past the end of the file " + hex(file_end));
        if ((s.sh_flags & SHF_EXECINSTR) != 0) {
            code += s.sh_size;
        } else {
            data += s.sh_size;
        }
    }

    // Symbols.
    for (const auto& [name, symbol] : symbols) {
        const int type = ELF32_ST_TYPE(symbol.st_info);
        // File symbols hold no address, and the nameless entries include the table's null first
        // one. Section symbols are nameless too but stay, as relocations can refer to them.
        if (type == STT_FILE || (symbol.st_name == 0 && type != STT_SECTION)) continue;
        if (type == STT_SECTION && (symbol.st_shndx >= elf.sections.size() ||
                                    (elf.sections[symbol.st_shndx].sh_flags & SHF_ALLOC) == 0))
            continue;
        if (symbol.st_shndx == SHN_UNDEF) {
            check.fault("symbol " + name + " is undefined (it would be address 0)");
            continue;
        }
        if (symbol.st_shndx == SHN_ABS && is_layout_constant(name)) continue;
        // Adding the size catches an object that starts inside but runs out: with memory ending at
        // 0xF000, 4 bytes at 0xEFFE end at 0xF002.
        if (!inside(symbol.st_value) || symbol.st_value + symbol.st_size > memory_end)
            check.fault("symbol " + name + " at " + hex(symbol.st_value) + " lies outside the program's memory " +
                        hex(kLoadOffset) + ".." + hex(memory_end));
    }

    // Relocations: their places, the symbols they name and the addresses
    // they leave in the file.
    std::size_t relocations = 0;
    for (unsigned i = 0; i < elf.sections.size(); ++i) {
        const Elf32_Shdr& table = elf.sections[i];
        // The checks below read the addend from the patched place itself, as REL has it; RELA
        // keeps it in the table entry.
        if (table.sh_type == SHT_RELA) {
            check.fault("relocation section " + section_name(i) + " is of a kind the program never has");
            continue;
        }
        if (table.sh_type != SHT_REL || table.sh_info >= elf.sections.size()) continue;
        const Elf32_Shdr& target = elf.sections[table.sh_info];
        // Relocations of sections that are not loaded are neither checked nor counted.
        if ((target.sh_flags & SHF_ALLOC) == 0) continue;
        const std::string target_name = section_name(table.sh_info);
        for (std::uint32_t at = 0; at + sizeof(Elf32_Rel) <= table.sh_size; at += sizeof(Elf32_Rel)) {
            Elf32_Rel relocation{};
            elf.read(table.sh_offset + at, relocation);
            ++relocations;
            // In a linked file r_offset is an address, not an offset into the section, hence the
            // comparison with sh_addr below.
            const std::uint32_t place = relocation.r_offset;
            const unsigned type = ELF32_R_TYPE(relocation.r_info);
            const unsigned index = ELF32_R_SYM(relocation.r_info);
            std::string name = "(none)";
            std::uint32_t value = 0;
            bool constant = false;
            // If the symbol cannot be looked up, value stays 0 and the range test below reports
            // it.
            if (table.sh_link == symbol_table && index < symbols.size()) {
                name = symbols[index].first;
                const Elf32_Sym& symbol = symbols[index].second;
                value = symbol.st_value;
                constant = symbol.st_shndx == SHN_ABS && is_layout_constant(name);
                if (symbol.st_shndx == SHN_UNDEF) check.fault("a relocation at " + hex(place) + " names the undefined symbol " + name);
            }
            const std::string where = "the relocation at " + hex(place) + " in " + target_name + " (" + name + ")";
            // Skipping the rest matters: the file offset computed below is meaningless for a place
            // outside the section.
            if (place < target.sh_addr || place >= target.sh_addr + target.sh_size || place >= file_end) {
                check.fault(where + " lies outside its section's contents");
                continue;
            }
            if (!constant && !inside(value))
                check.fault(where + " names the address " + hex(value) + ", outside the program's memory");
            // With sh_addr 0x100 and sh_offset 0x1000, place 0x123 is read at file offset 0x1023.
            const std::size_t in_file = target.sh_offset + (place - target.sh_addr);
            // The linker has already applied the relocation, so this is symbol plus addend. A
            // symbol at 0x0200 with addend -0x180 is inside, yet leaves 0x0080 and is reported.
            std::uint32_t stored = 0;
            switch (type) {
            case R_386_32: {
                elf.read(in_file, stored);
                break;
            }
            case R_386_16: {
                std::uint16_t word = 0;
                elf.read(in_file, word);
                stored = word;
                break;
            }
            case R_386_PC32:
            case R_386_PC16:
            case R_386_PC8:
                // This continues the relocation loop, skipping the address test: a distance is not
                // an address.
                continue;  // relative to the place, which is inside; the symbol is checked above
            default:
                check.fault(where + " is of type " + std::to_string(type) + ", which a .COM cannot have");
                continue;
            }
            if (!constant && !inside(stored))
                check.fault(where + " leaves the address " + hex(stored) + ", outside the program's memory");
        }
    }
    // Without this, an ELF file linked without the option would pass with no relocation examined.
    if (relocations == 0) check.fault("the ELF file keeps no relocations (link with --emit-relocs)");

    // The file, the segment.
    const std::uint32_t file_bytes = file_end - kLoadOffset;
    // Lengths are compared: a __file_end of 0x3100 calls for 0x3000, or 12288, bytes.
    if (com.size() != file_bytes)
        check.fault("the file has " + std::to_string(com.size()) + " bytes, the image's code and data " +
                    std::to_string(file_bytes));
    const std::uint32_t stack = stack_top - stack_bottom;
    const std::uint32_t heap = heap_end - heap_start;
    if (stack < kMinStackBytes) check.fault("the stack has " + std::to_string(stack) + " bytes, less than 4 KB");
    // A paragraph is 16 bytes. The heap may start exactly at the stack's top if that is a multiple
    // of 16.
    if (heap_start % 16 != 0 || heap_start < stack_top) check.fault("the heap does not start on a paragraph above the stack");
    if (heap != 2 * kHeapBlockBytes) check.fault("the heap does not hold the two 16,384-byte blocks");
    // The end is exclusive, so exactly 0x10000 still fits.
    if (heap_end > kSegmentBytes)
        check.fault("the program's memory ends at " + std::to_string(heap_end) + ", past its 64 KB segment");

    // The free figure is signed, so an overrun shows as negative: an end at 0x10010 gives -16. The
    // line is printed even when faults were found.
    std::printf("QUARNEX.COM: %u bytes: code %u, data %u; bss %u, stack %u, heap %u (2 x %u), free %d "
                "of the 64 KB segment (%u relocations checked)\n",
                static_cast<unsigned>(com.size()), code, data, bss_end - bss_start, stack, heap, kHeapBlockBytes,
                static_cast<int>(kSegmentBytes) - static_cast<int>(heap_end), static_cast<unsigned>(relocations));
    if (check.faults != 0) {
        std::fprintf(stderr, "QUARNEX.COM: %d fault(s) in the image\n", check.faults);
        return 1;
    }
    return 0;
}
