// Every PEIM of the platform with its file name and dependency expression: one definition that the host's
// boot and the emulator boot dispatch from. The expressions alone order the boot:
//   debug-print producer   TRUE
//   memory initialization  TRUE (announces permanent memory: the foundation installs memory-discovered)
//   Dramatlas              memory-discovered AND memory-information
//   Quilkeep               memory-discovered
//   accessor consumer      the accessor PPI
// Withholding the memory-information PPI leaves Dramatlas undispatched and Quilkeep running. Where two are
// ready in one pass the dispatcher takes them by name, so the names are chosen in boot order: the debug-
// print producer before the memory initialization, Dramatlas before Quilkeep.
#pragma once

#include "Guid/ZarnGuids.h"
#include "Pi/PiDependency.h"
#include "ZarnBase.h"

#pragma pack(push, 1)
struct PEI_DEPEX_PUSH {
  UINT8 Opcode;
  EFI_GUID Guid;
};
struct PEI_DEPEX_ONE {
  PEI_DEPEX_PUSH Push;
  UINT8 End;
};
struct PEI_DEPEX_TWO_AND {
  PEI_DEPEX_PUSH First;
  PEI_DEPEX_PUSH Second;
  UINT8 And;
  UINT8 End;
};
struct PEI_DEPEX_ALWAYS {
  UINT8 True;
  UINT8 End;
};
#pragma pack(pop)
static_assert(sizeof(PEI_DEPEX_PUSH) == 17 && sizeof(PEI_DEPEX_ONE) == 18 && sizeof(PEI_DEPEX_TWO_AND) == 36 &&
                  sizeof(PEI_DEPEX_ALWAYS) == 2,
              "dependency expressions are byte streams");

inline constexpr PEI_DEPEX_ALWAYS PlatformDepexAlways = {EFI_DEP_TRUE, EFI_DEP_END};
inline constexpr PEI_DEPEX_TWO_AND DramatlasDepex = {{EFI_DEP_PUSH, gEfiPeiMemoryDiscoveredPpiGuid},
                                                     {EFI_DEP_PUSH, gMemoryInformationPpiGuid},
                                                     EFI_DEP_AND,
                                                     EFI_DEP_END};
inline constexpr PEI_DEPEX_ONE QuilkeepDepex = {{EFI_DEP_PUSH, gEfiPeiMemoryDiscoveredPpiGuid}, EFI_DEP_END};
inline constexpr PEI_DEPEX_ONE AccessorConsumerDepex = {{EFI_DEP_PUSH, gZarnQuilAccessorPpiGuid}, EFI_DEP_END};

enum : UINT32 {
  PlatformPeimDebugPrint = 0,
  PlatformPeimMemoryInit = 1,
  PlatformPeimDramatlas = 2,
  PlatformPeimQuilkeep = 3,
  PlatformPeimAccessorConsumer = 4,
  PlatformPeimCount = 5,
};

struct PLATFORM_PEIM_DEFINITION {
  EFI_GUID Name;
  const CHAR8 *Label;
  const VOID *Expression;
  UINT32 ExpressionSize;
};

inline constexpr PLATFORM_PEIM_DEFINITION PlatformPeims[PlatformPeimCount] = {
    {{0x1f0c2a61, 0x5b3e, 0x4d07, {0x9c, 0x41, 0x7e, 0x02, 0xd8, 0x6a, 0xb3, 0x15}},
     "DebugPrint",
     &PlatformDepexAlways,
     sizeof PlatformDepexAlways},
    {{0x2b7d94e3, 0x0a6f, 0x4c58, {0xb2, 0x9e, 0x14, 0x63, 0xf7, 0x0d, 0x8c, 0x21}},
     "MemoryInit",
     &PlatformDepexAlways,
     sizeof PlatformDepexAlways},
    {{0x6a3e8c15, 0xd240, 0x4f9b, {0x85, 0x7c, 0x3b, 0xe9, 0x10, 0x52, 0xa4, 0x6f}},
     "Dramatlas",
     &DramatlasDepex,
     sizeof DramatlasDepex},
    {{0x7c51f2d8, 0x39a4, 0x4e16, {0xa0, 0xd3, 0x58, 0x2f, 0x96, 0xc1, 0x07, 0xeb}},
     "Quilkeep",
     &QuilkeepDepex,
     sizeof QuilkeepDepex},
    {{0x9e24b7a0, 0x6c15, 0x4a82, {0x9f, 0x08, 0xe1, 0x4d, 0x3a, 0x75, 0xc2, 0x90}},
     "AccessorConsumer",
     &AccessorConsumerDepex,
     sizeof AccessorConsumerDepex},
};
