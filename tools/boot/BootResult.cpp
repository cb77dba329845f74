#include "tools/boot/BootResult.h"

#include <algorithm>

#include "Platform/Foundation/Dispatcher.h"
#include "Platform/Foundation/PlatformPeimList.h"
#include "Platform/Host/Modules/OutputBlockDram.h"
#include "Platform/Host/PhysicalMemory.h"

namespace zarn::tool {

uint64_t blockDramEnd(const Scenario &s) {
  const uint64_t address = s.outputBlock.address;
  if (address >= host::PhysicalMemory::kFlashWindowBase) return address;
  return std::min(host::PhysicalMemory::kFlashWindowBase,
                  address + host::outputBlockDramSize(s.outputBlock.bytes.size()));
}

std::vector<UndispatchedPeim> undispatchedPeims(const std::vector<PpiResult> &ppis) {
  std::vector<PEI_CORE_PPI> storage(ppis.size());
  std::vector<uint64_t> hobList(16);
  const PEI_CORE_STORAGE where = {reinterpret_cast<UINT8 *>(hobList.data()), uint32_t(hobList.size() * 8), nullptr, 0,
                                  storage.data(), uint32_t(storage.size()), nullptr, 0};
  PEI_CORE core{};
  PeiCoreInitialize(&core, &where, 0);
  for (const PpiResult &p : ppis) storage[core.PpiCount++] = {p.guid, nullptr, nullptr, 0};
  std::vector<UndispatchedPeim> out;
  for (const PLATFORM_PEIM_DEFINITION &d : PlatformPeims) {
    const auto *e = static_cast<const UINT8 *>(d.Expression);
    const PEI_DEPEX_RESULT result = PeiDepexEvaluate(&core, e, d.ExpressionSize, nullptr);
    if (result == PeiDepexTrue) continue;
    UndispatchedPeim u{d.Label, {}, PeiDepexMalformed(result) ? PeiDepexResultName(result) : ""};
    EFI_GUID g;
    for (uint32_t n = 0; PeiDepexMissingGuid(&core, e, d.ExpressionSize, n, &g); ++n) u.waitingFor.push_back(g);
    out.push_back(std::move(u));
  }
  return out;
}

}  // namespace zarn::tool
