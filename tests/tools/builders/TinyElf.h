// A small 32-bit x86 ELF executable for the image and volume tests: .text at 0x10000 (64 bytes, entry at
// its byte 4), .rodata 0x40 bytes after it, section symbols for both, an absolute symbol, and the
// link-time relocations each test asks for in .rel.text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/builders/Bytes.h"

namespace zarn::builders::testing {

// ELF i386 relocation type numbers, and the symbol-table indexes that build writes; index 0 is the
// null symbol.
constexpr uint32_t kR386_32 = 1, kR386Pc32 = 2, kR386GotPc = 10;
constexpr uint32_t kSymText = 1, kSymRodata = 2, kSymAbsolute = 3, kSymUndefined = 4;

// Describes one ELF file. build lays it out as a 52-byte header, then the section contents, then
// the section headers, with no program headers.
struct TinyElf {
  uint32_t rodataGap = 0x40;  // .rodata's address - .text's
  bool bss = false;           // add a .bss with bytes
  struct Rel {
    uint32_t offset;  // in .text
    uint32_t type;
    uint32_t symbol;
  };
  // Default relocations: the .rodata address at byte 8 needs a PE fixup, while the absolute value
  // at 12 and the PC-relative call at 20 need none.
  std::vector<Rel> rels = {{8, kR386_32, kSymRodata}, {12, kR386_32, kSymAbsolute}, {20, kR386Pc32, kSymText}};

  Bytes build() const {
    constexpr uint32_t text = 0x10000;
    // .text is 64 bytes of 0x90 and .rodata is 16 bytes of 0x5A.
    Bytes textBytes(64, 0x90), rodata(16, 0x5A);
    // These bytes stay 0x10040, the default gap's address, whatever rodataGap holds.
    std::memcpy(textBytes.data() + 8, "\x40\x00\x01\x00", 4);   // the address of .rodata, relocated
    std::memcpy(textBytes.data() + 12, "\x00\x04\x00\x00", 4);  // 0x400, absolute: left alone
    // Five 16-byte Elf32_Sym records. The lambda writes st_value at byte 4, st_info at 12 and
    // st_shndx at 14, and leaves every name offset zero.
    Bytes symtab(16 * 5, 0);
    const auto sym = [&](uint32_t n, uint32_t value, uint8_t info, uint16_t shndx) {
      std::memcpy(&symtab[16 * n + 4], &value, 4);
      symtab[16 * n + 12] = info;
      std::memcpy(&symtab[16 * n + 14], &shndx, 2);
    };
    // Info 3 is a local section symbol. 0xFFF1 is SHN_ABS. Info 0x10 with section index 0 is a
    // global symbol that is left undefined.
    sym(kSymText, text, 3, 1);
    sym(kSymRodata, text + rodataGap, 3, 2);
    sym(kSymAbsolute, 0x400, 0, 0xFFF1);
    sym(kSymUndefined, 0, 0x10, 0);
    Bytes rel;
    for (const Rel &r : rels) {
      // Elf32_Rel: r_offset is the run-time address text + offset, and r_info packs the symbol
      // index above the 8-bit type.
      append(rel, le32(text + r.offset));
      append(rel, le32(r.symbol << 8 | r.type));
    }
    // Section-name table. Each name starts at the offset used below, for example ".rodata" at 7
    // after "\0.text\0". The explicit length 57 keeps the embedded zeros.
    const std::string names = std::string("\0.text\0.rodata\0.symtab\0.strtab\0.rel.text\0.shstrtab\0.bss\0", 57);
    struct Section {
      uint32_t name, type, flags, addr;
      Bytes bytes;
      // size stays 0 unless given; the layout loop then fills it with the byte count.
      uint32_t link, info, size = 0;
    };
    // Indexes 0 to 6: null; .text (PROGBITS, alloc and exec); .rodata (alloc); .symtab linked to
    // .strtab at 4; a one-byte .strtab, so every symbol name is empty; .rel.text linked to .symtab
    // at 3; and .shstrtab at 6, the index the header names.
    std::vector<Section> sections = {{0, 0, 0, 0, {}, 0, 0},
                                     {1, 1, 6, text, textBytes, 0, 0},
                                     {7, 1, 2, text + rodataGap, rodata, 0, 0},
                                     {15, 2, 0, 0, symtab, 4, 1},
                                     {23, 3, 0, 0, Bytes(1, 0), 0, 0},
                                     {31, 9, 0, 0, rel, 3, 1},
                                     {41, 3, 0, 0, Bytes(names.begin(), names.end()), 0, 0}};
    // An optional SHT_NOBITS section, writable and allocated, 0x20 past .rodata. It has no file
    // bytes but a given size of 16.
    if (bss) sections.push_back({51, 8, 3, text + rodataGap + 0x20, {}, 0, 0, 16});
    Bytes out(52, 0);
    for (Section &s : sections) {
      while (out.size() % 4) out.push_back(0);
      s.size = s.size ? s.size : static_cast<uint32_t>(s.bytes.size());
      s.info = s.type == 9 ? 1 : s.info;
      const uint32_t at = static_cast<uint32_t>(out.size());
      append(out, s.bytes);
      // Once the contents are copied, bytes is reused to hold the section's file offset for the
      // header pass.
      s.bytes = le32(at);  // remember the offset
    }
    const uint32_t shoff = static_cast<uint32_t>(out.size());
    for (const Section &s : sections) {
      // Ten words per 40-byte Elf32_Shdr. The offset is read back from bytes, alignment is 4, and
      // only the symbol table gets an entry size of 16.
      for (uint32_t v :
           {s.name, s.type, s.flags, s.addr, get32(s.bytes, 0), s.size, s.link, s.info, 4u, s.type == 2 ? 16u : 0u})
        append(out, le32(v));
    }
    // ELFCLASS32, ELFDATA2LSB, version 1; the rest of e_ident stays zero.
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::memcpy(out.data(), ident, 16);
    // e_type 2 (executable), e_machine 3 (i386).
    const uint16_t half[] = {2, 3};
    std::memcpy(&out[16], half, 4);
    // e_version, an entry at .text byte 4, no program headers, the section header offset, and zero
    // flags.
    const uint32_t words[] = {1, text + 4, 0, shoff, 0};
    std::memcpy(&out[20], words, 20);
    // 52-byte header, no program header entries, 40-byte section headers, their count, and
    // .shstrtab at index 6.
    const uint16_t tail[] = {52, 0, 0, 40, static_cast<uint16_t>(sections.size()), 6};
    std::memcpy(&out[40], tail, 12);
    return out;
  }

 private:
  static void append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }
};

}  // namespace zarn::builders::testing
