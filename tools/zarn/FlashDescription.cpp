// A flash description (a scenario's "flash" key, or the file of `zarn flash build`) read into the
// builder's form, each item checked to lie inside the image.
#include "tools/zarn/Scenario.h"

#include <fmt/format.h>

#include <cstring>
#include <filesystem>

#include "Library/ZarnKovProcessorLines.h"
#include "Platform/Host/PhysicalMemory.h"
#include "tools/boot/Accessors.h"
#include "tools/builders/FirmwareVolume.h"
#include "tools/builders/ModuleFiles.h"
#include "tools/qemu/EmulatorBoot.h"
#include "tools/zarn/MemoryConfigLayout.h"

namespace zarn::tool {

namespace {

// A pointer field of a flash description: an image offset, or { "stored": value } for the raw value.
builders::FlashPointer readPointer(const Json &v, const std::string &path) {
  // A plain number is an image offset, and the builder turns it into a pointer. An object with
  // `"stored"` is written as given, which allows values no offset would produce.
  if (v.is_object()) {
    ObjectReader r(v, path, {"stored"});
    const auto raw = static_cast<uint32_t>(r.number("stored", 0xFFFFFFFFu));
    r.finish();
    return builders::FlashPointer::stored(raw);
  }
  return builders::FlashPointer::to(static_cast<uint32_t>(readNumber(v, path, 0xFFFFFFFFu)));
}

// Only the faults named in the object are set; each one not named keeps the builder's default.
builders::DirectoryFaults readDirFaults(const Json &v, const std::string &path) {
  ObjectReader r(v, path, {"signature", "entryCount", "checksum", "wrongChecksum"});
  builders::DirectoryFaults f;
  if (r.has("signature")) f.signature = readSignature(r.at("signature"), r.pathOf("signature"));
  if (r.has("entryCount")) f.entryCount = static_cast<uint32_t>(r.number("entryCount", 0xFFFFFFFFu));
  if (r.has("checksum")) f.checksum = static_cast<uint32_t>(r.number("checksum", 0xFFFFFFFFu));
  if (r.has("wrongChecksum")) f.wrongChecksum = r.boolean("wrongChecksum");
  r.finish();
  return f;
}

// The single letters "A" to "E" name the combo ID of the processor line with that index. Any other
// value, strings included, is read as a number.
uint32_t readComboId(const Json &v, const std::string &path) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    for (int n = 0; n < 5; ++n)
      if (s == std::string(1, char('A' + n))) return ZarnKovProcessorLines[n].ComboId;
  }
  return static_cast<uint32_t>(readNumber(v, path, 0xFFFFFFFFu));
}

// An item of a flash description must lie inside the image; said here with its key path, in hex.
void checkFits(const std::string &path, const char *what, uint64_t offset, uint64_t length, uint32_t size) {
  // The sum is 64-bit, so it cannot wrap. For example, 0x20 bytes at offset 0xFFFF0 in a
  // 0x100000-byte image end at 0x100010 and fail.
  if (offset + length > size)
    fail(path, fmt::format("the {} (0x{:X} bytes at offset 0x{:X}) does not fit in the 0x{:X}-byte image", what,
                           length, offset, size));
}

}  // namespace

// The limits come from the host memory's flash window, so a described or loaded image is accepted
// only if the machine can map it.
void checkFlashSize(size_t size, const std::string &path) {
  if (size < host::PhysicalMemory::kMinFlashImage || size > host::PhysicalMemory::kFlashWindowSize)
    fail(path, fmt::format("a flash image of {} bytes cannot be mapped: it must hold 512 KiB to 16 MiB "
                           "(0x80000..0x1000000 bytes) and end at 4 GiB", size));
}

