// Quilkeep as a firmware file: its file name GUID and its dependency expression. The volume builder
// writes them and the foundation's dispatcher reads them; this is their one definition.
#pragma once

#include "Pi/PiDependencyEncoder.h"

inline constexpr EFI_GUID gQuilkeepFileGuid = {
    0x7c51f2d8, 0x39a4, 0x4e16, {0xa0, 0xd3, 0x58, 0x2f, 0x96, 0xc1, 0x07, 0xeb}};

// Runs once permanent memory is announced: the output block's HOBs need the final HOB list.
inline constexpr EFI_GUID QuilkeepDependencyGuids[] = {gEfiPeiMemoryDiscoveredPpiGuid};
inline constexpr auto QuilkeepDependency = DependencyAllOf(QuilkeepDependencyGuids);
