// A scenario file read and validated into its typed form; every fault is BadInput naming the key's path.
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

// A signature that none of the five lines nor the excluded line has: the "unsupported" processor.
constexpr uint32_t kUnsupportedSignature = 0x00100F00u;

// Returns the same reference after checking the type, so a caller can check and bind in one step;
// the sixteen memory arrays are plain JSON elements rather than ObjectReader keys, so they need
// this check.
const Json &requireArray(const Json &v, const std::string &path) {
  if (!v.is_array()) fail(path, fmt::format("expected a list, got {}", describe(v)));
  return v;
}

// Names are matched exactly and case-sensitively, so "a" or "Excluded" is refused; "unsupported"
// maps to the local signature that no listed line has.
uint32_t lineSignature(const std::string &line, const std::string &path) {
  if (line == "A") return ProcessorLineA;
  if (line == "B") return ProcessorLineB;
  if (line == "C") return ProcessorLineC;
  if (line == "D") return ProcessorLineD;
  if (line == "E") return ProcessorLineE;
  if (line == "excluded") return ProcessorLineExcluded;
  if (line == "unsupported") return kUnsupportedSignature;
  fail(path, fmt::format("\"{}\" is not a processor line; use \"A\"..\"E\", \"excluded\" or \"unsupported\"", line));
}

// Only "present" is read unconditionally. Each optional register keeps the value UartSetup already
// holds when its key is absent, and the default scenario gives only "present". Each number is
// given the largest value its field can hold, so the narrowing casts stay within that bound.
void readUart(const Json &v, const std::string &path, UartSetup &out) {
  ObjectReader r(v, path, {"present", "lineControl", "divisor", "fifoControl", "heldBusy"});
  out.present = r.boolean("present");
  if (r.has("lineControl")) out.lineControl = static_cast<uint8_t>(r.number("lineControl", 0xFF));
  if (r.has("divisor")) out.divisor = static_cast<uint16_t>(r.number("divisor", 0xFFFF));
  if (r.has("fifoControl")) out.fifoControl = static_cast<uint8_t>(r.number("fifoControl", 0xFF));
  if (r.has("heldBusy")) out.heldBusy = r.boolean("heldBusy");
  r.finish();
}

// Exactly these four service names are accepted; any other name fails at the fault's "service"
// path.
host::Service serviceFromName(const std::string &name, const std::string &path) {
  if (name == "InstallPpi") return host::Service::InstallPpi;
  if (name == "LocatePpi") return host::Service::LocatePpi;
  if (name == "GetHobList") return host::Service::GetHobList;
  if (name == "CreateHob") return host::Service::CreateHob;
  fail(path, fmt::format("\"{}\" is not a service; use \"InstallPpi\", \"LocatePpi\", \"GetHobList\" or \"CreateHob\"",
                         name));
}


// Both keys are read every time. The key list given to ObjectReader names the only keys this
// object may carry.
FlaggedValue readFlagged(const Json &v, const std::string &path) {
  ObjectReader r(v, path, {"flag", "value"});
  FlaggedValue f{};
  f.Flag = static_cast<uint8_t>(r.number("flag", 0xFF));
  f.Value = static_cast<uint16_t>(r.number("value", 0xFFFF));
  r.finish();
  return f;
}

ValuePair readPair(const Json &v, const std::string &path) {
  ObjectReader r(v, path, {"first", "second"});
  ValuePair p{};
  p.First = static_cast<uint16_t>(r.number("first", 0xFFFF));
  p.Second = static_cast<uint16_t>(r.number("second", 0xFFFF));
  r.finish();
  return p;
}