namespace {

// What the readers of one description share: the image being described and the output block that
// "outputBlock" stands for.
struct DescContext {
  builders::FlashImageDesc &d;
  const OutputBlockSpec &block;
  const std::string &baseDir;
};

void readTables(ObjectReader &r, DescContext &c) {
  forEachObject(r.array("tables"), r.pathOf("tables"), {"probe", "signature", "kovDir", "biosDirs"},
                [&](ObjectReader &tr, size_t) {
                  builders::EmbeddedTableDesc t;
                  // The probe must be 1..6 and must also lie inside this image. `probeOffset`
                  // throwing means it does not, and that error is reported under the probe's key
                  // path.
                  t.probe = static_cast<int>(tr.numberIn("probe", 1, 6));
                  try {
                    builders::probeOffset(t.probe, c.d.size);
                  } catch (const std::exception &) {
                    fail(tr.pathOf("probe"),
                         fmt::format("probe {} lies outside an image of 0x{:X} bytes", t.probe, c.d.size));
                  }
                  if (tr.has("signature")) t.signature = readSignature(tr.at("signature"), tr.pathOf("signature"));
                  t.kovDir = readPointer(tr.at("kovDir"), tr.pathOf("kovDir"));
                  const Json &dirs = tr.array("biosDirs");
                  if (dirs.size() != 3)
                    fail(tr.pathOf("biosDirs"), fmt::format("expected three pointers, got {}", dirs.size()));
                  // Element k is the pointer that `examine` reads as BiosDirField k + 1.
                  for (size_t k = 0; k < 3; ++k) t.biosDirs[k] = readPointer(dirs[k], indexPath(tr.pathOf("biosDirs"), k));
                  c.d.tables.push_back(t);
                });
}

void readComboDirs(ObjectReader &r, DescContext &c) {
  forEachObject(r.array("comboDirs"), r.pathOf("comboDirs"), {"offset", "entries", "signature", "entryCount"},
                [&](ObjectReader &cr, size_t) {
                  builders::ComboDirDesc combo;
                  combo.offset = static_cast<uint32_t>(cr.number("offset", 0xFFFFFFFFu));
                  forEachObject(cr.array("entries"), cr.pathOf("entries"), {"comboId", "kovDir"},
                                [&](ObjectReader &er, size_t) {
                                  combo.entries.push_back({readComboId(er.at("comboId"), er.pathOf("comboId")),
                                                           readPointer(er.at("kovDir"), er.pathOf("kovDir"))});
                                });
                  if (cr.has("signature")) combo.signature = readSignature(cr.at("signature"), cr.pathOf("signature"));
                  if (cr.has("entryCount")) combo.entryCount = static_cast<uint32_t>(cr.number("entryCount", 0xFFFFFFFFu));
                  // The size check uses the number of listed entries at 32 + 16 bytes each; an
                  // `entryCount` override does not change the space reserved.
                  checkFits(cr.path(), "combo directory", combo.offset, 32 + 16 * uint64_t(combo.entries.size()), c.d.size);
                  c.d.comboDirs.push_back(std::move(combo));
                });
}

void readKovDirs(ObjectReader &r, DescContext &c) {
  forEachObject(r.array("kovDirs"), r.pathOf("kovDirs"), {"offset", "entries", "headerInfo", "faults"},
                [&](ObjectReader &kr, size_t) {
                  builders::KovDirDesc k;
                  k.offset = static_cast<uint32_t>(kr.number("offset", 0xFFFFFFFFu));
                  // `entries` is a count here, up to 0x10000, not a list. The space checked is 16
                  // + 16 bytes per entry.
                  k.entries = static_cast<uint32_t>(kr.number("entries", 0x10000));
                  if (kr.has("headerInfo")) k.headerInfo = static_cast<uint32_t>(kr.number("headerInfo", 0xFFFFFFFFu));
                  if (kr.has("faults")) k.faults = readDirFaults(kr.at("faults"), kr.pathOf("faults"));
                  checkFits(kr.path(), "Kov directory", k.offset, 16 + 16 * uint64_t(k.entries), c.d.size);
                  c.d.kovDirs.push_back(k);
                });
}

builders::BiosEntryDesc readBiosEntry(ObjectReader &er, const OutputBlockSpec &block) {
  builders::BiosEntryDesc e;
  e.type = static_cast<uint8_t>(er.number("type", 0xFF));
  // The limit 0x0F fits the four instance bits 20..23 that `zarn flash show` reads back.
  if (er.has("instance")) e.instance = static_cast<uint8_t>(er.number("instance", 0x0F));
  if (er.has("otherAttributes")) e.otherAttributes = static_cast<uint32_t>(er.number("otherAttributes", 0xFFFFFFFFu));
  // "outputBlock" stands for the block's size and address.
  const Json &size = er.at("size");
  // The strings are compared before any number is read, so `"outputBlock"` never reaches
  // `readNumber`. The block's size is truncated to 32 bits.
  e.size = size == "outputBlock" ? static_cast<uint32_t>(block.bytes.size())
                                 : static_cast<uint32_t>(readNumber(size, er.pathOf("size"), 0xFFFFFFFFu));
  e.location = readPointer(er.at("location"), er.pathOf("location"));
  if (er.has("locationHigh")) e.locationHigh = static_cast<uint32_t>(er.number("locationHigh", 0xFFFFFFFFu));
  const Json &dest = er.at("destination");
  e.destination = dest == "outputBlock" ? block.address : readNumber(dest, er.pathOf("destination"), UINT64_MAX);
  return e;
}

void readBiosDirs(ObjectReader &r, DescContext &c) {
  forEachObject(
      r.array("biosDirs"), r.pathOf("biosDirs"), {"offset", "level2", "entries", "headerInfo", "faults"},
      [&](ObjectReader &br, size_t) {
        builders::BiosDirDesc b;
        b.offset = static_cast<uint32_t>(br.number("offset", 0xFFFFFFFFu));
        if (br.has("level2")) b.level2 = br.boolean("level2");
        forEachObject(br.array("entries"), br.pathOf("entries"),
                      {"type", "instance", "otherAttributes", "size", "location", "locationHigh", "destination"},
                      [&](ObjectReader &er, size_t) { b.entries.push_back(readBiosEntry(er, c.block)); });
        if (br.has("headerInfo")) b.headerInfo = static_cast<uint32_t>(br.number("headerInfo", 0xFFFFFFFFu));
        if (br.has("faults")) b.faults = readDirFaults(br.at("faults"), br.pathOf("faults"));
        // Each BIOS entry takes 24 bytes after the 16-byte header.
        checkFits(br.path(), "BIOS directory", b.offset, 16 + 24 * uint64_t(b.entries.size()), c.d.size);
        c.d.biosDirs.push_back(std::move(b));
      });
}

// The deliverables' volume: { "offset" (default: where 0xFFE00000 lies), "form": "TE" or "PE32" }.
builders::PeimVolumeDesc readPeimVolume(const Json &v, const std::string &path, uint32_t flashSize) {
  ObjectReader r(v, path, {"offset", "form"});
  builders::PeimVolumeDesc d;
  d.imageDir = qemu::defaultImageDir();
  constexpr uint64_t kDefaultAddress = builders::kDefaultVolumeAddress;
  // Without an offset, the volume goes where the default address falls in this flash. A 16 MiB
  // flash based at 0xFF000000 gives offset 0xE00000, while a 1 MiB flash starting at 0xFFF00000
  // lies above that address and fails.
  if (r.has("offset"))
    d.offset = static_cast<uint32_t>(r.number("offset", flashSize - 1));
  else if (kDefaultAddress >= builders::flashBase(flashSize))
    d.offset = static_cast<uint32_t>(kDefaultAddress - builders::flashBase(flashSize));
  else
    fail(path, fmt::format("0x{:X} lies below a flash of 0x{:X} bytes: give an offset", kDefaultAddress, flashSize));
  // Given and default offsets are both checked, so an odd offset is rejected either way.
  if (d.offset % builders::kVolumeBlockSize != 0)
    fail(r.pathOf("offset"), fmt::format("0x{:X}: a volume starts on a 4 KiB boundary", d.offset));
  if (r.has("form")) {
    const std::string form = r.string("form");
    if (form != "TE" && form != "PE32") fail(r.pathOf("form"), fmt::format("\"{}\" is not \"TE\" or \"PE32\"", form));
    d.pe32 = form == "PE32";
  }
  r.finish();
  return d;
}

// Payloads hold bytes, a file or the output block; patches hold bytes.
void readBlobs(ObjectReader &r, DescContext &c, const std::string &key, bool payload) {
  std::vector<builders::Blob> &out = payload ? c.d.payloads : c.d.patches;
  // Each list named, so that its array lives as long as the walk.
  const std::initializer_list<const char *> payloadKeys = {"offset", "bytes", "file", "outputBlock"};
  const std::initializer_list<const char *> patchKeys = {"offset", "bytes"};
  forEachObject(r.array(key), r.pathOf(key), payload ? payloadKeys : patchKeys, [&](ObjectReader &pr, size_t) {
    builders::Blob blob;
    blob.offset = static_cast<uint32_t>(pr.number("offset", 0xFFFFFFFFu));
    // Each key present counts as a source, so `"outputBlock": false` still counts as the one
    // source and leaves the blob empty.
    int sources = 0;
    if (pr.has("bytes")) {
      blob.bytes = readHexBytes(pr.at("bytes"), pr.pathOf("bytes"));
      ++sources;
    }
    if (payload && pr.has("file")) {
      // A relative file is resolved against `baseDir`, the directory of the description file.
      blob.bytes = readFileAt(resolvePath(pr.string("file"), c.baseDir), pr.pathOf("file"));
      ++sources;
    }
    if (payload && pr.has("outputBlock")) {
      if (pr.boolean("outputBlock")) blob.bytes = c.block.bytes;
      ++sources;
    }
    if (sources != 1)
      fail(pr.path(), payload ? "give exactly one of \"bytes\", \"file\" or \"outputBlock\"" : "give \"bytes\"");
    // The blob's final bytes are known only here, so its fit is checked after reading rather than
    // per key.
    checkFits(pr.path(), payload ? "payload" : "patch", blob.offset, blob.bytes.size(), c.d.size);
    out.push_back(std::move(blob));
  });
}

}  // namespace

