// The HOB list of a boot as the reports show it: each HOB with its offset, type, length and creator, and
// the records of the modules decoded (the memory map, the memory configuration, QuilInfo, the memory
// allocation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/zarn/Boot.h"
#include "tools/zarn/Json.h"

namespace zarn::tool {

struct MemRange {
  uint64_t base;
  uint64_t size;
  uint32_t attribute;
};

// The descriptors of the first memory map HOB, or none when the boot built none.
std::vector<MemRange> memoryMapOf(const BootResult &result);

Json hobJson(const HobResult &hob);
// One HOB of the text report; `index` is its place in the list.
void hobText(std::string &out, const HobResult &hob, size_t index);

}  // namespace zarn::tool