// The settings block seen as 23 fields: a UINT16 or a FlaggedValue each, at its record offset.
void storeScalar(MemoryConfigScalars &scalars, size_t n, const Json &v, const std::string &path) {
  // Record offset of setting n, by its index in the "scalars" list. The gaps between offsets
  // follow each field's form (UINT16 or FlaggedValue), as given by kScalarFlagged.
  static constexpr uint8_t kOffset[23] = {8,  12, 16, 18, 20, 24, 28, 32, 36, 40, 44, 46,
                                          48, 50, 52, 56, 60, 64, 68, 72, 74, 76, 80};
  // The scalars struct begins at record offset 8, so 8 is subtracted. For example, setting 5 at
  // record offset 24 lands at byte 16 of the struct.
  auto *bytes = reinterpret_cast<uint8_t *>(&scalars) + (kOffset[n] - 8);
  // The form of each setting comes from its index alone. A FlaggedValue setting must be a { flag,
  // value } object, and any other setting a bare number up to 0xFFFF. memcpy writes the raw bytes,
  // which sidesteps any alignment of the offset.
  if (kScalarFlagged[n]) {
    const FlaggedValue f = readFlagged(v, path);
    std::memcpy(bytes, &f, sizeof f);
  } else {
    const auto x = static_cast<uint16_t>(readNumber(v, path, 0xFFFF));
    std::memcpy(bytes, &x, sizeof x);
  }
}

MemoryInfoSpec readMemoryInfo(const Json &v, const std::string &path) {
  ObjectReader r(v, path, {"present", "topOfMemory", "holes", "getHoleMapStatus", "holeMapNull", "value16",
                               "value8Valid", "value8", "value32", "value32B", "counts", "scalars", "arrays"});
  MemoryInfoSpec m;
  host::MemoryInitConfig &c = m.config;
  m.present = r.boolean("present");
  // The whole 64-bit range is accepted here, unlike the 32-bit fields below.
  c.topOfMemory = r.number("topOfMemory", UINT64_MAX);
  // Every hole needs all three keys and is appended in list order. Type is a full 32-bit value.
  forEachObject(r.array("holes"), r.pathOf("holes"), {"base", "size", "type"}, [&](ObjectReader &hr, size_t) {
    c.holes.push_back({hr.number("base", UINT64_MAX), hr.number("size", UINT64_MAX),
                       static_cast<uint32_t>(hr.number("type", 0xFFFFFFFFu))});
  });
  c.holeMapStatus = r.status("getHoleMapStatus");
  c.nullHoleMap = r.boolean("holeMapNull");
  c.value16 = static_cast<uint16_t>(r.number("value16", 0xFFFF));
  c.value8Valid = static_cast<uint8_t>(r.number("value8Valid", 0xFF));
  c.value8 = static_cast<uint8_t>(r.number("value8", 0xFF));
  c.value32 = static_cast<uint32_t>(r.number("value32", 0xFFFFFFFFu));
  c.value32B = static_cast<uint32_t>(r.number("value32B", 0xFFFFFFFFu));

  // The count must be exactly four, since counts is a fixed array of four bytes.
  const Json &counts = r.array("counts");
  if (counts.size() != 4) fail(r.pathOf("counts"), fmt::format("expected four counts, got {}", counts.size()));
  for (size_t n = 0; n < 4; ++n)
    c.counts[n] = static_cast<uint8_t>(readNumber(counts[n], indexPath(r.pathOf("counts"), n), 0xFF));

  const Json &scalars = r.array("scalars");
  // Position n in this list is setting n, so the length must be exactly 23.
  if (scalars.size() != 23) fail(r.pathOf("scalars"), fmt::format("expected 23 settings, got {}", scalars.size()));
  for (size_t n = 0; n < 23; ++n) storeScalar(c.scalars, n, scalars[n], indexPath(r.pathOf("scalars"), n));

  const Json &arrays = r.array("arrays");
  if (arrays.size() != 16) fail(r.pathOf("arrays"), fmt::format("expected sixteen arrays, got {}", arrays.size()));
  // Only the first three counts size the arrays, and size_t arithmetic keeps 255*255*255 from
  // overflowing. With the default counts {2,2,2,1}, units = 4 and items = 8. Because a list in a
  // scenario file replaces the default whole, changing the counts means giving all sixteen arrays
  // again at the new lengths. A zero count makes the matching arrays empty.
  const size_t units = size_t(c.counts[0]) * c.counts[1];
  const size_t items = units * c.counts[2];
  for (size_t a = 0; a < 16; ++a) {
    const std::string apath = indexPath(r.pathOf("arrays"), a);
    const Json &list = requireArray(arrays[a], apath);
    const size_t want = kArrayPerUnit[a] ? units : items;
    if (list.size() != want)
      fail(apath, fmt::format("{} elements, but the counts {}x{}{} give {}", list.size(), c.counts[0], c.counts[1],
                              kArrayPerUnit[a] ? "" : fmt::format("x{}", c.counts[2]), want));
    for (size_t e = 0; e < list.size(); ++e) {
      const std::string epath = indexPath(apath, e);
      // Array 0 holds UINT16 values, arrays 1 to 3 FlaggedValues, and array 4 ValuePairs. Arrays 5
      // to 15 go to bytes[0] to bytes[10] as single bytes.
      switch (a) {
        case 0: c.arrays.array0.push_back(static_cast<uint16_t>(readNumber(list[e], epath, 0xFFFF))); break;
        case 1: c.arrays.array1.push_back(readFlagged(list[e], epath)); break;
        case 2: c.arrays.array2.push_back(readFlagged(list[e], epath)); break;
        case 3: c.arrays.array3.push_back(readFlagged(list[e], epath)); break;
        case 4: c.arrays.array4.push_back(readPair(list[e], epath)); break;
        default: c.arrays.bytes[a - 5].push_back(static_cast<uint8_t>(readNumber(list[e], epath, 0xFF))); break;
      }
    }
  }
  // Runs only after every key has been read, so a misspelt key is reported after any bad value
  // that comes before it.
  r.finish();
  return m;
}

