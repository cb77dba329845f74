// The two deliverables as firmware files: name, file GUID and dependency expression, taken from the one
// definition beside each module.
#pragma once

#include <array>
#include <string>

#include "Kov/QuilDrv/Quilkeep/QuilkeepFile.h"
#include "Mem/Dramatlas/DramatlasFile.h"
#include "tools/builders/Bytes.h"

namespace zarn::builders {

struct ModuleFile {
  const char *name;
  EFI_GUID guid;
  Bytes dependency;
};

inline std::array<ModuleFile, 2> moduleFiles() {
  return {{{"Dramatlas", gDramatlasFileGuid,
            Bytes(DramatlasDependency.Bytes, DramatlasDependency.Bytes + DramatlasDependency.Size)},
           {"Quilkeep", gQuilkeepFileGuid,
            Bytes(QuilkeepDependency.Bytes, QuilkeepDependency.Bytes + QuilkeepDependency.Size)}}};
}

// Where the volume of the two files sits in the boot flash unless a flash description says otherwise.
constexpr uint32_t kDefaultVolumeAddress = 0xFFE00000u;

}  // namespace zarn::builders
