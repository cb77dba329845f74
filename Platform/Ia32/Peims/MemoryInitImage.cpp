// The image in the firmware file of the platform's memory initialization: enters the board's body.
#include "Platform/Ia32/Boot/BoardPeims.h"

extern "C" EFI_STATUS EFIAPI PeimEntryPoint(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices) {
  return BoardPeimEnter(BoardPeimMemoryInit, FileHandle, PeiServices);
}
