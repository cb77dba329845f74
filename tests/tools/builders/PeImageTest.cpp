// PE32 and TE images from a linked ELF: layout, relocations, rebasing, and the faults the converter and
// the reader refuse.
#include <gtest/gtest.h>

#include <functional>

#include "tests/tools/builders/TinyElf.h"
#include "tools/builders/PeImage.h"

namespace zarn::builders {
namespace {

using testing::TinyElf;

// Runs f and returns the message of the ImageError it throws, or an empty string when it returns
// normally; other exception types pass through. Callers search the result with find, so a call
// that throws nothing yields npos and fails the check.
std::string errorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const ImageError &e) {
    return e.what();
  }
  return "";
}

TEST(PeImage, ElfBecomesPe32AndTeWithOneFixupPerAbsoluteReference) {
  const Bytes pe = pe32FromElf(TinyElf{}.build(), "tiny");
  const ImageInfo p = readImage(pe, "tiny");
  EXPECT_FALSE(p.te);
  EXPECT_EQ(p.imageBase, 0xFE40u);  // .text at 0x10000 behind 0x1C0 bytes of headers
  // 0x1C4 is the 0x1C0 header bytes plus the entry's offset of 4 in .text.
  EXPECT_EQ(p.entryRva, 0x1C4u);
  EXPECT_EQ(p.sections, 3u);  // .text, .rdata, .reloc
  EXPECT_EQ(p.fixups, 1u);    // the absolute symbol and the PC-relative call need none
  EXPECT_EQ(p.placedAddress(), 0xFE40u);
  // File offset 0x1C8 is .text byte 8 (0x1C0 + 8). With the base at 0xFE40, .text sits at its
  // linked address 0x10000, so the .rodata address 0x10040 is stored unchanged.
  EXPECT_EQ(get32(pe, 0x1C8), 0x10040u);

  const Bytes te = teFromPe32(pe, "tiny");
  const ImageInfo t = readImage(te, "tiny");
  EXPECT_TRUE(t.te);
  // The TE form drops 0x148 bytes of PE headers and puts a 40-byte TE header in their place, which
  // the size check below confirms.
  EXPECT_EQ(t.strippedSize, 0x148u);
  EXPECT_EQ(t.imageBase, 0xFE40u);
  // entryAddress adds the entry RVA to the base: 0xFE40 + 0x1C4 = 0x10004, .text byte 4 as in the
  // ELF.
  EXPECT_EQ(t.entryAddress(), 0x10004u);
  EXPECT_EQ(t.fixups, 1u);
  EXPECT_EQ(te.size(), pe.size() - 0x148 + 40);
  EXPECT_EQ(pe32FromElf(TinyElf{}.build(), "again"), pe);  // nothing varies between builds
}

TEST(PeImage, RebasingMovesTheFixedUpWordsAndTheBase) {
  Bytes pe = pe32FromElf(TinyElf{}.build(), "tiny");
  Bytes te = teFromPe32(pe, "tiny");
  // The words named by .reloc entries move by the same amount as the base, 0x20000 - 0xFE40; other
  // words keep their bytes.
  rebaseImage(pe, 0x20000, "pe");
  EXPECT_EQ(readImage(pe, "pe").imageBase, 0x20000u);
  EXPECT_EQ(get32(pe, 0x1C8), 0x20200u);  // .rodata now at 0x20000 + 0x200
  EXPECT_EQ(get32(pe, 0x1CC), 0x400u);    // the absolute value stays
  rebaseImage(te, 0x30000, "te");
  const ImageInfo t = readImage(te, "te");
  // For TE the requested address is where the file's first byte lands. The reported imageBase then
  // sits 0x148 - 40 = 0x120 below it, at 0x2FEE0.
  EXPECT_EQ(t.placedAddress(), 0x30000u);
  EXPECT_EQ(t.imageBase, 0x2FEE0u);
  // TE offset 0xA8 is the same .text byte 8, now 0x120 bytes earlier (0x1C8 - 0x120). It holds
  // 0x2FEE0 + 0x200 = 0x300E0.
  EXPECT_EQ(get32(te, 0xA8), 0x300E0u);
}

