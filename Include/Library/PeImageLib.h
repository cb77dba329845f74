// Reading and loading a 32-bit x86 PE32 or TE image: every header field, section and relocation block is
// checked against the image's bytes before anything is copied or patched, so an image is either loaded
// whole or refused with a status naming the fault (and a detail: an offset, a section or a fixup type).
// Freestanding: the emulator boot loads images with it, the host tools read and rebase with the same code.
#pragma once

#include "Pi/PeImage.h"
#include "ZarnBase.h"

enum PE_IMAGE_STATUS : UINT32 {
  PeImageOk = 0,
  PeImageTruncated,          // a header reaches past the image (detail: its offset)
  PeImageUnknownForm,        // neither "MZ" nor "VZ"
  PeImageNoPeSignature,      // no "PE\0\0" at e_lfanew
  PeImageWrongMachine,       // not IA32
  PeImageBadOptionalHeader,  // not PE32, or too short to hold the relocation directory
  PeImageBadStrippedSize,    // TE StrippedSize smaller than the TE header
  PeImageNoSection,
  PeImageSectionOutside,      // a section's raw data lies outside the image (detail: the section)
  PeImageSectionsPastEnd,     // sections reach past SizeOfImage
  PeImageEntryOutside,        // the entry point lies outside every section's data
  PeImageRelocationsOutside,  // the relocation directory lies outside the sections' data
  PeImageRelocationBlockBad,  // a block's header is cut or its size leaves the directory (detail: its offset)
  PeImageUnknownFixup,        // a fixup type other than ABSOLUTE and HIGHLOW (detail: the type)
  PeImageFixupOutside,        // a fixup's word lies outside the sections' data (detail: its RVA)
  PeImageFixupInDirectory,    // a fixup's word overlaps the relocation directory (detail: its RVA)
  PeImageBaseAbove4GiB,       // the new base does not fit the 32-bit image base
  PeImageNoRoom,              // the destination is smaller than the loaded image
  PeImageNotInPlace,          // asked to run in place, but not based where it lies
};

// A short English description of a status, for reports.
const CHAR8 *PeImageStatusText(PE_IMAGE_STATUS Status);

struct PE_IMAGE {
  const UINT8 *Bytes;  // the image as stored (in a file section or in flash)
  UINT32 Size;
  BOOLEAN Te;
  UINT64 ImageBase;  // as stored: for TE the PE image base
  UINT32 EntryRva;
  UINT32 SizeOfImage;   // PE32: SizeOfImage; TE: the end of the last section's RVA range
  UINT32 StrippedSize;  // TE: bytes of the PE file the TE header replaces; PE32: offset of the section table
  UINT32 Adjust;        // a byte at RVA r lies at r - Adjust from the image's first byte (TE: StrippedSize - 40)
  UINT32 SectionTable;  // offset of the section table
  UINT32 SectionCount;
  UINT32 HeaderBytes;      // the headers and section table
  UINT32 ImageBaseOffset;  // where ImageBase is stored
  UINT32 RelocationRva;
  UINT32 RelocationSize;
  UINT32 Fixups;  // HIGHLOW entries
  UINT32 Detail;  // with a fault: the offset, section, type or RVA it names
};

// Reads the image of Size bytes at Bytes, with every field and every relocation checked.
PE_IMAGE_STATUS PeImageRead(const UINT8 *Bytes, UINT32 Size, PE_IMAGE *Image);

// The address the image's first byte must have to run where it lies: ImageBase for PE32, ImageBase +
// StrippedSize - 40 for TE.
UINT64 PeImagePlacedAddress(const PE_IMAGE *Image);

// The bytes the image occupies when loaded, from its first byte to the end of its last section.
UINT32 PeImageLoadedSize(const PE_IMAGE *Image);

// The entry point of a read image that runs where it lies (its bytes at its placed address).
PE_IMAGE_STATUS PeImageEntryInPlace(const PE_IMAGE *Image, UINTN *Entry);

// Copies a read image into Destination (Room bytes): headers, each section at its RVA, zeros between and
// after; applies every HIGHLOW fixup for the new address and stores the new ImageBase. Entry receives the
// entry point's address in the copy. Nothing is written when the image does not fit.
PE_IMAGE_STATUS PeImageLoad(const PE_IMAGE *Image, UINT8 *Destination, UINT32 Room, UINTN *Entry);

// Rebases the stored image (Writable: the same bytes as Image->Bytes) so that its first byte runs at
// Placed: every HIGHLOW word in the stored sections and the stored ImageBase.
PE_IMAGE_STATUS PeImageRebaseStored(const PE_IMAGE *Image, UINT8 *Writable, UINT64 Placed);
