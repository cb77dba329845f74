// Writing PI firmware files (FFS2) of type PEIM and the firmware volume that holds them, with their
// images based where they execute in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZarnBase.h"
#include "tools/builders/Bytes.h"

namespace zarn::builders {

enum class ImageForm { Te, Pe32 };

// One PEIM: its file name, dependency expression, PE32 image (pe32FromElf's, at any base), the name of
// its user-interface section and its version section.
struct PeimDesc {
  std::string name;
  EFI_GUID guid{};
  Bytes dependency;
  Bytes pe32;
  ImageForm form = ImageForm::Te;
  uint16_t build = 1;
  std::string version = "1.0";
};

constexpr uint32_t kVolumeBlockSize = 0x1000;
// Files' data are aligned to 128 bytes (the FFS data alignment that covers the images' 32), so the image
// inside can be based to run where it lies.
constexpr uint32_t kFileDataAlignment = 128;

// A volume at flash address `base` holding the files in order, each image rebased to where it lies.
// `size` 0: the smallest multiple of the block size that holds them. Throws std::invalid_argument when
// the files do not fit or a name or version is not plain ASCII, ImageError for an image that cannot be
// converted.
Bytes buildVolume(const std::vector<PeimDesc> &files, uint32_t base, uint32_t size);

// The volume of the two deliverables from <imageDir>/Dramatlas.efi and Quilkeep.efi, based at `address`.
// Throws std::runtime_error naming a missing file (build the images with make ia32).
Bytes peimVolume(const std::string &imageDir, uint32_t address, bool pe32);

// One file of `volume` (by name GUID) as its own bytes, as written there.
Bytes fileOf(const Bytes &volume, const EFI_GUID &guid);

}  // namespace zarn::builders
