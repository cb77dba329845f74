// Quilkeep as a firmware file: its file name GUID and its dependency expression. The volume builder
// writes them and the foundation's dispatcher reads them; this is their one definition.
#pragma once

#include "Pi/PiDependencyEncoder.h"

inline constexpr EFI_GUID gQuilkeepFileGuid = {
    0xb83e5d27, 0x7c1a, 0x4f69, {0x8d, 0x40, 0x25, 0xea, 0x9c, 0x6b, 0x13, 0xf8}};

// Runs once permanent memory is announced: the output block's HOBs need the final HOB list.
inline constexpr EFI_GUID QuilkeepDependencyGuids[] = {gEfiPeiMemoryDiscoveredPpiGuid};
inline constexpr auto QuilkeepDependency = DependencyAllOf(QuilkeepDependencyGuids);
