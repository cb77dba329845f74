// PE32 and TE reader and loader. Multi-byte fields are read byte by byte, so an image at any address is
// read the same way; every offset is checked against the image before it is read.
#include "Library/PeImageLib.h"

namespace {

constexpr UINT32 TeHeaderSize = sizeof(EFI_TE_IMAGE_HEADER);
constexpr UINT32 NtHeadersSize = sizeof(EFI_IMAGE_NT_HEADERS32);
constexpr UINT32 SectionHeaderSize = sizeof(EFI_IMAGE_SECTION_HEADER);
constexpr UINT32 OptionalOffset = offsetof(EFI_IMAGE_NT_HEADERS32, OptionalHeader);

UINT32 Read16(const UINT8 *At) { return static_cast<UINT32>(At[0] | At[1] << 8); }
UINT32 Read32(const UINT8 *At) { return Read16(At) | Read16(At + 2) << 16; }
UINT64 Read64(const UINT8 *At) { return Read32(At) | static_cast<UINT64>(Read32(At + 4)) << 32; }
VOID Write32(UINT8 *At, UINT32 Value) {
  for (UINT32 Byte = 0; Byte < 4; Byte++) At[Byte] = static_cast<UINT8>(Value >> (8 * Byte));
}

BOOLEAN Holds(const PE_IMAGE *Image, UINT64 Offset, UINT64 Length) {
  return Offset <= Image->Size && Length <= Image->Size - Offset;
}

struct SECTION {
  UINT32 VirtualSize;
  UINT32 VirtualAddress;
  UINT32 SizeOfRawData;
  UINT32 PointerToRawData;
};

SECTION SectionAt(const PE_IMAGE *Image, UINT32 Index) {
  const UINT8 *At = Image->Bytes + Image->SectionTable + Index * SectionHeaderSize;
  return {Read32(At + offsetof(EFI_IMAGE_SECTION_HEADER, VirtualSize)),
          Read32(At + offsetof(EFI_IMAGE_SECTION_HEADER, VirtualAddress)),
          Read32(At + offsetof(EFI_IMAGE_SECTION_HEADER, SizeOfRawData)),
          Read32(At + offsetof(EFI_IMAGE_SECTION_HEADER, PointerToRawData))};
}

// The stored offset of Length bytes at Rva, inside one section's stored data; FALSE when there is none.
BOOLEAN StoredOffset(const PE_IMAGE *Image, UINT32 Rva, UINT32 Length, UINT32 *Offset) {
  for (UINT32 Index = 0; Index < Image->SectionCount; Index++) {
    const SECTION S = SectionAt(Image, Index);
    if (Rva < S.VirtualAddress ||
        static_cast<UINT64>(Rva) + Length > static_cast<UINT64>(S.VirtualAddress) + S.SizeOfRawData) {
      continue;
    }
    const UINT64 At = static_cast<UINT64>(S.PointerToRawData) - Image->Adjust + (Rva - S.VirtualAddress);
    if (!Holds(Image, At, Length)) return FALSE;
    *Offset = static_cast<UINT32>(At);
    return TRUE;
  }
  return FALSE;
}

enum FIXUP_TARGET : UINT32 { FixupCheck, FixupStored, FixupLoaded };

// Walks the relocation directory: checks every block and entry (FixupCheck, counting the HIGHLOW ones),
// or adds Delta to each HIGHLOW word of Target, stored or loaded layout. Only a checked image is patched.
PE_IMAGE_STATUS WalkFixups(PE_IMAGE *Image, UINT8 *Target, FIXUP_TARGET Mode, UINT32 Delta) {
  const UINT32 Size = Image->RelocationSize;
  UINT32 Directory = 0;
  if (Size == 0) return PeImageOk;
  if (!StoredOffset(Image, Image->RelocationRva, Size, &Directory)) return PeImageRelocationsOutside;
  for (UINT32 At = 0; At < Size;) {
    Image->Detail = At;
    if (Size - At < sizeof(EFI_IMAGE_BASE_RELOCATION)) return PeImageRelocationBlockBad;
    const UINT8 *Block = Image->Bytes + Directory + At;
    const UINT32 Page = Read32(Block);
    const UINT32 BlockSize = Read32(Block + 4);
    if (BlockSize < sizeof(EFI_IMAGE_BASE_RELOCATION) || BlockSize % 2 != 0 || BlockSize > Size - At) {
      return PeImageRelocationBlockBad;
    }
    for (UINT32 Entry = sizeof(EFI_IMAGE_BASE_RELOCATION); Entry < BlockSize; Entry += 2) {
      const UINT32 Value = Read16(Block + Entry);
      const UINT32 Type = Value >> 12;
      if (Type == EFI_IMAGE_REL_BASED_ABSOLUTE) continue;
      Image->Detail = Type;
      if (Type != EFI_IMAGE_REL_BASED_HIGHLOW) return PeImageUnknownFixup;
      const UINT32 Rva = Page + (Value & 0xFFF);
      UINT32 Word = 0;
      Image->Detail = Rva;
      if (Rva < Page || !StoredOffset(Image, Rva, 4, &Word)) return PeImageFixupOutside;
      // Patching the directory while it is walked would change what the walk reads next.
      const UINT64 DirectoryEnd = static_cast<UINT64>(Image->RelocationRva) + Size;
      if (Rva < DirectoryEnd && Image->RelocationRva < static_cast<UINT64>(Rva) + 4) return PeImageFixupInDirectory;
      if (Mode == FixupCheck) {
        Image->Fixups++;
        continue;
      }
      UINT8 *Patched = Target + (Mode == FixupStored ? Word : Rva - Image->Adjust);
      Write32(Patched, Read32(Patched) + Delta);
    }
    At += BlockSize;
  }
  Image->Detail = 0;
  return PeImageOk;
}

PE_IMAGE_STATUS ReadPe32(PE_IMAGE *Image) {
  const UINT8 *Bytes = Image->Bytes;
  Image->Detail = offsetof(EFI_IMAGE_DOS_HEADER, e_lfanew);
  if (!Holds(Image, 0, sizeof(EFI_IMAGE_DOS_HEADER))) return PeImageTruncated;
  const UINT32 Nt = Read32(Bytes + offsetof(EFI_IMAGE_DOS_HEADER, e_lfanew));
  Image->Detail = Nt;
  if (!Holds(Image, Nt, NtHeadersSize)) return PeImageTruncated;
  if (Read32(Bytes + Nt) != EFI_IMAGE_NT_SIGNATURE) return PeImageNoPeSignature;
  if (Read16(Bytes + Nt + 4 + offsetof(EFI_IMAGE_FILE_HEADER, Machine)) != EFI_IMAGE_MACHINE_IA32) {
    return PeImageWrongMachine;
  }
  const UINT8 *Optional = Bytes + Nt + OptionalOffset;
  const UINT32 OptionalSize = Read16(Bytes + Nt + 4 + offsetof(EFI_IMAGE_FILE_HEADER, SizeOfOptionalHeader));
  const UINT32 DirectoryEnd = offsetof(EFI_IMAGE_OPTIONAL_HEADER32, DataDirectory) +
                              (EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC + 1) * sizeof(EFI_IMAGE_DATA_DIRECTORY);
  if (Read16(Optional) != EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC || OptionalSize < DirectoryEnd ||
      Read32(Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes)) <=
          EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC) {
    return PeImageBadOptionalHeader;
  }
  const UINT8 *Relocations = Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER32, DataDirectory) +
                             EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC * sizeof(EFI_IMAGE_DATA_DIRECTORY);
  Image->SectionCount = Read16(Bytes + Nt + 4 + offsetof(EFI_IMAGE_FILE_HEADER, NumberOfSections));
  Image->SectionTable = Nt + OptionalOffset + OptionalSize;
  Image->ImageBaseOffset = Nt + OptionalOffset + offsetof(EFI_IMAGE_OPTIONAL_HEADER32, ImageBase);
  Image->ImageBase = Read32(Bytes + Image->ImageBaseOffset);
  Image->EntryRva = Read32(Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER32, AddressOfEntryPoint));
  Image->SizeOfImage = Read32(Optional + offsetof(EFI_IMAGE_OPTIONAL_HEADER32, SizeOfImage));
  Image->StrippedSize = Image->SectionTable;
  Image->RelocationRva = Read32(Relocations);
  Image->RelocationSize = Read32(Relocations + 4);
  return PeImageOk;
}

