// Reading a PI firmware volume in memory: the volume header, its FFS2 files and their sections, and the
// place of a TE or PE32 image that runs in place. Every length and offset is checked against its
// container before it is used; a fault is a status naming what is wrong, never a read past the bytes.
// Freestanding: the emulator boot runs it from flash, the host tools link the same code.
#pragma once

#include "Pi/PiFirmwareFile.h"
#include "Pi/PiFirmwareVolume.h"
#include "ZarnBase.h"

enum FV_STATUS : UINT32 {
  FvOk = 0,
  FvEnd,                 // no further file or section
  FvNotFound,            // no file or section of that name or type
  FvTruncated,           // the volume header or FvLength reaches past the bytes given
  FvBadSignature,        // no "_FVH"
  FvBadRevision,         // a revision other than 2
  FvBadHeaderLength,     // HeaderLength too small, unaligned or past FvLength
  FvBadHeaderChecksum,   // the header's 16-bit sum is not zero
  FvUnknownFileSystem,   // not the FFS2 file system
  FvBadBlockMap,         // the block map does not add up to FvLength
  FvFreeSpaceNotErased,  // bytes after the last file that are not erased
  FileTruncated,         // the file reaches past the end of its volume
  FileBadSize,           // a size smaller than the header, or a large file this reader does not take
  FileBadHeaderChecksum,
  FileBadDataChecksum,
  FileBadState,      // neither valid nor deleted
  SectionTruncated,  // the section reaches past the end of its file
  SectionBadSize,    // a size smaller than its header
  SectionUnknownType,
  ImageBadHeader,     // the TE or PE32 headers are damaged or reach past the section
  ImageNotInPlace,    // the image was not based at the address where it lies
  ImageEntryOutside,  // the entry point lies outside the image
};

// A short English description of a status, for reports.
const CHAR8 *FvStatusText(FV_STATUS Status);

struct FV_VOLUME {
  const UINT8 *Base;
  UINT32 Length;  // FvLength
  UINT32 HeaderLength;
  UINT8 ErasedByte;  // 0xFF with erase polarity 1, else 0x00
};

struct FV_FILE {
  const EFI_FFS_FILE_HEADER *Header;
  UINT32 Offset;    // of the header, from the volume's base
  UINT32 Size;      // the whole file, header included
  BOOLEAN Deleted;  // a deleted file: skipped by FvFindFile
};

struct FV_SECTION {
  UINT32 Offset;  // of the section header, from the file's header
  UINT32 Size;    // the whole section, header included
  UINT8 Type;
  const UINT8 *Data;  // the section's body
  UINT32 DataSize;
};

// Checks the volume header at Base, of which Available bytes may be read.
FV_STATUS FvOpenVolume(const UINT8 *Base, UINT32 Available, FV_VOLUME *Volume);

// The file at or after *Cursor (0: the first file); on FvOk *Cursor moves past it. FvEnd at the free
// space, when the rest of the volume is erased.
FV_STATUS FvNextFile(const FV_VOLUME *Volume, UINT32 *Cursor, FV_FILE *File);

// The section at or after *Cursor (0: the first section) of a checked file.
FV_STATUS FvNextSection(const FV_FILE *File, UINT32 *Cursor, FV_SECTION *Section);

// The first live file named Name; the first fault met on the way ends the search with that fault.
FV_STATUS FvFindFile(const FV_VOLUME *Volume, const EFI_GUID *Name, FV_FILE *File);

// The first section of Type in File; a damaged section on the way ends the search with its fault.
FV_STATUS FvFindSection(const FV_FILE *File, UINT8 Type, FV_SECTION *Section);

// The entry point of the TE or PE32 image in Section, which must run where it lies: its base matches
// the section body's address and the entry point lies inside the image.
FV_STATUS FvImageEntry(const FV_SECTION *Section, UINTN *Entry);
