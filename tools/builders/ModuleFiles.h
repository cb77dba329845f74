// The PEIMs as firmware files: name, file GUID and dependency expression, taken from the one definition
// the foundation dispatches from (Platform/Foundation/PlatformPeimList.h).
#pragma once

#include <array>
#include <string>

#include "Platform/Foundation/PlatformPeimList.h"
#include "tools/builders/Bytes.h"

namespace zarn::builders {

struct ModuleFile {
  const char *name;
  EFI_GUID guid;
  Bytes dependency;
};

inline ModuleFile moduleFile(UINT32 index) {
  const PLATFORM_PEIM_DEFINITION &d = PlatformPeims[index];
  const auto *bytes = static_cast<const uint8_t *>(d.Expression);
  return ModuleFile{d.Label, d.Name, Bytes(bytes, bytes + d.ExpressionSize)};
}

// The two deliverables.
inline std::array<ModuleFile, 2> moduleFiles() {
  return {moduleFile(PlatformPeimDramatlas), moduleFile(PlatformPeimQuilkeep)};
}

// Every file of the volume, in the order they lie there: the deliverables first, then the platform's own
// PEIMs. The order is not the boot's: the expressions decide that.
inline std::array<ModuleFile, PlatformPeimCount> volumeFiles() {
  return {moduleFile(PlatformPeimDramatlas), moduleFile(PlatformPeimQuilkeep), moduleFile(PlatformPeimDebugPrint),
          moduleFile(PlatformPeimMemoryInit), moduleFile(PlatformPeimAccessorConsumer)};
}

// Where the volume of the files sits in the boot flash unless a flash description says otherwise.
constexpr uint32_t kDefaultVolumeAddress = 0xFFE00000u;

}  // namespace zarn::builders
