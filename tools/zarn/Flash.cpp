// `zarn flash build` and `zarn flash show`. The show command runs the firmware's own lookup functions
// (linked into the tool) on a simulated machine with the image mapped below 4 GiB, once per processor
// line, so what it reports is what the modules find; the entry tables it lists are read with the same
// bounds the firmware uses.
#include "tools/zarn/Flash.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "Kov/FlashDirectory.h"
#include "Library/ZarnKovBaseLibV2.h"
#include "Platform/Host/Machine.h"
#include "tools/builders/FlashImage.h"
#include "tools/zarn/FlashPicture.h"
#include "tools/zarn/FlashVolume.h"
#include "tools/zarn/HostDebugLib.h"
#include "tools/zarn/Json.h"
#include "tools/zarn/Names.h"
#include "tools/zarn/Scenario.h"

namespace zarn::tool {

namespace {

using builders::kFourGiB;
// The probe addresses in firmware search order; a line's `probe` is its index here plus one, and 0
// means none held the table.
constexpr const auto &kProbes = builders::kProbeAddresses;

// Assembles little-endian values byte by byte, so the result does not depend on the host's byte
// order or on the pointer's alignment.
uint32_t read32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t read64(const uint8_t *p) { return uint64_t(read32(p)) | uint64_t(read32(p + 4)) << 32; }

// Lowercase hex without padding, the form the JSON report uses; the text report pads with its own
// formats.
std::string hx(uint64_t v) { return fmt::format("0x{:x}", v); }

// Only the three types the reports single out get a name; any other type gives nullptr, which the
// JSON writes as null and the text as an empty column.
const char *entryTypeName(uint8_t type) {
  switch (type) {
    case QuilBiosDirType: return "QuilBiosDirType";
    case QuilNvBiosDirType: return "QuilNvBiosDirType";
    case BiosDirLevel2Type: return "BiosDirLevel2Type";
    default: return nullptr;
  }
}

// One BIOS directory entry as stored: the type/attributes word at offset 0, size at 4, the 64-bit
// location at 8 and destination at 16.
struct EntryView {
  uint32_t typeAttributes, size;
  uint64_t location, destination;
};

// A directory as the tool reads it beside the firmware's own verdict, so a report can show why
// `valid` came out as it did.
struct DirView {
  uint32_t address = 0;
  bool readable = false;  // the header is in the flash window
  uint32_t signature = 0, entryCount = 0, storedChecksum = 0;
  std::optional<uint32_t> computedChecksum;  // when the whole entry array is in the window
  bool valid = false;                        // the firmware's validation
  std::vector<EntryView> entries;            // BIOS directories only
};

// The header's three words are read at offsets 0, 4 and 8. When the header is not mapped the view
// is returned at once with `readable` and `valid` both false and no validator called. The checksum
// runs from the entry-count word (offset 8) to the last entry, in 16-bit words: for two BIOS
// entries of 24 bytes that is (2 * 24 + 8) / 2 = 28 words.
DirView describeDir(host::Machine &m, uint32_t address, uint32_t expected, bool bios) {
  DirView d;
  d.address = address;
  const auto *header = static_cast<const uint8_t *>(m.memory.pointer(address, sizeof(DirectoryHeader)));
  if (!header) return d;
  d.readable = true;
  d.signature = read32(header);
  d.storedChecksum = read32(header + 4);
  d.entryCount = read32(header + 8);
  const uint32_t entrySize = bios ? sizeof(BiosDirectoryEntry) : sizeof(KovDirectoryEntry);
  const uint64_t length = sizeof(DirectoryHeader) + uint64_t(d.entryCount) * entrySize;
  // The sum is taken in 64 bits, so a count that would carry the range past 4 GiB is rejected here
  // instead of wrapping round to low addresses.
  const auto *dir = address + length <= kFourGiB ? static_cast<const uint8_t *>(m.memory.pointer(address, length)) : nullptr;
  if (dir) {
    d.computedChecksum =
        ZarnKovDirChecksum(reinterpret_cast<const UINT16 *>(dir + 8), static_cast<UINT32>((d.entryCount * entrySize + 8) / 2));
    if (bios)
      for (uint32_t i = 0; i < d.entryCount; ++i) {
        const uint8_t *e = dir + sizeof(DirectoryHeader) + size_t(i) * entrySize;
        d.entries.push_back({read32(e), read32(e + 4), read64(e + 8), read64(e + 16)});
      }
  }
  // `valid` comes from the firmware's validator at the same address, not from the fields read
  // above, so it can be false even when the stored and computed checksums agree.
  d.valid = bios ? ZarnKovValidateBiosDir(address, expected) : ZarnKovValidateKovDir(address, expected);
  return d;
}

struct Lookup {
  bool found = false;
  uint32_t typeAttributes = 0, size = 0;
  uint64_t location = 0, destination = 0;
};

// Asks the linked firmware lookup about the machine made current in `examine`, which is its only
// caller. The out-values start at zero and are copied whether or not the entry was found.
Lookup lookup(uint8_t type) {
  Lookup l;
  UINT32 attributes = 0, size = 0;
  UINT64 location = 0, destination = 0;
  l.found = ZarnKovGetBiosDirEntry(type, 0xFF, &attributes, &location, &size, &destination);
  l.typeAttributes = attributes;
  l.size = size;
  l.location = location;
  l.destination = destination;
  return l;
}

// What the firmware reads at each probe address: the table's signature, something else, or nothing (the
// address is outside the image).
struct ProbeView {
  uint32_t address;
  bool inImage = false;  // below it, the window reads erased
  bool mapped = false;
  uint32_t value = 0;
  bool table = false;
};

// An image of 0x100000 bytes starts at 0xFFF00000, so every probe at or above that address counts
// as in the image. A probe can be mapped and still lie below the image, in the part of the window
// that reads erased.
std::vector<ProbeView> probesOf(host::Machine &m, size_t imageSize) {
  std::vector<ProbeView> out;
  for (uint32_t address : kProbes) {
    ProbeView p{address};
    p.inImage = address >= kFourGiB - imageSize;
    if (const auto *sig = static_cast<const uint8_t *>(m.memory.pointer(address, 4))) {
      p.mapped = true;
      p.value = read32(sig);
      p.table = p.value == EMBEDDED_FIRMWARE_SIGNATURE;
    }
    out.push_back(p);
  }
  return out;
}

struct ComboEntryView {
  uint32_t comboId, dirPointer;
};

struct ComboView {
  uint32_t address = 0;
  uint32_t entryCount = 0;
  std::vector<ComboEntryView> entries;  // those inside the flash window
};

// The combo directory's entries, as far as the window holds them.
ComboView comboOf(host::Machine &m, uint32_t address) {
  ComboView c;
  c.address = address;
  const auto *header = static_cast<const uint8_t *>(m.memory.pointer(address, sizeof(ComboDirectoryHeader)));
  if (!header) return c;
  c.entryCount = read32(header + offsetof(ComboDirectoryHeader, EntryCount));
  // The index is 64-bit so that a large stored count cannot overflow the offset product.
  for (uint64_t i = 0; i < c.entryCount; ++i) {
    const uint64_t at = address + sizeof(ComboDirectoryHeader) + i * sizeof(ComboDirectoryEntry);
    const auto *e = at + sizeof(ComboDirectoryEntry) <= kFourGiB
                        ? static_cast<const uint8_t *>(m.memory.pointer(at, sizeof(ComboDirectoryEntry)))
                        : nullptr;
    if (!e) break;
    c.entries.push_back({read32(e + offsetof(ComboDirectoryEntry, ComboId)),
                         read32(e + offsetof(ComboDirectoryEntry, DirPointer))});
  }
  return c;
}

// Everything one processor line gets from the image, gathered by `examine` and read by the JSON,
// text and layout writers. `line` is the letter 'A' plus the line's index.
struct LineView {
  char line;
  uint32_t signature, comboId;
  int biosField;
  int probe = 0;  // 1..6; 0: no table
  uint32_t kovDirPointer = 0, biosDirPointer = 0;
  bool viaCombo = false;
  bool comboPresent = false;  // a "2KOV" directory at KovDirPointer
  ComboView combo;
  bool directoriesValid = false;
  std::optional<DirView> kov, bios, level2;
  Lookup level2Entry, quil, quilNv;
  std::vector<std::string> assertions;
};

// Each line gets a fresh machine whose CPUID leaf 0x80000001 returns the line's signature in EAX,
// so the firmware functions below take that line's path. Assertions are collected only from
// `ZarnKovGetDirectories`. The reports from the later lookups are cleared and dropped, so none
// leak into the next line.
LineView examine(const builders::Bytes &image, int index) {
  const ZarnKovProcessorLine &pl = ZarnKovProcessorLines[index];
  LineView v{static_cast<char>('A' + index), pl.Signature, pl.ComboId, pl.BiosDirField};
  host::Machine m;
  m.makeCurrent();
  m.memory.setFlashImage(image);
  m.cpu.setCpuid(0x80000001u, {pl.Signature, 0, 0, 0});

  hostReports().clear();
  UINT32 kovAddress = 0, biosAddress = 0;
  v.directoriesValid = ZarnKovGetDirectories(&kovAddress, &biosAddress);
  for (const HostReport &r : hostReports())
    if (r.assertion) v.assertions.push_back(r.text);

  // The probe the firmware stopped at: the first of the six addresses holding the table's signature.
  for (int p = 0; p < int(kProbes.size()); ++p) {
    const auto *sig = static_cast<const uint8_t *>(m.memory.pointer(kProbes[p], 4));
    if (sig && read32(sig) == EMBEDDED_FIRMWARE_SIGNATURE) {
      v.probe = p + 1;
      const auto *table = static_cast<const uint8_t *>(m.memory.pointer(kProbes[p], sizeof(EmbeddedFirmwareTable)));
      // `BiosDirField` is 1-based and the fields are consecutive 32-bit words, so field 3 is read
      // 8 bytes past `BiosDirField1`.
      v.kovDirPointer = read32(table + offsetof(EmbeddedFirmwareTable, KovDirPointer));
      v.biosDirPointer = read32(table + offsetof(EmbeddedFirmwareTable, BiosDirField1) + 4 * (pl.BiosDirField - 1));
      break;
    }
  }
  // Without a table, `kov` and `bios` stay empty and every writer prints only the verdict.
  if (v.probe == 0) return v;

  // OR-ing in `FLASH_POINTER_BASE` turns a pointer stored as an offset into its address, and
  // leaves a pointer that already carries those bits unchanged.
  const uint32_t kovPointer = v.kovDirPointer | FLASH_POINTER_BASE;
  const auto *combo = static_cast<const uint8_t *>(m.memory.pointer(kovPointer, 4));
  // `comboPresent` is the tool's own signature check, while `viaCombo` is the firmware's answer
  // for this line's combo ID. The report shows both.
  v.comboPresent = combo && read32(combo) == COMBO_DIRECTORY_SIGNATURE;
  UINT32 fromCombo = 0;
  v.viaCombo = ZarnKovFindComboEntry(kovPointer, pl.ComboId, &fromCombo);
  if (v.comboPresent) v.combo = comboOf(m, kovPointer);

  // Both directories are described at the addresses `ZarnKovGetDirectories` returned, so a combo
  // redirect is reflected. When that call failed, an address can still be 0 and its view comes out
  // unreadable. For every line that found a table, both optionals are set here.
  v.kov = describeDir(m, kovAddress, KOV_DIRECTORY_SIGNATURE, false);
  v.bios = describeDir(m, biosAddress, BIOS_DIRECTORY_SIGNATURE, true);
  hostReports().clear();
  v.level2Entry = lookup(BiosDirLevel2Type);
  // The level-2 directory is looked at only when a type 0x70 entry exists, at the low 32 bits of
  // that entry's location.
  if (v.level2Entry.found) v.level2 = describeDir(m, static_cast<uint32_t>(v.level2Entry.location), BIOS_L2_DIRECTORY_SIGNATURE, true);
  v.quil = lookup(QuilBiosDirType);
  v.quilNv = lookup(QuilNvBiosDirType);
  hostReports().clear();
  return v;
}

// One verdict per line, from the checks shown above it: what the modules get from this image.
struct LineVerdict {
  bool usable;
  std::string reason;
};

// The checks run in the order the firmware depends on them: the table first, then both
// directories, then the type 0x61 entry. The first one that fails gives the reason.
LineVerdict lineVerdict(const LineView &v) {
  if (v.probe == 0) return {false, "no embedded firmware table at any probe: every lookup fails"};
  if (!v.directoriesValid) {
    const bool kov = v.kov && v.kov->valid, bios = v.bios && v.bios->valid;
    const std::string which = !kov && !bios ? "the Kov and BIOS directories are" : !kov ? "the Kov directory is"
                                                                                        : "the level-1 BIOS directory is";
    return {false, which + " INVALID: every lookup fails"};
  }
  if (!v.quil.found) {
    if (v.level2 && !v.level2->valid)
      return {false, "the level-2 directory is INVALID and the level-1 one has no type 0x61 entry: the output "
                     "block is not found"};
    return {false, "no type 0x61 entry: the output block is not found"};
  }
  std::string reason = fmt::format("the output block's entry (type 0x61) is found, Destination 0x{:X}", v.quil.destination);
  if (v.level2 && !v.level2->valid) reason += "; the level-2 directory is INVALID and skipped";
  return {true, reason};
}

// ---- JSON ----

Json entryJson(const EntryView &e, size_t index) {
  // The low byte is the type and bits 20..23 are the instance. For example, 0x00100061 gives type
  // 0x61 and instance 1.
  const uint8_t type = e.typeAttributes & 0xFF;
  const char *name = entryTypeName(type);
  return {{"index", index},
          {"typeAttributes", hx(e.typeAttributes)},
          {"type", type},
          {"typeName", name ? Json(name) : Json(nullptr)},
          {"instance", (e.typeAttributes >> 20) & 0xF},
          {"size", hx(e.size)},
          {"location", hx(e.location)},
          {"locationAddress", hx((e.location & 0xFFFFFFFF00000000ull) | ((e.location & 0xFFFFFFFFu) | FLASH_POINTER_BASE))},
          {"destination", hx(e.destination)}};
}

// An absent directory becomes null. The header fields appear only when the header was readable,
// while `valid` is always written.
Json dirJson(const std::optional<DirView> &d) {
  if (!d) return nullptr;
  Json j{{"address", hx(d->address)}, {"readable", d->readable}};
  if (d->readable) {
    j["signature"] = signatureText(d->signature);
    j["entryCount"] = d->entryCount;
    j["storedChecksum"] = hx(d->storedChecksum);
    j["computedChecksum"] = d->computedChecksum ? Json(hx(*d->computedChecksum)) : Json(nullptr);
  }
  j["valid"] = d->valid;
  return j;
}

// Every present directory gets an `entries` array, which stays empty when `describeDir` read no
// entries.
Json biosDirJson(const std::optional<DirView> &d) {
  Json j = dirJson(d);
  if (d) {
    Json entries = Json::array();
    for (size_t n = 0; n < d->entries.size(); ++n) entries.push_back(entryJson(d->entries[n], n));
    j["entries"] = entries;
  }
  return j;
}

Json lookupJson(const Lookup &l) {
  if (!l.found) return nullptr;
  return {{"typeAttributes", hx(l.typeAttributes)}, {"size", hx(l.size)}, {"location", hx(l.location)},
          {"destination", hx(l.destination)}};
}

// The directory keys are always written and are null where `examine` never reached them.
// `comboDirectory` is null both when no table was found and when no combo directory exists.
Json lineJson(const LineView &v) {
  Json j{{"line", std::string(1, v.line)}, {"signature", hx(v.signature)}, {"comboId", fmt::format("0x{:08x}", v.comboId)},
         {"biosDirField", v.biosField}};
  if (v.probe == 0) {
    j["table"] = nullptr;
  } else {
    j["table"] = {{"probe", v.probe}, {"address", hx(kProbes[v.probe - 1])}, {"kovDirPointer", hx(v.kovDirPointer)},
                  {"biosDirPointer", hx(v.biosDirPointer)}};
    Json combo = nullptr;
    if (v.comboPresent) {
      Json entries = Json::array();
      for (const ComboEntryView &e : v.combo.entries)
        entries.push_back({{"comboId", fmt::format("0x{:08x}", e.comboId)}, {"dirPointer", hx(e.dirPointer)}});
      combo = {{"address", hx(v.combo.address)}, {"entryCount", v.combo.entryCount}, {"entries", entries},
               {"entryForLine", v.viaCombo}};
    }
    j["comboDirectory"] = combo;
  }
  j["kovDirectory"] = dirJson(v.kov);
  j["biosDirectory"] = biosDirJson(v.bios);
  j["level2Directory"] = biosDirJson(v.level2);
  j["directoriesValid"] = v.directoriesValid;
  // The keys are the entry types looked up: 0x61 and 0x63 for the two output-block entries, and
  // 0x70 for the level-2 pointer entry.
  j["lookups"] = {{"0x61", lookupJson(v.quil)}, {"0x63", lookupJson(v.quilNv)}, {"0x70", lookupJson(v.level2Entry)}};
  j["assertions"] = v.assertions;
  const LineVerdict verdict = lineVerdict(v);
  j["verdict"] = {{"usable", verdict.usable}, {"reason", verdict.reason}};
  return j;
}

// ---- Text ----

std::string verdict(const DirView &d) {
  if (!d.readable) return "not in the flash window: INVALID";
  std::string checksum = d.computedChecksum
                             ? fmt::format("checksum stored 0x{:08X}, computed 0x{:08X}", d.storedChecksum, *d.computedChecksum)
                             : fmt::format("checksum stored 0x{:08X}, entries reach past 4 GiB", d.storedChecksum);
  return fmt::format("\"{}\", {} entries, {}: {}", signatureText(d.signature), d.entryCount, checksum, d.valid ? "valid" : "INVALID");
}

// `listed` is shared by every line of one report and keyed by directory address, so a directory
// reached by several lines has its table printed once. An empty directory returns before it is
// marked as listed.
void entriesText(std::string &out, const DirView &d, std::set<uint32_t> &listed) {
  if (d.entries.empty()) return;
  if (!listed.insert(d.address).second) {
    out += "        (entries listed above)\n";
    return;
  }
  out += fmt::format("        {:>2}  {:<4}  {:>4}  {:<10}  {:>10}  {:<18}  {:<18}  {}\n", "#", "Type", "Inst", "TypeAttr",
                     "Size", "Location", "Destination", "");
  for (size_t n = 0; n < d.entries.size(); ++n) {
    const EntryView &e = d.entries[n];
    const char *name = entryTypeName(e.typeAttributes & 0xFF);
    out += fmt::format("        {:>2}  0x{:02X}  {:>4}  0x{:08X}  0x{:08X}  0x{:016X}  0x{:016X}  {}\n", n,
                       e.typeAttributes & 0xFF, (e.typeAttributes >> 20) & 0xF, e.typeAttributes, e.size, e.location,
                       e.destination, name ? name : "");
  }
}

// Type 0x61 is shown by its Destination and type 0x63 by its location; the `destination` flag
// picks which one.
std::string lookupText(const Lookup &l, bool destination) {
  if (!l.found) return "not found";
  return destination ? fmt::format("Destination 0x{:X}, size 0x{:X}", l.destination, l.size)
                     : fmt::format("location 0x{:X}, size 0x{:X}", l.location, l.size);
}

}  // namespace

// The default scenario is built only to supply the output block that `"outputBlock"` in a
// description stands for.
int flashBuildCommand(const std::string &descriptionPath, const std::string &imagePath) {
  const Json desc = readJsonFile(descriptionPath);
  const std::string baseDir = std::filesystem::path(descriptionPath).parent_path().string();
  // "outputBlock" in a description stands for the default scenario's block.
  const Scenario defaults = scenarioFromJson(defaultScenarioJson(), "");
  builders::Bytes image;
  try {
    image = buildFlash(flashDescFromJson(desc, "", defaults.outputBlock, baseDir), "");
  } catch (const BadInput &e) {
    // Puts the description file's path in front of the message, because the reader was given an
    // empty key path.
    throw BadInput(fmt::format("{}: {}", descriptionPath, e.what()));
  }
  writeFileBytes(imagePath, std::string(image.begin(), image.end()));
  // With the image on standard output, the summary goes to standard error.
  fmt::print(imagePath == "-" ? stderr : stdout, "{}: {} bytes ({} KiB), ends at 4 GiB\n",
             imagePath == "-" ? "standard output" : imagePath, image.size(), image.size() / 1024);
  return 0;
}

namespace {

// The structures the lines reach, each once, with the lines that reach it.
std::vector<FlashRegion> regionsOf(const std::vector<LineView> &lines) {
  // `users[n]` collects, without repeats, the letters of the lines reaching `out[n]`. Two regions
  // count as the same only when address, size and kind all match.
  std::vector<FlashRegion> out;
  std::vector<std::string> users;
  auto add = [&](uint64_t address, uint64_t size, const std::string &name, FlashKind kind, char line) {
    // Clips each region so it ends at 4 GiB. For example, 0x200 bytes at 0xFFFFFF00 becomes 0x100,
    // and an address at or above 4 GiB gets size 0.
    size = std::min(size, kFourGiB - std::min(address, kFourGiB));
    for (size_t n = 0; n < out.size(); ++n)
      if (out[n].address == address && out[n].size == size && out[n].kind == kind) {
        if (users[n].find(line) == std::string::npos) users[n] += line;
        return;
      }
    out.push_back({address, size, name, kind});
    users.push_back(std::string(1, line));
  };
  auto addDir = [&](const std::optional<DirView> &d, const std::string &name, uint64_t entrySize, char line) {
    // The 16-byte header plus the entries, drawn for every readable directory even when it is
    // invalid.
    if (d && d->readable) add(d->address, 16 + entrySize * d->entryCount, name, FlashKind::Directory, line);
  };
  auto addEntries = [&](const std::optional<DirView> &d, char line) {
    // Only valid directories have their entries drawn. Entries of size 0 have nothing to draw and
    // are skipped.
    if (!d || !d->valid) return;
    for (const EntryView &e : d->entries) {
      const uint8_t type = e.typeAttributes & 0xFF;
      if (type == BiosDirLevel2Type || e.size == 0) continue;  // the level-2 directory is drawn as itself
      // Only the low 32 bits of the location place the entry in the 32-bit window.
      const uint64_t address = (e.location & 0xFFFFFFFFu) | FLASH_POINTER_BASE;
      const bool copy = type == QuilBiosDirType || type == QuilNvBiosDirType;
      add(address, e.size, fmt::format("BIOS entry type 0x{:02X}{}", type, copy ? " (output block copy)" : ""),
          copy ? FlashKind::BlockCopy : FlashKind::Entry, line);
    }
  };
  for (const LineView &v : lines) {
    if (v.probe == 0) continue;
    add(kProbes[v.probe - 1], sizeof(EmbeddedFirmwareTable), fmt::format("embedded firmware table (probe {})", v.probe),
        FlashKind::Table, v.line);
    if (v.comboPresent) add(v.combo.address, 32 + 16 * uint64_t(v.combo.entryCount), "combo directory",
                            FlashKind::Directory, v.line);
    addDir(v.kov, "Kov directory", 16, v.line);
    addDir(v.bios, "BIOS directory (level 1)", 24, v.line);
    addDir(v.level2, "BIOS directory (level 2)", 24, v.line);
    addEntries(v.bios, v.line);
    addEntries(v.level2, v.line);
  }
  // Adds ", line A" for one user or ", lines AC" for several, in the order the lines first reached
  // the region.
  for (size_t n = 0; n < out.size(); ++n) out[n].name += fmt::format(", line{} {}", users[n].size() > 1 ? "s" : "", users[n]);
  return out;
}

// Checked in this order, so a mapped probe below the image is reported as erased window even if
// its word happens to match the signature.
std::string probeText(const ProbeView &p) {
  if (!p.mapped) return "not in the flash window";
  if (!p.inImage) return fmt::format("0x{:08X}: below the image, where the window reads erased", p.value);
  if (p.table) return fmt::format("0x{:08X}: the embedded firmware table's signature", p.value);
  return fmt::format("0x{:08X} \"{}\"{}", p.value, signatureText(p.value), p.value == 0xFFFFFFFFu ? " (erased)" : "");
}

void comboText(std::string &out, const LineView &v, std::set<uint32_t> &listed) {
  if (!v.comboPresent) {
    out += "  KovDirPointer names the Kov directory directly (no combo directory)\n";
    return;
  }
  out += fmt::format("  combo directory \"2KOV\" at 0x{:08X}: {}\n", v.combo.address,
                     v.viaCombo ? "has an entry for this line's combo ID" : "no entry for this line's combo ID");
  if (!listed.insert(v.combo.address).second) {
    out += "        (entries listed above)\n";
    return;
  }
  // Says how many of the stored count were actually read when the window cut the list short.
  out += fmt::format("        {} entr{}{}\n", v.combo.entryCount, v.combo.entryCount == 1 ? "y" : "ies",
                     v.combo.entries.size() < v.combo.entryCount
                         ? fmt::format(", of which {} lie in the flash window", v.combo.entries.size())
                         : "");
  for (size_t n = 0; n < v.combo.entries.size(); ++n)
    out += fmt::format("        {:>2}  combo ID 0x{:08X}  Kov directory pointer 0x{:08X}\n", n,
                       v.combo.entries[n].comboId, v.combo.entries[n].dirPointer);
}

void lineText(std::string &out, const LineView &v, std::set<uint32_t> &listed, const Paint &paint) {
  out += fmt::format("\nProcessor line {} (signature 0x{:08X}, combo ID 0x{:08X}, BiosDirField{})\n", v.line,
                     v.signature, v.comboId, v.biosField);
  if (v.probe == 0) {
    out += "  embedded firmware table: not at any of the six probes (listed above)\n";
  } else {
    out += fmt::format("  embedded firmware table: probe {} at 0x{:08X}; KovDirPointer 0x{:08X}, BiosDirField{} 0x{:08X}\n",
                       v.probe, kProbes[v.probe - 1], v.kovDirPointer, v.biosField, v.biosDirPointer);
    comboText(out, v, listed);
    // Both optionals are always set once a probe was found, which makes this dereference and the
    // next one hold.
    out += fmt::format("  Kov directory        0x{:08X}: {}\n", v.kov->address, verdict(*v.kov));
    out += fmt::format("  BIOS directory (L1)  0x{:08X}: {}\n", v.bios->address, verdict(*v.bios));
    entriesText(out, *v.bios, listed);
    if (v.level2) {
      out += fmt::format("  BIOS directory (L2)  0x{:08X}: {}\n", v.level2->address, verdict(*v.level2));
      // An invalid level-2 directory is shown but its entries are not listed, in line with the
      // lookups skipping it.
      if (v.level2->valid) entriesText(out, *v.level2, listed);
      else out += "        (skipped by the lookups: only the level-1 directory is searched)\n";
    } else if (v.directoriesValid) {
      out += "  no level-2 directory (no type 0x70 entry)\n";
    }
    for (const std::string &a : v.assertions) out += fmt::format("  assertion: {}\n", a);
    out += fmt::format("  lookups: type 0x61 {}; type 0x63 {}\n", lookupText(v.quil, true), lookupText(v.quilNv, false));
  }
  const LineVerdict verdict = lineVerdict(v);
  out += fmt::format("  => {}: {}\n", verdict.usable ? paint.green("usable") : paint.red("NOT USABLE"), verdict.reason);
}

}  // namespace

// Five lines are examined, each on its own machine. A further machine is then made current to read
// the probes, so no line's CPUID setting affects them. With an SVG path of "-" the drawing
// replaces both reports.
int flashShowCommand(const std::string &imagePath, bool json, const Paint &paint, const std::string &svgPath) {
  const std::string bytes = readFileBytes(imagePath);
  const builders::Bytes image(bytes.begin(), bytes.end());
  // Rejects an image that cannot be mapped before any machine is built.
  checkFlashSize(image.size(), imagePath);

  std::vector<LineView> lines;
  for (int n = 0; n < 5; ++n) lines.push_back(examine(image, n));
  host::Machine machine;
  machine.makeCurrent();
  machine.memory.setFlashImage(image);
  const std::vector<ProbeView> probes = probesOf(machine, image.size());
  if (!svgPath.empty()) {
    std::vector<FlashRegion> regions = regionsOf(lines);
    for (FlashRegion &r : volumeRegions(image)) regions.push_back(std::move(r));
    writeFileBytes(svgPath, svgFlashLayout(regions, image, "Flash layout: " + imagePath));
    if (svgPath == "-") return 0;  // the drawing instead of the report
  }

  if (json) {
    // `base` is where the image starts; for example, 0x100000 bytes gives 0xfff00000.
    Json out{{"formatVersion", 1}, {"image", imagePath}, {"size", image.size()}, {"base", hx(kFourGiB - image.size())}};
    Json list = Json::array();
    for (size_t n = 0; n < probes.size(); ++n) {
      const ProbeView &p = probes[n];
      list.push_back({{"probe", n + 1}, {"address", hx(p.address)}, {"inImage", p.inImage},
                      {"value", p.mapped ? Json(fmt::format("0x{:08x}", p.value)) : Json(nullptr)},
                      {"table", p.table}});
    }
    out["probes"] = list;
    list = Json::array();
    for (const LineView &v : lines) list.push_back(lineJson(v));
    out["lines"] = list;
    out["volumes"] = volumesJson(image);
    fmt::print("{}\n", out.dump(2));
    return 0;
  }

  std::string out = fmt::format("{}: {} bytes, mapped at 0x{:08X}-0xFFFFFFFF\n", imagePath, image.size(),
                                kFourGiB - image.size());
  out += "\nProbes for the embedded firmware table (the first holding its signature is used):\n";
  for (size_t n = 0; n < probes.size(); ++n)
    out += fmt::format("  {}  0x{:08X}  {}\n", n + 1, probes[n].address, probeText(probes[n]));
  // One set for the whole report, so the "listed above" notes refer back across lines.
  std::set<uint32_t> listed;
  for (const LineView &v : lines) lineText(out, v, listed, paint);
  out += volumesText(image);
  fmt::print("{}", out);
  return 0;
}

}  // namespace zarn::tool
