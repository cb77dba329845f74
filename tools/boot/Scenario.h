// A scenario: the platform a boot runs on, as both targets take it (the host machine and the emulator).
// The tool reads it from a scenario file (tools/zarn/Scenario.h); each target shows what it can of it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Host/Devices/StandardPlatform.h"
#include "Platform/Host/Modules/MemoryInitModule.h"
#include "Platform/Host/PeiFoundation.h"
#include "tools/builders/FlashImage.h"
#include "tools/builders/QuilBlock.h"

namespace zarn::tool {

// Each UART as the host machine takes it; the emulator cannot hold a transmitter busy or space the
// registers, so heldBusy and spacing are not carried into its boot.
using UartSetup = host::UartOptions;

struct MemoryInfoSpec {
  bool present = true;            // the memory-initialization module installs its PPI
  host::MemoryInitConfig config;  // what the PPI answers
};

struct OutputBlockSpec {
  bool present = true;
  uint64_t address = 0;
  builders::QuilBlockDesc desc;
  builders::Bytes bytes;  // built from desc
};

// One call the later module makes through the accessor PPI.
struct AccessorCall {
  unsigned slot = 0;
  std::vector<uint32_t> args;  // the slot's input arguments
};

struct Scenario {
  std::string cpuLine;        // "A".."E", "excluded", "unsupported"
  uint32_t cpuSignature = 0;  // CPUID 0x80000001 EAX
  uint8_t apicIdBits = 0;
  uint64_t mm0 = 0;
  std::map<uint8_t, uint8_t> cmos;
  UartSetup com1, com2;
  uint8_t superIoUartAActivate = 0, superIoUartBActivate = 0;
  bool debugPrintPpi = true;
  bool imagesRelocated = false;  // the emulator copies and relocates each image; the host's are shared objects
  uint32_t revision = 0;
  std::vector<host::Fault> faults;
  MemoryInfoSpec memoryInfo;
  OutputBlockSpec outputBlock;
  std::string flashSource;                            // the image file, or "description"
  std::optional<builders::FlashImageDesc> flashDesc;  // when built from a description
  builders::Bytes flashImage;                         // ends at 4 GiB
  std::vector<AccessorCall> accessorCalls;
};

}  // namespace zarn::tool
