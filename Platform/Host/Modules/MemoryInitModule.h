// The platform's memory-initialization module on the host: the shared PEIM (Platform/Foundation/
// PlatformPeims.h) fed from a configuration of ordinary containers. It installs the memory-information PPI
// (summary values, hole map, memory configuration) under gMemoryInformationPpiGuid through the
// foundation's platform API, which is never counted or faulted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Foundation/PlatformPeims.h"
#include "Ppi/MemoryInformation.h"
#include "ZarnBase.h"

namespace zarn::host {

class Machine;

struct HoleSpec {
  uint64_t base = 0;
  uint64_t size = 0;
  uint32_t type = 0;
};

// The sixteen source arrays in the element layout of the configuration record, in its index order:
// per unit u = i * Dim1Count + j, per item v = u * Dim2Count + k.
struct MemoryConfigArrays {
  std::vector<uint16_t> array0;               // per unit
  std::vector<FlaggedValue> array1;           // per item
  std::vector<FlaggedValue> array2;           // per unit
  std::vector<FlaggedValue> array3;           // per unit
  std::vector<ValuePair> array4;              // per unit
  std::array<std::vector<uint8_t>, 11> bytes;  // arrays 5 to 15, per item
};

struct MemoryInitConfig {
  // GetHoleMap's answers.
  std::vector<HoleSpec> holes;
  uint64_t topOfMemory = 0;
  EFI_STATUS holeMapStatus = EFI_SUCCESS;  // anything else: returned, no out-value written
  bool nullHoleMap = false;                // succeed but hand back a null map pointer

  // The five summary values.
  uint32_t value32 = 0;
  uint16_t value16 = 0;
  uint8_t value8Valid = 0;
  uint8_t value8 = 0;
  uint32_t value32B = 0;

  // The memory configuration: four counts, 23 settings, sixteen arrays.
  std::array<uint8_t, 4> counts = {0, 0, 0, 0};
  MemoryConfigScalars scalars = {};
  MemoryConfigArrays arrays;
  // An array marked here is published with a null source pointer, whatever the counts.
  std::array<bool, MEMORY_CONFIG_ARRAY_COUNT> nullSource = {};
};

// Pads each array shorter than `counts` require with zero elements, so the record never points a reader
// past the end of its own data.
void padArrays(MemoryConfigArrays &arrays, const std::array<uint8_t, 4> &counts);

// The elements of each array as bytes, in the record's index order.
struct ArrayBytes {
  const void *data;
  size_t size;
};
std::array<ArrayBytes, MEMORY_CONFIG_ARRAY_COUNT> arrayBytes(const MemoryConfigArrays &arrays);

// The map GetHoleMap hands out: one entry per hole, and a zero entry when there is none, so an empty map
// still has an address.
std::vector<HoleMapEntry> holeMapOf(const std::vector<HoleSpec> &holes);

// The summary values, counts and settings into either target's record (the host's PLATFORM_MEMORY_INFO,
// the emulator's blob record), whose fields share these names.
template <typename Record>
void copySummary(Record &r, const MemoryInitConfig &c) {
  r.TopOfMemory = c.topOfMemory;
  r.HoleCount = static_cast<UINT32>(c.holes.size());
  r.HoleMapStatus = static_cast<decltype(r.HoleMapStatus)>(c.holeMapStatus);
  r.Value32 = c.value32;
  r.Value16 = c.value16;
  r.Value8Valid = c.value8Valid;
  r.Value8 = c.value8;
  r.Value32B = c.value32B;
  for (size_t n = 0; n < c.counts.size(); ++n) r.Counts[n] = c.counts[n];
  r.Scalars = c.scalars;
}

class MemoryInitModule {
 public:
  explicit MemoryInitModule(MemoryInitConfig config = {});
  MemoryInitModule(const MemoryInitModule &) = delete;
  MemoryInitModule &operator=(const MemoryInitModule &) = delete;

  // Builds the PPI record from the configuration and installs it on the machine. The module must
  // outlive the machine's use of the PPI. Each array shorter than the counts require is padded with
  // zero elements first, so the PPI never points a reader past the end of its own data.
  void install(Machine &machine);
  // The PEIM's run on a dispatching machine: the PPI as install() does unless `publish` is false, then
  // permanent memory announced.
  EFI_STATUS run(Machine &machine, bool publish);

  // The configuration; after changing it, call install() again or update() to rebuild the record.
  MemoryInitConfig &config() { return config_; }
  const MemoryInitConfig &config() const { return config_; }
  void update();

  const MemoryInformationPpi &ppi() const { return module_.Ppi; }
  // The address GetHoleMap hands out (unless configured to hand out null).
  const HoleMapEntry *holeMapAddress() const { return holeMap_.data(); }
  // The number of GetHoleMap calls answered so far.
  size_t holeMapCalls() const { return module_.HoleMapCalls; }

 private:
  MemoryInitConfig config_;
  PLATFORM_MEMORY_INIT module_ = {};
  std::vector<HoleMapEntry> holeMap_;  // never empty, so an empty map still has an address
};

}  // namespace zarn::host