// One entry of the output block: its header values, field bytes at entry offsets, and its size (by default
// enough for the fields, rounded up to 4).
builders::QuilEntryDesc readBlockEntry(ObjectReader &er) {
  // Group, type and instance are required here. Only the size, entrySize and fields keys are
  // optional.
  builders::QuilEntryDesc e;
  e.group = static_cast<uint32_t>(er.number("group", 0xFFFFFFFFu));
  e.type = static_cast<uint32_t>(er.number("type", 0xFFFFFFFFu));
  e.instance = static_cast<uint32_t>(er.number("instance", 0xFFFFFFFFu));
  // An entry with no fields still gets at least 0x30 bytes.
  uint32_t end = 0x30;
  if (er.has("fields")) {
    const Json &fields = er.object("fields");
    for (const auto &[key, value] : fields.items()) {
      const std::string fpath = er.pathOf("fields") + "." + key;
      // Each field key is an entry offset spelled as a number, up to 0xFFFFFF. Its value is the
      // bytes to place there.
      const auto offset = static_cast<uint32_t>(readKey(key, fpath, 0xFFFFFF));
      builders::Field f{offset, readHexBytes(value, fpath)};
      // Tracks the furthest byte any field reaches. For example, one byte at 0x1B5 gives an end of
      // 0x1B6.
      end = std::max<uint32_t>(end, offset + static_cast<uint32_t>(f.bytes.size()));
      e.fields.push_back(std::move(f));
    }
  }
  if (er.has("size")) {
    e.size = static_cast<uint32_t>(er.number("size", 0x1000000));
    // An explicit size below the header is refused. A broken EntrySize value is written through
    // entrySize instead, which leaves the layout intact.
    if (e.size < builders::kQuilEntryHeaderSize)
      fail(er.pathOf("size"), fmt::format("{} is smaller than the 16-byte entry header; use entrySize to store "
                                          "a broken EntrySize", e.size));
    // With an explicit size, every field must fit inside it. The error path spells the offset in
    // uppercase hex, whatever spelling the file used.
    for (const auto &f : e.fields)
      if (f.offset + f.bytes.size() > e.size)
        fail(er.pathOf("fields") + "." + fmt::format("0x{:X}", f.offset),
             fmt::format("reaches past the entry's size 0x{:X}", e.size));
  } else {
    // Without an explicit size, the end is rounded up to a multiple of 4: 0x1B6 becomes 0x1B8, and
    // 0x130 stays 0x130.
    e.size = (end + 3) & ~3u;
  }
  // Only the value recorded in the header changes; e.size still decides the layout.
  if (er.has("entrySize")) e.storedEntrySize = static_cast<uint32_t>(er.number("entrySize", 0xFFFFFFFFu));
  return e;
}

