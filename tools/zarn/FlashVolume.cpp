/*
 * Finds the firmware volumes in a flash image and reports them as text, as JSON and as regions for
 * the layout picture. volumesOf checks the image at each kVolumeBlockSize step for the volume
 * signature and hands each hit to readVolume. readVolume opens the volume with FvOpenVolume and
 * walks its files with FvNextFile. For each non-pad file, readSections walks the sections with
 * FvNextSection, keeping the UI name, version, dependency expression and the PE32 or TE image's
 * header facts. The results are plain values in VolumeView, FileView and ImageView, and each
 * public function rescans the image from scratch.
 */
#include "tools/zarn/FlashVolume.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "Library/FirmwareVolumeLib.h"
#include "Pi/PiDependency.h"
#include "tools/builders/FirmwareVolume.h"
#include "tools/builders/FlashImage.h"
#include "tools/builders/ModuleFiles.h"
#include "tools/builders/PeImage.h"
#include "tools/zarn/Names.h"

namespace zarn::tool {

namespace {

// One PE32 or TE section's image as readImage sees it: lies is the flash address where the image
// bytes start, placed the address the image was based for; when error is set the numbers stay
// zero.
struct ImageView {
  std::string form, error;  // error: the reader's verdict when the headers do not hold
  uint64_t base = 0, entry = 0, placed = 0, lies = 0;
  uint32_t size = 0, fixups = 0;
};

// address is absolute in the 4 GiB map. When a file holds several UI, version or image sections,
// the last one read wins.
struct FileView {
  uint32_t address = 0, size = 0;
  EFI_GUID guid{};
  uint8_t type = 0, attributes = 0;
  bool deleted = false;
  std::string verdict = "ok";  // the file's checks, then its sections'
  std::string name, version, dependency;
  std::optional<ImageView> image;
};

// end stays empty only when FvOpenVolume refused the header, because the file walk sets it on
// every way out.
struct VolumeView {
  uint32_t address = 0;
  uint64_t length = 0;
  std::string verdict = "ok";  // the header's checks
  std::vector<FileView> files;
  std::string end;  // what ends the walk: the free space's verdict or a file's fault
};

std::string fileTypeName(uint8_t type) {
  switch (type) {
    case EFI_FV_FILETYPE_RAW:
      return "RAW";
    case EFI_FV_FILETYPE_FREEFORM:
      return "FREEFORM";
    case EFI_FV_FILETYPE_PEIM:
      return "PEIM";
    case EFI_FV_FILETYPE_FFS_PAD:
      return "PAD";
    default:
      return fmt::format("type 0x{:02X}", type);
  }
}

// The PPI GUID the dependency expressions name is matched first, then the name table, then the
// bare GUID text.
std::string guidLabel(const EFI_GUID &g) {
  if (std::memcmp(&g, &gEfiPeiMemoryDiscoveredPpiGuid, sizeof g) == 0) return "gEfiPeiMemoryDiscoveredPpiGuid";
  if (const auto name = guidName(g)) return *name;
  return guidText(g);
}

// The expression in words; a fault ends it with what is wrong.
std::string decodeDependency(const uint8_t *at, uint32_t size) {
  // The names follow the opcode values of the PI dependency grammar, BEFORE = 0 through SOR = 9,
  // so op indexes them directly.
  static const char *const names[] = {"BEFORE", "AFTER", "PUSH", "AND", "OR", "NOT", "TRUE", "FALSE", "END", "SOR"};
  std::string out;
  // Example: 18 bytes 02, a 16-byte GUID, 08 decode as PUSH, the GUID's label, END; cut to 17
  // bytes they give PUSH <GUID cut short>.
  for (uint32_t n = 0; n < size;) {
    const uint8_t op = at[n++];
    if (!out.empty()) out += ' ';
    if (op > EFI_DEP_SOR) return out + fmt::format("<unknown opcode 0x{:02X}>", op);
    out += names[op];
    if (op == EFI_DEP_PUSH || op == EFI_DEP_BEFORE || op == EFI_DEP_AFTER) {
      // n never exceeds size here, so the subtraction cannot wrap.
      if (size - n < sizeof(EFI_GUID)) return out + " <GUID cut short>";
      EFI_GUID g;
      std::memcpy(&g, at + n, sizeof g);
      out += ' ' + guidLabel(g);
      n += sizeof g;
    }
    // END has to be the last byte; anything after it is flagged.
    if (op == EFI_DEP_END) return n == size ? out : out + " <bytes after END>";
  }
  // Running out of bytes without END lands here; an empty section yields only the marker.
  return out + " <no END>";
}

// Reads little-endian 16-bit units until a zero unit or fewer than two bytes remain. A unit with
// its high byte set or a low byte above 0x7E becomes '?'. Example: 41 00 E9 00 00 00 gives "A?".
std::string ucs2Text(const uint8_t *at, uint32_t size) {
  std::string out;
  for (uint32_t n = 0; n + 1 < size && (at[n] || at[n + 1]); n += 2)
    out += at[n + 1] || at[n] > 0x7E ? '?' : char(at[n]);
  return out;
}

// An ImageError is kept as text rather than thrown on, so one bad image does not stop the report.
ImageView imageOf(const FV_SECTION &s, uint32_t address) {
  ImageView v;
  v.form = s.Type == EFI_SECTION_TE ? "TE" : "PE32";
  v.lies = address;
  try {
    const builders::ImageInfo info = builders::readImage({s.Data, s.DataSize}, v.form);
    v.base = info.imageBase, v.entry = info.entryAddress(), v.placed = info.placedAddress();
    v.size = info.sizeOfImage, v.fixups = info.fixups;
  } catch (const builders::ImageError &e) {
    v.error = e.what();
  }
  return v;
}

void readSections(FileView &f, const FV_FILE &file) {
  // The cursor starts at zero and FvNextSection advances it; FvEnd is the normal way out.
  for (uint32_t cursor = 0;;) {
    FV_SECTION s;
    const FV_STATUS status = FvNextSection(&file, &cursor, &s);
    if (status == FvEnd) return;
    if (status != FvOk) {
      // The reported offset is raised to at least 24, the length of the standard FFS file header,
      // so it never points into that header.
      f.verdict = fmt::format("{} (section at file offset 0x{:X})", FvStatusText(status), cursor < 24 ? 24 : cursor);
      return;
    }
    if (s.Type == EFI_SECTION_USER_INTERFACE) f.name = ucs2Text(s.Data, s.DataSize);
    // The data is a 16-bit little-endian build number followed by UCS-2 text; example 05 00 31 00
    // gives "1 (build 5)".
    if (s.Type == EFI_SECTION_VERSION && s.DataSize >= 2)
      f.version = fmt::format("{} (build {})", ucs2Text(s.Data + 2, s.DataSize - 2), s.Data[0] | s.Data[1] << 8);
    if (s.Type == EFI_SECTION_PEI_DEPEX) f.dependency = decodeDependency(s.Data, s.DataSize);
    // File address plus section offset plus section header length (Size minus DataSize) is where
    // the image bytes themselves lie, which inPlace compares with the based address.
    if (s.Type == EFI_SECTION_TE || s.Type == EFI_SECTION_PE32)
      f.image = imageOf(s, f.address + s.Offset + (s.Size - s.DataSize));
  }
}

VolumeView readVolume(const builders::Bytes &image, size_t at) {
  VolumeView v;
  // The image's mapped base plus the header's offset in the image.
  v.address = static_cast<uint32_t>(builders::flashBase(static_cast<uint32_t>(image.size())) + at);
  // The length is copied straight from the raw header before opening, so a volume that fails to
  // open still reports what its header claims.
  std::memcpy(&v.length, image.data() + at + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), sizeof v.length);
  FV_VOLUME volume;
  FV_STATUS status = FvOpenVolume(image.data() + at, static_cast<uint32_t>(image.size() - at), &volume);
  if (status != FvOk) {
    v.verdict = FvStatusText(status);
    return v;
  }
  for (uint32_t cursor = 0;;) {
    FV_FILE file;
    // Saved so a failing file can be located even though the cursor may have moved.
    const uint32_t before = cursor;
    status = FvNextFile(&volume, &cursor, &file);
    if (status != FvOk) {
      // For a fault, the max with HeaderLength places a failure before the first file after the
      // volume header, where the cursor of zero would not.
      v.end = status == FvEnd ? "free space erased"
                              : fmt::format("{} (file at 0x{:08X}); the rest of the volume is not read",
                                            FvStatusText(status), v.address + std::max(before, volume.HeaderLength));
      return v;
    }
    FileView f;
    f.address = v.address + file.Offset, f.size = file.Size, f.deleted = file.Deleted;
    std::memcpy(&f.guid, &file.Header->Name, sizeof f.guid);
    f.type = file.Header->Type, f.attributes = file.Header->Attributes;
    // Pad files' contents are not walked for sections.
    if (f.type != EFI_FV_FILETYPE_FFS_PAD) readSections(f, file);
    v.files.push_back(std::move(f));
  }
}

std::vector<VolumeView> volumesOf(const builders::Bytes &image) {
  std::vector<VolumeView> out;
  // A hit is recognised by its signature alone, as long as a header with one block run still fits;
  // readVolume judges the rest.
  for (size_t at = 0; at + FV_HEADER_WITH_ONE_BLOCK_RUN <= image.size(); at += builders::kVolumeBlockSize)
    if (builders::get32(image, at + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) == EFI_FVH_SIGNATURE)
      out.push_back(readVolume(image, at));
  return out;
}

std::string inPlace(const ImageView &i) {
  // The image runs in place when it was based for the very address its bytes occupy in flash.
  return i.placed == i.lies ? "runs in place" : fmt::format("NOT based where it lies (based for 0x{:08X})", i.placed);
}

}  // namespace

