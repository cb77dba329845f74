// The PEIMs as firmware files: name, file GUID and dependency expression, taken from the one definition
// the foundation dispatches from (Platform/Foundation/PlatformPeimList.h).
#pragma once

#include <array>
#include <string>

#include "Platform/Foundation/PlatformPeimList.h"
#include "Platform/Ia32/Boot/BootProtocol.h"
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

// The emulator platform's own PEIMs (debug-print producer, memory initialization, the later module that
// calls the accessors), in the order they lie in its volume. The order is not the boot's: the
// expressions decide that.
inline std::array<ModuleFile, 3> platformFiles() {
  return {moduleFile(PlatformPeimDebugPrint), moduleFile(PlatformPeimMemoryInit),
          moduleFile(PlatformPeimAccessorConsumer)};
}

// Where the shipped volume of the deliverables sits in the boot flash unless a flash description says
// otherwise, and where the emulator platform's volume sits (next to its foundation).
constexpr uint32_t kDefaultVolumeAddress = 0xFFE00000u;
constexpr uint32_t kPlatformVolumeAddress = BootPlatformVolumeBase;

}  // namespace zarn::builders
