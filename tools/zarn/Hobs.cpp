// The HOB list as the reports show it: each HOB kind decoded once, rendered as JSON and as text.
#include "tools/zarn/Hobs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "Guid/MemInfoHob.h"
#include "Guid/MemoryConfigInfoData.h"
#include "Guid/QuilInfo.h"
#include "Guid/ZarnGuids.h"
#include "Pi/PiHob.h"
#include "tools/zarn/MemoryConfigLayout.h"
#include "tools/zarn/Names.h"

namespace zarn::tool {

namespace {

// ---- Reading HOB bytes -----------------------------------------------------------------------------

template <typename T>
T load(const std::vector<uint8_t> &bytes, size_t offset) {
  // Copies bytes rather than casting, so offset needs no alignment. A read past the end yields a
  // zero T, so a short HOB shows zeros instead of failing; example: 8 bytes and load<uint32_t> at
  // 6 give 0.
  T v{};
  if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// Two lowercase hex digits per byte, with no separators.
std::string hexString(const uint8_t *p, size_t n) {
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", p[i]);
  return out;
}

bool isGuidHob(const HobResult &h) {
  // hobGuid and hobData read inside the GUID HOB header, so they rely on this size check having
  // passed.
  return h.type == EFI_HOB_TYPE_GUID_EXTENSION && h.bytes.size() >= sizeof(EFI_HOB_GUID_TYPE);
}
EFI_GUID hobGuid(const HobResult &h) { return load<EFI_GUID>(h.bytes, offsetof(EFI_HOB_GUID_TYPE, Name)); }
// The GUID HOB's data area, as long as the HOB's own length says (never past the bytes created).
std::vector<uint8_t> hobData(const HobResult &h) {
  // Example: with the 24-byte GUID HOB header, length 0x30 and 0x40 bytes give bytes 24 to 48 as
  // data. A length below the header gives nothing, and one past the bytes is cut at them. The
  // start is not clamped, so bytes must hold the whole header, as isGuidHob checks.
  const size_t end = std::min<size_t>(std::max<size_t>(h.length, sizeof(EFI_HOB_GUID_TYPE)), h.bytes.size());
  return {h.bytes.begin() + sizeof(EFI_HOB_GUID_TYPE), h.bytes.begin() + end};
}
bool guidIs(const HobResult &h, const EFI_GUID &g) {
  const EFI_GUID name = hobGuid(h);
  return std::memcmp(&name, &g, sizeof g) == 0;
}

// numberOfDescriptor is the count the record claims; descriptors holds only those that fit in the
// data.
struct MemInfoView {
  uint32_t version;
  uint8_t value16Valid;
  uint16_t value16;
  uint8_t value8Valid, value8, value32Valid;
  uint32_t value32, value32B, numberOfDescriptor;
  std::vector<MemRange> descriptors;  // those the data holds
};

std::optional<MemInfoView> memInfoOf(const std::vector<uint8_t> &d) {
  // A short record gives nullopt, which makes isMemoryMap false and leaves the HOB to the generic
  // GUID renderer.
  if (d.size() < MEM_INFO_HOB_HEADER_SIZE) return std::nullopt;
  MemInfoView v{};
  v.version = load<uint32_t>(d, offsetof(MemInfoHob, Version));
  v.value16Valid = load<uint8_t>(d, offsetof(MemInfoHob, Value16Valid));
  v.value16 = load<uint16_t>(d, offsetof(MemInfoHob, Value16));
  v.value8Valid = load<uint8_t>(d, offsetof(MemInfoHob, Value8Valid));
  v.value8 = load<uint8_t>(d, offsetof(MemInfoHob, Value8));
  v.value32Valid = load<uint8_t>(d, offsetof(MemInfoHob, Value32Valid));
  v.value32 = load<uint32_t>(d, offsetof(MemInfoHob, Value32));
  v.value32B = load<uint32_t>(d, offsetof(MemInfoHob, Value32B));
  v.numberOfDescriptor = load<uint32_t>(d, offsetof(MemInfoHob, NumberOfDescriptor));
  // Descriptor n starts at the header size plus n descriptors. The loop stops at the first that
  // does not fit whole, so data holding two and a half descriptors gives two.
  for (size_t n = 0; n < v.numberOfDescriptor; ++n) {
    const size_t at = MEM_INFO_HOB_HEADER_SIZE + n * sizeof(MemRangeDescriptor);
    if (at + sizeof(MemRangeDescriptor) > d.size()) break;
    v.descriptors.push_back({load<uint64_t>(d, at + offsetof(MemRangeDescriptor, Base)),
                             load<uint64_t>(d, at + offsetof(MemRangeDescriptor, Size)),
                             load<uint32_t>(d, at + offsetof(MemRangeDescriptor, Attribute))});
  }
  return v;
}

// Layout of the memory configuration record: settings, array element kinds.
constexpr uint8_t kScalarOffset[23] = {8, 12, 16, 18, 20, 24, 28, 32, 36, 40, 44, 46,
                                       48, 50, 52, 56, 60, 64, 68, 72, 74, 76, 80};
// Flagged is a flag byte with a 16-bit value two bytes on; Pair is two 16-bit values.
enum class Elem { U8, U16, Flagged, Pair };
// The element kind of each of the 16 arrays, by array number, for arrayJson, arrayText and
// memoryConfigText.
constexpr Elem kArrayElem[16] = {Elem::U16, Elem::Flagged, Elem::Flagged, Elem::Flagged, Elem::Pair,
                                 Elem::U8,  Elem::U8,      Elem::U8,      Elem::U8,      Elem::U8,
                                 Elem::U8,  Elem::U8,      Elem::U8,      Elem::U8,      Elem::U8,
                                 Elem::U8};
// Flagged and Pair both take four bytes.
constexpr size_t elemSize(Elem e) { return e == Elem::U8 ? 1 : e == Elem::U16 ? 2 : 4; }

// offsets are byte offsets within the record where each array starts; data is a copy of the whole
// record for the array readers.
struct ConfigView {
  uint32_t version;
  std::array<uint8_t, 4> counts;
  std::array<uint16_t, 16> offsets;
  std::vector<uint8_t> data;
};

std::optional<ConfigView> configOf(const std::vector<uint8_t> &d) {
  // A record shorter than MemoryConfigInfoData gives nullopt and goes to the generic GUID renderer
  // instead.
  if (d.size() < sizeof(MemoryConfigInfoData)) return std::nullopt;
  ConfigView v{};
  v.version = load<uint32_t>(d, 0);
  // The direct indexing stays in range because of the size check above.
  for (int n = 0; n < 4; ++n) v.counts[n] = d[4 + n];
  for (int n = 0; n < 16; ++n) v.offsets[n] = load<uint16_t>(d, 84 + 2 * n);
  v.data = d;
  return v;
}

// Setting n sits at kScalarOffset[n]: a flagged one is a flag byte plus a 16-bit value at +2, any
// other a 16-bit value. The direct index relies on the record size check made before a renderer is
// chosen.
Json scalarJson(const std::vector<uint8_t> &d, int n) {
  if (kScalarFlagged[n]) return {{"flag", d[kScalarOffset[n]]}, {"value", load<uint16_t>(d, kScalarOffset[n] + 2)}};
  return load<uint16_t>(d, kScalarOffset[n]);
}

std::string scalarText(const std::vector<uint8_t> &d, int n) {
  if (kScalarFlagged[n])
    return fmt::format("{}/0x{:04X}", d[kScalarOffset[n]], load<uint16_t>(d, kScalarOffset[n] + 2));
  return fmt::format("0x{:04X}", load<uint16_t>(d, kScalarOffset[n]));
}

// The bytes of array n: from its offset to the next array's (the last one to the record's end), inside
// the record only.
std::pair<size_t, size_t> arraySpan(const ConfigView &v, int n) {
  // Example: offsets[3] = 0x60, offsets[4] = 0x70 and a 0x80-byte record give [0x60, 0x70). An
  // offset past the record or a next offset below this one gives an empty span.
  const size_t begin = std::min<size_t>(v.offsets[n], v.data.size());
  const size_t end = std::min<size_t>(n < 15 ? v.offsets[n + 1] : v.data.size(), v.data.size());
  return {begin, std::max(begin, end)};
}

Json arrayJson(const ConfigView &v, int n) {
  Json list = Json::array();
  const auto [begin, end] = arraySpan(v, n);
  const Elem kind = kArrayElem[n];
  // The loop stops at the last whole element, so a 6-byte span of Flagged gives one element and
  // two bytes go unshown.
  for (size_t at = begin; at + elemSize(kind) <= end; at += elemSize(kind)) {
    switch (kind) {
      case Elem::U8: list.push_back(v.data[at]); break;
      case Elem::U16: list.push_back(load<uint16_t>(v.data, at)); break;
      case Elem::Flagged: list.push_back({{"flag", v.data[at]}, {"value", load<uint16_t>(v.data, at + 2)}}); break;
      case Elem::Pair:
        list.push_back({{"first", load<uint16_t>(v.data, at)}, {"second", load<uint16_t>(v.data, at + 2)}});
        break;
    }
  }
  return list;
}

std::string arrayText(const ConfigView &v, int n) {
  std::vector<std::string> parts;
  const auto [begin, end] = arraySpan(v, n);
  const Elem kind = kArrayElem[n];
  for (size_t at = begin; at + elemSize(kind) <= end; at += elemSize(kind)) {
    switch (kind) {
      case Elem::U8: parts.push_back(fmt::format("{:02X}", v.data[at])); break;
      case Elem::U16: parts.push_back(fmt::format("{:04X}", load<uint16_t>(v.data, at))); break;
      case Elem::Flagged: parts.push_back(fmt::format("{}/{:04X}", v.data[at], load<uint16_t>(v.data, at + 2))); break;
      case Elem::Pair:
        parts.push_back(fmt::format("{:04X}:{:04X}", load<uint16_t>(v.data, at), load<uint16_t>(v.data, at + 2)));
        break;
    }
  }
  // Elements are joined by spaces; an empty array gives an empty string.
  return fmt::format("{}", fmt::join(parts, " "));
}

const char *elemName(Elem e) {
  switch (e) {
    case Elem::U8: return "UINT8";
    case Elem::U16: return "UINT16";
    case Elem::Flagged: return "FlaggedValue";
    case Elem::Pair: return "ValuePair";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

const char *hobTypeName(uint16_t type) {
  switch (type) {
    case EFI_HOB_TYPE_HANDOFF: return "hand-off";
    case EFI_HOB_TYPE_MEMORY_ALLOCATION: return "memory allocation";
    case EFI_HOB_TYPE_GUID_EXTENSION: return "GUID extension";
    case 3: return "resource descriptor";
    case 5: return "firmware volume";
    case 6: return "CPU";
    case 7: return "memory pool";
    case EFI_HOB_TYPE_END_OF_HOB_LIST: return "end of HOB list";
    default: return "other";
  }
}

std::string hex64(uint64_t v) { return fmt::format("0x{:x}", v); }

Json guidNameJson(const EFI_GUID &g) {
  const auto name = guidName(g);
  return name ? Json(*name) : Json(nullptr);
}

}  // namespace

// The first memory info HOB whose data decodes wins; one that fails to decode is passed over, and
// no match gives an empty map.
std::vector<MemRange> memoryMapOf(const BootResult &r) {
  for (const HobResult &h : r.hobs)
    if (isGuidHob(h) && guidIs(h, gZarnMemoryInfoHobGuid))
      if (const auto v = memInfoOf(hobData(h))) return v->descriptors;
  return {};
}


// ---- HOBs: one rendering per kind, as JSON and as text ------------------------------------------

namespace {

std::string guidLabel(const EFI_GUID &g) {
  const auto name = guidName(g);
  return name ? fmt::format("{} ({})", *name, guidText(g)) : guidText(g);
}

// count is what the record claims; a shortfall against the descriptors held is stated after the
// table.
void memoryMapTable(std::string &out, const std::vector<MemRange> &ranges, uint32_t count) {
  out += fmt::format("      {:>2}  {:<18}  {:<18}  {:>10}  {}\n", "#", "Base", "End", "Size", "Attribute");
  for (size_t n = 0; n < ranges.size(); ++n) {
    const MemRange &d = ranges[n];
    // The end is inclusive, so base 0x1000 and size 0x2000 give 0x2FFF; a size of 0 would give
    // base minus one and is shown as empty instead.
    const std::string end = d.size == 0 ? "(empty)" : fmt::format("0x{:016X}", d.base + d.size - 1);
    out += fmt::format("      {:>2}  0x{:016X}  {:<18}  {:>10}  {} {}\n", n, d.base, end, humanSize(d.size), d.attribute,
                       attributeName(d.attribute));
  }
  if (ranges.size() < count)
    out += fmt::format("      (the record counts {} descriptors but holds only {})\n", count, ranges.size());
}

// The matcher checks everything its two renderers assume: GUID, decodability, minimum size. The
// renderers then dereference decoded optionals and index the data without checking again.
struct HobRenderer {
  bool (*matches)(const HobResult &);
  void (*json)(const HobResult &, Json &);
  void (*text)(const HobResult &, std::string &);
};

bool isMemoryMap(const HobResult &h) {
  // The decode here only decides; the renderers decode again.
  return isGuidHob(h) && guidIs(h, gZarnMemoryInfoHobGuid) && memInfoOf(hobData(h)).has_value();
}
bool isMemoryConfig(const HobResult &h) {
  return isGuidHob(h) && guidIs(h, gMemoryConfigInfoDataHobGuid) && configOf(hobData(h)).has_value();
}
bool isQuilInfo(const HobResult &h) {
  // This size check lets the QuilInfo renderers read data[0] and the fields at their offsets from
  // real bytes.
  return isGuidHob(h) && guidIs(h, gZarnQuilInfoHobGuid) && hobData(h).size() >= sizeof(QuilInfo);
}
bool isAllocation(const HobResult &h) {
  // The whole allocation struct must be present, so every load in allocationOf lands inside the
  // bytes.
  return h.type == EFI_HOB_TYPE_MEMORY_ALLOCATION && h.bytes.size() >= sizeof(EFI_HOB_MEMORY_ALLOCATION);
}

// The GUID HOBs: name and data always, decoded below for the modules' three records.
void guidJson(const HobResult &h, Json &j) {
  // The raw data is always included, even for the kinds whose renderers add a decoded object.
  const std::vector<uint8_t> data = hobData(h);
  j["guid"] = guidText(hobGuid(h));
  j["name"] = guidNameJson(hobGuid(h));
  j["data"] = hexString(data.data(), data.size());
}

void memoryMapJson(const HobResult &h, Json &j) {
  guidJson(h, j);
  // The dereference holds because isMemoryMap chose this renderer.
  const MemInfoView v = *memInfoOf(hobData(h));
  Json desc = Json::array();
  for (const MemRange &d : v.descriptors)
    desc.push_back({{"base", hex64(d.base)}, {"size", hex64(d.size)}, {"attribute", d.attribute},
                    {"attributeName", attributeName(d.attribute)}});
  j["decoded"] = {{"version", v.version},         {"value16Valid", v.value16Valid},
                  {"value16", v.value16},         {"value8Valid", v.value8Valid},
                  {"value8", v.value8},           {"value32Valid", v.value32Valid},
                  {"value32", v.value32},         {"value32B", v.value32B},
                  {"numberOfDescriptor", v.numberOfDescriptor}, {"descriptors", desc}};
}

void memoryMapText(const HobResult &h, std::string &out) {
  const std::vector<uint8_t> data = hobData(h);
  const MemInfoView v = *memInfoOf(data);
  // The byte count is the data area as hobData cut it by the HOB's length.
  out += fmt::format("      Memory map: version 0x{:X}; Value16 {} (valid {}), Value8 {} (valid {}), "
                     "Value32 0x{:X} (valid {}), Value32B 0x{:X}; {} descriptors, {} bytes\n",
                     v.version, v.value16, v.value16Valid, v.value8, v.value8Valid, v.value32, v.value32Valid,
                     v.value32B, v.numberOfDescriptor, data.size());
  memoryMapTable(out, v.descriptors, v.numberOfDescriptor);
}

void memoryConfigJson(const HobResult &h, Json &j) {
  guidJson(h, j);
  const std::vector<uint8_t> data = hobData(h);
  const ConfigView v = *configOf(data);
  Json scalars = Json::array(), arrays = Json::array();
  // The fixed counts match the 23 setting offsets and the 16 array kinds.
  for (int n = 0; n < 23; ++n) scalars.push_back(scalarJson(data, n));
  for (int n = 0; n < 16; ++n) arrays.push_back(arrayJson(v, n));
  j["decoded"] = {{"version", v.version}, {"counts", v.counts}, {"scalars", scalars}, {"arrayOffsets", v.offsets},
                  {"arrays", arrays}};
}

void memoryConfigText(const HobResult &h, std::string &out) {
  const std::vector<uint8_t> data = hobData(h);
  const ConfigView v = *configOf(data);
  out += fmt::format("      Memory configuration: version 0x{:X}; counts {} x {} x {} x {}; {} bytes\n", v.version,
                     v.counts[0], v.counts[1], v.counts[2], v.counts[3], data.size());
  out += "      Settings (flag/value for FlaggedValue):\n";
  // Six settings per line: lines start at 0, 6, 12 and 18, and the last holds 18 to 22.
  for (int row = 0; row < 23; row += 6) {
    std::string line = "       ";
    for (int n = row; n < std::min(row + 6, 23); ++n) line += fmt::format(" {:>2}:{:<10}", n, scalarText(data, n));
    out += line + "\n";
  }
  out += fmt::format("      {:>5}  {:>6}  {:>5}  {:<12}  {}\n", "Array", "Offset", "Bytes", "Element", "Contents");
  for (int n = 0; n < 16; ++n) {
    const auto [begin, end] = arraySpan(v, n);
    // The Bytes column is the span's length, which can exceed the listed elements when trailing
    // bytes do not fill one.
    out += fmt::format("      {:>5}  {:>6}  {:>5}  {:<12}  {}\n", n, v.offsets[n], end - begin, elemName(kArrayElem[n]),
                       arrayText(v, n));
  }
}

void quilInfoJson(const HobResult &h, Json &j) {
  guidJson(h, j);
  const std::vector<uint8_t> data = hobData(h);
  // data[0] is the Supported byte; the other fields are read at their struct offsets.
  j["decoded"] = {{"supported", data[0]},
                  {"quilSize", load<uint32_t>(data, offsetof(QuilInfo, QuilSize))},
                  {"quilAddr", hex64(load<uint64_t>(data, offsetof(QuilInfo, QuilAddr)))}};
}

void quilInfoText(const HobResult &h, std::string &out) {
  const std::vector<uint8_t> data = hobData(h);
  const uint32_t size = load<uint32_t>(data, offsetof(QuilInfo, QuilSize));
  out += fmt::format("      QuilInfo: Supported {}, QuilSize 0x{:X} ({}), QuilAddr 0x{:X}\n", data[0], size,
                     humanSize(size), load<uint64_t>(data, offsetof(QuilInfo, QuilAddr)));
}

void otherGuidText(const HobResult &h, std::string &out) {
  const std::vector<uint8_t> data = hobData(h);
  out += fmt::format("      data ({} bytes): {}\n", data.size(), data.empty() ? "-" : hexString(data.data(), data.size()));
}

struct AllocationView {
  EFI_GUID name;
  uint64_t base, length;
  uint32_t type;
};

// isAllocation has already checked that the whole struct is present.
AllocationView allocationOf(const HobResult &h) {
  return {load<EFI_GUID>(h.bytes, offsetof(EFI_HOB_MEMORY_ALLOCATION, AllocDescriptor.Name)),
          load<uint64_t>(h.bytes, offsetof(EFI_HOB_MEMORY_ALLOCATION, AllocDescriptor.MemoryBaseAddress)),
          load<uint64_t>(h.bytes, offsetof(EFI_HOB_MEMORY_ALLOCATION, AllocDescriptor.MemoryLength)),
          load<uint32_t>(h.bytes, offsetof(EFI_HOB_MEMORY_ALLOCATION, AllocDescriptor.MemoryType))};
}

void allocationJson(const HobResult &h, Json &j) {
  const AllocationView a = allocationOf(h);
  j["guid"] = guidText(a.name);
  j["name"] = guidNameJson(a.name);
  j["memoryBaseAddress"] = hex64(a.base);
  j["memoryLength"] = hex64(a.length);
  j["memoryType"] = a.type;
  j["memoryTypeName"] = memoryTypeName(a.type);
}

void allocationText(const HobResult &h, std::string &out) {
  const AllocationView a = allocationOf(h);
  out += fmt::format("      base 0x{:X}, length 0x{:X} ({}), memory type {} ({}), name {}\n", a.base, a.length,
                     humanSize(a.length), a.type, memoryTypeName(a.type), guidText(a.name));
}

// Any other HOB: the bytes after its header, as long as its length says.
std::pair<size_t, size_t> rawSpan(const HobResult &h) {
  // Example: with the 8-byte generic header and length 0x50, the data is bytes 8 to 0x50; a length
  // below the header gives an empty span.
  const size_t header = sizeof(EFI_HOB_GENERIC_HEADER);
  return {header, std::min<size_t>(std::max<size_t>(h.length, header), h.bytes.size())};
}

void rawJson(const HobResult &h, Json &j) {
  const auto [begin, end] = rawSpan(h);
  j["data"] = end > begin ? hexString(h.bytes.data() + begin, end - begin) : "";
}

void rawText(const HobResult &h, std::string &out) {
  const auto [begin, end] = rawSpan(h);
  // 32 bytes per line, labelled by offset from the HOB start: length 0x50 gives lines at +08, +28
  // and +48, the last holding 8 bytes.
  for (size_t at = begin; at < end; at += 32)
    out += fmt::format("      +{:02X}: {}\n", at, hexString(h.bytes.data() + at, std::min<size_t>(32, end - at)));
}

// The end-of-list HOB gets nothing beyond the common fields.
void nothingJson(const HobResult &, Json &) {}
void nothingText(const HobResult &, std::string &) {}

// In order of preference: the first that matches renders the HOB.
const HobRenderer kHobRenderers[] = {
    {isMemoryMap, memoryMapJson, memoryMapText},
    {isMemoryConfig, memoryConfigJson, memoryConfigText},
    {isQuilInfo, quilInfoJson, quilInfoText},
    {isGuidHob, guidJson, otherGuidText},
    {isAllocation, allocationJson, allocationText},
    {[](const HobResult &h) { return h.type == EFI_HOB_TYPE_END_OF_HOB_LIST; }, nothingJson, nothingText},
    {[](const HobResult &) { return true; }, rawJson, rawText},
};

// The first match wins, so the three known GUID records must come before the generic isGuidHob
// entry. The last entry matches every HOB, so the loop always returns and the line after it names
// that same entry.
const HobRenderer &rendererOf(const HobResult &h) {
  for (const HobRenderer &r : kHobRenderers)
    if (r.matches(h)) return r;
  return kHobRenderers[std::size(kHobRenderers) - 1];
}

}  // namespace

Json hobJson(const HobResult &h) {
  // The common fields come first, the renderer adds its own, and creator is set last.
  Json j{{"offset", h.offset}, {"type", h.type}, {"typeName", hobTypeName(h.type)}, {"length", h.length}};
  rendererOf(h).json(h, j);
  j["creator"] = h.creator;
  return j;
}

void hobText(std::string &out, const HobResult &h, size_t index) {
  // One header line per HOB, then a GUID label for any GUID HOB including the decoded kinds, then
  // the renderer's indented lines.
  out += fmt::format("  [{}] +0x{:04X}  {:<18} type 0x{:04X}, {} bytes, by {}\n", index, h.offset, hobTypeName(h.type),
                     h.type, h.length, h.creator);
  if (isGuidHob(h)) out += fmt::format("      {}\n", guidLabel(hobGuid(h)));
  rendererOf(h).text(h, out);
}

}  // namespace zarn::tool
