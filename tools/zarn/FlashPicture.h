// A picture of a flash image's layout: each structure at its address, the gaps between them as free
// (erased) space or other data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::tool {

enum class FlashKind { Table, Directory, BlockCopy, Entry, Volume };

struct FlashRegion {
  uint64_t address;  // physical, inside the image
  uint64_t size;
  std::string name;
  FlashKind kind;
};

// `image` is mapped so that it ends at 4 GiB. Regions are drawn in address order from the bottom, each
// with a height that grows with the logarithm of its size; gaps are filled in from the image's bytes.
std::string svgFlashLayout(std::vector<FlashRegion> regions, const std::vector<uint8_t> &image,
                           const std::string &title);

}  // namespace zarn::tool