TEST(PeImage, ConversionRefusesWhatAPeImageCannotExpress) {
  struct Case {
    const char *what;
    TinyElf elf;
    const char *says;
  };
  // Each variant starts from the default TinyElf and changes one thing.
  TinyElf pcToAbsolute, gotpc, undefined, misaligned, bss, noFixup;
  // Keeps the .rodata fixup and aims the PC-relative reference at byte 20 at the absolute symbol
  // instead of .text.
  pcToAbsolute.rels = {{8, testing::kR386_32, testing::kSymRodata}, {20, testing::kR386Pc32, testing::kSymAbsolute}};
  gotpc.rels = {{8, testing::kR386GotPc, testing::kSymRodata}};
  undefined.rels = {{8, testing::kR386_32, testing::kSymUndefined}};
  // 0x10000 + 0x44 = 0x10044, not a multiple of 32.
  misaligned.rodataGap = 0x44;
  bss.bss = true;
  // Only the reference to the absolute symbol remains, and it needs no fixup, so the image would
  // carry no base relocation.
  noFixup.rels = {{12, testing::kR386_32, testing::kSymAbsolute}};
  const Case cases[] = {
      {"PC-relative to an absolute symbol", pcToAbsolute, "PC-relative reference in .text to a symbol outside"},
      {"GOT-relative", gotpc, "relocation type 10 in .text has no PE base relocation"},
      {"undefined symbol", undefined, "absolute reference in .text to a symbol outside the image"},
      {"misaligned section", misaligned, ".rodata is not 32-byte aligned"},
      {"uninitialised data", bss, ".bss holds uninitialised bytes"},
      {"nothing to relocate", noFixup, "no absolute reference to relocate"},
  };
  for (const Case &c : cases)
    EXPECT_NE(errorOf([&] { pe32FromElf(c.elf.build(), "tiny"); }).find(c.says), std::string::npos) << c.what;
  // Forty zero bytes carry no ELF identification, so the format check fires before any section is
  // read.
  EXPECT_NE(errorOf([&] { pe32FromElf(Bytes(40, 0), "short"); }).find("not a 32-bit little-endian x86 ELF"),
            std::string::npos);
}

TEST(PeImage, ReaderNamesTheFirstDamagedField) {
  const Bytes good = pe32FromElf(TinyElf{}.build(), "tiny");
  // relocations + 4 is the first block's 32-bit size, so setting byte 5 to 0x10 makes it at least
  // 0x1000. relocations + 8 is its first 16-bit entry, whose top 4 bits are the type, so 0xA0 in
  // byte 9 gives type 10.
  const uint32_t relocations = readImage(good, "tiny").relocationRva;
  struct Case {
    const char *what;
    std::function<void(Bytes &)> damage;
    const char *says;
  };
  // Each damage is applied to a fresh copy of the valid PE32. In this image the PE signature is at
  // 0x50 and the machine field at 0x54. 0x50 + 24 + 16 is the entry RVA, and setting its third
  // byte to 0x10 moves 0x1C4 to 0x1001C4.
  const Case cases[] = {
      {"headers cut", [](Bytes &b) { b.resize(0x100); }, "headers at offset 80 reach past the end of the file"},
      {"sections cut", [](Bytes &b) { b.resize(0x210); }, "section 1 raw data lies outside the file"},
      {"no signature", [](Bytes &b) { b[0x50] = 'X'; }, "no PE signature"},
      {"other machine", [](Bytes &b) { b[0x54] = 0x64; }, "machine is not IA32"},
      {"entry outside", [](Bytes &b) { b[0x50 + 24 + 16 + 2] = 0x10; }, "entry point lies outside"},
      {"block too long", [&](Bytes &b) { b[relocations + 5] = 0x10; }, "outside the directory"},
      {"64-bit fixup", [&](Bytes &b) { b[relocations + 9] = 0xA0; }, "relocation type 10"},
      {"neither form", [](Bytes &b) { b[0] = 'Q'; }, "neither a PE32"},
  };
  for (const Case &c : cases) {
    Bytes bad = good;
    c.damage(bad);
    const std::string error = errorOf([&] { readImage(bad, "tiny"); });
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
  Bytes te = teFromPe32(good, "tiny");
  // Thirty bytes are fewer than the 40-byte TE header.
  te.resize(30);
  EXPECT_NE(errorOf([&] { readImage(te, "te"); }).find("past the end of the file"), std::string::npos);
}

}  // namespace
}  // namespace zarn::builders