OutputBlockSpec readOutputBlock(const Json &v, const std::string &path) {
  ObjectReader r(v, path, {"present", "address", "signature", "version", "size", "offsetOfFirstEntry", "entries",
                               "tail", "patches"});
  OutputBlockSpec b;
  b.present = r.boolean("present");
  // The address is limited to 32 bits, which matches the check against the flash window below.
  b.address = r.number("address", 0xFFFFFFFFu);
  b.desc.signature = readSignature(r.at("signature"), r.pathOf("signature"));
  b.desc.version = static_cast<uint32_t>(r.number("version", 0xFFFFFFFFu));
  if (r.has("offsetOfFirstEntry")) {
    const auto first = static_cast<uint32_t>(r.number("offsetOfFirstEntry", 0xFFFFFFFFu));
    // Entries are laid out where the header says when that is a place they can go; any other value is
    // stored as given over a layout that starts right after the header.
    if (first >= builders::kQuilHeaderSize && first <= 0x100000) b.desc.firstEntryOffset = first;
    else b.desc.storedFirstEntryOffset = first;
  }
  // When "size" is absent, storedSize stays unset.
  if (r.has("size")) b.desc.storedSize = static_cast<uint32_t>(r.number("size", 0xFFFFFFFFu));
  if (r.has("tail")) b.desc.tail = static_cast<uint32_t>(r.number("tail", 0x100000));
  forEachObject(r.array("entries"), r.pathOf("entries"), {"group", "type", "instance", "size", "entrySize", "fields"},
                [&](ObjectReader &er, size_t) { b.desc.entries.push_back(readBlockEntry(er)); });
  // Patches are optional. Each one needs an offset and hex bytes.
  if (r.has("patches"))
    forEachObject(r.array("patches"), r.pathOf("patches"), {"offset", "bytes"}, [&](ObjectReader &pr, size_t) {
      b.desc.patches.push_back(
          {static_cast<uint32_t>(pr.number("offset", 0xFFFFFFFFu)), readHexBytes(pr.at("bytes"), pr.pathOf("bytes"))});
    });
  // Key errors are reported before the builder runs. Anything the builder throws is then reported
  // at the block's own path.
  r.finish();
  try {
    b.bytes = builders::buildQuilBlock(b.desc);
  } catch (const std::exception &e) {
    fail(path, e.what());
  }
  // Only a present block is checked. At least one byte is counted, so even an empty block must
  // start below the window. With the window at 0xFF000000 as the message gives it, 0x1000 bytes at
  // 0xFEFFF000 end exactly at the base and pass; at 0xFEFFF800 they fail.
  if (b.present) {
    const uint64_t end = b.address + std::max<uint64_t>(b.bytes.size(), 1);
    if (end > host::PhysicalMemory::kFlashWindowBase)
      fail(r.pathOf("address"), fmt::format("the block (0x{:X} bytes at 0x{:X}) reaches into the flash window at "
                                            "0xFF000000", b.bytes.size(), b.address));
  }
  return b;
}

}  // namespace

