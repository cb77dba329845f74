/*
 * Converts a linked 32-bit x86 ELF executable into a PE32 image, converts that PE32 image into the
 * TE form, and exposes the firmware's PE reader for inspecting and rebasing images. elfSections
 * reads the section table. pe32FromElf keeps the allocated sections and lays them out at RVAs that
 * follow the headers, keeping their ELF spacing. fixupsOf turns each R_386_32 relocation into an
 * RVA, and relocationBlocks packs those RVAs into a .reloc directory. teFromPe32, readImage and
 * rebaseImage all go through parseImage, which turns every reader status other than success into
 * an ImageError.
 */
#include "tools/builders/PeImage.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "Library/PeImageLib.h"
#include "Pi/PeImage.h"

namespace zarn::builders {

namespace {

// ELF constants the conversion needs.
constexpr uint16_t kEtExec = 2, kEm386 = 3;
constexpr uint32_t kShtRel = 9, kShtRela = 4, kShtNobits = 8;
constexpr uint32_t kShfAlloc = 2, kShfExecInstr = 4;
// Symbols whose st_shndx is kShnAbs have fixed values that do not move with the image.
constexpr uint16_t kShnUndef = 0, kShnAbs = 0xFFF1;
constexpr uint32_t kR386None = 0, kR386_32 = 1, kR386Pc32 = 2, kR386Plt32 = 4;

// The PE signature sits at 0x50 so that StrippedSize - sizeof(TE header) is a multiple of 32: TE and PE32
// then need the same alignment of their first byte.
constexpr uint32_t kPeOffset = 0x50;
// Worked numbers: 0x50 + 248 bytes of NT headers - 40 bytes of TE header = 288, which is 9 × 32.
static_assert((kPeOffset + sizeof(EFI_IMAGE_NT_HEADERS32) - sizeof(EFI_TE_IMAGE_HEADER)) % kImageAlignment == 0,
              "TE and PE32 forms share their alignment");

// Rounds up to the next multiple of kImageAlignment, which must be a power of two, so 0x61 becomes
// 0x80.
uint32_t align32(uint32_t v) { return (v + kImageAlignment - 1) & ~(kImageAlignment - 1); }

template <typename T>
T load(std::span<const uint8_t> in, uint64_t offset, const std::string &what, const char *field) {
  // The offset is compared with the size first, so the subtraction that follows cannot underflow.
  if (offset > in.size() || sizeof(T) > in.size() - offset)
    throw ImageError(what + ": " + field + " at offset " + std::to_string(offset) + " lies past the end of the file (" +
                     std::to_string(in.size()) + " bytes)");
  // memcpy avoids unaligned reads. Values come out in host byte order, which matches the file only
  // on a little-endian host.
  T v;
  std::memcpy(&v, in.data() + offset, sizeof v);
  return v;
}

template <typename T>
void store(Bytes &out, uint64_t offset, const T &v) {
  // There is no bounds check here: the caller sizes `out` beforehand.
  std::memcpy(out.data() + offset, &v, sizeof v);
}

// Until elfSections resolves the names, `name` holds the sh_name string-table offset written as
// decimal text.
struct ElfSection {
  uint32_t index = 0, type = 0, flags = 0, address = 0, offset = 0, size = 0, link = 0, info = 0;
  std::string name;
};

std::vector<ElfSection> elfSections(std::span<const uint8_t> elf, const std::string &what) {
  // 52 is the size of the ELF32 header. e_ident[4] == 1 means 32-bit and e_ident[5] == 1 means
  // little-endian.
  if (elf.size() < 52 ||
      std::memcmp(elf.data(),
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      elf[4] != 1 || elf[5] != 1 || load<uint16_t>(elf, 18, what, "e_machine") != kEm386 ||
      load<uint16_t>(elf, 16, what, "e_type") != kEtExec)
    throw ImageError(what + ": not a 32-bit little-endian x86 ELF executable");
  const uint32_t shoff = load<uint32_t>(elf, 32, what, "e_shoff");
  const uint16_t shentsize = load<uint16_t>(elf, 46, what, "e_shentsize");
  const uint16_t shnum = load<uint16_t>(elf, 48, what, "e_shnum");
  const uint16_t shstrndx = load<uint16_t>(elf, 50, what, "e_shstrndx");
  // 40 is the size of an Elf32 section header. Larger entries are accepted and stepped over by
  // shentsize.
  if (shentsize < 40) throw ImageError(what + ": ELF section headers too small");
  std::vector<ElfSection> out;
  for (uint32_t i = 0; i < shnum; ++i) {
    // The arithmetic is done in 64 bits, so a large shoff or shnum cannot wrap.
    const uint64_t sh = uint64_t{shoff} + uint64_t{i} * shentsize;
    ElfSection s;
    s.index = i;
    s.type = load<uint32_t>(elf, sh + 4, what, "sh_type");
    s.flags = load<uint32_t>(elf, sh + 8, what, "sh_flags");
    s.address = load<uint32_t>(elf, sh + 12, what, "sh_addr");
    s.offset = load<uint32_t>(elf, sh + 16, what, "sh_offset");
    s.size = load<uint32_t>(elf, sh + 20, what, "sh_size");
    s.link = load<uint32_t>(elf, sh + 24, what, "sh_link");
    s.info = load<uint32_t>(elf, sh + 28, what, "sh_info");
    s.name = std::to_string(load<uint32_t>(elf, sh, what, "sh_name"));
    // NOBITS sections have no bytes in the file, so their extent is not checked.
    if (s.type != kShtNobits && (uint64_t{s.offset} + s.size > elf.size()))
      throw ImageError(what + ": ELF section " + std::to_string(i) + " lies outside the file");
    out.push_back(s);
  }
  // If shstrndx is out of range, the names stay as decimal offsets. If it is 0, the table's size
  // of 0 leaves every name empty.
  if (shstrndx < out.size()) {
    const ElfSection &names = out[shstrndx];
    for (ElfSection &s : out) {
      const uint32_t at = static_cast<uint32_t>(std::stoul(s.name));
      std::string name;
      // Copying stops at a NUL, at the end of the string table, or at once when the offset lies
      // beyond the table.
      for (uint64_t c = uint64_t{names.offset} + at;
           at < names.size && c < uint64_t{names.offset} + names.size && elf[c]; ++c)
        name += static_cast<char>(elf[c]);
      s.name = name;
    }
  }
  return out;
}

struct PeSection {
  std::string name;
  uint32_t rva = 0, virtualSize = 0, characteristics = 0;
  // A view into either the ELF buffer or pe32FromElf's relocation bytes, so both must outlive the
  // PeSection.
  std::span<const uint8_t> bytes;
};

// RVAs of the words the loader must adjust, from the ELF's link-time relocations.
std::vector<uint32_t> fixupsOf(std::span<const uint8_t> elf, const std::vector<ElfSection> &sections,
                               const std::vector<const ElfSection *> &loaded, uint32_t first, uint32_t headers,
                               const std::string &what) {
  const auto isLoaded = [&](uint32_t index) {
    return std::any_of(loaded.begin(), loaded.end(), [&](const ElfSection *s) { return s->index == index; });
  };
  std::vector<uint32_t> fixups;
  for (const ElfSection &rel : sections) {
    // This is checked before the loaded filter, so a RELA section anywhere in the file is refused.
    if (rel.type == kShtRela) throw ImageError(what + ": RELA relocations are not expected on 32-bit x86");
    // sh_info names the section that a REL section patches. Relocations for unloaded sections are
    // ignored.
    if (rel.type != kShtRel || !isLoaded(rel.info)) continue;
    const ElfSection &target = sections.at(rel.info);
    if (rel.link >= sections.size()) throw ImageError(what + ": relocation section names no symbol table");
    const ElfSection &symtab = sections[rel.link];
    // Each Elf32_Rel is 8 bytes. A trailing partial entry is skipped.
    for (uint32_t at = 0; at + 8 <= rel.size; at += 8) {
      const uint32_t offset = load<uint32_t>(elf, uint64_t{rel.offset} + at, what, "r_offset");
      const uint32_t info = load<uint32_t>(elf, uint64_t{rel.offset} + at + 4, what, "r_info");
      const uint32_t type = info & 0xFF, symbol = info >> 8;
      // The whole 4-byte word being patched must lie inside the target section.
      if (offset < target.address || offset - target.address > target.size - 4)
        throw ImageError(what + ": relocation at 0x" + std::to_string(offset) + " outside " + target.name);
      // Each Elf32_Sym is 16 bytes, and st_shndx sits at byte 14 of it.
      if (uint64_t{symbol} * 16 + 16 > symtab.size) throw ImageError(what + ": relocation names a missing symbol");
      const uint16_t shndx =
          load<uint16_t>(elf, uint64_t{symtab.offset} + uint64_t{symbol} * 16 + 14, what, "st_shndx");
      const bool absolute = shndx == kShnAbs;
      // A symbol counts as inside only if it is defined in an allocated section.
      const bool inside =
          shndx != kShnUndef && !absolute && shndx < sections.size() && (sections[shndx].flags & kShfAlloc) != 0;
      if (type == kR386None) continue;
      if (type == kR386_32) {
        if (absolute) continue;  // a fixed value: the same wherever the image runs
        if (!inside)
          throw ImageError(what + ": absolute reference in " + target.name + " to a symbol outside the image");
        // The link address becomes an RVA. For example, with first 0x1000 and headers 0x1C0, a
        // word at 0x1010 gets RVA 0x1D0.
        fixups.push_back(headers + (offset - first));
      } else if (type == kR386Pc32 || type == kR386Plt32) {
        if (!inside)
          throw ImageError(what + ": PC-relative reference in " + target.name +
                           " to a symbol outside the image: it would break when the image moves");
      } else {
        throw ImageError(what + ": relocation type " + std::to_string(type) + " in " + target.name +
                         " has no PE base relocation");
      }
    }
  }
  // relocationBlocks groups runs by page, so the list must be sorted. Duplicates are dropped so
  // that no word is patched twice.
  std::sort(fixups.begin(), fixups.end());
  fixups.erase(std::unique(fixups.begin(), fixups.end()), fixups.end());
  return fixups;
}

// The base relocation directory: one block per 4 KiB page, each padded to 4 bytes.
Bytes relocationBlocks(const std::vector<uint32_t> &fixups) {
  Bytes out;
  for (size_t n = 0; n < fixups.size();) {
    const uint32_t page = fixups[n] & ~0xFFFu;
    std::vector<uint16_t> entries;
    for (; n < fixups.size() && (fixups[n] & ~0xFFFu) == page; ++n)
      entries.push_back(static_cast<uint16_t>(EFI_IMAGE_REL_BASED_HIGHLOW << 12 | (fixups[n] & 0xFFF)));
    // An odd count gets an ABSOLUTE padding entry. For example, 3 entries become 4, giving a block
    // size of 8 + 8 = 16.
    if (entries.size() % 2) entries.push_back(EFI_IMAGE_REL_BASED_ABSOLUTE << 12);
    // The block size includes its own 8-byte header of page RVA and size.
    const Bytes head = le32(page), size = le32(static_cast<uint32_t>(8 + 2 * entries.size()));
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), size.begin(), size.end());
    for (uint16_t e : entries) out.push_back(uint8_t(e)), out.push_back(uint8_t(e >> 8));
  }
  return out;
}

}  // namespace

