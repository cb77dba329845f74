// PI firmware volume reader: checks first, reads after. All multi-byte fields are read byte by byte, so
// a volume at any address and a file at any offset are read the same way.
#include "Library/FirmwareVolumeLib.h"

#include "Library/PeImageLib.h"

namespace {

UINT32 Read16(const UINT8 *At) { return static_cast<UINT32>(At[0] | At[1] << 8); }
UINT32 Read24(const UINT8 *At) { return static_cast<UINT32>(At[0] | At[1] << 8 | At[2] << 16); }
UINT32 Read32(const UINT8 *At) { return Read24(At) | static_cast<UINT32>(At[3]) << 24; }
UINT64 Read64(const UINT8 *At) { return Read32(At) | static_cast<UINT64>(Read32(At + 4)) << 32; }

BOOLEAN SameGuid(const UINT8 *At, const EFI_GUID *Guid) {
  const UINT8 *Other = reinterpret_cast<const UINT8 *>(Guid);
  for (UINT32 Byte = 0; Byte < sizeof(EFI_GUID); Byte++) {
    if (At[Byte] != Other[Byte]) return FALSE;
  }
  return TRUE;
}

// Rounds Value up to a power of two; FALSE when that passes Limit.
BOOLEAN AlignUp(UINT32 *Value, UINT32 Alignment, UINT32 Limit) {
  const UINT32 Rounded = (*Value + Alignment - 1) & ~(Alignment - 1);
  if (Rounded < *Value || Rounded > Limit) return FALSE;
  *Value = Rounded;
  return TRUE;
}

BOOLEAN KnownSectionType(UINT8 Type) {
  return Type == EFI_SECTION_COMPRESSION || Type == EFI_SECTION_GUID_DEFINED ||
         (Type >= EFI_SECTION_PE32 && Type <= EFI_SECTION_RAW) || Type == EFI_SECTION_PEI_DEPEX ||
         Type == EFI_SECTION_MM_DEPEX;
}

constexpr const CHAR8 *StatusTexts[] = {
    "ok",
    "end",
    "not found",
    "volume truncated: FvLength reaches past the image",
    "volume signature is not _FVH",
    "volume revision is not 2",
    "volume HeaderLength is wrong",
    "volume header checksum is wrong",
    "volume file system is not FFS2",
    "volume block map does not add up to FvLength",
    "free space after the last file is not erased",
    "file truncated: it reaches past the end of the volume",
    "file size is wrong",
    "file header checksum is wrong",
    "file data checksum is wrong",
    "file state is neither valid nor deleted",
    "section truncated: it reaches past the end of its file",
    "section size is smaller than its header",
    "section type is unknown",
    "image headers are damaged",
    "image is not based where it lies",
    "image entry point lies outside the image",
};
static_assert(sizeof(StatusTexts) / sizeof(StatusTexts[0]) == ImageEntryOutside + 1, "one text per status");

FV_STATUS CheckBlockMap(const UINT8 *Base, UINT32 HeaderLength, UINT64 FvLength) {
  UINT64 Total = 0;
  for (UINT32 At = offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap); At + 8 <= HeaderLength; At += 8) {
    const UINT32 Blocks = Read32(Base + At);
    const UINT32 Length = Read32(Base + At + 4);
    if (Blocks == 0 && Length == 0) return Total == FvLength ? FvOk : FvBadBlockMap;
    if (Blocks == 0 || Length == 0) return FvBadBlockMap;
    Total += static_cast<UINT64>(Blocks) * Length;
  }
  return FvBadBlockMap;  // no terminating entry inside the header
}

// The file's state with erase polarity taken out, by its highest set bit.
UINT8 FileState(const FV_VOLUME *Volume, const UINT8 *Header) {
  UINT8 State = Header[offsetof(EFI_FFS_FILE_HEADER, State)];
  if (Volume->ErasedByte == 0xFF) State = static_cast<UINT8>(~State);
  for (UINT8 Bit = 0x80; Bit != 0; Bit >>= 1) {
    if ((State & Bit) != 0) return Bit;
  }
  return 0;
}

