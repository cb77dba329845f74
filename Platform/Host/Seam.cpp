// The platform seam on the host: each function forwards to the current simulated machine.
#include "Platform/Seam.h"

#include <cstdio>
#include <cstdlib>

#include "Platform/Host/Machine.h"

using zarn::host::Machine;

extern "C" {

VOID PlatformCpuid(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  const zarn::host::CpuidAnswer a = Machine::current().cpu.cpuid(Leaf);
  // The contract promises valid pointers; a null one is skipped rather than written through.
  if (Eax) *Eax = a.eax;
  if (Ebx) *Ebx = a.ebx;
  if (Ecx) *Ecx = a.ecx;
  if (Edx) *Edx = a.edx;
}

VOID PlatformReadIdtr(VOID *Record) {
  const Machine &m = Machine::current();
  // The record is built whole and copied byte by byte, which asks nothing of the alignment of the
  // untyped Record.
  const IdtrRecord idtr{m.cpu.idtLimit(), m.cpu.idtBase()};
  __builtin_memcpy(Record, &idtr, sizeof idtr);
}

UINTN PlatformReadEflags(VOID) { return static_cast<UINTN>(Machine::current().cpu.eflags()); }
VOID PlatformDisableInterrupts(VOID) { Machine::current().cpu.setInterruptFlag(false); }
VOID PlatformEnableInterrupts(VOID) { Machine::current().cpu.setInterruptFlag(true); }

UINT64 PlatformReadMm0(VOID) { return Machine::current().cpu.readMm0(); }
VOID PlatformWriteMm0(UINT64 Value) { Machine::current().cpu.writeMm0(Value); }

VOID PlatformBreakpoint(VOID) {
  Machine &m = Machine::current();
  // The breakpoint is passed the I/O trace's current length, placing it among the port accesses
  // seen so far.
  m.cpu.breakpoint(m.io.trace().size());
}

// The model answers with 32 bits; the narrower reads keep only the low bytes of the access width.
UINT8 PlatformIoRead8(UINT16 Port) { return static_cast<UINT8>(Machine::current().io.read(Port, 1)); }
UINT16 PlatformIoRead16(UINT16 Port) { return static_cast<UINT16>(Machine::current().io.read(Port, 2)); }
UINT32 PlatformIoRead32(UINT16 Port) { return Machine::current().io.read(Port, 4); }
VOID PlatformIoWrite8(UINT16 Port, UINT8 Value) { Machine::current().io.write(Port, 1, Value); }
VOID PlatformIoWrite16(UINT16 Port, UINT16 Value) { Machine::current().io.write(Port, 2, Value); }
VOID PlatformIoWrite32(UINT16 Port, UINT32 Value) { Machine::current().io.write(Port, 4, Value); }

UINT8 PlatformMmioRead8(UINTN Address) { return Machine::current().mmio.read8(Address); }
VOID PlatformMmioWrite8(UINTN Address, UINT8 Value) { Machine::current().mmio.write8(Address, Value); }

UINT32 PlatformDivide64By32(UINT32 High, UINT32 Low, UINT32 Divisor, UINT32 *Remainder) {
  // The quotient of High:Low fits in 32 bits only when High < Divisor; a Divisor of 0 also lands
  // here, since High >= 0 always holds.
  if (High >= Divisor) {
    // The processor raises a divide error here; the model stops as loudly.
    std::fprintf(stderr, "zarn host: 64-by-32 division whose quotient does not fit (%u:%u / %u)\n", High, Low,
                 Divisor);
    std::abort();
  }
  if (High == 0) {
    *Remainder = Low % Divisor;  // a 32-bit division is several times cheaper on the host
    return Low / Divisor;
  }
  // Example: High 2, Low 0, Divisor 3 gives the dividend 0x200000000, quotient 0xAAAAAAAA and
  // remainder 2.
  const UINT64 Dividend = (static_cast<UINT64>(High) << 32) | Low;
  *Remainder = static_cast<UINT32>(Dividend % Divisor);
  return static_cast<UINT32>(Dividend / Divisor);
}

VOID PlatformPause(volatile UINT32 *LoopFlag) { Machine::current().cpu.pause(LoopFlag); }

VOID *PlatformPhysicalToPointer(UINT64 Address, UINT64 Length) {
  // Null when no single region backs the range; an address in the flash window maps the erased
  // window first.
  return Machine::current().memory.pointer(Address, Length);
}

VOID PlatformConstructorDone(const CHAR8 *Name, EFI_STATUS Status) {
  // A null name is recorded as the empty string.
  Machine::current().recordConstructor(Name ? Name : "", Status);
}

}  // extern "C"
