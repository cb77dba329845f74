// The PEI foundation core shared by every target: the services table in the PI layout, the PPI database,
// the HOB list, fault injection and the dispatcher (Dispatcher.h). It is freestanding firmware code and
// keeps no global: all of its state is one PEI_CORE record that the target places (host: an object of
// the simulated machine; IA32: fixed RAM) and passes around. Storage for the tables is the target's too,
// handed over at initialisation, so the core never allocates.
//
// Calls through the services table are the modules' calls: each may be failed by an injected fault and is
// reported to the target's observer. The direct functions (PeiCoreInstallPpi, PeiCoreLocatePpi,
// PeiCoreCreateHob) are the platform's: never faulted, never observed.
#pragma once

#include "Pi/PiHob.h"
#include "Pi/PiPeiCis.h"
#include "ZarnBase.h"

// The services in the order of the table; fault records and observers use these numbers.
enum : UINT32 {
  PeiServiceInstallPpi = 0,
  PeiServiceReInstallPpi = 1,
  PeiServiceLocatePpi = 2,
  PeiServiceNotifyPpi = 3,
  PeiServiceGetBootMode = 4,
  PeiServiceSetBootMode = 5,
  PeiServiceGetHobList = 6,
  PeiServiceCreateHob = 7,
  PeiServiceCount = 8,
};

// The module the core records as installer, creator or caller. 0 is the platform (nothing dispatched, or
// one of the platform's own PEIMs, whose calls are never counted); the target numbers the others.
constexpr UINT32 PeiCoreModulePlatform = 0;

constexpr UINT64 PeiCoreSignature = 0x5652455320494550ull;  // "PEI SERV"
constexpr UINT32 PeiCoreDefaultRevision = (1u << 16) | 70u;
constexpr UINT32 PeiCoreMaxDescriptorsPerList = 256;  // a list that never terminates is refused
constexpr UINT32 PeiCoreFaultAll = 0xFFFFFFFFu;

struct PEI_CORE_PPI {
  EFI_GUID Guid;  // copied at install time
  const VOID *Ppi;
  const EFI_PEI_PPI_DESCRIPTOR *Descriptor;
  UINT32 Installer;
};

// One HOB as it was created: where it starts, the length its creator asked for (the header holds that
// length rounded up to a multiple of 8), and who created it.
struct PEI_CORE_HOB {
  UINT32 Offset;
  UINT32 Length;
  UINT32 Creator;
};

// The first After calls of Service (counted from injection) behave normally, the next Count calls answer
// Status (PeiCoreFaultAll: every later call). An error status performs nothing and writes no out-value; a
// warning performs the service and, when it succeeded, answers the warning instead of EFI_SUCCESS.
struct PEI_CORE_FAULT {
  UINT32 Service;
  EFI_STATUS Status;
  UINT32 After;
  UINT32 Count;
  UINT32 Seen;
};

struct PEI_CORE;
// Told of every call through the table: the service, what the caller got, and the GUID sought (LocatePpi)
// or the first GUID of the list (InstallPpi), else null.
typedef VOID (*PEI_CORE_OBSERVER)(PEI_CORE *Core, UINT32 Service, EFI_STATUS Status, const EFI_GUID *Guid);

// Where the target keeps the core's tables.
struct PEI_CORE_STORAGE {
  UINT8 *HobList;  // 8-byte aligned
  UINT32 HobListSize;
  PEI_CORE_HOB *HobRecords;  // HOBs past the last record are still created, just not recorded
  UINT32 HobRecordCapacity;
  PEI_CORE_PPI *Ppis;
  UINT32 PpiCapacity;
  PEI_CORE_FAULT *Faults;
  UINT32 FaultCapacity;
};

struct PEI_CORE {
  EFI_PEI_SERVICES Table;  // first: the core is found from the table's address
  const EFI_PEI_SERVICES *TablePointer;  // the services pointer modules receive is this cell's address
  PEI_CORE_STORAGE Storage;
  UINT32 HobEnd;    // offset of the end marker
  UINT32 HobCount;  // HOBs created, the hand-off HOB included
  UINT32 PpiCount;
  UINT32 FaultCount;
  UINT32 RunningModule;
  UINT8 HobFill;  // fills the bytes a new HOB's creator asked for beyond the header; padding is always 0
  BOOLEAN MemoryInstalled;
  PEI_CORE_OBSERVER Observer;  // may be null
  VOID *Context;               // the target's own
};
static_assert(offsetof(PEI_CORE, Table) == 0, "the table's address is the core's");

// Starts the table, an empty PPI database and a HOB list holding the hand-off HOB and the end marker.
// Returns FALSE (and starts nothing) when the HOB list cannot hold those two.
BOOLEAN PeiCoreInitialize(PEI_CORE *Core, const PEI_CORE_STORAGE *Storage, UINT32 Revision);

// The services pointer: a pointer to the pointer to the table.
inline const EFI_PEI_SERVICES **PeiCoreServices(PEI_CORE *Core) { return &Core->TablePointer; }

// The core behind a services pointer, or null when it does not point to a core's table.
PEI_CORE *PeiCoreFromServices(const EFI_PEI_SERVICES **Services);

// Starts a fresh HOB list in the current storage; every HOB handed out before is gone.
BOOLEAN PeiCoreResetHobList(PEI_CORE *Core);

// --- The platform's own calls: never faulted, never observed. ---
EFI_STATUS PeiCoreInstallPpi(PEI_CORE *Core, const EFI_PEI_PPI_DESCRIPTOR *List);
EFI_STATUS PeiCoreLocatePpi(const PEI_CORE *Core, const EFI_GUID *Guid, UINTN Instance,
                            EFI_PEI_PPI_DESCRIPTOR **Descriptor, VOID **Ppi);
// A new HOB with its header filled in (HobLength rounded up to a multiple of 8), or null when Length is
// below 8 or rounds past 0xFFF8, or the list is full.
VOID *PeiCoreCreateHob(PEI_CORE *Core, UINT16 Type, UINT16 Length);
// Arms a fault; FALSE when the fault table is full.
BOOLEAN PeiCoreInjectFault(PEI_CORE *Core, UINT32 Service, EFI_STATUS Status, UINT32 After, UINT32 Count);
VOID PeiCoreClearFaults(PEI_CORE *Core);

// The memory-initialization PEIM announces permanent memory: the core installs the memory-discovered PPI
// at once (once per boot), so every PEIM waiting for memory can be dispatched in the same pass.
VOID PeiCoreInstallPermanentMemory(PEI_CORE *Core);

BOOLEAN PeiCoreSameGuid(const EFI_GUID *A, const EFI_GUID *B);

// The services of the table, for targets that check its layout.
EFI_STATUS EFIAPI PeiCoreInstallPpiService(const EFI_PEI_SERVICES **Services, const EFI_PEI_PPI_DESCRIPTOR *List);
EFI_STATUS EFIAPI PeiCoreLocatePpiService(const EFI_PEI_SERVICES **Services, const EFI_GUID *Guid, UINTN Instance,
                                          EFI_PEI_PPI_DESCRIPTOR **Descriptor, VOID **Ppi);
EFI_STATUS EFIAPI PeiCoreGetHobListService(const EFI_PEI_SERVICES **Services, VOID **HobList);
EFI_STATUS EFIAPI PeiCoreCreateHobService(const EFI_PEI_SERVICES **Services, UINT16 Type, UINT16 Length, VOID **Hob);
