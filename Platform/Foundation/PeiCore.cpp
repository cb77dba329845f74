/*
 * Implements the PEI foundation's services on one PEI_CORE record: a services table whose address
 * leads back to the core, a PPI database kept as an append-only array, and a HOB list growing
 * inside the target's buffer. Each table entry goes through Serve, which counts the call against
 * armed faults, may replace its work or status, and reports the outcome to the observer. PPI
 * installs and new HOBs, by either path, are charged to Core->RunningModule. PeiCoreInitialize
 * must run first: it fills the table, points TablePointer at it and builds the hand-off HOB and
 * end marker, which WriteEnd updates after each new HOB.
 */
#include "Platform/Foundation/PeiCore.h"

#include "Pi/PiDependency.h"

namespace {

// Lengths are rounded up to this, so every HOB after the aligned start of the list stays 8-byte
// aligned.
constexpr UINT32 HobAlignment = 8;
constexpr UINT32 MaxHobLength = 0xFFF8;  // the longest length a 16-bit field holds once rounded up to 8

// Installed under the foundation's own read-only descriptor, like any PPI a PEIM ships.
constexpr EFI_PEI_PPI_DESCRIPTOR MemoryDiscoveredDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiMemoryDiscoveredPpiGuid, nullptr};

// A plain byte loop that makes no alignment demand, used for headers at any offset of the list.
VOID CopyBytes(VOID *To, const VOID *From, UINTN Length) {
  UINT8 *T = static_cast<UINT8 *>(To);
  const UINT8 *F = static_cast<const UINT8 *>(From);
  for (UINTN Index = 0; Index < Length; Index++) {
    T[Index] = F[Index];
  }
}

// The compiler's memset (the IA32 boot supplies one): a byte loop made clearing a large HOB list at
// every reset most of the time of a short boot on the host.
VOID FillBytes(VOID *To, UINT8 Value, UINTN Length) { __builtin_memset(To, Value, Length); }

UINT64 AddressOf(const PEI_CORE *Core, UINT32 Offset) {
  // The list's own address plus an offset, widened to 64 bits like the hand-off HOB's fields.
  return static_cast<UINT64>(reinterpret_cast<UINTN>(Core->Storage.HobList)) + Offset;
}

// Writes the end marker at HobEnd and keeps the hand-off HOB's memory fields current.
VOID WriteEnd(PEI_CORE *Core) {
  UINT8 *Base = Core->Storage.HobList;
  const EFI_HOB_GENERIC_HEADER End = {EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0};
  CopyBytes(Base + Core->HobEnd, &End, sizeof End);
  EFI_HOB_HANDOFF_INFO_TABLE Handoff;
  // The hand-off HOB is copied out, patched and copied back, so its header and version stay as
  // PeiCoreResetHobList wrote them.
  CopyBytes(&Handoff, Base, sizeof Handoff);
  Handoff.EfiMemoryBottom = AddressOf(Core, 0);
  Handoff.EfiMemoryTop = AddressOf(Core, Core->Storage.HobListSize);
  // Free memory starts after the end marker, so the marker is never counted as free.
  Handoff.EfiFreeMemoryBottom = AddressOf(Core, Core->HobEnd + sizeof End);
  Handoff.EfiFreeMemoryTop = AddressOf(Core, Core->Storage.HobListSize);
  Handoff.EfiEndOfHobList = AddressOf(Core, Core->HobEnd);
  CopyBytes(Base, &Handoff, sizeof Handoff);
}

VOID RecordHob(PEI_CORE *Core, UINT32 Offset, UINT32 Length) {
  // A HOB past the record capacity is still counted, so HobCount can exceed HobRecordCapacity.
  if (Core->HobCount < Core->Storage.HobRecordCapacity) {
    Core->Storage.HobRecords[Core->HobCount] = {Offset, Length, Core->RunningModule};
  }
  Core->HobCount++;
}

// Counts the call against every fault of the service; the first fault whose window holds it answers.
const PEI_CORE_FAULT *NextFault(PEI_CORE *Core, UINT32 Service) {
  const PEI_CORE_FAULT *Hit = nullptr;
  for (UINT32 Index = 0; Index < Core->FaultCount; Index++) {
    PEI_CORE_FAULT &F = Core->Storage.Faults[Index];
    if (F.Service != Service) {
      continue;
    }
    // Seen grows for every fault of this service, even once an earlier one has answered, so each
    // window counts every call since its injection.
    F.Seen++;
    // With After 2 and Count 1, calls 1 and 2 pass and call 3 answers (Seen 3, 3 - 2 = 1); call 4
    // gives 2 and passes. With PeiCoreFaultAll every call after the second answers.
    if (Hit == nullptr && F.Seen > F.After && F.Seen - F.After <= F.Count) {
      Hit = &F;
    }
  }
  return Hit;
}

