#include "Platform/Host/Modules/MemoryInitModule.h"

#include <algorithm>

#include "Platform/Host/Machine.h"

namespace zarn::host {

namespace {

template <typename T>
void padTo(std::vector<T> &v, size_t n) {
  if (v.size() < n) v.resize(n, T{});
}

}  // namespace

MemoryInitModule::MemoryInitModule(MemoryInitConfig config) : config_(std::move(config)) {}

void MemoryInitModule::update() {
  const size_t units = size_t{config_.counts[0]} * config_.counts[1];
  const size_t items = units * config_.counts[2];
  MemoryConfigArrays &a = config_.arrays;
  padTo(a.array0, units);
  padTo(a.array1, items);
  padTo(a.array2, units);
  padTo(a.array3, units);
  padTo(a.array4, units);
  for (std::vector<uint8_t> &b : a.bytes) padTo(b, items);

  holeMap_.assign(std::max<size_t>(config_.holes.size(), 1), HoleMapEntry{});
  for (size_t i = 0; i < config_.holes.size(); ++i) {
    holeMap_[i] = HoleMapEntry{config_.holes[i].base, config_.holes[i].size, config_.holes[i].type, 0};
  }

  PLATFORM_MEMORY_INFO info = {};
  info.TopOfMemory = config_.topOfMemory;
  info.Holes = holeMap_.data();
  info.HoleCount = static_cast<UINT32>(config_.holes.size());
  info.HoleMapStatus = config_.holeMapStatus;
  info.HoleMapNull = config_.nullHoleMap;
  info.Value32 = config_.value32;
  info.Value16 = config_.value16;
  info.Value8Valid = config_.value8Valid;
  info.Value8 = config_.value8;
  info.Value32B = config_.value32B;
  std::copy(config_.counts.begin(), config_.counts.end(), info.Counts);
  info.Scalars = config_.scalars;
  const void *sources[MEMORY_CONFIG_ARRAY_COUNT] = {a.array0.data(), a.array1.data(), a.array2.data(),
                                                    a.array3.data(), a.array4.data()};
  for (size_t n = 5; n < MEMORY_CONFIG_ARRAY_COUNT; ++n) sources[n] = a.bytes[n - 5].data();
  for (size_t n = 0; n < MEMORY_CONFIG_ARRAY_COUNT; ++n) info.ArraySource[n] = config_.nullSource[n] ? nullptr : sources[n];
  PlatformMemoryInitBuild(&module_, &info);
}

void MemoryInitModule::install(Machine &machine) {
  update();
  PlatformMemoryInitInstall(&machine.pei.core(), &module_);
}

EFI_STATUS MemoryInitModule::run(Machine &machine, bool publish) {
  update();
  return PlatformMemoryInitPeim(&machine.pei.core(), &module_, publish);
}

}  // namespace zarn::host
