// PE32 and TE images for 32-bit x86: converting a linked ELF executable (kept with its link-time
// relocations, --emit-relocs) into a PE32 image with a base relocation directory, deriving the TE form,
// rebasing either, and reading either back with every field checked against the file.
//
// Layout written: file offsets equal RVAs (section and file alignment 32), so the image executes in place
// from its file. No timestamp or other varying field: the same ELF gives the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "tools/builders/Bytes.h"

namespace zarn::builders {

// An image that cannot be converted, read or rebased; the message says which field and why.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr uint32_t kImageAlignment = 32;

// The ELF's allocated sections become PE sections (executable ones code, the rest read-only data) at
// the same distances from each other; R_386_32 relocations become HIGHLOW base relocations, PC-relative
// ones inside the image need none. Throws ImageError for any other relocation type, a PC-relative or
// absolute reference the PE cannot express, a writable or uninitialised section with bytes, or a section
// that is not 32-byte aligned relative to the first. An ELF without a single fixup is refused (it was
// most likely linked without --emit-relocs) unless `fixupsExpected` is false: an image that makes no
// absolute reference, which then has no relocation directory and runs wherever it is put.
Bytes pe32FromElf(std::span<const uint8_t> elf, const std::string &what, bool fixupsExpected = true);

// The TE form of a PE32 image written by pe32FromElf (same sections, same relocations).
Bytes teFromPe32(std::span<const uint8_t> pe, const std::string &what);

struct ImageInfo {
  bool te = false;
  uint64_t imageBase = 0;    // as stored (for TE, the PE image base)
  uint32_t entryRva = 0;     // AddressOfEntryPoint
  uint32_t sizeOfImage = 0;  // PE32: SizeOfImage; TE: end of the last section's RVA range
  uint32_t headerBytes = 0;  // bytes before the first section's data in this file
  uint32_t strippedSize = 0;
  uint32_t relocationRva = 0, relocationSize = 0;
  uint32_t fixups = 0;  // HIGHLOW entries in the relocation directory
  uint32_t sections = 0;
  // Address the image's first byte must have to run in place: ImageBase for PE32,
  // ImageBase + StrippedSize - 40 for TE.
  uint64_t placedAddress() const;
  uint64_t entryAddress() const { return imageBase + entryRva; }
};

// Reads a PE32 or TE image (by its signature) with every header, section and relocation block checked
// against the file; throws ImageError naming the first fault.
ImageInfo readImage(std::span<const uint8_t> image, const std::string &what);

// Rebases a PE32 or TE image in place so that its first byte runs at `address`: applies every HIGHLOW
// fixup with the difference and stores the new ImageBase. Throws ImageError for a damaged image or a
// relocation type other than HIGHLOW and padding.
void rebaseImage(Bytes &image, uint64_t address, const std::string &what);

}  // namespace zarn::builders
