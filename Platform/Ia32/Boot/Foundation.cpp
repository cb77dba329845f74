// The emulator boot's foundation: the shared core in the boot's RAM, the IDT with the services pointer in
// the cell just below its base, and the per-module accounting of the calls through the services table
// (the host records each call; the boot counts them per module and service, which is what both report).
#include "Platform/Ia32/Boot/Foundation.h"

#include "Platform/Seam.h"

namespace {

constexpr UINT16 GateInterrupt32 = 0x8E00;  // present, DPL 0, 32-bit interrupt gate

VOID FillBytes(VOID *To, UINT8 Value, UINTN Length) {
  UINT8 *T = static_cast<UINT8 *>(To);
  for (UINTN Index = 0; Index < Length; Index++) {
    T[Index] = Value;
  }
}

// Looks up the summary for the running module and this service, adding one at the end if the pair
// is new and fewer than BootMaxServiceSummaries exist; once all 32 are taken, calls of a new pair
// go uncounted. A call counts as failed when Status is anything but EFI_SUCCESS.
VOID CountCall(PEI_CORE *Core, UINT32 Service, EFI_STATUS Status, const EFI_GUID *) {
  BootState &S = State();
  UINT32 Index = 0;
  while (Index < S.ServiceCount &&
         (S.Services[Index].Module != Core->RunningModule || S.Services[Index].Service != Service)) {
    Index++;
  }
  if (Index == S.ServiceCount && Index < BootMaxServiceSummaries) {
    S.Services[Index] = {Core->RunningModule, Service, 0, 0};
    S.ServiceCount++;
  }
  if (Index < S.ServiceCount) {
    S.Services[Index].Calls++;
    if (Status != EFI_SUCCESS) {
      S.Services[Index].Failed++;
    }
  }
}

// The 32-bit handler address is split across the gate, e.g. 0x0012ABCD gives OffsetLow 0xABCD and
// OffsetHigh 0x0012.
VOID SetGate(UINT32 Vector, VOID (*Entry)(VOID)) {
  const UINT32 Offset = static_cast<UINT32>(reinterpret_cast<UINTN>(Entry));
  State().Idt[Vector] = {static_cast<UINT16>(Offset), BOOT_CODE_SELECTOR, GateInterrupt32,
                         static_cast<UINT16>(Offset >> 16)};
}

VOID LoadIdt() {
  IdtrRecord Idtr;
  // The limit is the last valid byte offset: 256 gates of 8 bytes give 2047.
  Idtr.Limit = sizeof(State().Idt) - 1;
  Idtr.Base = reinterpret_cast<UINTN>(&State().Idt[0]);
  __asm__ __volatile__("lidt %0" : : "m"(Idtr) : "memory");
}

}  // namespace

const CHAR8 *BootModuleName(UINT32 Module) {
  switch (Module) {
    case BootModuleDramatlas:
      return "Dramatlas";
    case BootModuleQuilkeep:
      return "Quilkeep";
    default:
      return "platform";
  }
}

VOID FoundationInitialize(const BootBlobHeader *Blob) {
  BootState &S = State();
  // Zeroing the whole state starts ServiceCount, AssertCount and every table empty before the core
  // builds on them.
  FillBytes(&S, 0, sizeof S);
  S.Blob = Blob;
  const PEI_CORE_STORAGE Storage = {reinterpret_cast<UINT8 *>(static_cast<UINTN>(BootHobListBase)),
                                    BootHobListSize,
                                    S.Hobs,
                                    BootMaxHobRecords,
                                    S.Ppis,
                                    BootMaxPpis,
                                    S.Faults,
                                    BootBlobMaxFaults};
  PeiCoreInitialize(&S.Core, &Storage, Blob->Revision);
  // From here every call through the services table reaches CountCall.
  S.Core.Observer = CountCall;
  // The cell sits just below the IDT, so reading the IDT base and stepping back 4 bytes yields the
  // services pointer.
  S.ServicesCell = static_cast<UINT32>(reinterpret_cast<UINTN>(FoundationServices()));

  const UINTN Entries = reinterpret_cast<UINTN>(&BootExceptionEntries);
  // Every vector first gets the catch-all entry; vectors 0 to 31 then get their own 16-byte stubs
  // (vector 14 at Entries + 224), and vector 3 is finally replaced by the INT3 counter.
  for (UINT32 Vector = 0; Vector < BootIdtEntries; Vector++) {
    SetGate(Vector, &BootUnexpectedEntry);
  }
  for (UINT32 Vector = 0; Vector < 32; Vector++) {
    SetGate(Vector, reinterpret_cast<VOID (*)(VOID)>(Entries + 16 * Vector));
  }
  SetGate(3, &BootBreakpointEntry);
  LoadIdt();
}

const VOID *FoundationLocatePlatformPpi(const EFI_GUID *Guid) {
  VOID *Ppi = nullptr;
  // Asks for the first instance; any failure yields null.
  return PeiCoreLocatePpi(&State().Core, Guid, 0, nullptr, &Ppi) == EFI_SUCCESS ? Ppi : nullptr;
}

VOID FoundationInjectFault(const BootFault *Fault) {
  PeiCoreInjectFault(&State().Core, Fault->Service, Fault->Status, Fault->After, Fault->Count);
}
