// The platform's own PEIMs (the debug-print producer, the memory initialization, the later module that
// calls the accessors) ship as firmware files in the volume beside the deliverables, each with its
// dependency expression, and are dispatched from there like any PEIM. Their bodies stay in the boot image,
// which owns what they serve from (the platform blob, the debug console, the foundation's records): each
// file's image enters its body through the table whose address the boot keeps at BootBoardCellAddress.
#pragma once

#include "Pi/PiPeiCis.h"
#include "Platform/Ia32/Boot/BootProtocol.h"

enum : UINT32 {
  BoardPeimDebugPrint = 0,
  BoardPeimMemoryInit = 1,
  BoardPeimAccessorConsumer = 2,
  BoardPeimCount = 3,
};

typedef EFI_STATUS(EFIAPI *BOARD_PEIM_ENTRY)(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices);

struct BOOT_BOARD_PEIMS {
  BOARD_PEIM_ENTRY Entry[BoardPeimCount];
};
static_assert(sizeof(BOOT_BOARD_PEIMS) == BoardPeimCount * sizeof(VOID *), "one entry per board PEIM");

// The boot image's table.
extern "C" const BOOT_BOARD_PEIMS BootBoardPeims;

// In a board PEIM's image: runs its body.
inline EFI_STATUS BoardPeimEnter(UINT32 Peim, EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices) {
  const UINT32 Table = *reinterpret_cast<const volatile UINT32 *>(static_cast<UINTN>(BootBoardCellAddress));
  return reinterpret_cast<const BOOT_BOARD_PEIMS *>(static_cast<UINTN>(Table))->Entry[Peim](FileHandle, PeiServices);
}
