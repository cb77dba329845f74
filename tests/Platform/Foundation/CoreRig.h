// A foundation core on plain host storage, without the simulated machine around it.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "Platform/Foundation/PeiCore.h"

namespace zarn::test {

struct CoreRig {
  explicit CoreRig(uint32_t hobListSize = 4096) : hobList((hobListSize + 7) / 8), hobs(hobListSize / 8 + 1), ppis(32), faults(4) {
    const PEI_CORE_STORAGE storage = {reinterpret_cast<UINT8 *>(hobList.data()), hobListSize, hobs.data(),
                                      uint32_t(hobs.size()), ppis.data(), uint32_t(ppis.size()), faults.data(),
                                      uint32_t(faults.size())};
    initialized = PeiCoreInitialize(&core, &storage, PeiCoreDefaultRevision);
  }
  const UINT8 *list() const { return reinterpret_cast<const UINT8 *>(hobList.data()); }
  // Installs a PPI under `guid` as the platform; its interface is the GUID itself.
  EFI_STATUS install(const EFI_GUID &guid) {
    guids.push_back(guid);
    descriptors.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids.back(), &guids.back()});
    return PeiCoreInstallPpi(&core, &descriptors.back());
  }

  std::vector<uint64_t> hobList;
  std::vector<PEI_CORE_HOB> hobs;
  std::vector<PEI_CORE_PPI> ppis;
  std::vector<PEI_CORE_FAULT> faults;
  std::deque<EFI_GUID> guids;
  std::deque<EFI_PEI_PPI_DESCRIPTOR> descriptors;
  PEI_CORE core{};
  bool initialized = false;
};

}  // namespace zarn::test