std::string volumesText(const builders::Bytes &image) {
  const std::vector<VolumeView> volumes = volumesOf(image);
  if (volumes.empty()) return "\nFirmware volumes: none\n";
  std::string out;
  for (const VolumeView &v : volumes) {
    out += fmt::format("\nFirmware volume at 0x{:08X}, {} bytes: {}\n", v.address, v.length, v.verdict);
    for (const FileView &f : v.files) {
      out +=
          fmt::format("  file 0x{:08X} {} {:<8} {:>6} bytes  {}{}\n", f.address, guidText(f.guid), fileTypeName(f.type),
                      f.size, f.deleted ? "deleted, " : "", f.verdict == "ok" ? "checksums ok" : f.verdict);
      if (!f.name.empty()) out += fmt::format("    name {}, version {}\n", f.name, f.version.empty() ? "-" : f.version);
      if (!f.dependency.empty()) out += fmt::format("    depends on {}\n", f.dependency);
      if (f.image && !f.image->error.empty())
        out += fmt::format("    image {}: {}\n", f.image->form, f.image->error);
      else if (f.image)
        out += fmt::format("    image {} at 0x{:08X}, base 0x{:X}, entry 0x{:08X}, {} bytes, {} fixups, {}\n",
                           f.image->form, f.image->lies, f.image->base, f.image->entry, f.image->size, f.image->fixups,
                           inPlace(*f.image));
    }
    if (!v.end.empty()) out += fmt::format("  {}\n", v.end);
  }
  return out;
}

