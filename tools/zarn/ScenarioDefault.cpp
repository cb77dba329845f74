// The built-in default scenario: a healthy platform with every structure the modules read, and the
// merge that lets a scenario file change it.
#include "tools/zarn/Scenario.h"

#include <fmt/format.h>

#include <cstring>
#include <filesystem>

#include "Library/ZarnKovProcessorLines.h"
#include "Platform/Host/PhysicalMemory.h"
#include "tools/boot/Accessors.h"
#include "tools/zarn/MemoryConfigLayout.h"

namespace zarn::tool {

namespace {

// Two lowercase hex digits per byte with no separators, the same form the entry fields are written
// in.
std::string hexBytes(const builders::Bytes &bytes) {
  std::string out;
  for (uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// Uppercase hex with a 0x prefix. A digits value of 0 means no padding: h(0x1B8) gives "0x1B8" and
// h(0x60, 2) gives "0x60".
std::string h(uint64_t v, int digits = 0) { return fmt::format("0x{:0{}X}", v, digits); }

// ---- The built-in default -------------------------------------------------------------------------

Json defaultMemoryInfo() {
  Json m;
  m["present"] = true;
  m["topOfMemory"] = "0x480000000";
  // Legacy video/option ROM range, the security coprocessor's reserved block, the MMIO hole below 4 GiB.
  m["holes"] = Json::array({
      {{"base", "0xA0000"}, {"size", "0x60000"}, {"type", 0}},
      {{"base", "0x7F000000"}, {"size", "0x1000000"}, {"type", 1}},
      {{"base", "0x80000000"}, {"size", "0x80000000"}, {"type", 2}},
  });
  m["getHoleMapStatus"] = "EFI_SUCCESS";
  m["holeMapNull"] = false;
  m["value16"] = 3200;
  m["value8Valid"] = 1;
  m["value8"] = 2;
  m["value32"] = "0x00004000";
  m["value32B"] = "0x00000040";
  m["counts"] = Json::array({2, 2, 2, 1});
  // Settings: UINT16 ones as numbers, FlaggedValue ones as { flag, value }.
  Json scalars = Json::array();
  // The values show their index. Flagged setting n holds 0x100*(n+1)+n, so n = 2 gives 0x0302, and
  // a plain setting holds 0x1000+n, so n = 3 gives 0x1003.
  for (int n = 0; n < 23; ++n) {
    if (kScalarFlagged[n])
      scalars.push_back({{"flag", 1}, {"value", h(0x100 * (n + 1) + n, 4)}});
    else
      scalars.push_back(h(0x1000 + n, 4));
  }
  m["scalars"] = scalars;
  // Sixteen arrays with values that show their array and element: units (i, j), items (i, j, k).
  Json arrays = Json::array();
  // These must agree with the counts {2,2,2,1} above: 2*2 units and 2*2*2 items, which
  // readMemoryInfo checks.
  const int units = 4, items = 8;
  for (int a = 0; a < 16; ++a) {
    Json list = Json::array();
    for (int e = 0; e < (kArrayPerUnit[a] ? units : items); ++e) {
      // Array 0 holds 0x0A00+e, arrays 1 to 3 hold 0x1000*a+e, and array 4 holds pairs
      // 0x41xx/0x42xx. The byte arrays hold 0x10*a+e, so a = 5, e = 3 gives 0x53, and the largest
      // is 0xF7.
      if (a == 0) list.push_back(h(0x0A00 + e, 4));
      else if (a == 1 || a == 2 || a == 3) list.push_back({{"flag", 1}, {"value", h(0x1000 * a + e, 4)}});
      else if (a == 4) list.push_back({{"first", h(0x4100 + e, 4)}, {"second", h(0x4200 + e, 4)}});
      else list.push_back(h(0x10 * a + e, 2));
    }
    arrays.push_back(list);
  }
  m["arrays"] = arrays;
  return m;
}

// Every default entry gives its size, so readBlockEntry checks that its fields fit.
Json entry(uint32_t group, uint32_t type, uint32_t size, Json fields) {
  return {{"group", group}, {"type", type}, {"instance", 0}, {"size", h(size)}, {"fields", std::move(fields)}};
}

Json defaultOutputBlock() {
  Json b;
  b["present"] = true;
  b["address"] = "0x7F000000";
  b["signature"] = "QUIL";
  b["version"] = 5;
  Json entries = Json::array();
  entries.push_back(entry(1, 16, 0x1B8, {{"0x30", "02"}, {"0x1B4", "01"}, {"0x1B5", "00"}}));
  Json g1t2 = {{"0x34", "2001"}, {"0x36", "0a00"}, {"0x38", "1122334455667788"}};
  // Eleven 8-byte fields run from 0x154 to 0x1A4, with first bytes 0xA0 to 0xAA. The last ends at
  // 0x1AC, and the three 4-byte fields after it end exactly at the 0x1B8 size.
  for (int k = 0; k < 11; ++k) g1t2[h(0x154 + 8 * k)] = fmt::format("{:02x}00000000000000", 0xA0 + k);
  g1t2["0x1AC"] = "00100000";
  g1t2["0x1B0"] = "00000400";
  g1t2["0x1B4"] = "01010000";
  entries.push_back(entry(1, 2, 0x1B8, g1t2));
  builders::Bytes buffer(256);
  for (int i = 0; i < 256; ++i) buffer[i] = static_cast<uint8_t>(i);
  // The 256 bytes 0x00 to 0xFF fill 0x30 to 0x130, and the byte at 0x130 fits within 0x140.
  entries.push_back(entry(1, 15, 0x140, {{"0x30", hexBytes(buffer)}, {"0x130", "5a"}}));
  // There are seventeen 532-byte records from 0x34, for a size of 0x2388. Fields mark the start of
  // the first record (0x34) and of the last (0x2144).
  entries.push_back(entry(1, 17, 0x34 + 532 * 17,
                          {{"0x30", "11"}, {"0x31", "22"}, {"0x34", "5245433030"}, {h(0x34 + 532 * 16), "5245433136"}}));
  // Four 12-byte fields at 0x34, 0x40, 0x4C and 0x58 end exactly at the 0x64 size.
  entries.push_back(entry(3, 2, 0x64,
                          {{"0x30", "78563412"},
                           {"0x34", "000102030405060708090a0b"},
                           {"0x40", "101112131415161718191a1b"},
                           {"0x4C", "202122232425262728292a2b"},
                           {"0x58", "303132333435363738393a3b"}}));
  // Nested table: two level-1 records, each a byte and two level-2 records of a byte and four
  // level-3 records (a byte and two data bytes).
  builders::Bytes nested;
  // Each level-1 record is 1 + 2*(1 + 4*3) = 27 bytes, so 54 bytes in all, ending at 0x66 inside
  // the 0x68 entry. The level-3 index l3 runs from 0 to 15, so its data bytes run up to 0x9E,
  // 0x9F.
  for (int i = 0; i < 2; ++i) {
    nested.push_back(static_cast<uint8_t>(0x10 + i));
    for (int j = 0; j < 2; ++j) {
      nested.push_back(static_cast<uint8_t>(0x20 + 2 * i + j));
      for (int k = 0; k < 4; ++k) {
        const int l3 = (2 * i + j) * 4 + k;
        nested.push_back(static_cast<uint8_t>(0x40 + l3));
        nested.push_back(static_cast<uint8_t>(0x80 + 2 * l3));
        nested.push_back(static_cast<uint8_t>(0x81 + 2 * l3));
      }
    }
  }
  entries.push_back(entry(3, 3, 0x68, {{"0x30", hexBytes(nested)}}));
  // Two bytes at 0x66 end exactly at the entry's 0x68 size.
  entries.push_back(entry(7, 3, 0x68, {{"0x66", "c800"}}));
  b["entries"] = entries;
  return b;
}

Json biosEntry(uint32_t type, Json size, Json location, Json destination) {
  return {{"type", h(type, 2)}, {"instance", 0}, {"size", std::move(size)}, {"location", std::move(location)},
          {"destination", std::move(destination)}};
}

Json defaultFlash() {
  Json f;
  f["size"] = "0x1000000";
  f["pointerForm"] = "offset";
  f["tables"] = Json::array({{{"probe", 6}, {"kovDir", "0x30000"}, {"biosDirs", {"0x40000", "0x41000", "0x42000"}}}});
  // All five lines have a combo entry, and C and E share the directory of B and D.
  f["comboDirs"] = Json::array({{{"offset", "0x30000"},
                                 {"entries",
                                  {{{"comboId", "A"}, {"kovDir", "0x31000"}},
                                   {{"comboId", "B"}, {"kovDir", "0x32000"}},
                                   {{"comboId", "C"}, {"kovDir", "0x32000"}},
                                   {{"comboId", "D"}, {"kovDir", "0x33000"}},
                                   {{"comboId", "E"}, {"kovDir", "0x33000"}}}}}});
  f["kovDirs"] = Json::array({{{"offset", "0x31000"}, {"entries", 8}},
                              {{"offset", "0x32000"}, {"entries", 8}},
                              {{"offset", "0x33000"}, {"entries", 8}}});
  Json bios = Json::array();
  const char *level1[3] = {"0x40000", "0x41000", "0x42000"};
  // The three level-1 directories differ only in the type-0x60 location, which steps by 0x2000:
  // 0x60000, 0x62000, 0x64000. Their type-0x70 entry points at 0x400 bytes at 0x50000, where the
  // level-2 directory below sits.
  for (int n = 0; n < 3; ++n) {
    bios.push_back({{"offset", level1[n]},
                    {"entries",
                     {biosEntry(0x60, "0x2000", h(0x60000 + 0x2000 * n), "0x0"),
                      biosEntry(0x62, "0x400000", "0xC00000", "0x76C00000"),
                      biosEntry(0x70, "0x400", "0x50000", "0x0")}}});
  }
  // "outputBlock" stands for the output block's size and address. The type-0x63 entry reads from
  // 0x100000, the payload that holds the block's bytes.
  bios.push_back({{"offset", "0x50000"},
                  {"level2", true},
                  {"entries",
                   {biosEntry(0x61, "outputBlock", "0x0", "outputBlock"),
                    biosEntry(0x63, "outputBlock", "0x100000", "0x0"),
                    biosEntry(0x62, "0x400000", "0xC00000", "0x76C00000")}}});
  f["biosDirs"] = bios;
  f["payloads"] = Json::array({{{"offset", "0x100000"}, {"outputBlock", true}}});
  f["patches"] = Json::array();
  return f;
}

Json buildDefault() {
  Json s;
  s["cpu"] = {{"line", "A"}, {"apicIdBits", 0}, {"mm0", "0x0"}};
  // Keys are spelled in loadScenario's normalised form, so a user's key for the same byte replaces
  // these instead of sitting beside them.
  s["cmos"] = {{"0x0E", "0x00"}, {"0x6F", "0x00"}, {"0x7A", "0x42"}, {"0x7B", "0x00"}, {"0x7C", "0x00"}, {"0x7D", "0x80"}};
  s["uarts"] = {{"com1", {{"present", true}}}, {"com2", {{"present", true}}}};
  s["superIo"] = {{"uartAActivate", 0}, {"uartBActivate", 0}};
  s["debugPrintPpi"] = true;
  s["images"] = "in-place";
  s["peiServices"] = {{"revision", "0x00010046"}, {"faults", Json::array()}};
  s["memoryInfo"] = defaultMemoryInfo();
  s["outputBlock"] = defaultOutputBlock();
  s["flash"] = defaultFlash();
  Json calls = Json::array();
  // One call per slot with all-zero inputs, so the default exercises every accessor slot in slot
  // order.
  for (unsigned slot = 0; slot < kAccessorSlots.size(); ++slot)
    calls.push_back({{"slot", slot}, {"args", std::vector<uint32_t>(kAccessorSlots[slot].inputs, 0)}});
  s["accessorCalls"] = calls;
  return s;
}

}  // namespace

const Json &defaultScenarioJson() {
  // Built once, on the first call, and shared by every later call.
  static const Json scenario = buildDefault();
  return scenario;
}

Json mergeScenario(const Json &base, const Json &overlay) {
  // If either side is not an object, the overlay wins outright. This is how lists and scalars
  // replace the default whole.
  if (!base.is_object() || !overlay.is_object()) return overlay;
  Json out = base;
  for (const auto &[key, value] : overlay.items()) {
    // An image-form flash must carry only "image", so merging it onto the default description
    // would leave keys that scenarioFromJson refuses.
    const bool replaceFlash = key == "flash" && value.is_object() && value.contains("image");
    if (out.contains(key) && out[key].is_object() && value.is_object() && !replaceFlash)
      out[key] = mergeScenario(out[key], value);
    else
      out[key] = value;
  }
  return out;
}

}  // namespace zarn::tool