PE_IMAGE_STATUS ReadTe(PE_IMAGE *Image) {
  const UINT8 *Bytes = Image->Bytes;
  Image->Detail = 0;
  if (!Holds(Image, 0, TeHeaderSize)) return PeImageTruncated;
  if (Read16(Bytes + offsetof(EFI_TE_IMAGE_HEADER, Machine)) != EFI_IMAGE_MACHINE_IA32) return PeImageWrongMachine;
  Image->StrippedSize = Read16(Bytes + offsetof(EFI_TE_IMAGE_HEADER, StrippedSize));
  if (Image->StrippedSize < TeHeaderSize) return PeImageBadStrippedSize;
  const UINT8 *Relocations = Bytes + offsetof(EFI_TE_IMAGE_HEADER, DataDirectory) +
                             EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC * sizeof(EFI_IMAGE_DATA_DIRECTORY);
  Image->Te = TRUE;
  Image->SectionCount = Bytes[offsetof(EFI_TE_IMAGE_HEADER, NumberOfSections)];
  Image->SectionTable = TeHeaderSize;
  Image->Adjust = Image->StrippedSize - TeHeaderSize;
  Image->ImageBaseOffset = offsetof(EFI_TE_IMAGE_HEADER, ImageBase);
  Image->ImageBase = Read64(Bytes + Image->ImageBaseOffset);
  Image->EntryRva = Read32(Bytes + offsetof(EFI_TE_IMAGE_HEADER, AddressOfEntryPoint));
  Image->RelocationRva = Read32(Relocations);
  Image->RelocationSize = Read32(Relocations + 4);
  return PeImageOk;
}