// The input must already be merged with the default, because every required key is read here
// without a fallback.
Scenario scenarioFromJson(const Json &merged, const std::string &baseDir) {
  Scenario s;
  ObjectReader root(merged, "", {"cpu", "cmos", "uarts", "superIo", "debugPrintPpi", "images", "peiServices",
                                 "memoryInfo", "outputBlock", "flash", "accessorCalls"});

  {
    ObjectReader r(root.object("cpu"), "cpu", {"line", "apicIdBits", "mm0"});
    s.cpuLine = r.string("line");
    s.cpuSignature = lineSignature(s.cpuLine, r.pathOf("line"));
    // Accepts at most 7.
    s.apicIdBits = static_cast<uint8_t>(r.number("apicIdBits", 7));
    s.mm0 = r.number("mm0", UINT64_MAX);
    r.finish();
  }
  // If two keys spell the same index, the one read last overwrites the other. loadScenario refuses
  // that case before merging.
  for (const auto &[key, value] : root.object("cmos").items()) {
    const std::string path = "cmos." + key;
    const auto index = static_cast<uint8_t>(readKey(key, path, 0xFF));
    s.cmos[index] = static_cast<uint8_t>(readNumber(value, path, 0xFF));
  }
  {
    ObjectReader r(root.object("uarts"), "uarts", {"com1", "com2"});
    readUart(r.at("com1"), r.pathOf("com1"), s.com1);
    readUart(r.at("com2"), r.pathOf("com2"), s.com2);
    r.finish();
  }
  {
    ObjectReader r(root.object("superIo"), "superIo", {"uartAActivate", "uartBActivate"});
    s.superIoUartAActivate = static_cast<uint8_t>(r.number("uartAActivate", 0xFF));
    s.superIoUartBActivate = static_cast<uint8_t>(r.number("uartBActivate", 0xFF));
    r.finish();
  }
  s.debugPrintPpi = root.boolean("debugPrintPpi");
  const std::string images = root.string("images");
  // Exactly these two words are accepted; the boolean is true only for "relocated".
  if (images != "in-place" && images != "relocated")
    fail(root.pathOf("images"), fmt::format("\"{}\" is neither \"in-place\" nor \"relocated\"", images));
  s.imagesRelocated = images == "relocated";
  {
    ObjectReader r(root.object("peiServices"), "peiServices", {"revision", "faults"});
    s.revision = static_cast<uint32_t>(r.number("revision", 0xFFFFFFFFu));
    forEachObject(r.array("faults"), r.pathOf("faults"), {"service", "status", "after", "count"},
                  [&](ObjectReader &fr, size_t) {
      // Value-initialised, so a fault without "after" keeps after at zero. A fault without "count"
      // gets kAll instead.
      host::Fault f{};
      f.service = serviceFromName(fr.string("service"), fr.pathOf("service"));
      f.status = fr.status("status");
      if (fr.has("after")) f.after = static_cast<uint32_t>(fr.number("after", 0xFFFFFFFFu));
      f.count = fr.has("count") ? static_cast<uint32_t>(fr.number("count", 0xFFFFFFFFu)) : host::Fault::kAll;
      s.faults.push_back(f);
    });
    r.finish();
  }
  s.memoryInfo = readMemoryInfo(root.at("memoryInfo"), "memoryInfo");
  // The output block is read before the flash, because a flash description that uses "outputBlock"
  // takes its bytes, size and address from it.
  s.outputBlock = readOutputBlock(root.at("outputBlock"), "outputBlock");

  const Json &flash = root.object("flash");
  // The image form allows no other flash key. mergeScenario drops the default description whenever
  // "image" is given, so those keys cannot linger here.
  if (flash.contains("image")) {
    ObjectReader r(flash, "flash", {"image"});
    // A relative path is resolved against baseDir, which is empty for the built-in default.
    const std::string file = resolvePath(r.string("image"), baseDir);
    r.finish();
    s.flashSource = file;
    s.flashImage = readFileAt(file, "flash.image");
    checkFlashSize(s.flashImage.size(), file);
  } else {
    // The description is kept in flashDesc as well as built, so flashSource says "description"
    // rather than naming a file.
    s.flashDesc = flashDescFromJson(flash, "flash", s.outputBlock, baseDir);
    s.flashImage = buildFlash(*s.flashDesc, "flash");
    s.flashSource = "description";
  }

  forEachObject(root.array("accessorCalls"), "accessorCalls", {"slot", "args"}, [&](ObjectReader &cr, size_t) {
    AccessorCall call;
    // The upper bound keeps the kAccessorSlots lookup on the next line in range.
    call.slot = static_cast<unsigned>(cr.number("slot", kAccessorSlots.size() - 1));
    const unsigned inputs = kAccessorSlots[call.slot].inputs;
    if (cr.has("args")) {
      const Json &args = cr.array("args");
      // The argument count must match the slot's inputs exactly. For example, a slot taking 2
      // inputs that is given 3 reports "takes 2 input arguments, got 3".
      if (args.size() != inputs)
        fail(cr.pathOf("args"), fmt::format("slot {} ({}) takes {} input argument{}, got {}", call.slot,
                                            kAccessorSlots[call.slot].name, inputs, inputs == 1 ? "" : "s",
                                            args.size()));
      for (size_t k = 0; k < args.size(); ++k)
        call.args.push_back(static_cast<uint32_t>(readNumber(args[k], indexPath(cr.pathOf("args"), k), 0xFFFFFFFFu)));
    } else {
      // Without "args", every input is zero, as in the default calls.
      call.args.assign(inputs, 0);
    }
    s.accessorCalls.push_back(std::move(call));
  });
  root.finish();
  return s;
}