// fixupsExpected makes an empty fixup list an error, which catches images linked without
// relocations.
Bytes pe32FromElf(std::span<const uint8_t> elf, const std::string &what, bool fixupsExpected) {
  const std::vector<ElfSection> sections = elfSections(elf, what);
  std::vector<const ElfSection *> loaded;
  for (const ElfSection &s : sections) {
    if ((s.flags & kShfAlloc) == 0 || s.size == 0) continue;
    // Uninitialised sections are refused because the image is built only from bytes present in the
    // file.
    if (s.type == kShtNobits) throw ImageError(what + ": " + s.name + " holds uninitialised bytes no loader clears");
    loaded.push_back(&s);
  }
  if (loaded.empty()) throw ImageError(what + ": no loadable section");
  // Sorting by address makes the front the lowest section, so every RVA is headers + (address -
  // first).
  std::sort(loaded.begin(), loaded.end(), [](auto *a, auto *b) { return a->address < b->address; });
  const uint32_t first = loaded.front()->address;
  for (const ElfSection *s : loaded)
    if ((s->address - first) % kImageAlignment != 0)
      throw ImageError(what + ": " + s->name + " is not 32-byte aligned relative to the first section");

  // Headers: DOS header, PE headers, one section header per loaded section and one for .reloc.
  const uint32_t headers = align32(kPeOffset + sizeof(EFI_IMAGE_NT_HEADERS32) +
                                   sizeof(EFI_IMAGE_SECTION_HEADER) * static_cast<uint32_t>(loaded.size() + 1));
  // The headers' size has to be known first, because every fixup RVA is offset by it.
  const std::vector<uint32_t> fixups = fixupsOf(elf, sections, loaded, first, headers, what);
  if (fixups.empty() && fixupsExpected)
    throw ImageError(what + ": no absolute reference to relocate (link with --emit-relocs)");
  const Bytes relocations = relocationBlocks(fixups);

  std::vector<PeSection> pe;
  for (const ElfSection *s : loaded) {
    const bool code = (s->flags & kShfExecInstr) != 0;
    pe.push_back({code ? ".text" : ".rdata", headers + (s->address - first), s->size,
                  code ? EFI_IMAGE_SCN_CNT_CODE | EFI_IMAGE_SCN_MEM_EXECUTE | EFI_IMAGE_SCN_MEM_READ
                       : EFI_IMAGE_SCN_CNT_INITIALIZED_DATA | EFI_IMAGE_SCN_MEM_READ,
                  elf.subspan(s->offset, s->size)});
  }
  // An image without fixups runs anywhere as it is: it gets no .reloc section and an empty directory.
  const uint32_t relocRva = relocations.empty() ? 0 : align32(pe.back().rva + pe.back().virtualSize);
  if (!relocations.empty())
    pe.push_back({".reloc", relocRva, static_cast<uint32_t>(relocations.size()),
                  EFI_IMAGE_SCN_CNT_INITIALIZED_DATA | EFI_IMAGE_SCN_MEM_DISCARDABLE | EFI_IMAGE_SCN_MEM_READ,
                  std::span<const uint8_t>(relocations)});
  // The image ends at the last section, .reloc included, rounded up to the alignment.
  const uint32_t sizeOfImage = align32(pe.back().rva + pe.back().virtualSize);

  // Zero-filled, so gaps between sections and the padding after each section read as zero.
  Bytes out(sizeOfImage, 0);
  EFI_IMAGE_DOS_HEADER dos{};
  dos.e_magic = EFI_IMAGE_DOS_SIGNATURE;
  dos.e_lfanew = kPeOffset;
  store(out, 0, dos);

  EFI_IMAGE_NT_HEADERS32 nt{};
  nt.Signature = EFI_IMAGE_NT_SIGNATURE;
  nt.FileHeader.Machine = EFI_IMAGE_MACHINE_IA32;
  nt.FileHeader.NumberOfSections = static_cast<uint16_t>(pe.size());
  nt.FileHeader.SizeOfOptionalHeader = sizeof(EFI_IMAGE_OPTIONAL_HEADER32);
  nt.FileHeader.Characteristics = EFI_IMAGE_FILE_EXECUTABLE_IMAGE | EFI_IMAGE_FILE_LINE_NUMS_STRIPPED |
                                  EFI_IMAGE_FILE_LOCAL_SYMS_STRIPPED | EFI_IMAGE_FILE_32BIT_MACHINE |
                                  EFI_IMAGE_FILE_DEBUG_STRIPPED;
  EFI_IMAGE_OPTIONAL_HEADER32 &o = nt.OptionalHeader;
  o.Magic = EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC;
  // e_entry is at byte 24 of the ELF32 header.
  const uint32_t entry = load<uint32_t>(elf, 24, what, "e_entry");
  const ElfSection *entrySection = nullptr;
  for (const ElfSection *s : loaded)
    if ((s->flags & kShfExecInstr) && entry >= s->address && entry - s->address < s->size) entrySection = s;
  if (!entrySection) throw ImageError(what + ": the entry point lies outside the code");
  o.AddressOfEntryPoint = headers + (entry - first);
  for (const PeSection &s : pe) {
    const bool code = (s.characteristics & EFI_IMAGE_SCN_CNT_CODE) != 0;
    (code ? o.SizeOfCode : o.SizeOfInitializedData) += align32(s.virtualSize);
    // pe is in RVA order, so the first code section and the first data section give BaseOfCode and
    // BaseOfData.
    if (code && o.BaseOfCode == 0) o.BaseOfCode = s.rva;
    if (!code && o.BaseOfData == 0) o.BaseOfData = s.rva;
  }
  // The first section sits at RVA `headers`, so ImageBase + RVA equals each section's ELF link
  // address.
  o.ImageBase = first - headers;
  o.SectionAlignment = kImageAlignment;
  // File and section alignment are equal, so a section's file offset equals its RVA.
  o.FileAlignment = kImageAlignment;
  o.SizeOfImage = sizeOfImage;
  o.SizeOfHeaders = headers;
  o.Subsystem = EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER;
  o.NumberOfRvaAndSizes = EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES;
  // Without fixups this stays {0, 0}, which is the empty directory.
  o.DataDirectory[EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC] = {relocRva, static_cast<uint32_t>(relocations.size())};
  store(out, kPeOffset, nt);

  // Section headers follow the NT headers directly, in RVA order.
  uint32_t at = kPeOffset + sizeof nt;
  for (const PeSection &s : pe) {
    EFI_IMAGE_SECTION_HEADER h{};
    // Names longer than 8 bytes are cut, and a name of exactly 8 bytes has no terminating NUL.
    std::memcpy(h.Name, s.name.data(), std::min<size_t>(s.name.size(), sizeof h.Name));
    h.VirtualSize = s.virtualSize;
    h.VirtualAddress = s.rva;
    h.SizeOfRawData = align32(s.virtualSize);
    h.PointerToRawData = s.rva;
    h.Characteristics = s.characteristics;
    store(out, at, h);
    at += sizeof h;
    // Raw data is copied to the section's RVA, which is also its file offset.
    std::copy(s.bytes.begin(), s.bytes.end(), out.begin() + s.rva);
  }
  return out;
}