EFI_STATUS Finish(PEI_CORE *Core, UINT32 Service, EFI_STATUS Status, const EFI_GUID *Guid) {
  if (Core->Observer != nullptr) {
    // The observer sees the status the caller finally gets, whether injected or not.
    Core->Observer(Core, Service, Status, Guid);
  }
  return Status;
}

// Runs one table call: an injected error replaces the work; an injected warning replaces a success.
template <typename Work>
EFI_STATUS Serve(PEI_CORE *Core, UINT32 Service, const EFI_GUID *Guid, Work DoWork) {
  const PEI_CORE_FAULT *Fault = NextFault(Core, Service);
  // An error fault returns before DoWork runs, so the service does nothing and writes no
  // out-value.
  if (Fault != nullptr && EFI_ERROR(Fault->Status)) {
    return Finish(Core, Service, Fault->Status, Guid);
  }
  const EFI_STATUS Status = DoWork();
  // A warning replaces only EFI_SUCCESS; an error from the work itself passes through unchanged.
  return Finish(Core, Service, Fault != nullptr && Status == EFI_SUCCESS ? Fault->Status : Status, Guid);
}

// The services the modules never call answer EFI_UNSUPPORTED (or an injected status).
EFI_STATUS Unsupported(const EFI_PEI_SERVICES **Services, UINT32 Service) {
  PEI_CORE *Core = PeiCoreFromServices(Services);
  // Without a core there is nothing to count faults on or report to, so the caller gets
  // EFI_UNSUPPORTED directly.
  if (Core == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return Serve(Core, Service, nullptr, [] { return EFI_UNSUPPORTED; });
}

EFI_STATUS EFIAPI ReInstallPpiService(const EFI_PEI_SERVICES **Services, const EFI_PEI_PPI_DESCRIPTOR *,
                                      const EFI_PEI_PPI_DESCRIPTOR *) {
  return Unsupported(Services, PeiServiceReInstallPpi);
}
EFI_STATUS EFIAPI NotifyPpiService(const EFI_PEI_SERVICES **Services, const VOID *) {
  return Unsupported(Services, PeiServiceNotifyPpi);
}
EFI_STATUS EFIAPI GetBootModeService(const EFI_PEI_SERVICES **Services, UINT32 *) {
  return Unsupported(Services, PeiServiceGetBootMode);
}
EFI_STATUS EFIAPI SetBootModeService(const EFI_PEI_SERVICES **Services, UINT32) {
  return Unsupported(Services, PeiServiceSetBootMode);
}

}  // namespace