// The same views as volumesText. An image is either its full facts with an inPlace flag or just
// its form and verdict, and end is null when the volume header failed to open.
Json volumesJson(const builders::Bytes &image) {
  Json list = Json::array();
  for (const VolumeView &v : volumesOf(image)) {
    Json files = Json::array();
    for (const FileView &f : v.files) {
      Json j{{"address", hex(f.address, 8)}, {"guid", guidText(f.guid)},
             {"type", fileTypeName(f.type)}, {"size", f.size},
             {"deleted", f.deleted},         {"verdict", f.verdict}};
      if (!f.name.empty()) j["name"] = f.name;
      if (!f.version.empty()) j["version"] = f.version;
      if (!f.dependency.empty()) j["dependency"] = f.dependency;
      if (f.image)
        j["image"] = f.image->error.empty() ? Json{{"form", f.image->form},
                                                   {"address", hex(f.image->lies, 8)},
                                                   {"base", hex(f.image->base)},
                                                   {"entry", hex(f.image->entry, 8)},
                                                   {"size", f.image->size},
                                                   {"fixups", f.image->fixups},
                                                   {"inPlace", f.image->placed == f.image->lies}}
                                            : Json{{"form", f.image->form}, {"verdict", f.image->error}};
      files.push_back(j);
    }
    list.push_back({{"address", hex(v.address, 8)},
                    {"length", v.length},
                    {"verdict", v.verdict},
                    {"files", files},
                    {"end", v.end.empty() ? Json(nullptr) : Json(v.end)}});
  }
  return list;
}

std::vector<FlashRegion> volumeRegions(const builders::Bytes &image) {
  const uint64_t end = builders::kFourGiB;
  std::vector<FlashRegion> out;
  for (const VolumeView &v : volumesOf(image)) {
    // The header up to the first file, so that the files are drawn beside it rather than on top of it.
    const uint64_t header = v.files.empty() ? v.length : v.files.front().address - v.address;
    // Example: a 0x100000-byte volume at 0xFFF80000 is cut to 0x80000 bytes so it stops at 4 GiB.
    out.push_back({v.address, std::min<uint64_t>(header, end - v.address), "firmware volume header", FlashKind::Volume});
    for (const FileView &f : v.files)
      if (!f.deleted && f.type != EFI_FV_FILETYPE_FFS_PAD)
        out.push_back({f.address, std::min<uint64_t>(f.size, end - f.address),
                       fmt::format("{} file {}", fileTypeName(f.type), f.name.empty() ? guidText(f.guid) : f.name),
                       FlashKind::Volume});
  }
  return out;
}

}  // namespace zarn::tool