builders::FlashImageDesc flashDescFromJson(const Json &desc, const std::string &path, const OutputBlockSpec &block,
                                           const std::string &baseDir) {
  ObjectReader r(desc, path,
                 {"size", "pointerForm", "tables", "comboDirs", "kovDirs", "biosDirs", "payloads", "patches",
                  "peimVolume"});
  builders::FlashImageDesc d;
  // The size is read and checked first, because the volume default and every `checkFits` below
  // depend on `d.size`.
  d.size = static_cast<uint32_t>(r.number("size", 0xFFFFFFFFu));
  checkFlashSize(d.size, r.pathOf("size"));
  if (r.has("pointerForm")) {
    const std::string form = r.string("pointerForm");
    if (form == "offset") d.pointerForm = builders::PointerForm::Offset;
    else if (form == "address") d.pointerForm = builders::PointerForm::Address;
    else fail(r.pathOf("pointerForm"), fmt::format("\"{}\" is not \"offset\" or \"address\"", form));
  }
  if (r.has("peimVolume")) d.peimVolume = readPeimVolume(r.at("peimVolume"), r.pathOf("peimVolume"), d.size);
  // Built after `d` is complete except for its lists, which the readers below append to in key
  // order.
  DescContext c{d, block, baseDir};
  if (r.has("tables")) readTables(r, c);
  if (r.has("comboDirs")) readComboDirs(r, c);
  if (r.has("kovDirs")) readKovDirs(r, c);
  if (r.has("biosDirs")) readBiosDirs(r, c);
  if (r.has("payloads")) readBlobs(r, c, "payloads", true);
  if (r.has("patches")) readBlobs(r, c, "patches", false);
  r.finish();
  return d;
}

builders::Bytes buildFlash(const builders::FlashImageDesc &desc, const std::string &path) {
  try {
    return builders::buildFlashImage(desc);
  } catch (const std::exception &e) {
    // Any builder error, not only bad input, is reported under the description's key path.
    fail(path, e.what());
  }
}

}  // namespace zarn::tool