Bytes teFromPe32(std::span<const uint8_t> pe, const std::string &what) {
  // readImage validates the PE32 image first and supplies strippedSize and the section count.
  const ImageInfo info = readImage(pe, what);
  if (info.te) throw ImageError(what + ": already a TE image");
  const uint32_t lfanew = load<uint32_t>(pe, 0x3C, what, "e_lfanew");
  const auto nt = load<EFI_IMAGE_NT_HEADERS32>(pe, lfanew, what, "PE headers");
  // The TE header stores StrippedSize in 16 bits and the section count in 8 bits.
  if (info.strippedSize > 0xFFFF || info.sections > 0xFF)
    throw ImageError(what + ": headers too large for the TE form");
  EFI_TE_IMAGE_HEADER te{};
  te.Signature = EFI_TE_IMAGE_HEADER_SIGNATURE;
  te.Machine = nt.FileHeader.Machine;
  te.NumberOfSections = static_cast<uint8_t>(nt.FileHeader.NumberOfSections);
  te.Subsystem = static_cast<uint8_t>(nt.OptionalHeader.Subsystem);
  te.StrippedSize = static_cast<uint16_t>(info.strippedSize);
  te.AddressOfEntryPoint = nt.OptionalHeader.AddressOfEntryPoint;
  te.BaseOfCode = nt.OptionalHeader.BaseOfCode;
  te.ImageBase = nt.OptionalHeader.ImageBase;
  // The directories are copied unchanged. TE loaders apply StrippedSize themselves when they use
  // these RVAs.
  te.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC] =
      nt.OptionalHeader.DataDirectory[EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC];
  te.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG] =
      nt.OptionalHeader.DataDirectory[EFI_IMAGE_DIRECTORY_ENTRY_DEBUG];
  Bytes out(sizeof te, 0);
  store(out, 0, te);
  // The TE header replaces the first strippedSize bytes, so the output is pe.size() - strippedSize
  // + 40 bytes long.
  out.insert(out.end(), pe.begin() + info.strippedSize, pe.end());
  return out;
}