FV_STATUS CheckFile(const FV_VOLUME *Volume, const UINT8 *Header, UINT32 Size, FV_FILE *File) {
  UINT8 Sum = 0;
  for (UINT32 Byte = 0; Byte < sizeof(EFI_FFS_FILE_HEADER); Byte++) {
    const BOOLEAN Excluded =
        Byte == offsetof(EFI_FFS_FILE_HEADER, State) || Byte == offsetof(EFI_FFS_FILE_HEADER, FileChecksum);
    Sum = static_cast<UINT8>(Sum + (Excluded ? 0 : Header[Byte]));
  }
  if (Sum != 0) return FileBadHeaderChecksum;
  const UINT8 State = FileState(Volume, Header);
  File->Deleted = State == EFI_FILE_DELETED;
  if (State != EFI_FILE_DATA_VALID && State != EFI_FILE_MARKED_FOR_UPDATE && !File->Deleted) return FileBadState;
  const UINT8 Stored = Header[offsetof(EFI_FFS_FILE_HEADER, FileChecksum)];
  if ((Header[offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_CHECKSUM) == 0) {
    return Stored == FFS_FIXED_CHECKSUM ? FvOk : FileBadDataChecksum;
  }
  UINT8 Data = Stored;
  for (UINT32 Byte = sizeof(EFI_FFS_FILE_HEADER); Byte < Size; Byte++) Data = static_cast<UINT8>(Data + Header[Byte]);
  return Data == 0 ? FvOk : FileBadDataChecksum;
}

}  // namespace

const CHAR8 *FvStatusText(FV_STATUS Status) {
  return Status <= ImageEntryOutside ? StatusTexts[Status] : "unknown status";
}

FV_STATUS FvOpenVolume(const UINT8 *Base, UINT32 Available, FV_VOLUME *Volume) {
  if (Available < FV_HEADER_WITH_ONE_BLOCK_RUN) return FvTruncated;
  if (Read32(Base + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE) return FvBadSignature;
  if (Base[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision)] != EFI_FVH_REVISION) return FvBadRevision;
  const UINT64 Length = Read64(Base + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
  if (Length > Available) return FvTruncated;
  const UINT32 HeaderLength = Read16(Base + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  if (HeaderLength < FV_HEADER_WITH_ONE_BLOCK_RUN || HeaderLength % 8 != 0 || HeaderLength > Length) {
    return FvBadHeaderLength;
  }
  UINT16 Sum = 0;
  for (UINT32 At = 0; At < HeaderLength; At += 2) Sum = static_cast<UINT16>(Sum + Read16(Base + At));
  if (Sum != 0) return FvBadHeaderChecksum;
  if (!SameGuid(Base + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid), &gEfiFirmwareFileSystem2Guid)) {
    return FvUnknownFileSystem;
  }
  const FV_STATUS Map = CheckBlockMap(Base, HeaderLength, Length);
  if (Map != FvOk) return Map;
  const UINT32 Attributes = Read32(Base + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes));
  *Volume = {Base, static_cast<UINT32>(Length), HeaderLength,
             static_cast<UINT8>((Attributes & EFI_FVB2_ERASE_POLARITY) != 0 ? 0xFF : 0x00)};
  return FvOk;
}

