// Serial console on the two 16550 UARTs, with Super I/O start-up; or, when built with a bridge list or
// memory-mapped access, on the one UART the bridge walk finds.
#pragma once

#include "ZarnBase.h"

// True when a bridge list (4-byte entries Device, Function, PowerStateRegister low, high) is ended by an
// entry with Device 0xFF and names only power-state registers that a 16-bit PCI configuration access
// can reach: even and below 0x100. Any other register fails the access's own check, whose report goes
// out through the serial console, which walks the list again: a recursion without end.
template <UINTN N>
constexpr BOOLEAN SerialBridgeListIsValid(const UINT8 (&List)[N]) {
  if (N % 4 != 0) {
    return FALSE;
  }
  for (UINTN Entry = 0; Entry < N; Entry += 4) {
    if (List[Entry] == 0xFF) {
      return TRUE;
    }
    const UINTN PowerStateRegister = List[Entry + 2] | (List[Entry + 3] << 8);
    if ((PowerStateRegister & 0x1) != 0 || PowerStateRegister >= 0x100) {
      return FALSE;
    }
  }
  return FALSE;
}

EFI_STATUS SerialInitialize(VOID);
UINTN SerialWrite(const UINT8 *Buffer, UINTN NumberOfBytes);
UINT8 SerialRegisterRead(UINTN Base, UINTN Offset);
UINT8 SerialRegisterWrite(UINTN Base, UINTN Offset, UINT8 Value);
BOOLEAN SerialWritable(UINTN Base);
UINTN SerialFindRegisterBase(VOID);
UINT32 SerialUpdatePciBar(UINTN Address, UINT32 Value, UINT32 Mask);
EFI_STATUS SerialPlatformInitialize(VOID);
VOID SuperIoInitialize(VOID);
