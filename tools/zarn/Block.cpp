/*
 * Decodes an output block's bytes into a BlockView and renders that view two ways. decodeBlock
 * reads the 16-byte header, then walks the entry chain one entryAt step at a time until it reaches
 * the header's Size or meets an entry it cannot accept. It records every accepted entry, plus the
 * offset and reason where the walk stopped. blockJson and blockText only read the finished view,
 * so they always agree. blockShowCommand chooses the bytes, either a raw file or the scenario's
 * block, and prints one of the two forms.
 */
#include "tools/zarn/Block.h"

#include <fmt/format.h>

#include <cstring>

#include "Kov/QuilFormat.h"
#include "tools/zarn/Names.h"
#include "tools/zarn/Scenario.h"

namespace zarn::tool {

namespace {

// Callers must check that `at + 4` lies within `b`. memcpy avoids an unaligned read, and the value
// comes back in host byte order.
uint32_t read32(const std::vector<uint8_t> &b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

// One step of the walk at `at`: the entry there, or why there is none.
std::optional<BlockEntry> entryAt(const BlockView &v, const std::vector<uint8_t> &b, uint64_t at, std::string &why) {
  // The loop in decodeBlock only calls this with `at < v.size`, so `v.size - at` cannot wrap. The
  // header's Size is checked before the bytes actually given, because a Size may claim more bytes
  // than the block has.
  if (v.size - at < sizeof(QuilEntryHeader)) {
    why = fmt::format("{} bytes left before Size 0x{:X}: too few for a 16-byte entry header", v.size - at, v.size);
    return std::nullopt;
  }
  if (at + sizeof(QuilEntryHeader) > b.size()) {
    why = fmt::format("the entry header at 0x{:X} lies past the 0x{:X} bytes the block has", at, b.size());
    return std::nullopt;
  }
  // The four 32-bit fields sit at +0, +4, +8 and +12 in the order group, type, instance,
  // EntrySize. Only the offset comes from the walk itself.
  const BlockEntry e{static_cast<uint32_t>(at), read32(b, at), read32(b, at + 4), read32(b, at + 8), read32(b, at + 12)};
  // An EntrySize below 16 is refused, because the walk advances by EntrySize. A size of 0 would
  // never move `at`, and the loop would not end.
  if (e.size < sizeof(QuilEntryHeader)) {
    why = fmt::format("EntrySize 0x{:X} at 0x{:X} is smaller than the 16-byte entry header", e.size, at);
    return std::nullopt;
  }
  // Refusing an entry that crosses Size means an accepted entry never overshoots, so the walk
  // lands exactly on Size or stops earlier.
  if (e.size > v.size - at) {
    why = fmt::format("EntrySize 0x{:X} at 0x{:X} reaches past Size 0x{:X}", e.size, at, v.size);
    return std::nullopt;
  }
  return e;
}

}  // namespace

// For example, with Size 0x40, OffsetOfFirstEntry 0x10 and two entries of 0x18, `at` goes 0x10,
// 0x28, 0x40. The loop ends at Size, and stopOffset stays empty. `at` can end past Size only when
// OffsetOfFirstEntry was already past it.
BlockView decodeBlock(const std::vector<uint8_t> &b, uint64_t address) {
  BlockView v;
  v.address = address;
  v.available = b.size();
  // No stopOffset is set here. broken() still reports the block, because headerReadable stays
  // false.
  if (b.size() < sizeof(QuilHeader)) {
    v.stopReason = fmt::format("the block has {} bytes: too few for its 16-byte header", b.size());
    return v;
  }
  v.headerReadable = true;
  v.signature = read32(b, offsetof(QuilHeader, Signature));
  v.version = read32(b, offsetof(QuilHeader, Version));
  v.size = read32(b, offsetof(QuilHeader, Size));
  v.firstEntry = read32(b, offsetof(QuilHeader, OffsetOfFirstEntry));
  v.signatureValid = v.signature == QUIL_SIGNATURE;
  // A bad signature or version does not stop the walk. Entries are still listed, and broken()
  // reports the fault.
  v.versionSupported = v.version >= QUIL_MIN_VERSION;
  uint64_t at = v.firstEntry;
  while (at < v.size) {
    std::string why;
    const std::optional<BlockEntry> e = entryAt(v, b, at, why);
    if (!e) {
      v.stopOffset = static_cast<uint32_t>(at);
      v.stopReason = why;
      return v;
    }
    v.entries.push_back(*e);
    at += e->size;
  }
  v.stopReason = at == v.size ? fmt::format("the chain ends exactly at Size 0x{:X}", v.size)
                              : fmt::format("OffsetOfFirstEntry 0x{:X} is at or past Size 0x{:X}: no entry", at, v.size);
  if (at != v.size) v.stopOffset = static_cast<uint32_t>(at);
  return v;
}

// Offsets, sizes and the address are hex strings, while group, type, instance and version stay
// numbers. The header is null when it was unreadable, and the stop offset is null when the walk
// reached Size.
Json blockJson(const BlockView &v) {
  Json entries = Json::array();
  for (const BlockEntry &e : v.entries)
    entries.push_back({{"offset", fmt::format("0x{:x}", e.offset)}, {"group", e.group}, {"type", e.type},
                       {"instance", e.instance}, {"size", fmt::format("0x{:x}", e.size)}});
  Json j{{"address", fmt::format("0x{:x}", v.address)}, {"bytes", v.available}, {"broken", v.broken()}};
  if (v.headerReadable)
    j["header"] = {{"signature", signatureText(v.signature)}, {"signatureValid", v.signatureValid},
                   {"version", v.version}, {"versionSupported", v.versionSupported},
                   {"size", fmt::format("0x{:x}", v.size)}, {"offsetOfFirstEntry", fmt::format("0x{:x}", v.firstEntry)}};
  else
    j["header"] = nullptr;
  j["entries"] = entries;
  j["stop"] = {{"offset", v.stopOffset ? Json(fmt::format("0x{:x}", *v.stopOffset)) : Json(nullptr)},
               {"reason", v.stopReason}};
  return j;
}

// The entry table is printed only under a readable header. Without one, decodeBlock returned
// before walking, so there are no entries to show.
std::string blockText(const BlockView &v, const std::string &in) {
  std::string out = fmt::format("{}block at 0x{:X}, {} bytes: {}\n", in, v.address, v.available,
                                v.broken() ? "BROKEN" : "well formed");
  if (v.headerReadable) {
    out += fmt::format("{}header: signature \"{}\" ({}), version {} ({}), Size 0x{:X}, OffsetOfFirstEntry 0x{:X}\n", in,
                       signatureText(v.signature), v.signatureValid ? "valid" : "WRONG: the block is not used",
                       v.version, v.versionSupported ? "supported" : "BELOW 5: every lookup refused", v.size,
                       v.firstEntry);
    out += fmt::format("{}{:>3}  {:>8}  {:>6}  {:>6}  {:>8}  {:>8}\n", in, "#", "offset", "group", "type", "instance",
                       "size");
    for (size_t n = 0; n < v.entries.size(); ++n) {
      const BlockEntry &e = v.entries[n];
      out += fmt::format("{}{:>3}  {:>8}  {:>6}  {:>6}  {:>8}  {:>8}\n", in, n, fmt::format("0x{:X}", e.offset), e.group,
                         e.type, e.instance, fmt::format("0x{:X}", e.size));
    }
  }
  // The count is followed by "entry" or "entries". A "STOPPED at" prefix appears only when the
  // walk fell short of Size.
  out += fmt::format("{}walk: {} entr{}; {}{}\n", in, v.entries.size(), v.entries.size() == 1 ? "y" : "ies",
                     v.stopOffset ? fmt::format("STOPPED at 0x{:X}: ", *v.stopOffset) : std::string(), v.stopReason);
  return out;
}

// A raw file takes precedence over any scenario and is decoded as if it sat at address 0. Failures
// to load reach the caller as exceptions, so the return value is always 0.
int blockShowCommand(const std::string &scenarioPath, const std::string &rawPath, bool json) {
  BlockView view;
  if (!rawPath.empty()) {
    const std::string bytes = readFileBytes(rawPath);
    view = decodeBlock({bytes.begin(), bytes.end()}, 0);
  } else {
    const Scenario s = loadScenario(scenarioPath);
    if (!s.outputBlock.present) throw BadInput(fmt::format("{}: the scenario has no output block (outputBlock.present "
                                                           "is false)", scenarioPath.empty() ? "default" : scenarioPath));
    view = decodeBlock(s.outputBlock.bytes, s.outputBlock.address);
  }
  if (json) fmt::print("{}\n", blockJson(view).dump(2));
  else fmt::print("{}", blockText(view, ""));
  return 0;
}

}  // namespace zarn::tool
