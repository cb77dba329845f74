/*
 * Implements the platform's memory-initialization and debug-print PEIMs. PlatformMemoryInitBuild
 * copies a PLATFORM_MEMORY_INFO into the record and fills its memory-information PPI. Installing
 * that PPI or the debug-print PPI goes through InstallAsPlatform. GetHoleMap gets no record
 * pointer, so it finds its record again by locating the PPI in the core, relying on the PPI being
 * the record's first member.
 */
#include "Platform/Foundation/PlatformPeims.h"

#include "Guid/ZarnGuids.h"
#include "Library/PrintLib.h"

namespace {

// Builds a one-entry descriptor list, then marks the platform as the running module only for the
// install. The previous value comes back before returning, even when the install fails.
EFI_STATUS InstallAsPlatform(PEI_CORE *Core, EFI_PEI_PPI_DESCRIPTOR *Descriptor, const EFI_GUID *Guid, const VOID *Ppi) {
  Descriptor->Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Descriptor->Guid = Guid;
  Descriptor->Ppi = Ppi;
  const UINT32 Running = Core->RunningModule;
  Core->RunningModule = PeiCoreModulePlatform;
  const EFI_STATUS Status = PeiCoreInstallPpi(Core, Descriptor);
  Core->RunningModule = Running;
  return Status;
}

// Declared ahead because Answering identifies the platform's PPI by comparing against this
// function's address.
EFI_STATUS EFIAPI GetHoleMap(const EFI_PEI_SERVICES **PeiServices, UINT32 *NumOfHoles, UINT64 *TopOfMemory,
                             HoleMapEntry **HoleMapPtr);

// The memory-initialization record whose PPI the core hands out first: the one a caller that located the
// PPI is calling.
PLATFORM_MEMORY_INIT *Answering(const EFI_PEI_SERVICES **PeiServices) {
  const PEI_CORE *Core = PeiCoreFromServices(PeiServices);
  if (Core == nullptr) {
    return nullptr;
  }
  VOID *Ppi = nullptr;
  // Tries instances from 0 until the locate fails. The first PPI whose GetHoleMap is this function
  // is cast straight to the record, which is valid only while Ppi stays the first member of
  // PLATFORM_MEMORY_INIT.
  for (UINTN Instance = 0; PeiCoreLocatePpi(Core, &gMemoryInformationPpiGuid, Instance, nullptr, &Ppi) == EFI_SUCCESS;
       Instance++) {
    if (static_cast<MemoryInformationPpi *>(Ppi)->GetHoleMap == GetHoleMap) {
      return reinterpret_cast<PLATFORM_MEMORY_INIT *>(Ppi);
    }
  }
  return nullptr;
}

EFI_STATUS EFIAPI GetHoleMap(const EFI_PEI_SERVICES **PeiServices, UINT32 *NumOfHoles, UINT64 *TopOfMemory,
                             HoleMapEntry **HoleMapPtr) {
  PLATFORM_MEMORY_INIT *Module = Answering(PeiServices);
  if (Module == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Counted before any check, so calls that fail are counted too.
  Module->HoleMapCalls++;
  const PLATFORM_MEMORY_INFO &M = Module->Info;
  // A configured failure wins over the pointer check: null out-pointers still get HoleMapStatus.
  if (M.HoleMapStatus != EFI_SUCCESS) {
    return M.HoleMapStatus;
  }
  if (NumOfHoles == nullptr || TopOfMemory == nullptr || HoleMapPtr == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NumOfHoles = M.HoleCount;
  *TopOfMemory = M.TopOfMemory;
  // The reader only reads the map.
  *HoleMapPtr = M.HoleMapNull ? nullptr : const_cast<HoleMapEntry *>(M.Holes);
  return EFI_SUCCESS;
}

}  // namespace

VOID PlatformMemoryInitBuild(PLATFORM_MEMORY_INIT *Module, const PLATFORM_MEMORY_INFO *Info) {
  Module->Info = *Info;
  MemoryInformationPpi &P = Module->Ppi;
  // Zeroes every PPI field that the assignments below leave unset.
  P = {};
  P.Value32 = Info->Value32;
  P.Value16 = Info->Value16;
  P.Value8Valid = Info->Value8Valid;
  P.Value8 = Info->Value8;
  P.Value32B = Info->Value32B;
  P.GetHoleMap = GetHoleMap;
  P.Dim0Count = Info->Counts[0];
  P.Dim1Count = Info->Counts[1];
  P.Dim2Count = Info->Counts[2];
  P.Dim3Count = Info->Counts[3];
  P.Scalars = Info->Scalars;
  for (UINTN Array = 0; Array < MEMORY_CONFIG_ARRAY_COUNT; Array++) {
    P.ArraySource[Array] = Info->ArraySource[Array];
  }
}

EFI_STATUS PlatformMemoryInitInstall(PEI_CORE *Core, PLATFORM_MEMORY_INIT *Module) {
  return InstallAsPlatform(Core, &Module->Descriptor, &gMemoryInformationPpiGuid, &Module->Ppi);
}

EFI_STATUS PlatformMemoryInitPeim(PEI_CORE *Core, PLATFORM_MEMORY_INIT *Module, BOOLEAN Publish) {
  const EFI_STATUS Status = Publish ? PlatformMemoryInitInstall(Core, Module) : EFI_SUCCESS;
  // Permanent memory is announced whether the PPI was withheld or its install failed; only the
  // install status is returned.
  PeiCoreInstallPermanentMemory(Core);
  return Status;
}

VOID PlatformFormatMessage(CHAR8 (&Buffer)[PlatformMessageBufferSize], const CHAR8 *Format, va_list Arguments) {
  // Emptied first, so a null format yields an empty string.
  Buffer[0] = '\0';
  if (Format != nullptr) {
    AsciiVFormat(Buffer, sizeof Buffer, Format, Arguments);
  }
}

EFI_STATUS PlatformDebugPrintPeim(PEI_CORE *Core, PLATFORM_DEBUG_PRINT *Module) {
  Module->Ppi.OutputMessage = PlatformDebugPrintOutput;
  return InstallAsPlatform(Core, &Module->Descriptor, &gZarnDebugPrintPpiGuid, &Module->Ppi);
}