FV_STATUS FvNextFile(const FV_VOLUME *Volume, UINT32 *Cursor, FV_FILE *File) {
  UINT32 Offset = *Cursor < Volume->HeaderLength ? Volume->HeaderLength : *Cursor;
  if (!AlignUp(&Offset, FFS_FILE_ALIGNMENT, Volume->Length)) return FvEnd;
  const UINT8 *Header = Volume->Base + Offset;
  BOOLEAN Erased = TRUE;
  for (UINT32 Byte = 0; Erased && Byte < sizeof(EFI_FFS_FILE_HEADER) && Offset + Byte < Volume->Length; Byte++) {
    Erased = Header[Byte] == Volume->ErasedByte;
  }
  if (Erased) {
    for (UINT32 At = Offset; At < Volume->Length; At++) {
      if (Volume->Base[At] != Volume->ErasedByte) return FvFreeSpaceNotErased;
    }
    return FvEnd;
  }
  if (Volume->Length - Offset < sizeof(EFI_FFS_FILE_HEADER)) return FileTruncated;
  const UINT32 Size = Read24(Header + offsetof(EFI_FFS_FILE_HEADER, Size));
  if ((Header[offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_LARGE_FILE) != 0 ||
      Size < sizeof(EFI_FFS_FILE_HEADER)) {
    return FileBadSize;
  }
  if (Size > Volume->Length - Offset) return FileTruncated;
  *File = {reinterpret_cast<const EFI_FFS_FILE_HEADER *>(Header), Offset, Size, FALSE};
  const FV_STATUS Status = CheckFile(Volume, Header, Size, File);
  if (Status != FvOk) return Status;
  *Cursor = Offset + Size;
  return FvOk;
}

FV_STATUS FvNextSection(const FV_FILE *File, UINT32 *Cursor, FV_SECTION *Section) {
  UINT32 Offset = *Cursor < sizeof(EFI_FFS_FILE_HEADER) ? sizeof(EFI_FFS_FILE_HEADER) : *Cursor;
  if (!AlignUp(&Offset, FFS_SECTION_ALIGNMENT, File->Size) || Offset == File->Size) return FvEnd;
  const UINT8 *Header = reinterpret_cast<const UINT8 *>(File->Header) + Offset;
  if (File->Size - Offset < sizeof(EFI_COMMON_SECTION_HEADER)) return SectionTruncated;
  UINT32 Size = Read24(Header);
  UINT32 HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER);
  if (Size == 0xFFFFFF) {  // the extended form: a 32-bit size follows the type
    if (File->Size - Offset < 8) return SectionTruncated;
    Size = Read32(Header + 4);
    HeaderSize = 8;
  }
  if (Size < HeaderSize) return SectionBadSize;
  if (Size > File->Size - Offset) return SectionTruncated;
  const UINT8 Type = Header[3];
  if (!KnownSectionType(Type)) return SectionUnknownType;
  *Section = {Offset, Size, Type, Header + HeaderSize, Size - HeaderSize};
  *Cursor = Offset + Size;
  return FvOk;
}

FV_STATUS FvFindFile(const FV_VOLUME *Volume, const EFI_GUID *Name, FV_FILE *File) {
  UINT32 Cursor = 0;
  for (;;) {
    const FV_STATUS Status = FvNextFile(Volume, &Cursor, File);
    if (Status == FvEnd) return FvNotFound;
    if (Status != FvOk) return Status;
    if (!File->Deleted && SameGuid(reinterpret_cast<const UINT8 *>(File->Header), Name)) return FvOk;
  }
}

FV_STATUS FvFindSection(const FV_FILE *File, UINT8 Type, FV_SECTION *Section) {
  UINT32 Cursor = 0;
  for (;;) {
    const FV_STATUS Status = FvNextSection(File, &Cursor, Section);
    if (Status == FvEnd) return FvNotFound;
    if (Status != FvOk || Section->Type == Type) return Status;
  }
}

FV_STATUS FvImageEntry(const FV_SECTION *Section, UINTN *Entry) {
  PE_IMAGE Image;
  const BOOLEAN Form = Section->Type == EFI_SECTION_TE || Section->Type == EFI_SECTION_PE32;
  const PE_IMAGE_STATUS Status = Form ? PeImageRead(Section->Data, Section->DataSize, &Image) : PeImageUnknownForm;
  if (Status == PeImageEntryOutside) return ImageEntryOutside;
  if (Status != PeImageOk) return ImageBadHeader;
  if ((Section->Type == EFI_SECTION_TE) != (Image.Te != FALSE)) return ImageBadHeader;
  return PeImageEntryInPlace(&Image, Entry) == PeImageOk ? FvOk : ImageNotInPlace;
}
