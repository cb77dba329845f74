// The emulator boot's side of the PEI foundation: the shared core (Platform/Foundation) placed in RAM at
// BootStateBase together with the IDT, the per-module call accounting and the platform PEIMs' records
// (the code runs from flash and keeps no writable global); State() is the one way to reach it.
#pragma once

#include <stdarg.h>

#include "Pi/PiHob.h"
#include "Pi/PiPeiCis.h"
#include "Platform/Foundation/PeiCore.h"
#include "Platform/Foundation/PlatformPeims.h"
#include "Platform/Ia32/Boot/BootProtocol.h"
#include "Ppi/DebugPrint.h"
#include "Ppi/MemoryInformation.h"
#include "ZarnBase.h"

// Who is running: the platform (the foundation itself, nothing dispatched) or one of the two images.
enum : UINT32 {
  BootModulePlatform = 0,
  BootModuleDramatlas = 1,
  BootModuleQuilkeep = 2,
  BootModuleCount = 3,
};
const CHAR8 *BootModuleName(UINT32 Module);

struct BootIdtGate {
  UINT16 OffsetLow;
  UINT16 Selector;
  UINT16 Attributes;
  UINT16 OffsetHigh;
};
static_assert(sizeof(BootIdtGate) == 8, "IA32 interrupt gate");

struct BootServiceSummary {
  UINT32 Module;
  UINT32 Service;
  UINT32 Calls;
  UINT32 Failed;
};

// A report of the foundation's own checking forms (the print engine, the memory routines of the
// self-test), kept for the self-test to inspect.
struct BootAssertRecord {
  const CHAR8 *Source;
  UINTN Line;
  const CHAR8 *Expression;
};

constexpr UINT32 BootMaxPpis = 128;
constexpr UINT32 BootMaxPeims = 16;  // PEIM files of the volume
constexpr UINT32 BootMaxHobRecords = 1024;
constexpr UINT32 BootMaxServiceSummaries = 32;
constexpr UINT32 BootMaxAssertRecords = 8;
constexpr UINT32 BootIdtEntries = 256;

struct BootState {
  UINT32 Breakpoints;   // first word: the INT3 entry increments it by address
  UINT32 ServicesCell;  // the services pointer, in the 32-bit cell just below the IDT base
  BootIdtGate Idt[BootIdtEntries];
  PEI_CORE Core;
  const BootBlobHeader *Blob;
  PEI_CORE_PPI Ppis[BootMaxPpis];
  PEI_CORE_HOB Hobs[BootMaxHobRecords];
  PEI_CORE_FAULT Faults[BootBlobMaxFaults];
  BootServiceSummary Services[BootMaxServiceSummaries];
  UINT32 ServiceCount;
  PLATFORM_MEMORY_INIT MemoryInit;
  PLATFORM_DEBUG_PRINT DebugPrint;
  BootAssertRecord Asserts[BootMaxAssertRecords];
  UINT32 AssertCount;
  UINT32 ImageLoadUsed;   // bytes of the image area taken by relocated images
  UINT32 RunBase[2];      // where each deliverable's image runs (Dramatlas, Quilkeep): in flash or copied
  UINT32 RunSize[2];
};
static_assert(offsetof(BootState, Breakpoints) == 0, "the INT3 entry counts at the state's base");
static_assert(offsetof(BootState, Idt) == offsetof(BootState, ServicesCell) + 4, "services cell below the IDT");
static_assert(offsetof(BootState, Idt) % 8 == 0, "IDT aligned to its gates");
static_assert(sizeof(BootState) <= BootStateSize, "foundation data fits its RAM");

inline BootState &State() { return *reinterpret_cast<BootState *>(static_cast<UINTN>(BootStateBase)); }

// Starts the HOB list, the services table, the PPI database and the IDT (loaded with LIDT).
VOID FoundationInitialize(const BootBlobHeader *Blob);

// The services pointer the images receive.
inline const EFI_PEI_SERVICES **FoundationServices() { return PeiCoreServices(&State().Core); }

// Platform API: never counted, never faulted.
const VOID *FoundationLocatePlatformPpi(const EFI_GUID *Guid);
VOID FoundationInjectFault(const BootFault *Fault);

// The runs of the platform's own PEIMs as the blob describes them: the debug-print producer (installs its
// PPI unless the blob withholds it) and the memory initialization (publishes the memory-information PPI
// unless withheld, and announces permanent memory).
EFI_STATUS PlatformDebugPrintRun(const BootBlobHeader *Blob);
EFI_STATUS PlatformMemoryInitRun(const BootBlobHeader *Blob);

// The entry code's helpers (Reset.S).
extern "C" {
UINT32 BootCallProbed(UINT32 Function, const UINT32 *Arguments, UINT32 Count, UINT32 *PeakBytes);
VOID BootCallOnStack(VOID (*Function)(VOID *), VOID *Context, UINT32 StackTop);
VOID BootBreakpointEntry(VOID);
VOID BootExceptionEntries(VOID);
VOID BootUnexpectedEntry(VOID);
extern const UINT32 BootBlobCell;
}

// Stops the emulator through its exit device.
[[noreturn]] VOID BootExit(UINT8 Code);

// The IA32 self-test phase: before dispatch (memory routines, print engine, services table), and after it
// (the accessor table of the installed PPI).
VOID SelfTestBeforeDispatch(VOID);
VOID SelfTestAccessorTable(const BootBlobHeader *Blob);