BOOLEAN PeiCoreSameGuid(const EFI_GUID *A, const EFI_GUID *B) {
  const UINT8 *X = reinterpret_cast<const UINT8 *>(A);
  const UINT8 *Y = reinterpret_cast<const UINT8 *>(B);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (X[Index] != Y[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN PeiCoreResetHobList(PEI_CORE *Core) {
  const UINT32 Size = Core->Storage.HobListSize;
  // The buffer must hold the hand-off HOB and the end marker; otherwise nothing is touched.
  if (Core->Storage.HobList == nullptr || Size < sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + sizeof(EFI_HOB_GENERIC_HEADER)) {
    return FALSE;
  }
  // Zeroing the whole buffer leaves nothing of an earlier list; PPIs, faults and MemoryInstalled
  // are not reset here.
  FillBytes(Core->Storage.HobList, 0, Size);
  EFI_HOB_HANDOFF_INFO_TABLE Handoff = {};
  Handoff.Header.HobType = EFI_HOB_TYPE_HANDOFF;
  Handoff.Header.HobLength = sizeof Handoff;
  Handoff.Version = 0x0009;
  CopyBytes(Core->Storage.HobList, &Handoff, sizeof Handoff);
  Core->HobCount = 0;
  const UINT32 Running = Core->RunningModule;
  // The hand-off HOB is charged to the platform, whatever module is running, and the caller's
  // module is restored.
  Core->RunningModule = PeiCoreModulePlatform;
  RecordHob(Core, 0, sizeof Handoff);
  Core->RunningModule = Running;
  Core->HobEnd = sizeof Handoff;
  WriteEnd(Core);
  return TRUE;
}

BOOLEAN PeiCoreInitialize(PEI_CORE *Core, const PEI_CORE_STORAGE *Storage, UINT32 Revision) {
  // Zeroing first gives zero counts, a null observer, HobFill 0 and MemoryInstalled FALSE.
  FillBytes(Core, 0, sizeof *Core);
  Core->Storage = *Storage;
  Core->RunningModule = PeiCoreModulePlatform;
  EFI_PEI_SERVICES &T = Core->Table;
  T.Hdr.Signature = PeiCoreSignature;
  T.Hdr.Revision = Revision;
  T.Hdr.HeaderSize = sizeof(EFI_PEI_SERVICES);
  T.InstallPpi = PeiCoreInstallPpiService;
  T.ReInstallPpi = ReInstallPpiService;
  T.LocatePpi = PeiCoreLocatePpiService;
  T.NotifyPpi = NotifyPpiService;
  T.GetBootMode = GetBootModeService;
  T.SetBootMode = SetBootModeService;
  T.GetHobList = PeiCoreGetHobListService;
  T.CreateHob = PeiCoreCreateHobService;
  // PeiCoreFromServices accepts only this cell's address, so modules must be given
  // PeiCoreServices(Core).
  Core->TablePointer = &Core->Table;
  return PeiCoreResetHobList(Core);
}

PEI_CORE *PeiCoreFromServices(const EFI_PEI_SERVICES **Services) {
  // The signature check comes before the cast, which relies on the table sitting first in
  // PEI_CORE.
  if (Services == nullptr || *Services == nullptr || (*Services)->Hdr.Signature != PeiCoreSignature) {
    return nullptr;
  }
  PEI_CORE *Core = reinterpret_cast<PEI_CORE *>(const_cast<EFI_PEI_SERVICES *>(*Services));
  // Any other cell holding the same table pointer is refused; only the core's own TablePointer
  // counts.
  return Services == &Core->TablePointer ? Core : nullptr;
}

// ---- PPI database --------------------------------------------------------------------------------------

EFI_STATUS PeiCoreInstallPpi(PEI_CORE *Core, const EFI_PEI_PPI_DESCRIPTOR *List) {
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The whole list is checked first, so a bad list installs nothing.
  UINT32 Last = 0;
  for (;; Last++) {
    // At most 256 descriptors are read; a list with no terminator among them is refused.
    if (Last == PeiCoreMaxDescriptorsPerList) {
      return EFI_INVALID_PARAMETER;
    }
    const EFI_PEI_PPI_DESCRIPTOR &D = List[Last];
    // Every descriptor up to the terminator needs the PPI flag and a GUID, or the whole list
    // fails.
    if ((D.Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) == 0 || D.Guid == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if ((D.Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) {
      break;
    }
  }
  // Last is the terminator's index, so Last + 1 entries are added; comparing with the free room
  // cannot overflow. Three descriptors with two free slots install none.
  if (Last + 1 > Core->Storage.PpiCapacity - Core->PpiCount) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 Index = 0; Index <= Last; Index++) {
    // The GUID is copied, but the PPI and descriptor pointers are kept as given. A second install
    // of a GUID is appended, not replaced.
    Core->Storage.Ppis[Core->PpiCount++] = {*List[Index].Guid, List[Index].Ppi, &List[Index], Core->RunningModule};
  }
  return EFI_SUCCESS;
}

EFI_STATUS PeiCoreLocatePpi(const PEI_CORE *Core, const EFI_GUID *Guid, UINTN Instance,
                            EFI_PEI_PPI_DESCRIPTOR **Descriptor, VOID **Ppi) {
  if (Guid == nullptr || Ppi == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Index = 0; Index < Core->PpiCount; Index++) {
    const PEI_CORE_PPI &R = Core->Storage.Ppis[Index];
    if (!PeiCoreSameGuid(&R.Guid, Guid)) {
      continue;
    }
    // Instance counts matches in install order: 0 is the earliest install, 1 the next.
    if (Instance-- != 0) {
      continue;
    }
    *Ppi = const_cast<VOID *>(R.Ppi);
    if (Descriptor != nullptr) {
      *Descriptor = const_cast<EFI_PEI_PPI_DESCRIPTOR *>(R.Descriptor);
    }
    return EFI_SUCCESS;
  }
  // Ppi and Descriptor are left untouched when nothing matches.
  return EFI_NOT_FOUND;
}

VOID PeiCoreInstallPermanentMemory(PEI_CORE *Core) {
  // Only PeiCoreInitialize clears this flag, so resetting the HOB list does not install the PPI
  // again.
  if (Core->MemoryInstalled) {
    return;
  }
  Core->MemoryInstalled = TRUE;
  const UINT32 Running = Core->RunningModule;
  Core->RunningModule = PeiCoreModulePlatform;
  PeiCoreInstallPpi(Core, &MemoryDiscoveredDescriptor);
  Core->RunningModule = Running;
}

// ---- HOB list ----------------------------------------------------------------------------------------------

VOID *PeiCoreCreateHob(PEI_CORE *Core, UINT16 Type, UINT16 Length) {
  // Length includes the header, so under 8 bytes no header fits; over 0xFFF8 the rounded length no
  // longer fits HobLength.
  if (Length < sizeof(EFI_HOB_GENERIC_HEADER) || Length > MaxHobLength) {
    return nullptr;
  }
  // As a PI foundation does: every HobLength a multiple of 8, so every HOB starts 8-byte aligned.
  const UINT32 Rounded = (static_cast<UINT32>(Length) + HobAlignment - 1) & ~(HobAlignment - 1);
  // Room is needed for the rounded HOB plus a new end marker; HobEnd never passes HobListSize, so
  // this cannot wrap.
  if (Rounded + sizeof(EFI_HOB_GENERIC_HEADER) > Core->Storage.HobListSize - Core->HobEnd) {
    return nullptr;
  }
  UINT8 *Hob = Core->Storage.HobList + Core->HobEnd;
  // For Length 13, Rounded is 16: bytes 8 to 12 take HobFill, 13 to 15 are zeroed, and the header
  // then fills bytes 0 to 7 with HobLength 16.
  FillBytes(Hob, Core->HobFill, Length);
  FillBytes(Hob + Length, 0, Rounded - Length);
  const EFI_HOB_GENERIC_HEADER Header = {Type, static_cast<UINT16>(Rounded), 0};
  CopyBytes(Hob, &Header, sizeof Header);
  // The record keeps the requested length, 13 in that example, not the rounded 16.
  RecordHob(Core, Core->HobEnd, Length);
  Core->HobEnd += Rounded;
  // This HOB's header has overwritten the old end marker; WriteEnd writes a new one after it and
  // moves the free-memory bounds.
  WriteEnd(Core);
  return Hob;
}

// ---- Fault injection -------------------------------------------------------------------------------------

BOOLEAN PeiCoreInjectFault(PEI_CORE *Core, UINT32 Service, EFI_STATUS Status, UINT32 After, UINT32 Count) {
  if (Core->FaultCount >= Core->Storage.FaultCapacity) {
    return FALSE;
  }
  // Seen starts at 0, so After counts calls from this injection on.
  Core->Storage.Faults[Core->FaultCount++] = {Service, Status, After, Count, 0};
  return TRUE;
}

// Only the count is reset; later injections overwrite the old entries.
VOID PeiCoreClearFaults(PEI_CORE *Core) { Core->FaultCount = 0; }

// ---- The services table ------------------------------------------------------------------------------------

EFI_STATUS EFIAPI PeiCoreInstallPpiService(const EFI_PEI_SERVICES **Services, const EFI_PEI_PPI_DESCRIPTOR *List) {
  PEI_CORE *Core = PeiCoreFromServices(Services);
  if (Core == nullptr) {
    // A pointer to no core fails before any fault is counted or the observer is told.
    return EFI_INVALID_PARAMETER;
  }
  // The observer gets the list's first GUID, even when an error fault keeps the list from being
  // installed.
  return Serve(Core, PeiServiceInstallPpi, List != nullptr ? List->Guid : nullptr,
               [&] { return PeiCoreInstallPpi(Core, List); });
}

EFI_STATUS EFIAPI PeiCoreLocatePpiService(const EFI_PEI_SERVICES **Services, const EFI_GUID *Guid, UINTN Instance,
                                          EFI_PEI_PPI_DESCRIPTOR **Descriptor, VOID **Ppi) {
  PEI_CORE *Core = PeiCoreFromServices(Services);
  if (Core == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Serve(Core, PeiServiceLocatePpi, Guid, [&] { return PeiCoreLocatePpi(Core, Guid, Instance, Descriptor, Ppi); });
}

EFI_STATUS EFIAPI PeiCoreGetHobListService(const EFI_PEI_SERVICES **Services, VOID **HobList) {
  PEI_CORE *Core = PeiCoreFromServices(Services);
  if (Core == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Serve(Core, PeiServiceGetHobList, nullptr, [&] {
    // The null check is inside the work, so an injected error answers even when HobList is null.
    if (HobList == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *HobList = Core->Storage.HobList;
    return EFI_SUCCESS;
  });
}

EFI_STATUS EFIAPI PeiCoreCreateHobService(const EFI_PEI_SERVICES **Services, UINT16 Type, UINT16 Length, VOID **Hob) {
  PEI_CORE *Core = PeiCoreFromServices(Services);
  if (Core == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Serve(Core, PeiServiceCreateHob, nullptr, [&] {
    if (Hob == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    VOID *Created = PeiCoreCreateHob(Core, Type, Length);
    if (Created == nullptr) {
      // Every null from PeiCoreCreateHob becomes EFI_OUT_OF_RESOURCES, a Length below 8 included.
      return EFI_OUT_OF_RESOURCES;
    }
    *Hob = Created;
    return EFI_SUCCESS;
  });
}
