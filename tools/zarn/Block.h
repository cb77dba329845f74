// The output block laid open: its header, each entry of the chain, and where and why the walk stops.
// The walk follows the one the modules make: from OffsetOfFirstEntry, entry by entry by EntrySize, up to
// the header's Size; it stops at an entry that cannot be one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/zarn/Json.h"

namespace zarn::tool {

struct BlockEntry {
  uint32_t offset;  // from the block's start
  uint32_t group, type, instance, size;
};

struct BlockView {
  uint64_t address = 0;
  size_t available = 0;  // bytes given
  bool headerReadable = false;
  uint32_t signature = 0, version = 0, size = 0, firstEntry = 0;
  bool signatureValid = false, versionSupported = false;
  std::vector<BlockEntry> entries;
  std::optional<uint32_t> stopOffset;  // where the walk stopped short of the header's Size
  std::string stopReason;              // why (also when it ended at Size)
  bool broken() const { return !headerReadable || !signatureValid || !versionSupported || stopOffset.has_value(); }
};

BlockView decodeBlock(const std::vector<uint8_t> &bytes, uint64_t address);
Json blockJson(const BlockView &view);
// `indent` is put before every line.
std::string blockText(const BlockView &view, const std::string &indent);

// `zarn block show`: the block of a scenario (the default without one), or a raw block file.
int blockShowCommand(const std::string &scenarioPath, const std::string &rawPath, bool json);

}  // namespace zarn::tool
