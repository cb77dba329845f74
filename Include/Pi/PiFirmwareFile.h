// PI firmware file system (FFS2) file and section headers, in the public PI layout.
#pragma once

#include <stddef.h>

#include "ZarnBase.h"

// File types.
constexpr UINT8 EFI_FV_FILETYPE_RAW = 0x01;
constexpr UINT8 EFI_FV_FILETYPE_FREEFORM = 0x02;
constexpr UINT8 EFI_FV_FILETYPE_PEIM = 0x06;
constexpr UINT8 EFI_FV_FILETYPE_FFS_PAD = 0xF0;

// File attributes.
constexpr UINT8 FFS_ATTRIB_LARGE_FILE = 0x01;
constexpr UINT8 FFS_ATTRIB_DATA_ALIGNMENT_2 = 0x02;
constexpr UINT8 FFS_ATTRIB_FIXED = 0x04;
constexpr UINT8 FFS_ATTRIB_DATA_ALIGNMENT = 0x38;  // bits 3-5: 1, 16, 128, 512, 1K, 4K, 32K, 64K bytes
constexpr UINT8 FFS_ATTRIB_DATA_ALIGNMENT_SHIFT = 3;
constexpr UINT8 FFS_ATTRIB_CHECKSUM = 0x40;

// File state bits, as set for erase polarity 0; with erase polarity 1 the stored byte is their complement.
constexpr UINT8 EFI_FILE_HEADER_CONSTRUCTION = 0x01;
constexpr UINT8 EFI_FILE_HEADER_VALID = 0x02;
constexpr UINT8 EFI_FILE_DATA_VALID = 0x04;
constexpr UINT8 EFI_FILE_MARKED_FOR_UPDATE = 0x08;
constexpr UINT8 EFI_FILE_DELETED = 0x10;
constexpr UINT8 EFI_FILE_HEADER_INVALID = 0x20;

// IntegrityCheck.Checksum.File of a file without FFS_ATTRIB_CHECKSUM.
constexpr UINT8 FFS_FIXED_CHECKSUM = 0xAA;

// The file header. Size is 24 bits and counts the header; the header checksum makes the 8-bit sum of
// the header zero with State and the file checksum taken as zero.
struct EFI_FFS_FILE_HEADER {
  EFI_GUID Name;
  UINT8 HeaderChecksum;  // IntegrityCheck.Checksum.Header
  UINT8 FileChecksum;    // IntegrityCheck.Checksum.File
  UINT8 Type;
  UINT8 Attributes;
  UINT8 Size[3];
  UINT8 State;
};
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24 && offsetof(EFI_FFS_FILE_HEADER, HeaderChecksum) == 16 &&
                  offsetof(EFI_FFS_FILE_HEADER, Type) == 18 && offsetof(EFI_FFS_FILE_HEADER, Size) == 20 &&
                  offsetof(EFI_FFS_FILE_HEADER, State) == 23,
              "FFS file header");
constexpr UINT32 FFS_FILE_ALIGNMENT = 8;  // every file header starts 8-byte aligned in its volume

// Section types.
constexpr UINT8 EFI_SECTION_PE32 = 0x10;
constexpr UINT8 EFI_SECTION_PIC = 0x11;
constexpr UINT8 EFI_SECTION_TE = 0x12;
constexpr UINT8 EFI_SECTION_DXE_DEPEX = 0x13;
constexpr UINT8 EFI_SECTION_VERSION = 0x14;
constexpr UINT8 EFI_SECTION_USER_INTERFACE = 0x15;
constexpr UINT8 EFI_SECTION_COMPATIBILITY16 = 0x16;
constexpr UINT8 EFI_SECTION_FIRMWARE_VOLUME_IMAGE = 0x17;
constexpr UINT8 EFI_SECTION_FREEFORM_SUBTYPE_GUID = 0x18;
constexpr UINT8 EFI_SECTION_RAW = 0x19;
constexpr UINT8 EFI_SECTION_PEI_DEPEX = 0x1B;
constexpr UINT8 EFI_SECTION_MM_DEPEX = 0x1C;
constexpr UINT8 EFI_SECTION_COMPRESSION = 0x01;
constexpr UINT8 EFI_SECTION_GUID_DEFINED = 0x02;

// The common section header: a 24-bit size that counts the header, then the type. Sections start
// 4-byte aligned within their file.
struct EFI_COMMON_SECTION_HEADER {
  UINT8 Size[3];
  UINT8 Type;
};
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4, "section header");
constexpr UINT32 FFS_SECTION_ALIGNMENT = 4;

// A version section's body: a build number, then a NUL-terminated UCS-2 string.
struct EFI_VERSION_SECTION_BODY {
  UINT16 BuildNumber;
};
static_assert(sizeof(EFI_VERSION_SECTION_BODY) == 2, "version section body");
