/*
 * Turns a MemoryInitConfig into the shared PEIM's record. Each rebuild pads the arrays to the
 * sizes the counts require, regenerates the hole map, copies the summary, and points each array
 * source at the padded data or at null. It then has the PEIM build its record. install and run
 * both rebuild first, so edits made through config() reach the PPI on their next call.
 */
#include "Platform/Host/Modules/MemoryInitModule.h"

#include <algorithm>

#include "Platform/Host/Machine.h"

namespace zarn::host {

namespace {

template <typename T>
void padTo(std::vector<T> &v, size_t n) {
  if (v.size() < n) v.resize(n, T{});
}

template <typename T>
ArrayBytes bytesOf(const std::vector<T> &v) {
  return {v.data(), v.size() * sizeof(T)};
}

}  // namespace

void padArrays(MemoryConfigArrays &a, const std::array<uint8_t, 4> &counts) {
  // Per-unit arrays need counts[0]*counts[1] elements and per-item arrays that times counts[2].
  // For example, counts {2,3,4,x} give 6 units and 24 items. The size_t arithmetic keeps the
  // product of three bytes from wrapping.
  const size_t units = size_t{counts[0]} * counts[1];
  const size_t items = units * counts[2];
  padTo(a.array0, units);
  padTo(a.array1, items);
  padTo(a.array2, units);
  padTo(a.array3, units);
  padTo(a.array4, units);
  for (std::vector<uint8_t> &b : a.bytes) padTo(b, items);
}

std::array<ArrayBytes, MEMORY_CONFIG_ARRAY_COUNT> arrayBytes(const MemoryConfigArrays &a) {
  std::array<ArrayBytes, MEMORY_CONFIG_ARRAY_COUNT> out = {bytesOf(a.array0), bytesOf(a.array1), bytesOf(a.array2),
                                                           bytesOf(a.array3), bytesOf(a.array4)};
  // Indices from 5 onward come from `bytes`, whose element 0 is array 5.
  for (size_t n = 5; n < MEMORY_CONFIG_ARRAY_COUNT; ++n) out[n] = bytesOf(a.bytes[n - 5]);
  return out;
}

std::vector<HoleMapEntry> holeMapOf(const std::vector<HoleSpec> &holes) {
  // The map always has at least one element, so data() gives an address even when `holes` is
  // empty.
  std::vector<HoleMapEntry> map(std::max<size_t>(holes.size(), 1), HoleMapEntry{});
  for (size_t i = 0; i < holes.size(); ++i) map[i] = HoleMapEntry{holes[i].base, holes[i].size, holes[i].type, 0};
  return map;
}

MemoryInitModule::MemoryInitModule(MemoryInitConfig config) : config_(std::move(config)) {}

void MemoryInitModule::update() {
  padArrays(config_.arrays, config_.counts);
  holeMap_ = holeMapOf(config_.holes);

  PLATFORM_MEMORY_INFO info = {};
  copySummary(info, config_);
  // GetHoleMap hands out this address (see holeMapAddress), so the map lives in a member rather
  // than a local.
  info.Holes = holeMap_.data();
  info.HoleMapNull = config_.nullHoleMap;
  const auto arrays = arrayBytes(config_.arrays);
  for (size_t n = 0; n < MEMORY_CONFIG_ARRAY_COUNT; ++n)
    info.ArraySource[n] = config_.nullSource[n] ? nullptr : arrays[n].data;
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
