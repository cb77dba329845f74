// A memory-mapped UART (registers 4 bytes apart) at a fixed address, reached without bridges.
#define PCD_SERIAL_MMIO_ACCESS TRUE
#define PCD_SERIAL_BASE_ADDRESS 0x00000000FEDC9000ull
#define PCD_SERIAL_REGISTER_SPACING 4u
#include "Library/PcdBuildValues.h"

extern "C" const CHAR8 gZarnModuleBaseName[] = "ZarnTest";