// Each section's stored data inside the image and, loaded, after the headers; the sections' end within
// SizeOfImage (TE has none: the end is its size).
PE_IMAGE_STATUS ReadSections(PE_IMAGE *Image) {
  Image->Detail = 0;
  if (Image->SectionCount == 0) return PeImageNoSection;
  Image->Detail = Image->SectionTable;
  if (!Holds(Image, Image->SectionTable, static_cast<UINT64>(Image->SectionCount) * SectionHeaderSize)) {
    return PeImageTruncated;
  }
  Image->HeaderBytes = Image->SectionTable + Image->SectionCount * SectionHeaderSize;
  UINT64 End = 0;
  for (UINT32 Index = 0; Index < Image->SectionCount; Index++) {
    const SECTION S = SectionAt(Image, Index);
    Image->Detail = Index;
    if (S.SizeOfRawData != 0 &&
        (S.PointerToRawData < Image->Adjust || !Holds(Image, S.PointerToRawData - Image->Adjust, S.SizeOfRawData))) {
      return PeImageSectionOutside;
    }
    // Loaded, the section lies at its RVA - Adjust: after the headers, never over them.
    if (S.VirtualAddress < Image->Adjust || S.VirtualAddress - Image->Adjust < Image->HeaderBytes) {
      return PeImageSectionOutside;
    }
    const UINT64 SectionEnd =
        static_cast<UINT64>(S.VirtualAddress) + (S.VirtualSize > S.SizeOfRawData ? S.VirtualSize : S.SizeOfRawData);
    End = SectionEnd > End ? SectionEnd : End;
  }
  if (Image->Te) Image->SizeOfImage = End > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UINT32>(End);
  Image->Detail = 0;
  if (End > Image->SizeOfImage) return PeImageSectionsPastEnd;
  UINT32 Unused = 0;
  if (!StoredOffset(Image, Image->EntryRva, 1, &Unused)) return PeImageEntryOutside;
  return PeImageOk;
}

constexpr const CHAR8 *StatusTexts[] = {
    "ok",
    "headers reach past the end of the image",
    "neither a PE32 (\"MZ\") nor a TE (\"VZ\") image",
    "no PE signature at e_lfanew",
    "machine is not IA32 (0x14C)",
    "not a PE32 optional header with a relocation directory",
    "TE StrippedSize smaller than the TE header",
    "no section",
    "section raw data lies outside the image or over its headers",
    "sections reach past SizeOfImage",
    "the entry point lies outside every section",
    "the relocation directory lies outside the sections' data",
    "relocation block outside the directory",
    "relocation type other than HIGHLOW and ABSOLUTE",
    "relocation lies outside the sections' data",
    "relocation patches the relocation directory",
    "image base above 4 GiB",
    "no room for the loaded image",
    "image is not based where it lies",
};
static_assert(sizeof(StatusTexts) / sizeof(StatusTexts[0]) == PeImageNotInPlace + 1, "one text per status");

}  // namespace

