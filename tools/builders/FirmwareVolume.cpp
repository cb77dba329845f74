/*
 * Lays out a PI firmware volume of PEIM files at a fixed flash base. buildVolume places each file
 * so that its data starts on a 128-byte boundary, inserting a pad file where needed. peimData then
 * builds the file's sections and rebases the image to the absolute address it will occupy, and
 * fileHeader computes both file checksums. The volume header is written last over bytes reserved
 * at offset 0, because the size is only final once every file is placed. peimVolume feeds
 * buildVolume from image files on disk, and fileOf reads one file back out of a volume.
 */
#include "tools/builders/FirmwareVolume.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Library/FirmwareVolumeLib.h"
#include "Pi/PiFirmwareFile.h"
#include "Pi/PiFirmwareVolume.h"
#include "tools/builders/ModuleFiles.h"
#include "tools/builders/PeImage.h"

namespace zarn::builders {

namespace {

constexpr uint32_t kImageSectionAlignment = kImageAlignment;
// With erase polarity 1, a state bit is set by clearing it, so a valid file clears these three
// bits in an otherwise all-ones byte.
constexpr uint8_t kStateValid = static_cast<uint8_t>(
    ~(EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID));  // erase polarity 1
// The value 2 in the data-alignment attribute field is the code the static_assert ties to 128
// bytes.
constexpr uint8_t kAlignment128 = 2 << FFS_ATTRIB_DATA_ALIGNMENT_SHIFT;
static_assert(kFileDataAlignment == 128, "the attribute says 128");

// Rounds v up to a multiple of a; for example, alignUp(37, 8) gives 40. The argument a must be
// nonzero.
uint32_t alignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

void append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }

// The section's 3-byte little-endian size counts the 4-byte common header, so a 10-byte body gives
// the leading bytes {14, 0, 0, type}. Sizes that need more than 24 bits throw.
Bytes section(uint8_t type, const Bytes &body) {
  const uint32_t size = static_cast<uint32_t>(body.size() + sizeof(EFI_COMMON_SECTION_HEADER));
  if (size > 0xFFFFFF) throw std::invalid_argument("a section of more than 16 MiB");
  Bytes out = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), type};
  append(out, body);
  return out;
}

