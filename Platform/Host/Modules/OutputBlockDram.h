// The DRAM a platform gives the output block: what the block's discovery reserves at its address, or the
// block's own size when that is larger. The host machine and the emulator boot both size it here.
#pragma once

#include <algorithm>
#include <cstdint>

#include "Library/ZarnKovQuilLib.h"

namespace zarn::host {

inline uint64_t outputBlockDramSize(uint64_t blockBytes) {
  return std::max<uint64_t>(QUIL_RESERVED_LENGTH, blockBytes);
}

}  // namespace zarn::host