namespace {

// The firmware's own reader checks the image; a fault becomes an ImageError that names it.
PE_IMAGE parseImage(std::span<const uint8_t> in, const std::string &what) {
  PE_IMAGE p;
  // PeImageRead takes a 32-bit length.
  if (in.size() > UINT32_MAX) throw ImageError(what + ": image larger than 4 GiB");
  const PE_IMAGE_STATUS status = PeImageRead(in.data(), static_cast<uint32_t>(in.size()), &p);
  // Detail is formatted once before the switch, and each status message gives it its own meaning.
  const std::string detail = std::to_string(p.Detail);
  switch (status) {
    case PeImageOk:
      return p;
    case PeImageTruncated:
      throw ImageError(what + ": headers at offset " + detail + " reach past the end of the file");
    case PeImageSectionOutside:
      throw ImageError(what + ": section " + detail + " raw data lies outside the file or over the headers");
    case PeImageRelocationBlockBad:
      throw ImageError(what + ": relocation block at directory offset " + detail + " lies outside the directory");
    case PeImageUnknownFixup:
      throw ImageError(what + ": relocation type " + detail + " (only HIGHLOW on IA32)");
    case PeImageFixupOutside:
      throw ImageError(what + ": relocation at RVA " + detail + " lies outside the sections' data");
    // Any other status is reported with the reader's own text.
    default:
      throw ImageError(what + ": " + PeImageStatusText(status));
  }
}

}  // namespace

uint64_t ImageInfo::placedAddress() const {
  // A TE file's first byte matches PE offset strippedSize - 40. So with imageBase 0xFFE00000 and
  // strippedSize 328, the TE image goes at 0xFFE00120.
  return te ? imageBase + strippedSize - sizeof(EFI_TE_IMAGE_HEADER) : imageBase;
}

ImageInfo readImage(std::span<const uint8_t> image, const std::string &what) {
  const PE_IMAGE p = parseImage(image, what);
  // These values go to ImageInfo's members in declaration order, so the two orders must stay in
  // step.
  return {p.Te != FALSE,  p.ImageBase,     p.EntryRva,       p.SizeOfImage, p.HeaderBytes,
          p.StrippedSize, p.RelocationRva, p.RelocationSize, p.Fixups,      p.SectionCount};
}

void rebaseImage(Bytes &image, uint64_t address, const std::string &what) {
  const PE_IMAGE p = parseImage(image, what);
  // The image is parsed again here, and its stored fixups are applied in place to move it to
  // `address`.
  if (PeImageRebaseStored(&p, image.data(), address) != PeImageOk) throw ImageError(what + ": image base above 4 GiB");
}

}  // namespace zarn::builders
