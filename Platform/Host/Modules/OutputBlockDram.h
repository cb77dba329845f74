// The DRAM a platform gives the output block: the 16 MiB the block's discovery reserves at its address,
// or the block's own size when that is larger. The host machine and the emulator boot both size it here.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zarn::host {

inline constexpr uint64_t kOutputBlockReservation = 0x1000000;

inline uint64_t outputBlockDramSize(uint64_t blockBytes) { return std::max(kOutputBlockReservation, blockBytes); }

}  // namespace zarn::host
