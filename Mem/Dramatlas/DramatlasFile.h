// Dramatlas as a firmware file: its file name GUID and its dependency expression. The volume builder
// writes them and the foundation's dispatcher reads them; this is their one definition.
#pragma once

#include "Guid/ZarnGuids.h"
#include "Pi/PiDependencyEncoder.h"

inline constexpr EFI_GUID gDramatlasFileGuid = {
    0x6d1f8a3c, 0x2b94, 0x4e57, {0xa0, 0xc6, 0x9e, 0x3b, 0x71, 0xd2, 0xf4, 0x05}};

// Runs once permanent memory is announced and the memory-initialization module's PPI is installed.
inline constexpr EFI_GUID DramatlasDependencyGuids[] = {gEfiPeiMemoryDiscoveredPpiGuid, gMemoryInformationPpiGuid};
inline constexpr auto DramatlasDependency = DependencyAllOf(DramatlasDependencyGuids);