Scenario loadScenario(const std::string &path) {
  // An empty path means the default alone, with no folder for relative images.
  if (path.empty()) return scenarioFromJson(defaultScenarioJson(), "");
  const Json user = readJsonFile(path);
  if (!user.is_object()) throw BadInput(fmt::format("{}: expected a JSON object, got {}", path, describe(user)));
  // CMOS indexes are spelled freely ("0x6f", "0x6F", 111): merge them by value, not by spelling.
  Json normalized = user;
  // Every CMOS key is rewritten as "0x" plus two uppercase hex digits, the spelling the default
  // uses. Then "0x6f", "0x6F" and 111 all become "0x6F", and the merge replaces the default's byte
  // instead of adding a second key.
  if (normalized.contains("cmos") && normalized["cmos"].is_object()) {
    Json cmos = Json::object();
    for (const auto &[key, value] : normalized["cmos"].items()) {
      const std::string path2 = "cmos." + key;
      uint64_t index = 0;
      try {
        index = readKey(key, path2, 0xFF);
      } catch (const BadInput &e) {
        // Errors raised while normalising lie outside the try below, so they get the file prefix
        // here.
        throw BadInput(fmt::format("{}: {}", path, e.what()));
      }
      const std::string name = fmt::format("0x{:02X}", index);
      // Two spellings of one byte within the user's own file are refused rather than silently
      // collapsed.
      if (cmos.contains(name)) throw BadInput(fmt::format("{}: {}: the same CMOS byte as another key", path, path2));
      cmos[name] = value;
    }
    normalized["cmos"] = cmos;
  }
  // A bare file name gives an empty parent, so relative image paths then resolve against the
  // working folder's relative form.
  const std::string baseDir = std::filesystem::path(path).parent_path().string();
  try {
    // Every merge or validation error is prefixed with the scenario file's path.
    return scenarioFromJson(mergeScenario(defaultScenarioJson(), normalized), baseDir);
  } catch (const BadInput &e) {
    throw BadInput(fmt::format("{}: {}", path, e.what()));
  }
}

}  // namespace zarn::tool
