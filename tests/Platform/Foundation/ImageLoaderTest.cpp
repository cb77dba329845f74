// The image loader: a hand-laid PE32 image (two sections, two HIGHLOW fixups and an ABSOLUTE pad) and
// its TE form, loaded and relocated into memory below 4 GiB, run in place, and refused when damaged.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "Library/PeImageLib.h"

namespace {

using Bytes = std::vector<uint8_t>;

// memcpy stores in host byte order at any offset, with no alignment or aliasing concern.
void put16(Bytes &b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
void put32(Bytes &b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
// Reads through memcpy, so a fixed-up word can be read at any offset of the page.
uint32_t get32(const uint8_t *at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// Based at 0x10000: headers up to 0x188, .text at 0x200 (entry at its start; words to fix up at 0x204 and
// 0x20C), .reloc at 0x220 with one 14-byte block for page 0x200.
Bytes pe32() {
  Bytes b(0x230, 0);
  put16(b, 0x00, 0x5A4D);
  // The PE header offset: the signature sits at 0x40, the file header at 0x44 and the optional
  // header at 0x58, so 0x58 + 0xE0 puts the section table at 0x138.
  put32(b, 0x3C, 0x40);
  put32(b, 0x40, 0x00004550);
  put16(b, 0x44, 0x014C);  // machine
  put16(b, 0x46, 2);       // sections
  put16(b, 0x54, 0xE0);    // SizeOfOptionalHeader
  put16(b, 0x58, 0x010B);
  put32(b, 0x68, 0x200);    // AddressOfEntryPoint
  put32(b, 0x74, 0x10000);  // ImageBase
  put32(b, 0x90, 0x230);    // SizeOfImage
  put32(b, 0xB4, 16);       // NumberOfRvaAndSizes
  // Data directory slot 5 starts at 0xB8 + 5 × 8 = 0xE0, so NumberOfRvaAndSizes must be at least
  // 6; its 14 bytes are exactly the one block.
  put32(b, 0xE0, 0x220);    // base relocation directory
  put32(b, 0xE4, 14);
  // Each row fills VirtualSize, VirtualAddress, SizeOfRawData and PointerToRawData, the four words
  // that start 8 bytes into a 40-byte section header. Raw offsets equal RVAs, and .reloc's raw
  // size of 0x10 ends the file at 0x230, which equals SizeOfImage.
  const uint32_t sections[2][4] = {{0x20, 0x200, 0x20, 0x200}, {0x0E, 0x220, 0x10, 0x220}};
  for (size_t n = 0; n < 2; ++n)
    for (size_t f = 0; f < 4; ++f) put32(b, 0x138 + 40 * n + 8 + 4 * f, sections[n][f]);
  // A load at 0x30000000 moves this word by 0x30000000 − 0x10000 = 0x2FFF0000, which gives
  // 0x30000210.
  put32(b, 0x204, 0x00010210);  // the address of .text + 0x10
  put32(b, 0x20C, 0x12345678);
  put32(b, 0x220, 0x200);  // page
  put32(b, 0x224, 14);     // block size
  // In entry 0x3004 the top four bits hold type 3 and the low twelve hold offset 4, so the fixup
  // lands at page 0x200 + 4 = 0x204; 0x300C lands at 0x20C in the same way.
  put16(b, 0x228, 0x3004);
  put16(b, 0x22A, 0x300C);
  // An ABSOLUTE entry pads the block to 8 + 3 × 2 = 14 bytes and is skipped, which is why Fixups
  // counts 2.
  put16(b, 0x22C, 0x0000);
  return b;
}

// The TE form: a 40-byte header replaces the 0x138 bytes before the section table.
Bytes te() {
  const Bytes pe = pe32();
  Bytes b(0x120, 0);
  put16(b, 0, 0x5A56);
  put16(b, 2, 0x014C);
  b[4] = 2;
  // A TE offset is the RVA − 0x138 + 40, that is, the RVA − 0x110. The entry at 0x200 therefore
  // sits at 0xF0, and the image ends at 0x230 − 0x110 = 0x120.
  put16(b, 6, 0x138);  // StrippedSize
  put32(b, 8, 0x200);
  put32(b, 16, 0x10000);
  put32(b, 24, 0x220);
  put32(b, 28, 14);
  // Both 40-byte section headers, copied unchanged.
  std::memcpy(&b[40], &pe[0x138], 80);
  // The raw data of .text and .reloc, 0x200..0x230 in the PE form, lands at 0xF0..0x120.
  std::memcpy(&b[0xF0], &pe[0x200], 0x30);
  return b;
}

// Memory at a fixed address below 4 GiB, where a 32-bit image can be based.
struct LowPage {
  static constexpr uintptr_t kAddress = 0x30000000;
  uint8_t *at = nullptr;
  LowPage() {
    // MAP_FIXED_NOREPLACE fails instead of replacing an existing mapping. A kernel that ignores
    // the flag may place the page elsewhere; that page is released, at stays null, and the test
    // skips.
    void *p = mmap(reinterpret_cast<void *>(kAddress), 0x1000, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == reinterpret_cast<void *>(kAddress))
      at = static_cast<uint8_t *>(p);
    else if (p != MAP_FAILED)
      munmap(p, 0x1000);
    // 0xCC marks every byte the loader has not written, so the check one byte past the image can
    // tell a stray write.
    if (at) std::memset(at, 0xCC, 0x1000);
  }
  ~LowPage() {
    if (at) munmap(at, 0x1000);
  }
};

TEST(ImageLoader, LoadsAndRelocatesBothForms) {
  LowPage page;
  if (!page.at) GTEST_SKIP() << "no memory at 0x30000000";
  struct Case {
    const char *form;
    Bytes image;
    uint32_t loadedSize, base, entry, firstWord, secondWord, textAt;
  };
  // PE32 headers load at the page start, so the base is the page itself. The TE base lies 0x110
  // below it, at 0x2FFFFEF0, for a delta of 0x2FFEFEF0. That gives 0x10210 + delta = 0x30000100
  // and 0x12345678 + delta = 0x42335568.
  const Case cases[] = {
      {"PE32", pe32(), 0x230, 0x30000000, 0x30000200, 0x30000210, 0x42335678, 0x200},
      {"TE", te(), 0x120, 0x2FFFFEF0, 0x300000F0, 0x30000100, 0x42335568, 0xF0},
  };
  for (const Case &c : cases) {
    // Refilled on each round, so the TE case cannot pass on bytes left by the PE32 case.
    std::memset(page.at, 0xCC, 0x1000);
    PE_IMAGE image;
    ASSERT_EQ(PeImageRead(c.image.data(), uint32_t(c.image.size()), &image), PeImageOk) << c.form;
    EXPECT_EQ(image.Fixups, 2u) << c.form;
    EXPECT_EQ(PeImageLoadedSize(&image), c.loadedSize) << c.form;
    UINTN entry = 0;
    ASSERT_EQ(PeImageLoad(&image, page.at, 0x1000, &entry), PeImageOk) << c.form;
    EXPECT_EQ(entry, c.entry) << c.form;
    EXPECT_EQ(get32(page.at + c.textAt + 4), c.firstWord) << c.form;
    EXPECT_EQ(get32(page.at + c.textAt + 0xC), c.secondWord) << c.form;
    // The byte just past the loaded size must still hold the fill.
    EXPECT_EQ(page.at[c.loadedSize], 0xCC) << c.form << ": nothing past the image";
    PE_IMAGE loaded;
    // Reading the loaded copy shows ImageBase rewritten to the load base, and that is what
    // EntryInPlace accepts.
    ASSERT_EQ(PeImageRead(page.at, c.loadedSize, &loaded), PeImageOk) << c.form;
    EXPECT_EQ(loaded.ImageBase, c.base) << c.form;
    EXPECT_EQ(PeImageEntryInPlace(&loaded, &entry), PeImageOk) << c.form << ": the copy runs where it lies";
    EXPECT_EQ(entry, c.entry) << c.form;
  }
}

TEST(ImageLoader, RefusesToLoadIntoTooLittleRoomAndWritesNothing) {
  const Bytes image = pe32();
  PE_IMAGE read;
  ASSERT_EQ(PeImageRead(image.data(), uint32_t(image.size()), &read), PeImageOk);
  // One byte short of the 0x230 SizeOfImage.
  Bytes room(0x22F, 0xCC);
  UINTN entry = 7;
  EXPECT_EQ(PeImageLoad(&read, room.data(), uint32_t(room.size()), &entry), PeImageNoRoom);
  EXPECT_EQ(room, Bytes(0x22F, 0xCC));
  EXPECT_EQ(entry, 7u);
}

TEST(ImageLoader, RunsInPlaceOnlyWhereBased) {
  const Bytes image = pe32();  // based at 0x10000, which is not where the vector lies
  PE_IMAGE read;
  ASSERT_EQ(PeImageRead(image.data(), uint32_t(image.size()), &read), PeImageOk);
  UINTN entry = 0;
  EXPECT_EQ(PeImageEntryInPlace(&read, &entry), PeImageNotInPlace);
  // The address the header asks for, not where the bytes lie.
  EXPECT_EQ(PeImagePlacedAddress(&read), 0x10000u);
}

TEST(ImageLoader, ReaderRefusesDamagedImagesNamingTheFault) {
  struct Case {
    const char *what;
    std::function<void(Bytes &)> damage;
    PE_IMAGE_STATUS status;
    // Depending on the status, this holds an offset, a section index, a fixup type or a fixup
    // address, as the cases show.
    uint32_t detail;
  };
  // Each case damages a fresh pe32(). Writing 5 to NumberOfRvaAndSizes leaves no slot 5. Offset
  // 0x138 + 40 + 16 is .reloc's SizeOfRawData, and 0x220 + 0x20 runs past the 0x230-byte file, so
  // Detail names section 1. 0x301E makes the word 0x21E..0x221 cross .text's end at 0x220. 0x302A
  // fixes 0x22A, inside the directory's own 14 bytes.
  const Case cases[] = {
      {"cut inside the PE headers", [](Bytes &b) { b.resize(0x100); }, PeImageTruncated, 0x40},
      {"e_lfanew past the end", [](Bytes &b) { put32(b, 0x3C, 0xFFFFFFF0); }, PeImageTruncated, 0xFFFFFFF0},
      {"neither form", [](Bytes &b) { b[1] = 'Q'; }, PeImageUnknownForm, 0},
      {"no PE signature", [](Bytes &b) { b[0x41] = 'Q'; }, PeImageNoPeSignature, 0x40},
      {"64-bit machine", [](Bytes &b) { put16(b, 0x44, 0x8664); }, PeImageWrongMachine, 0x40},
      {"PE32+ optional header", [](Bytes &b) { put16(b, 0x58, 0x020B); }, PeImageBadOptionalHeader, 0x40},
      {"no relocation slot", [](Bytes &b) { put32(b, 0xB4, 5); }, PeImageBadOptionalHeader, 0x40},
      {"no section", [](Bytes &b) { put16(b, 0x46, 0); }, PeImageNoSection, 0},
      {"section table past the end", [](Bytes &b) { put16(b, 0x46, 40); }, PeImageTruncated, 0x138},
      {"raw data past the end", [](Bytes &b) { put32(b, 0x138 + 40 + 16, 0x20); }, PeImageSectionOutside, 1},
      {"section over the headers", [](Bytes &b) { put32(b, 0x138 + 12, 0x100); }, PeImageSectionOutside, 0},
      {"SizeOfImage too small", [](Bytes &b) { put32(b, 0x90, 0x22F); }, PeImageSectionsPastEnd, 0},
      {"entry outside", [](Bytes &b) { put32(b, 0x68, 0x230); }, PeImageEntryOutside, 0},
      {"directory outside", [](Bytes &b) { put32(b, 0xE4, 0x11); }, PeImageRelocationsOutside, 0},
      {"block overrunning the directory", [](Bytes &b) { put32(b, 0x224, 16); }, PeImageRelocationBlockBad, 0},
      {"block shorter than its header", [](Bytes &b) { put32(b, 0x224, 6); }, PeImageRelocationBlockBad, 0},
      {"odd block size", [](Bytes &b) { put32(b, 0x224, 13); }, PeImageRelocationBlockBad, 0},
      {"DIR64 fixup", [](Bytes &b) { put16(b, 0x22A, 0xA00C); }, PeImageUnknownFixup, 10},
      {"HIGHADJ fixup", [](Bytes &b) { put16(b, 0x228, 0x4004); }, PeImageUnknownFixup, 4},
      {"fixup word crossing the section's end", [](Bytes &b) { put16(b, 0x22A, 0x301E); }, PeImageFixupOutside, 0x21E},
      {"fixup in no section", [](Bytes &b) { put32(b, 0x220, 0x5000); }, PeImageFixupOutside, 0x5004},
      {"fixup on the directory's last word", [](Bytes &b) { put16(b, 0x22A, 0x302A); }, PeImageFixupInDirectory, 0x22A},
  };
  for (const Case &c : cases) {
    Bytes bad = pe32();
    c.damage(bad);
    PE_IMAGE image;
    EXPECT_EQ(PeImageRead(bad.data(), uint32_t(bad.size()), &image), c.status) << c.what;
    EXPECT_EQ(image.Detail, c.detail) << c.what;
  }
  Bytes stripped = te();
  // A StrippedSize of 39 cannot be right for a TE form whose header alone is 40 bytes.
  put16(stripped, 6, 39);
  PE_IMAGE image;
  EXPECT_EQ(PeImageRead(stripped.data(), uint32_t(stripped.size()), &image), PeImageBadStrippedSize);
  Bytes cut = te();
  // One byte short of the 40-byte TE header.
  cut.resize(39);
  EXPECT_EQ(PeImageRead(cut.data(), uint32_t(cut.size()), &image), PeImageTruncated);
}

}  // namespace
