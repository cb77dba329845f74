// PEI dependency expressions in the PI encoding: a byte stream of opcodes, PUSH followed by a 16-byte GUID,
// ending with END. Both the volume builder and the foundation's dispatcher read these values.
#pragma once

#include "ZarnBase.h"

enum : UINT8 {
  EFI_DEP_BEFORE = 0x00,
  EFI_DEP_AFTER = 0x01,
  EFI_DEP_PUSH = 0x02,
  EFI_DEP_AND = 0x03,
  EFI_DEP_OR = 0x04,
  EFI_DEP_NOT = 0x05,
  EFI_DEP_TRUE = 0x06,
  EFI_DEP_FALSE = 0x07,
  EFI_DEP_END = 0x08,
  EFI_DEP_SOR = 0x09,
};

// Installed by the foundation once permanent memory is announced; every module that needs memory waits on it.
inline constexpr EFI_GUID gEfiPeiMemoryDiscoveredPpiGuid = {
    0xf894643d, 0xc449, 0x42d1, {0x8e, 0xa8, 0x85, 0xbd, 0xd8, 0xc6, 0x5b, 0xde}};