const CHAR8 *PeImageStatusText(PE_IMAGE_STATUS Status) {
  return Status <= PeImageNotInPlace ? StatusTexts[Status] : "unknown status";
}

PE_IMAGE_STATUS PeImageRead(const UINT8 *Bytes, UINT32 Size, PE_IMAGE *Image) {
  *Image = {};
  Image->Bytes = Bytes;
  Image->Size = Size;
  if (Size < 2) return PeImageTruncated;
  const UINT32 Signature = Read16(Bytes);
  PE_IMAGE_STATUS Status = PeImageUnknownForm;
  if (Signature == EFI_IMAGE_DOS_SIGNATURE) Status = ReadPe32(Image);
  if (Signature == EFI_TE_IMAGE_HEADER_SIGNATURE) Status = ReadTe(Image);
  if (Status != PeImageOk) return Status;
  Status = ReadSections(Image);
  return Status != PeImageOk ? Status : WalkFixups(Image, nullptr, FixupCheck, 0);
}

UINT64 PeImagePlacedAddress(const PE_IMAGE *Image) { return Image->ImageBase + Image->Adjust; }

UINT32 PeImageLoadedSize(const PE_IMAGE *Image) { return Image->SizeOfImage - Image->Adjust; }

PE_IMAGE_STATUS PeImageEntryInPlace(const PE_IMAGE *Image, UINTN *Entry) {
  if (PeImagePlacedAddress(Image) != reinterpret_cast<UINTN>(Image->Bytes)) return PeImageNotInPlace;
  // In place, the stored bytes are the loaded ones: each section's data must sit at its RVA.
  for (UINT32 Index = 0; Index < Image->SectionCount; Index++) {
    const SECTION S = SectionAt(Image, Index);
    if (S.PointerToRawData != S.VirtualAddress || S.VirtualSize > S.SizeOfRawData) return PeImageNotInPlace;
  }
  *Entry = reinterpret_cast<UINTN>(Image->Bytes) + Image->EntryRva - Image->Adjust;
  return PeImageOk;
}

PE_IMAGE_STATUS PeImageLoad(const PE_IMAGE *Image, UINT8 *Destination, UINT32 Room, UINTN *Entry) {
  const UINT32 Loaded = PeImageLoadedSize(Image);
  if (Room < Loaded) return PeImageNoRoom;
  const UINT64 Base = static_cast<UINT64>(reinterpret_cast<UINTN>(Destination)) - Image->Adjust;
  if (Base > 0xFFFFFFFFu) return PeImageBaseAbove4GiB;
  for (UINT32 Byte = 0; Byte < Loaded; Byte++) Destination[Byte] = Byte < Image->HeaderBytes ? Image->Bytes[Byte] : 0;
  for (UINT32 Index = 0; Index < Image->SectionCount; Index++) {
    const SECTION S = SectionAt(Image, Index);
    const UINT8 *From = Image->Bytes + S.PointerToRawData - Image->Adjust;
    UINT8 *To = Destination + S.VirtualAddress - Image->Adjust;
    for (UINT32 Byte = 0; Byte < S.SizeOfRawData; Byte++) To[Byte] = From[Byte];
  }
  PE_IMAGE Copy = *Image;
  WalkFixups(&Copy, Destination, FixupLoaded, static_cast<UINT32>(Base - Image->ImageBase));
  Write32(Destination + Image->ImageBaseOffset, static_cast<UINT32>(Base));
  if (Image->Te) Write32(Destination + Image->ImageBaseOffset + 4, 0);
  *Entry = reinterpret_cast<UINTN>(Destination) + Image->EntryRva - Image->Adjust;
  return PeImageOk;
}

PE_IMAGE_STATUS PeImageRebaseStored(const PE_IMAGE *Image, UINT8 *Writable, UINT64 Placed) {
  if (Placed < Image->Adjust || Placed - Image->Adjust > 0xFFFFFFFFu) return PeImageBaseAbove4GiB;
  const UINT64 Base = Placed - Image->Adjust;
  PE_IMAGE Copy = *Image;
  WalkFixups(&Copy, Writable, FixupStored, static_cast<UINT32>(Base - Image->ImageBase));
  Write32(Writable + Image->ImageBaseOffset, static_cast<UINT32>(Base));
  if (Image->Te) Write32(Writable + Image->ImageBaseOffset + 4, 0);
  return PeImageOk;
}
