// The platform's own PEIMs, the same code on every target: the memory-initialization PEIM (publishes the
// memory-information PPI and announces permanent memory) and the debug-print producer. Each target keeps
// their records where its foundation keeps state and says where a forwarded message goes
// (PlatformDebugPrintOutput). PlatformPeimList.h names every PEIM of the platform and its expression.
#pragma once

#include <stdarg.h>

#include "Platform/Foundation/PeiCore.h"
#include "Ppi/DebugPrint.h"
#include "Ppi/MemoryInformation.h"

// What the memory-information PPI answers.
struct PLATFORM_MEMORY_INFO {
  UINT64 TopOfMemory;
  const HoleMapEntry *Holes;  // the map GetHoleMap hands out; an empty map still has an address
  UINT32 HoleCount;
  EFI_STATUS HoleMapStatus;  // anything else than EFI_SUCCESS: returned, no out-value written
  BOOLEAN HoleMapNull;       // succeed but hand back a null map pointer
  UINT32 Value32;
  UINT16 Value16;
  UINT8 Value8Valid;
  UINT8 Value8;
  UINT32 Value32B;
  UINT8 Counts[4];
  MemoryConfigScalars Scalars;
  const VOID *ArraySource[MEMORY_CONFIG_ARRAY_COUNT];
};

struct PLATFORM_MEMORY_INIT {
  MemoryInformationPpi Ppi;  // first: GetHoleMap finds its record from the PPI its caller located
  EFI_PEI_PPI_DESCRIPTOR Descriptor;
  PLATFORM_MEMORY_INFO Info;
  UINT32 HoleMapCalls;  // GetHoleMap calls answered
};

// Builds the PPI record from Info (again after Info changed); the record keeps its address.
VOID PlatformMemoryInitBuild(PLATFORM_MEMORY_INIT *Module, const PLATFORM_MEMORY_INFO *Info);
// Installs the PPI as the platform (never counted, never faulted).
EFI_STATUS PlatformMemoryInitInstall(PEI_CORE *Core, PLATFORM_MEMORY_INIT *Module);
// The PEIM's run: publishes the PPI unless it is withheld, then announces permanent memory.
EFI_STATUS PlatformMemoryInitPeim(PEI_CORE *Core, PLATFORM_MEMORY_INIT *Module, BOOLEAN Publish);

// Size of the buffer each forwarded message is formatted into: a long message is cut at the same place on
// every target.
constexpr UINTN PlatformMessageBufferSize = 1024;

struct PLATFORM_DEBUG_PRINT {
  ZARN_DEBUG_PRINT_PPI Ppi;
  EFI_PEI_PPI_DESCRIPTOR Descriptor;
};

// The target's receiver of every forwarded message.
VOID EFIAPI PlatformDebugPrintOutput(UINT64 MessageClass, const CHAR8 *Format, va_list Arguments);
// Formats a forwarded message with the project's print engine (an empty text for a null format).
VOID PlatformFormatMessage(CHAR8 (&Buffer)[PlatformMessageBufferSize], const CHAR8 *Format, va_list Arguments);
// Installs the debug-print PPI as the platform; the PEIM's run.
EFI_STATUS PlatformDebugPrintPeim(PEI_CORE *Core, PLATFORM_DEBUG_PRINT *Module);
