// The two deliverables as firmware files: name, file GUID and dependency expression, taken from the one
// definition the foundation dispatches from (Platform/Foundation/PlatformPeimList.h).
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

inline std::array<ModuleFile, 2> moduleFiles() {
  const auto file = [](UINT32 index) {
    const PLATFORM_PEIM_DEFINITION &d = PlatformPeims[index];
    const auto *bytes = static_cast<const uint8_t *>(d.Expression);
    return ModuleFile{d.Label, d.Name, Bytes(bytes, bytes + d.ExpressionSize)};
  };
  return {file(PlatformPeimDramatlas), file(PlatformPeimQuilkeep)};
}

// Where the volume of the two files sits in the boot flash unless a flash description says otherwise.
constexpr uint32_t kDefaultVolumeAddress = 0xFFE00000u;

}  // namespace zarn::builders