// Each printable ASCII character becomes two bytes with the high byte zero, followed by a two-byte
// terminator. "ab" gives 6 bytes, and an empty string gives the terminator alone.
Bytes ucs2(const std::string &text, const std::string &what) {
  Bytes out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
      throw std::invalid_argument(what + " \"" + text + "\" is not plain ASCII");
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// A file header with both checksums; `data` follows it in the volume.
Bytes fileHeader(const EFI_GUID &name, uint8_t type, uint8_t attributes, const Bytes &data) {
  const auto size = static_cast<uint32_t>(sizeof(EFI_FFS_FILE_HEADER) + data.size());
  if (size > 0xFFFFFF) throw std::invalid_argument("a file of more than 16 MiB");
  EFI_FFS_FILE_HEADER h{};
  h.Name = name;
  h.Type = type;
  h.Attributes = attributes;
  h.Size[0] = uint8_t(size), h.Size[1] = uint8_t(size >> 8), h.Size[2] = uint8_t(size >> 16);
  Bytes out(sizeof h);
  std::memcpy(out.data(), &h, sizeof h);
  // The header is summed while FileChecksum and State are still zero from h{}, and the negated sum
  // is stored so that these bytes total zero.
  uint8_t sum = 0;
  for (uint8_t b : out) sum = static_cast<uint8_t>(sum + b);
  out[offsetof(EFI_FFS_FILE_HEADER, HeaderChecksum)] = static_cast<uint8_t>(-sum);
  uint8_t dataSum = 0;
  for (uint8_t b : data) dataSum = static_cast<uint8_t>(dataSum + b);
  // The data checksum is used only when FFS_ATTRIB_CHECKSUM is set; otherwise the fixed value goes
  // in its place.
  out[offsetof(EFI_FFS_FILE_HEADER, FileChecksum)] =
      (attributes & FFS_ATTRIB_CHECKSUM) ? static_cast<uint8_t>(-dataSum) : FFS_FIXED_CHECKSUM;
  out[offsetof(EFI_FFS_FILE_HEADER, State)] = kStateValid;
  return out;
}

// Callers must pass a size of at least one file header. fileHeader returns only the header, and
// the 0xFF body here serves only for its size, so the resize supplies the pad's 0xFF contents.
Bytes padFile(uint32_t size) {
  EFI_GUID name;
  std::memset(&name, 0xFF, sizeof name);
  Bytes out = fileHeader(name, EFI_FV_FILETYPE_FFS_PAD, 0, Bytes(size - sizeof(EFI_FFS_FILE_HEADER), 0xFF));
  out.resize(size, 0xFF);
  return out;
}

// The file's data for a volume offset whose data start is aligned: dependency section, a raw section
// that brings the image to a 32-byte boundary when needed, the image rebased to `imageAddress(offset)`,
// the user-interface and version sections.
Bytes peimData(const PeimDesc &d, uint64_t dataAddress) {
  Bytes data = section(EFI_SECTION_PEI_DEPEX, d.dependency);
  // Each section starts on a FFS_SECTION_ALIGNMENT boundary, with zero padding between sections.
  data.resize(alignUp(static_cast<uint32_t>(data.size()), FFS_SECTION_ALIGNMENT), 0);
  // The gap makes the image body, which follows its own 4-byte section header, land on a 32-byte
  // boundary. For example, with 20 bytes so far, (20 + 4) % 32 = 24 gives a gap of 8, so a raw
  // section with a 4-byte body is added and the image header starts at offset 28, putting its body
  // at offset 32.
  uint32_t gap = (kImageSectionAlignment - (data.size() + sizeof(EFI_COMMON_SECTION_HEADER)) % kImageSectionAlignment) %
                 kImageSectionAlignment;
  // A raw section cannot be shorter than its own header, so a gap of 1 to 3 bytes grows by a whole
  // 32.
  if (gap != 0 && gap < sizeof(EFI_COMMON_SECTION_HEADER)) gap += kImageSectionAlignment;
  if (gap != 0) append(data, section(EFI_SECTION_RAW, Bytes(gap - sizeof(EFI_COMMON_SECTION_HEADER), 0)));
  Bytes image = d.form == ImageForm::Te ? teFromPe32(d.pe32, d.name) : d.pe32;
  // The image is rebased to the absolute address of its body, which is the file's data address
  // plus everything placed before it. A TE image is converted before rebasing, so it is the
  // converted layout that gets based.
  rebaseImage(image, dataAddress + data.size() + sizeof(EFI_COMMON_SECTION_HEADER), d.name);
  append(data, section(d.form == ImageForm::Te ? EFI_SECTION_TE : EFI_SECTION_PE32, image));
  data.resize(alignUp(static_cast<uint32_t>(data.size()), FFS_SECTION_ALIGNMENT), 0);
  append(data, section(EFI_SECTION_USER_INTERFACE, ucs2(d.name, "file name")));
  data.resize(alignUp(static_cast<uint32_t>(data.size()), FFS_SECTION_ALIGNMENT), 0);
  // The version section body is the 16-bit build number, little-endian, followed by the UCS-2
  // version string.
  Bytes version = {uint8_t(d.build), uint8_t(d.build >> 8)};
  append(version, ucs2(d.version, "version"));
  append(data, section(EFI_SECTION_VERSION, version));
  return data;
}

// The checksum sums the whole fixed-length header, including the zero terminating block-map entry,
// in 16-bit words, and negates the result so the words total zero. The Checksum field is still
// zero from h{} while the sum is taken.
Bytes volumeHeader(uint32_t size) {
  EFI_FIRMWARE_VOLUME_HEADER h{};
  h.FileSystemGuid = gEfiFirmwareFileSystem2Guid;
  h.FvLength = size;
  h.Signature = EFI_FVH_SIGNATURE;
  h.Attributes = EFI_FVB2_READ_DISABLED_CAP | EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS | EFI_FVB2_STICKY_WRITE |
                 EFI_FVB2_MEMORY_MAPPED | EFI_FVB2_ERASE_POLARITY | (12u << EFI_FVB2_ALIGNMENT_SHIFT);
  h.HeaderLength = FV_HEADER_WITH_ONE_BLOCK_RUN;
  h.Revision = EFI_FVH_REVISION;
  // The caller has already checked that size is a multiple of the block size, so this run covers
  // the volume exactly.
  h.BlockMap[0] = {size / kVolumeBlockSize, kVolumeBlockSize};
  Bytes out(FV_HEADER_WITH_ONE_BLOCK_RUN, 0);  // the terminating block map entry stays zero
  std::memcpy(out.data(), &h, sizeof h);
  uint16_t sum = 0;
  for (size_t at = 0; at < out.size(); at += 2) sum = static_cast<uint16_t>(sum + (out[at] | out[at + 1] << 8));
  const auto checksum = static_cast<uint16_t>(-sum);
  out[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum)] = uint8_t(checksum);
  out[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum) + 1] = uint8_t(checksum >> 8);
  return out;
}

}  // namespace

