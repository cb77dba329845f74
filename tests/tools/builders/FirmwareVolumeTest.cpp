// The firmware volume of two PEIM files and the reader's verdict on damaged volumes, files and sections.
#include <gtest/gtest.h>

#include <functional>

#include "Library/FirmwareVolumeLib.h"
#include "Pi/PiDependency.h"
#include "tests/tools/builders/TinyElf.h"
#include "tools/builders/FirmwareVolume.h"
#include "tools/builders/PeImage.h"

namespace zarn::builders {
namespace {

constexpr EFI_GUID kFirst = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
constexpr EFI_GUID kSecond = {0x55555555, 0x6666, 0x7777, {8, 8, 8, 8, 8, 8, 8, 8}};
constexpr uint32_t kBase = 0xFFE00000u;

Bytes volume(ImageForm form = ImageForm::Te) {
  const Bytes pe = pe32FromElf(testing::TinyElf{}.build(), "tiny");
  return buildVolume({{"First", kFirst, {EFI_DEP_TRUE, EFI_DEP_END}, pe, form},
                      {"Second", kSecond, {EFI_DEP_TRUE, EFI_DEP_END}, pe, form}},
                     kBase, 0);
}

// Walks every file and the sections of every file but pad files; the first status that is not ok, or FvOk.
FV_STATUS walk(const Bytes &v, uint32_t available, uint32_t *files = nullptr) {
  FV_VOLUME volume;
  FV_STATUS s = FvOpenVolume(v.data(), available, &volume);
  uint32_t count = 0;
  for (uint32_t cursor = 0; s == FvOk;) {
    FV_FILE file;
    s = FvNextFile(&volume, &cursor, &file);
    if (s != FvOk) break;
    ++count;
    for (uint32_t at = 0; s == FvOk && file.Header->Type != EFI_FV_FILETYPE_FFS_PAD;) {
      FV_SECTION section;
      s = FvNextSection(&file, &at, &section);
    }
    if (s == FvEnd) s = FvOk;
  }
  if (files) *files = count;
  return s == FvEnd ? FvOk : s;
}

// The test's own checksum arithmetic for a file whose bytes it changed.
void mendFile(Bytes &v, uint32_t at) {
  const uint32_t size = v[at + 20] | v[at + 21] << 8 | v[at + 22] << 16;
  v[at + 16] = v[at + 17] = 0;
  uint8_t sum = 0;
  for (uint32_t n = 0; n < 24; ++n) sum += n == 23 ? 0 : v[at + n];
  v[at + 16] = static_cast<uint8_t>(-sum);
  uint8_t data = 0;
  for (uint32_t n = 24; n < size && at + n < v.size(); ++n) data += v[at + n];
  v[at + 17] = static_cast<uint8_t>(-data);
}

// Layout of volume(): header 0x48, a pad file to 0x68, the first PEIM at 0x68 (data at 0x80), its
// dependency section at 0x80, a raw section at 0x88, the TE section at 0x9C (image at 0xA0).
constexpr uint32_t kFile = 0x68, kDepex = 0x80, kTe = 0x9C;

TEST(FirmwareVolume, FilesAreAlignedForTheirImagesAndChecksummed) {
  const Bytes v = volume();
  uint32_t files = 0;
  EXPECT_EQ(walk(v, static_cast<uint32_t>(v.size()), &files), FvOk);
  EXPECT_EQ(files, 4u);  // a pad file before each PEIM
  EXPECT_EQ(v.size(), 0x1000u);
  EXPECT_EQ(get32(v, 40), 0x4856465Fu);
  EXPECT_EQ(v[kFile + 18], EFI_FV_FILETYPE_PEIM);
  EXPECT_EQ(v[kFile + 19], 0x50);  // data checksum, 128-byte data alignment
  EXPECT_EQ(v[kFile + 23], 0xF8);  // valid, erase polarity 1
  EXPECT_EQ(v[kDepex + 3], EFI_SECTION_PEI_DEPEX);
  EXPECT_EQ(v[kTe + 3], EFI_SECTION_TE);
  const ImageInfo te = readImage(Bytes(v.begin() + kTe + 4, v.end()), "first");
  EXPECT_EQ(te.placedAddress(), kBase + kTe + 4);
  const Bytes second = fileOf(v, kSecond);
  EXPECT_EQ(get32(second, 0), 0x55555555u);
  const Bytes pe32 = volume(ImageForm::Pe32);
  EXPECT_EQ(walk(pe32, static_cast<uint32_t>(pe32.size())), FvOk);
  EXPECT_EQ(readImage(Bytes(pe32.begin() + kTe + 4, pe32.end()), "pe").placedAddress(), kBase + kTe + 4);
}

TEST(FirmwareVolume, DamageGetsItsOwnVerdict) {
  struct Case {
    const char *what;
    std::function<void(Bytes &)> damage;
    FV_STATUS verdict;
    uint32_t cut = 0;  // bytes withheld from the reader
  };
  const Case cases[] = {
      {"intact", [](Bytes &) {}, FvOk},
      {"cut short", [](Bytes &) {}, FvTruncated, 1},
      {"signature", [](Bytes &v) { v[40] = '*'; }, FvBadSignature},
      {"header checksum", [](Bytes &v) { v[50] ^= 1; }, FvBadHeaderChecksum},
      {"file header checksum", [](Bytes &v) { v[kFile] ^= 1; }, FileBadHeaderChecksum},
      {"file data checksum", [](Bytes &v) { v[kTe + 8] ^= 1; }, FileBadDataChecksum},
      {"file past the volume",
       [](Bytes &v) {
         v[kFile + 22] = 0x10;
         mendFile(v, kFile);
       },
       FileTruncated},
      {"section past its file",
       [](Bytes &v) {
         v[kDepex + 1] = 0x7F;
         mendFile(v, kFile);
       },
       SectionTruncated},
      {"section smaller than its header",
       [](Bytes &v) {
         v[kDepex] = 2;
         mendFile(v, kFile);
       },
       SectionBadSize},
      {"unknown section type",
       [](Bytes &v) {
         v[kDepex + 3] = 0x30;
         mendFile(v, kFile);
       },
       SectionUnknownType},
      {"state neither valid nor deleted", [](Bytes &v) { v[kFile + 23] = 0xFC; }, FileBadState},
      {"free space written", [](Bytes &v) { v[v.size() - 1] = 0; }, FvFreeSpaceNotErased},
  };
  for (const Case &c : cases) {
    Bytes v = volume();
    c.damage(v);
    EXPECT_EQ(walk(v, static_cast<uint32_t>(v.size() - c.cut)), c.verdict) << c.what;
  }
}

TEST(FirmwareVolume, FindingSkipsDeletedFilesAndStopsAtDamage) {
  Bytes v = volume();
  FV_VOLUME fv;
  FV_FILE file;
  FV_SECTION section;
  ASSERT_EQ(FvOpenVolume(v.data(), static_cast<uint32_t>(v.size()), &fv), FvOk);
  ASSERT_EQ(FvFindFile(&fv, &kFirst, &file), FvOk);
  EXPECT_EQ(file.Offset, kFile);
  EXPECT_EQ(FvFindSection(&file, EFI_SECTION_USER_INTERFACE, &section), FvOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(section.Data), 10), std::string("F\0i\0r\0s\0t\0", 10));
  EXPECT_EQ(FvFindSection(&file, EFI_SECTION_PE32, &section), FvNotFound);

  v[kFile + 23] = 0xE8;  // deleted (0x10 over the valid bits)
  EXPECT_EQ(FvFindFile(&fv, &kFirst, &file), FvNotFound);
  v[kFile + 23] = 0xF8;
  v[kFile] ^= 1;
  EXPECT_EQ(FvFindFile(&fv, &kSecond, &file), FileBadHeaderChecksum);  // never walks past a damaged file
}

}  // namespace
}  // namespace zarn::builders
