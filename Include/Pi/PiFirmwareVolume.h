// The PI firmware volume header with its block map, in the public PI layout.
#pragma once

#include <stddef.h>

#include "ZarnBase.h"

constexpr UINT32 EFI_FVH_SIGNATURE = 0x4856465F;  // "_FVH"
constexpr UINT8 EFI_FVH_REVISION = 0x02;

// The file system of a volume whose files use the FFS2 layout.
inline constexpr EFI_GUID gEfiFirmwareFileSystem2Guid = {
    0x8c8ce578, 0x8a3d, 0x4f1c, {0x99, 0x35, 0x89, 0x61, 0x85, 0xc3, 0x2d, 0xd3}};

// Volume attributes (EFI_FVB_ATTRIBUTES_2).
constexpr UINT32 EFI_FVB2_READ_DISABLED_CAP = 0x00000001;
constexpr UINT32 EFI_FVB2_READ_ENABLED_CAP = 0x00000002;
constexpr UINT32 EFI_FVB2_READ_STATUS = 0x00000004;
constexpr UINT32 EFI_FVB2_STICKY_WRITE = 0x00000200;
constexpr UINT32 EFI_FVB2_MEMORY_MAPPED = 0x00000400;
constexpr UINT32 EFI_FVB2_ERASE_POLARITY = 0x00000800;
constexpr UINT32 EFI_FVB2_ALIGNMENT = 0x001F0000;  // log2 of the volume's alignment, in bits 16-20
constexpr UINT32 EFI_FVB2_ALIGNMENT_SHIFT = 16;

struct EFI_FV_BLOCK_MAP_ENTRY {
  UINT32 NumBlocks;
  UINT32 Length;
};
static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8, "block map entry");

// The header; BlockMap runs on until an entry of two zeros. HeaderLength covers the whole map and the
// terminating entry; Checksum makes the 16-bit sum of the HeaderLength bytes zero.
struct EFI_FIRMWARE_VOLUME_HEADER {
  UINT8 ZeroVector[16];
  EFI_GUID FileSystemGuid;
  UINT64 FvLength;
  UINT32 Signature;
  UINT32 Attributes;
  UINT16 HeaderLength;
  UINT16 Checksum;
  UINT16 ExtHeaderOffset;
  UINT8 Reserved[1];
  UINT8 Revision;
  EFI_FV_BLOCK_MAP_ENTRY BlockMap[1];
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 64 && offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 32 &&
                  offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 40 &&
                  offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 48 &&
                  offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum) == 50 &&
                  offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision) == 55 &&
                  offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) == 56,
              "volume header");
// The header with one block map entry and the terminator, as this system writes it.
constexpr UINT32 FV_HEADER_WITH_ONE_BLOCK_RUN = 72;