Bytes buildVolume(const std::vector<PeimDesc> &files, uint32_t base, uint32_t size) {
  if (base % kVolumeBlockSize != 0) throw std::invalid_argument("a volume starts on a 4 KiB boundary");
  // These header bytes are reserved up front and overwritten once the final size is known.
  Bytes body(FV_HEADER_WITH_ONE_BLOCK_RUN, 0);
  for (const PeimDesc &d : files) {
    // Filler between files is 0xFF, which matches the erased state of the volume.
    uint32_t at = alignUp(static_cast<uint32_t>(body.size()), FFS_FILE_ALIGNMENT);
    body.resize(at, 0xFF);
    // The file's data must start on a 128-byte boundary; a pad file fills the gap.
    uint32_t gap = (kFileDataAlignment - (at + sizeof(EFI_FFS_FILE_HEADER)) % kFileDataAlignment) % kFileDataAlignment;
    // A gap smaller than a file header cannot hold a pad file, so it grows by 128. For example, a
    // file at 72 with a 24-byte header gives (72 + 24) % 128 = 96, a gap of 32, a pad file of 32
    // bytes, and data starting at 128.
    if (gap != 0 && gap < sizeof(EFI_FFS_FILE_HEADER)) gap += kFileDataAlignment;
    if (gap != 0) append(body, padFile(gap));
    at += gap;
    // The data address passed is the absolute flash address, which is what lets each image run
    // where it lies.
    const Bytes data = peimData(d, uint64_t{base} + at + sizeof(EFI_FFS_FILE_HEADER));
    append(body, fileHeader(d.guid, EFI_FV_FILETYPE_PEIM, FFS_ATTRIB_CHECKSUM | kAlignment128, data));
    append(body, data);
  }
  const uint32_t needed = alignUp(static_cast<uint32_t>(body.size()), kVolumeBlockSize);
  // A size of 0 selects the smallest whole number of blocks. Any other size must be a block
  // multiple and at least as large as needed.
  if (size == 0) size = needed;
  if (size % kVolumeBlockSize != 0 || size < needed)
    throw std::invalid_argument("the volume needs " + std::to_string(needed) + " bytes in 4 KiB blocks; " +
                                std::to_string(size) + " given");
  body.resize(size, 0xFF);
  const Bytes header = volumeHeader(size);
  std::copy(header.begin(), header.end(), body.begin());
  return body;
}

// Files are read in moduleFiles() order, and the first file that cannot be opened throws. Each
// image is read whole and then converted to TE unless pe32 is set.
Bytes peimVolume(const std::string &imageDir, uint32_t address, bool pe32) {
  std::vector<PeimDesc> files;
  for (const ModuleFile &m : moduleFiles()) {
    const std::string path = imageDir + "/" + m.name + ".efi";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot read (build the IA32 images first: make ia32)");
    files.push_back({m.name, m.guid, m.dependency, Bytes(std::istreambuf_iterator<char>(in), {}),
                     pe32 ? ImageForm::Pe32 : ImageForm::Te});
  }
  return buildVolume(files, address, 0);
}

// Throws with the library's status text if the volume does not open or the GUID is not found.
// Otherwise it copies the file's bytes from f.Offset for f.Size bytes.
Bytes fileOf(const Bytes &volume, const EFI_GUID &guid) {
  FV_VOLUME v;
  FV_FILE f;
  FV_STATUS status = FvOpenVolume(volume.data(), static_cast<uint32_t>(volume.size()), &v);
  if (status == FvOk) status = FvFindFile(&v, &guid, &f);
  if (status != FvOk) throw std::invalid_argument(std::string("volume: ") + FvStatusText(status));
  return Bytes(volume.begin() + f.Offset, volume.begin() + f.Offset + f.Size);
}

}  // namespace zarn::builders
