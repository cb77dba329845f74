/*
 * Computes where the output block's host DRAM ends, never past the flash window base.
 */
#include "tools/boot/BootResult.h"

#include <algorithm>

#include "Platform/Host/Modules/OutputBlockDram.h"
#include "Platform/Host/PhysicalMemory.h"

namespace zarn::tool {

uint64_t blockDramEnd(const Scenario &s) {
  const uint64_t address = s.outputBlock.address;
  if (address >= host::PhysicalMemory::kFlashWindowBase) return address;
  // The end is the address plus the reserved size, clamped so it stays below the flash window.
  return std::min(host::PhysicalMemory::kFlashWindowBase,
                  address + host::outputBlockDramSize(s.outputBlock.bytes.size()));
}

}  // namespace zarn::tool
