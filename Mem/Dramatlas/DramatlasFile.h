// Dramatlas as a firmware file: its file name GUID and its dependency expression. The volume builder
// writes them and the foundation's dispatcher reads them; this is their one definition.
#pragma once

#include "Guid/ZarnGuids.h"
#include "Pi/PiDependencyEncoder.h"

inline constexpr EFI_GUID gDramatlasFileGuid = {
    0x6a3e8c15, 0xd240, 0x4f9b, {0x85, 0x7c, 0x3b, 0xe9, 0x10, 0x52, 0xa4, 0x6f}};

// Runs once permanent memory is announced and the memory-initialization module's PPI is installed.
inline constexpr EFI_GUID DramatlasDependencyGuids[] = {gEfiPeiMemoryDiscoveredPpiGuid, gMemoryInformationPpiGuid};
inline constexpr auto DramatlasDependency = DependencyAllOf(DramatlasDependencyGuids);
