#include "tools/zarn/Report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "Guid/MemInfoHob.h"
#include "Guid/MemoryConfigInfoData.h"
#include "Guid/QuilInfo.h"
#include "Guid/ZarnGuids.h"
#include "Pi/PiHob.h"
#include "tools/zarn/Block.h"
#include "tools/zarn/MemoryConfigLayout.h"
#include "tools/zarn/Names.h"
#include "tools/zarn/Verdict.h"

namespace zarn::tool {

namespace {

// ---- Reading HOB bytes -----------------------------------------------------------------------------

template <typename T>
T load(const std::vector<uint8_t> &bytes, size_t offset) {
  T v{};
  if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

std::string hexString(const uint8_t *p, size_t n) {
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", p[i]);
  return out;
}

bool isGuidHob(const HobResult &h) {
  return h.type == EFI_HOB_TYPE_GUID_EXTENSION && h.bytes.size() >= sizeof(EFI_HOB_GUID_TYPE);
}
EFI_GUID hobGuid(const HobResult &h) { return load<EFI_GUID>(h.bytes, offsetof(EFI_HOB_GUID_TYPE, Name)); }
// The GUID HOB's data area, as long as the HOB's own length says (never past the bytes created).
std::vector<uint8_t> hobData(const HobResult &h) {
  const size_t end = std::min<size_t>(std::max<size_t>(h.length, sizeof(EFI_HOB_GUID_TYPE)), h.bytes.size());
  return {h.bytes.begin() + sizeof(EFI_HOB_GUID_TYPE), h.bytes.begin() + end};
}
bool guidIs(const HobResult &h, const EFI_GUID &g) {
  const EFI_GUID name = hobGuid(h);
  return std::memcmp(&name, &g, sizeof g) == 0;
}

struct MemInfoView {
  uint32_t version;
  uint8_t value16Valid;
  uint16_t value16;
  uint8_t value8Valid, value8, value32Valid;
  uint32_t value32, value32B, numberOfDescriptor;
  std::vector<MemRange> descriptors;  // those the data holds
};

std::optional<MemInfoView> memInfoOf(const std::vector<uint8_t> &d) {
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
enum class Elem { U8, U16, Flagged, Pair };
constexpr Elem kArrayElem[16] = {Elem::U16, Elem::Flagged, Elem::Flagged, Elem::Flagged, Elem::Pair,
                                 Elem::U8,  Elem::U8,      Elem::U8,      Elem::U8,      Elem::U8,
                                 Elem::U8,  Elem::U8,      Elem::U8,      Elem::U8,      Elem::U8,
                                 Elem::U8};
constexpr size_t elemSize(Elem e) { return e == Elem::U8 ? 1 : e == Elem::U16 ? 2 : 4; }

struct ConfigView {
  uint32_t version;
  std::array<uint8_t, 4> counts;
  std::array<uint16_t, 16> offsets;
  std::vector<uint8_t> data;
};

std::optional<ConfigView> configOf(const std::vector<uint8_t> &d) {
  if (d.size() < sizeof(MemoryConfigInfoData)) return std::nullopt;
  ConfigView v{};
  v.version = load<uint32_t>(d, 0);
  for (int n = 0; n < 4; ++n) v.counts[n] = d[4 + n];
  for (int n = 0; n < 16; ++n) v.offsets[n] = load<uint16_t>(d, 84 + 2 * n);
  v.data = d;
  return v;
}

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
  const size_t begin = std::min<size_t>(v.offsets[n], v.data.size());
  const size_t end = std::min<size_t>(n < 15 ? v.offsets[n + 1] : v.data.size(), v.data.size());
  return {begin, std::max(begin, end)};
}

Json arrayJson(const ConfigView &v, int n) {
  Json list = Json::array();
  const auto [begin, end] = arraySpan(v, n);
  const Elem kind = kArrayElem[n];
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
  return fmt::format("{}", fmt::join(parts, " "));
}

const char *elemName(Elem e) {
  switch (e) {
    case Elem::U8: return "UINT8";
    case Elem::U16: return "UINT16";
    case Elem::Flagged: return "FlaggedValue";
    case Elem::Pair: return "ValuePair";
  }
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

std::string messageClassText(uint64_t c) { return fmt::format("0x{:016x}", c); }

// Text of a message or serial output for a terminal: CR LF and lone CR become line ends, other control
// bytes are shown as \xNN.
std::vector<std::string> displayLines(const std::string &text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else if (c == '\n') {
      lines.emplace_back();
    } else if (c == '\t') {
      lines.back() += "    ";
    } else if (c < 0x20 || c >= 0x7F) {
      lines.back() += fmt::format("\\x{:02X}", c);
    } else {
      lines.back() += static_cast<char>(c);
    }
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string outputText(const OutputValue &v) {
  switch (v.kind) {
    case OutKind::U8: return fmt::format("0x{:02X}", v.value);
    case OutKind::U16: return fmt::format("0x{:04X}", v.value);
    case OutKind::U32: return v.value > 9 ? fmt::format("0x{:08X} ({})", v.value, v.value) : fmt::format("0x{:08X}", v.value);
    case OutKind::U64: return fmt::format("0x{:016X}", v.value);
    case OutKind::Pointer:
      return v.physical ? fmt::format("-> 0x{:08X}", *v.physical) : fmt::format("0x{:016X} (not into memory)", v.value);
  }
  return "";
}

const char *outKindName(OutKind k) {
  switch (k) {
    case OutKind::U8: return "UINT8";
    case OutKind::U16: return "UINT16";
    case OutKind::U32: return "UINT32";
    case OutKind::U64: return "UINT64";
    case OutKind::Pointer: return "pointer";
  }
  return "";
}

// Integers up to 32 bits as numbers, 64-bit values and pointers as hex strings; a pointer that reaches
// memory as the physical address it reaches, any other as its raw value with "physical": false.
Json outputJson(const OutputValue &v, const char *name) {
  Json j{{"name", name}, {"type", outKindName(v.kind)}};
  switch (v.kind) {
    case OutKind::U8:
    case OutKind::U16:
    case OutKind::U32: j["value"] = v.value; break;
    case OutKind::U64: j["value"] = hex64(v.value); break;
    case OutKind::Pointer:
      j["value"] = hex64(v.physical ? *v.physical : v.value);
      j["physical"] = v.physical.has_value();
      break;
  }
  return j;
}

}  // namespace

std::string bytesAsText(const std::string &bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<MemRange> memoryMapOf(const BootResult &r) {
  for (const HobResult &h : r.hobs)
    if (isGuidHob(h) && guidIs(h, gZarnMemoryInfoHobGuid))
      if (const auto v = memInfoOf(hobData(h))) return v->descriptors;
  return {};
}

std::string noMemoryMapReason(const BootResult &r, const Scenario &s) {
  constexpr size_t kMaxHoles = 9;  // 2 * holes + 2 descriptors must fit the work area of 20
  std::string why;
  for (const ModuleResult &m : r.modules)
    if (m.name == "Dramatlas") why = fmt::format("Dramatlas returned {}", statusName(m.status));
  const size_t holes = s.memoryInfo.config.holes.size();
  if (holes > kMaxHoles)
    why += fmt::format("{}the hole map has {} holes: at most {} fit the 20 descriptors of the work area",
                       why.empty() ? "" : "; ", holes, kMaxHoles);
  return why;
}

// ---- HOBs: one rendering per kind, as JSON and as text ------------------------------------------

namespace {

std::string guidLabel(const EFI_GUID &g) {
  const auto name = guidName(g);
  return name ? fmt::format("{} ({})", *name, guidText(g)) : guidText(g);
}

void memoryMapTable(std::string &out, const std::vector<MemRange> &ranges, uint32_t count) {
  out += fmt::format("      {:>2}  {:<18}  {:<18}  {:>10}  {}\n", "#", "Base", "End", "Size", "Attribute");
  for (size_t n = 0; n < ranges.size(); ++n) {
    const MemRange &d = ranges[n];
    const std::string end = d.size == 0 ? "(empty)" : fmt::format("0x{:016X}", d.base + d.size - 1);
    out += fmt::format("      {:>2}  0x{:016X}  {:<18}  {:>10}  {} {}\n", n, d.base, end, humanSize(d.size), d.attribute,
                       attributeName(d.attribute));
  }
  if (ranges.size() < count)
    out += fmt::format("      (the record counts {} descriptors but holds only {})\n", count, ranges.size());
}

struct HobRenderer {
  bool (*matches)(const HobResult &);
  void (*json)(const HobResult &, Json &);
  void (*text)(const HobResult &, std::string &);
};

bool isMemoryMap(const HobResult &h) {
  return isGuidHob(h) && guidIs(h, gZarnMemoryInfoHobGuid) && memInfoOf(hobData(h)).has_value();
}
bool isMemoryConfig(const HobResult &h) {
  return isGuidHob(h) && guidIs(h, gMemoryConfigInfoDataHobGuid) && configOf(hobData(h)).has_value();
}
bool isQuilInfo(const HobResult &h) {
  return isGuidHob(h) && guidIs(h, gZarnQuilInfoHobGuid) && hobData(h).size() >= sizeof(QuilInfo);
}
bool isAllocation(const HobResult &h) {
  return h.type == EFI_HOB_TYPE_MEMORY_ALLOCATION && h.bytes.size() >= sizeof(EFI_HOB_MEMORY_ALLOCATION);
}

// The GUID HOBs: name and data always, decoded below for the modules' three records.
void guidJson(const HobResult &h, Json &j) {
  const std::vector<uint8_t> data = hobData(h);
  j["guid"] = guidText(hobGuid(h));
  j["name"] = guidNameJson(hobGuid(h));
  j["data"] = hexString(data.data(), data.size());
}

void memoryMapJson(const HobResult &h, Json &j) {
  guidJson(h, j);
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
  for (int row = 0; row < 23; row += 6) {
    std::string line = "       ";
    for (int n = row; n < std::min(row + 6, 23); ++n) line += fmt::format(" {:>2}:{:<10}", n, scalarText(data, n));
    out += line + "\n";
  }
  out += fmt::format("      {:>5}  {:>6}  {:>5}  {:<12}  {}\n", "Array", "Offset", "Bytes", "Element", "Contents");
  for (int n = 0; n < 16; ++n) {
    const auto [begin, end] = arraySpan(v, n);
    out += fmt::format("      {:>5}  {:>6}  {:>5}  {:<12}  {}\n", n, v.offsets[n], end - begin, elemName(kArrayElem[n]),
                       arrayText(v, n));
  }
}

void quilInfoJson(const HobResult &h, Json &j) {
  guidJson(h, j);
  const std::vector<uint8_t> data = hobData(h);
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
  const size_t header = sizeof(EFI_HOB_GENERIC_HEADER);
  return {header, std::min<size_t>(std::max<size_t>(h.length, header), h.bytes.size())};
}

void rawJson(const HobResult &h, Json &j) {
  const auto [begin, end] = rawSpan(h);
  j["data"] = end > begin ? hexString(h.bytes.data() + begin, end - begin) : "";
}

void rawText(const HobResult &h, std::string &out) {
  const auto [begin, end] = rawSpan(h);
  for (size_t at = begin; at < end; at += 32)
    out += fmt::format("      +{:02X}: {}\n", at, hexString(h.bytes.data() + at, std::min<size_t>(32, end - at)));
}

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

const HobRenderer &rendererOf(const HobResult &h) {
  for (const HobRenderer &r : kHobRenderers)
    if (r.matches(h)) return r;
  return kHobRenderers[std::size(kHobRenderers) - 1];
}

Json hobJson(const HobResult &h) {
  Json j{{"offset", h.offset}, {"type", h.type}, {"typeName", hobTypeName(h.type)}, {"length", h.length}};
  rendererOf(h).json(h, j);
  j["creator"] = h.creator;
  return j;
}

}  // namespace

// ---- JSON -----------------------------------------------------------------------------------------

Json scenarioJson(const Scenario &s, const std::string &source) {
  Json faults = Json::array();
  for (const host::Fault &f : s.faults)
    faults.push_back({{"service", host::serviceName(f.service)}, {"status", statusName(f.status)}, {"after", f.after},
                      {"count", f.count == host::Fault::kAll ? Json("all") : Json(f.count)}});
  return {{"source", source},
          {"processorLine", s.cpuLine},
          {"cpuidSignature", fmt::format("0x{:08x}", s.cpuSignature)},
          {"flash", {{"size", s.flashImage.size()}, {"source", s.flashDesc ? "description" : s.flashSource}}},
          {"outputBlock",
           {{"present", s.outputBlock.present}, {"address", hex64(s.outputBlock.address)},
            {"size", s.outputBlock.present ? s.outputBlock.bytes.size() : 0}}},
          {"debugPrintPpi", s.debugPrintPpi},
          {"memoryInformationPpi", s.memoryInfo.present},
          {"faults", faults}};
}

Json jsonReport(const BootResult &r, const Scenario &s, const std::string &source) {
  Json out;
  out["formatVersion"] = kReportFormatVersion;
  out["scenario"] = scenarioJson(s, source);
  out["verdict"] = verdictJson(verdictOf(r));
  out["outputBlock"] = s.outputBlock.present ? blockJson(decodeBlock(s.outputBlock.bytes, s.outputBlock.address)) : Json();
  Json modules = Json::array();
  for (const ModuleResult &m : r.modules) {
    Json ctors = Json::array();
    for (const ConstructorResult &c : m.constructors) ctors.push_back({{"name", c.name}, {"status", statusName(c.status)}});
    modules.push_back({{"name", m.name}, {"constructors", ctors}, {"status", statusName(m.status)}});
  }
  out["modules"] = modules;

  Json messages = Json::array();
  for (const auto &m : r.messages)
    messages.push_back({{"module", m.module}, {"class", messageClassText(m.messageClass)}, {"text", bytesAsText(m.text)}});
  out["messages"] = messages;

  out["serial"] = {{"com1", bytesAsText(r.com1.transmitted)}, {"com2", bytesAsText(r.com2.transmitted)}};
  auto uart = [](const UartResult &u) {
    return Json{{"present", u.present}, {"lineSettings", u.lineSettings}, {"lineControl", u.lineControl},
                {"divisor", u.divisor}, {"baud", u.baud}};
  };
  out["uarts"] = {{"com1", uart(r.com1)}, {"com2", uart(r.com2)}};

  Json hobs = Json::array();
  for (const HobResult &h : r.hobs) hobs.push_back(hobJson(h));
  out["hobs"] = hobs;

  Json ppis = Json::array();
  for (const PpiResult &p : r.ppis)
    ppis.push_back({{"guid", guidText(p.guid)}, {"name", guidNameJson(p.guid)}, {"installer", p.installer}});
  out["ppis"] = ppis;

  Json accessors = Json::array();
  for (const AccessorResult &a : r.accessors) {
    Json outputs = Json::array();
    for (size_t k = 0; k < a.outputs.size(); ++k) outputs.push_back(outputJson(a.outputs[k], kAccessorSlots[a.slot].outNames[k]));
    accessors.push_back({{"slot", a.slot},
                         {"name", kAccessorSlots[a.slot].name},
                         {"args", a.args},
                         {"status", statusName(a.status)},
                         {"outputs", outputs}});
  }
  out["accessors"] = accessors;
  out["accessorPpiFound"] = r.accessorPpiFound;
  out["breakpoints"] = r.breakpoints;
  Json markers = Json::array();
  for (uint32_t m : r.markers) markers.push_back(fmt::format("0x{:08x}", m));
  out["markers"] = markers;
  Json calls = Json::array();
  for (const ServiceSummary &c : r.serviceCalls)
    calls.push_back({{"module", c.module}, {"service", c.service}, {"calls", c.calls}, {"failed", c.failed}});
  out["serviceCalls"] = calls;
  return out;
}

// ---- Text -----------------------------------------------------------------------------------------

namespace {

std::string statusText(EFI_STATUS s) { return statusName(s); }

void hobText(std::string &out, const HobResult &h, size_t index) {
  out += fmt::format("  [{}] +0x{:04X}  {:<18} type 0x{:04X}, {} bytes, by {}\n", index, h.offset, hobTypeName(h.type),
                     h.type, h.length, h.creator);
  if (isGuidHob(h)) out += fmt::format("      {}\n", guidLabel(hobGuid(h)));
  rendererOf(h).text(h, out);
}

std::string callText(const AccessorResult &a) {
  const AccessorSlot &slot = kAccessorSlots[a.slot];
  std::vector<std::string> args;
  for (size_t k = 0; k < a.args.size(); ++k) args.push_back(fmt::format("{}={}", slot.inputNames[k], a.args[k]));
  return fmt::format("{}({})", slot.name, fmt::join(args, ", "));
}

}  // namespace

namespace {

// What one section of the text report reads.
struct ReportInput {
  const BootResult &r;
  const Scenario &s;
  const TextOptions &options;
};

void platformSection(std::string &out, const ReportInput &in) {
  const Scenario &s = in.s;
  out += fmt::format("  processor line {} (CPUID 0x80000001 EAX 0x{:08X}); {} flash {}; output block {} at 0x{:X}\n",
                     s.cpuLine, s.cpuSignature, humanSize(s.flashImage.size()),
                     s.flashDesc ? std::string("built from its description") : "image " + s.flashSource,
                     s.outputBlock.present ? fmt::format("of {} bytes", s.outputBlock.bytes.size()) : "absent (DRAM empty)",
                     s.outputBlock.address);
  out += fmt::format("  debug-print PPI {}, memory-information PPI {}\n", s.debugPrintPpi ? "installed" : "absent",
                     s.memoryInfo.present ? "installed" : "absent");
  for (const host::Fault &f : s.faults)
    out += fmt::format("  fault: {} answers {} {}after {} call{}\n", host::serviceName(f.service), statusName(f.status),
                       f.count == host::Fault::kAll ? std::string("always ") : fmt::format("{} time{} ", f.count, f.count == 1 ? "" : "s"),
                       f.after, f.after == 1 ? "" : "s");
}

void blockSection(std::string &out, const ReportInput &in) {
  if (!in.s.outputBlock.present) {
    out += "  no output block in DRAM\n";
    return;
  }
  out += blockText(decodeBlock(in.s.outputBlock.bytes, in.s.outputBlock.address), "  ");
}

void modulesSection(std::string &out, const ReportInput &in) {
  for (const ModuleResult &m : in.r.modules) {
    out += fmt::format("  {}\n", m.name);
    for (const ConstructorResult &c : m.constructors)
      out += fmt::format("    constructor {:<30} {}\n", c.name, statusText(c.status));
    out += fmt::format("    entry       {:<30} {}\n", "", statusText(m.status));
  }
}

// The lines of a group of messages; an accessor call's lines that repeat a run of at least three lines of
// the call before it are folded into one line.
void messageLines(std::string &out, const std::vector<std::string> &lines, const std::vector<std::string> &before) {
  for (size_t j = 0; j < lines.size();) {
    size_t best = 0;
    for (size_t k = 0; k < before.size(); ++k) {
      size_t n = 0;
      while (j + n < lines.size() && k + n < before.size() && lines[j + n] == before[k + n]) ++n;
      best = std::max(best, n);
    }
    if (best >= 3) {
      out += fmt::format("    ... {} lines as in the call above\n", best);
      j += best;
    } else {
      out += fmt::format("    {}\n", lines[j++]);
    }
  }
}

void messagesSection(std::string &out, const ReportInput &in) {
  const BootResult &r = in.r;
  if (!in.s.debugPrintPpi) out += "  (no debug-print PPI: the modules' messages were dropped)\n";
  // Messages in groups: by module, and one group per accessor call.
  std::vector<std::string> lines, previousCall;
  std::string group;
  bool groupIsCall = false;
  auto flush = [&] {
    messageLines(out, lines, groupIsCall && !in.options.unfold ? previousCall : std::vector<std::string>{});
    if (groupIsCall) previousCall = lines;
    lines.clear();
  };
  size_t call = 0;
  for (size_t n = 0; n < r.messages.size(); ++n) {
    while (call < r.accessors.size() && r.accessors[call].endMessage <= n) ++call;
    const bool inCall = call < r.accessors.size() && n >= r.accessors[call].firstMessage;
    const std::string now = inCall ? fmt::format("accessor call {}: slot {} {}", call, r.accessors[call].slot,
                                                 kAccessorSlots[r.accessors[call].slot].name)
                                   : r.messages[n].module;
    if (now != group) {
      flush();
      group = now;
      groupIsCall = inCall;
      out += fmt::format("  [{}]  class 0x{:016X}\n", group, r.messages[n].messageClass);
    }
    for (const std::string &line : displayLines(r.messages[n].text)) lines.push_back(line);
  }
  flush();
}

void serialSection(std::string &out, const ReportInput &in) {
  const struct {
    const char *name;
    const UartResult &u;
  } ports[] = {{"COM1 0x3F8", in.r.com1}, {"COM2 0x2F8", in.r.com2}};
  for (const auto &p : ports) {
    if (!p.u.present) {
      out += fmt::format("  {}: absent\n", p.name);
      continue;
    }
    out += fmt::format("  {}: {} at {} baud (LCR 0x{:02X}, divisor {}), {} bytes sent\n", p.name, p.u.lineSettings,
                       p.u.baud, p.u.lineControl, p.u.divisor, p.u.transmitted.size());
    for (const std::string &line : p.u.transmitted.empty() ? std::vector<std::string>{} : displayLines(p.u.transmitted))
      out += fmt::format("    | {}\n", line);
  }
}

void hobsSection(std::string &out, const ReportInput &in) {
  for (size_t n = 0; n < in.r.hobs.size(); ++n) hobText(out, in.r.hobs[n], n);
}

void ppisSection(std::string &out, const ReportInput &in) {
  for (const PpiResult &p : in.r.ppis)
    out += fmt::format("  {:<32} {}  by {}\n", guidName(p.guid).value_or("(unknown)"), guidText(p.guid), p.installer);
}

void accessorsSection(std::string &out, const ReportInput &in) {
  if (!in.r.accessorPpiFound) out += "  the accessor PPI is not installed: no call made\n";
  for (size_t n = 0; n < in.r.accessors.size(); ++n) {
    const AccessorResult &a = in.r.accessors[n];
    const AccessorSlot &slot = kAccessorSlots[a.slot];
    std::vector<std::string> outs;
    for (size_t k = 0; k < a.outputs.size(); ++k)
      outs.push_back(fmt::format("{} {}", slot.outNames[k], outputText(a.outputs[k])));
    out += fmt::format("  {:>2}  slot {:>2}  {:<58} {:<22} {}\n", n, a.slot, callText(a), statusText(a.status),
                       fmt::join(outs, ", "));
  }
  out += "  (out-parameters hold 0xA5 bytes before each call; pointers are shown as the physical address they reach)\n";
}

void processorSection(std::string &out, const ReportInput &in) {
  out += fmt::format("  breakpoints (INT3) executed: {}\n", in.r.breakpoints);
  std::vector<std::string> m;
  for (uint32_t v : in.r.markers) m.push_back(fmt::format("0x{:08X}", v));
  out += fmt::format("  markers written to port 0xE8: {}\n", m.empty() ? "none" : fmt::format("{}", fmt::join(m, ", ")));
}

void servicesSection(std::string &out, const ReportInput &in) {
  for (const ServiceSummary &c : in.r.serviceCalls)
    out += fmt::format("  {:<10} {:<11} {:>4} call{}{}\n", c.module, c.service, c.calls, c.calls == 1 ? " " : "s",
                       c.failed ? fmt::format(", {} not EFI_SUCCESS", c.failed) : "");
}

bool blockBroken(const Scenario &s) {
  return s.outputBlock.present && decodeBlock(s.outputBlock.bytes, s.outputBlock.address).broken();
}

struct Section {
  const char *name;
  void (*write)(std::string &, const ReportInput &);
  std::string (*title)(const ReportInput &);
};

// In report order. The block section is shown by default only when the block is broken.
const Section kSections[] = {
    {"platform", platformSection, [](const ReportInput &) { return std::string("Platform"); }},
    {"block", blockSection,
     [](const ReportInput &in) { return std::string(blockBroken(in.s) ? "Output block (broken)" : "Output block"); }},
    {"modules", modulesSection, [](const ReportInput &) { return std::string("Modules"); }},
    {"messages", messagesSection,
     [](const ReportInput &in) { return fmt::format("Module messages ({})", in.r.messages.size()); }},
    {"serial", serialSection, [](const ReportInput &) { return std::string("Serial ports"); }},
    {"hobs", hobsSection, [](const ReportInput &in) { return fmt::format("HOB list ({} HOBs)", in.r.hobs.size()); }},
    {"ppis", ppisSection, [](const ReportInput &in) { return fmt::format("PPIs ({})", in.r.ppis.size()); }},
    {"accessors", accessorsSection,
     [](const ReportInput &in) { return fmt::format("Accessor calls ({})", in.r.accessors.size()); }},
    {"processor", processorSection, [](const ReportInput &) { return std::string("Processor and port 0xE8"); }},
    {"services", servicesSection, [](const ReportInput &) { return std::string("Service calls through the table"); }},
};


}  // namespace

std::vector<std::string> reportSectionNames() {
  std::vector<std::string> names = {"verdict"};
  for (const Section &section : kSections) names.push_back(section.name);
  return names;
}

void addTextOptions(CLI::App &command, TextOptions &options) {
  const std::vector<std::string> names = reportSectionNames();
  const size_t half = names.size() / 2;
  command
      .add_option("--sections", options.sections,
                  fmt::format("Print only these sections, comma-separated:\n{},\n{}",
                              fmt::join(names.begin(), names.begin() + half, ","),
                              fmt::join(names.begin() + half, names.end(), ",")))
      ->delimiter(',')
      ->check(CLI::IsMember(names).description(""))
      ->type_name("LIST");
  command.add_flag("--unfold", options.unfold, "Print every message line (repeated accessor traces are folded)");
}

std::string textReport(const BootResult &r, const Scenario &s, const std::string &source, const TextOptions &options) {
  const ReportInput in{r, s, options};
  const auto wanted = [&](const std::string &name) {
    if (options.sections.empty()) return name != "block" || blockBroken(s);
    return std::find(options.sections.begin(), options.sections.end(), name) != options.sections.end();
  };
  const Paint paint{options.colour};
  std::string out = fmt::format("zarn boot: {}\n", source);
  if (wanted("verdict")) {
    out += verdictText(verdictOf(r), paint);
    if (blockBroken(s)) out += fmt::format("  note: the output block is {} (see \"Output block\" below)\n", paint.red("BROKEN"));
  }
  for (const Section &section : kSections) {
    if (!wanted(section.name)) continue;
    const std::string title = section.title(in);
    out += fmt::format("\n{}\n{}\n", paint.bold(title), std::string(title.size(), '-'));
    section.write(out, in);
  }
  return out;
}

}  // namespace zarn::tool
