// The foundation core's HOB list as a PI foundation lays it out, and what the core does on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Guid/ZarnGuids.h"
#include "Library/HobLib.h"
#include "Platform/Host/Machine.h"
#include "tests/Platform/Foundation/CoreRig.h"

namespace zarn::test {
namespace {

// The generic HOB header's type and length, read with memcpy so it can start at any byte.
struct Header {
  uint16_t type, length;
};

Header headerAt(const UINT8 *at) {
  Header h;
  std::memcpy(&h.type, at, 2);
  std::memcpy(&h.length, at + 2, 2);
  return h;
}

struct RoundCase {
  uint16_t asked;
  uint16_t headerLength;  // 0: refused
};

TEST(PeiCoreHobs, LengthsRoundUpToEightAndPaddingIsZero) {
  // Lengths round up to a multiple of 8: 9 becomes 16, 25 becomes 32 and 0xFFF1 becomes 0xFFF8.
  // Lengths under 8 are refused because they cannot hold the header. 0xFFF9 and above are refused
  // because they would round to 0x10000, past a 16-bit length.
  const RoundCase cases[] = {{8, 8}, {9, 16}, {15, 16}, {16, 16}, {25, 32}, {0xFFF1, 0xFFF8}, {0xFFF8, 0xFFF8},
                             {7, 0},  {0, 0},  {0xFFF9, 0}, {0xFFFF, 0}};
  for (const RoundCase &c : cases) {
    CoreRig rig(0x20000);
    // With a non-zero fill, any padding byte left unzeroed shows up.
    rig.core.HobFill = 0xC3;
    auto *hob = static_cast<UINT8 *>(PeiCoreCreateHob(&rig.core, 0x0004, c.asked));
    if (c.headerLength == 0) {
      EXPECT_EQ(hob, nullptr) << c.asked;
      // A refusal leaves the list's end just after the 56-byte hand-off HOB.
      EXPECT_EQ(rig.core.HobEnd, 56u) << c.asked;
      continue;
    }
    ASSERT_NE(hob, nullptr) << c.asked;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hob) % 8, 0u) << c.asked;
    EXPECT_EQ(headerAt(hob).length, c.headerLength) << c.asked;
    // The data area after the 8-byte header carries the fill.
    for (size_t i = 8; i < c.asked; ++i) ASSERT_EQ(hob[i], 0xC3) << c.asked << " byte " << i;
    for (size_t i = c.asked; i < c.headerLength; ++i) ASSERT_EQ(hob[i], 0x00) << c.asked << " padding " << i;
    // The end marker follows the padding; the record keeps the length as asked.
    EXPECT_EQ(headerAt(hob + c.headerLength).type, 0xFFFF) << c.asked;
    // The hand-off HOB plus the new one.
    EXPECT_EQ(rig.core.HobCount, 2u);
    EXPECT_EQ(rig.hobs[1].Length, c.asked);
  }
}

TEST(PeiCoreHobs, ListFullCountsTheRoundedLength) {
  CoreRig rig(56 + 16 + 8);  // room for one HOB of 16 bytes besides the end marker
  // 56 + 24 + 8 = 88 bytes, which is more than the 80 available.
  EXPECT_EQ(PeiCoreCreateHob(&rig.core, 0x0004, 17), nullptr);  // would take 24
  EXPECT_NE(PeiCoreCreateHob(&rig.core, 0x0004, 9), nullptr);
  // The 16-byte HOB took all the free space.
  EXPECT_EQ(PeiCoreCreateHob(&rig.core, 0x0004, 8), nullptr);
  const auto *handoff = reinterpret_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(rig.list());
  // 56 for the hand-off plus 16: the end of the list is where the end marker begins.
  EXPECT_EQ(handoff->EfiEndOfHobList - handoff->EfiMemoryBottom, 72u);
  // Free bottom meeting free top means no room is left.
  EXPECT_EQ(handoff->EfiFreeMemoryBottom, handoff->EfiFreeMemoryTop);
}

TEST(PeiCoreHobs, InitializeRefusesAListWithoutRoomForHandOffAndEnd) {
  // 64 = 56 for the hand-off HOB + 8 for the end marker.
  EXPECT_FALSE(CoreRig(63).initialized);
  EXPECT_TRUE(CoreRig(64).initialized);
}

// The modules' own HOBs through the HOB library on a machine: odd data lengths keep every data area byte
// for byte, the next HOB starts 8-aligned after zero padding, and lookups by GUID still find each HOB.
TEST(PeiCoreHobs, HobLibDataAreasSurviveRounding) {
  host::Machine machine;
  machine.makeCurrent();
  // If padding were not zeroed, the 0xEE fill would show in it.
  machine.pei.setHobFill(0xEE);
  const uint8_t first[] = {1, 2, 3, 4, 5};
  const uint8_t second[] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xAB};
  ASSERT_NE(AddGuidDataHob(&gZarnQuilInfoHobGuid, first, sizeof first), nullptr);
  ASSERT_NE(AddGuidDataHob(&gZarnMemoryInfoHobGuid, second, sizeof second), nullptr);
  AddMemoryAllocationHob(0x1000, 0x1000000, EfiACPIMemoryNVS);

  const std::vector<host::HobRecord> hobs = machine.pei.hobs();
  ASSERT_EQ(hobs.size(), 5u);
  // A GUID HOB is 8 header bytes + 16 GUID bytes + data: 24 + 5 = 29 rounds to 32, and 24 + 11 =
  // 35 rounds to 40. The allocation HOB takes 48 and the end marker 8, and each offset is the
  // running sum of these.
  const uint16_t expectedLengths[] = {56, 32, 40, 48, 8};
  const size_t expectedOffsets[] = {0, 56, 88, 128, 176};
  for (size_t i = 0; i < hobs.size(); ++i) {
    EXPECT_EQ(hobs[i].offset, expectedOffsets[i]) << i;
    EXPECT_EQ(headerAt(hobs[i].bytes.data()).length, expectedLengths[i]) << i;
  }
  // The record keeps the 29 bytes that were asked for, not the rounded 32.
  EXPECT_EQ(hobs[1].bytes.size(), 29u);
  const auto *list = static_cast<const UINT8 *>(machine.pei.hobList());
  // The first data area starts at 56 + 24 = 80 and is followed by three zero bytes.
  EXPECT_EQ(std::vector<uint8_t>(list + 80, list + 88), std::vector<uint8_t>({1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(list + 112, list + 128),
            std::vector<uint8_t>({9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xAB, 0, 0, 0, 0, 0}));

  const auto *found = static_cast<const UINT8 *>(FirstGuidHob(&gZarnMemoryInfoHobGuid));
  EXPECT_EQ(found, list + 88);
  EXPECT_EQ(FirstGuidHob(&gZarnQuilInfoHobGuid), list + 56);
  // The allocation HOB added above, after the two GUID HOBs.
  EXPECT_EQ(NextHobOfType(0x0002, HobListStart()), list + 128);
}

TEST(PeiCoreServices, TheCoreIsFoundOnlyThroughItsOwnServicesPointer) {
  CoreRig rig;
  EXPECT_EQ(PeiCoreFromServices(PeiCoreServices(&rig.core)), &rig.core);
  const EFI_PEI_SERVICES *copy = &rig.core.Table;  // the right table, but not the core's cell
  const EFI_PEI_SERVICES *none = nullptr;
  // A pointer to another variable holding the same table is refused, as are a cell holding null
  // and a null pointer.
  EXPECT_EQ(PeiCoreFromServices(&copy), nullptr);
  EXPECT_EQ(PeiCoreFromServices(&none), nullptr);
  EXPECT_EQ(PeiCoreFromServices(nullptr), nullptr);
  VOID *list = nullptr;
  // Refused for the same reason, and the out-pointer is left alone.
  EXPECT_EQ(PeiCoreGetHobListService(&copy, &list), EFI_INVALID_PARAMETER);
  EXPECT_EQ(list, nullptr);
}

TEST(PeiCoreServices, PermanentMemoryInstallsTheMemoryDiscoveredPpiOnce) {
  CoreRig rig;
  // Set so that both the recorded installer and the restored value can be checked.
  rig.core.RunningModule = 3;
  PeiCoreInstallPermanentMemory(&rig.core);
  // A second call adds nothing.
  PeiCoreInstallPermanentMemory(&rig.core);
  ASSERT_EQ(rig.core.PpiCount, 1u);
  const EFI_GUID discovered = {0xf894643d, 0xc449, 0x42d1, {0x8e, 0xa8, 0x85, 0xbd, 0xd8, 0xc6, 0x5b, 0xde}};
  EXPECT_TRUE(PeiCoreSameGuid(&rig.ppis[0].Guid, &discovered));
  EXPECT_EQ(rig.ppis[0].Installer, 0u);  // the foundation's, whoever announced the memory
  EXPECT_EQ(rig.core.RunningModule, 3u);
}

TEST(PeiCoreServices, PpiDatabaseFullRefusesTheWholeList) {
  CoreRig rig;
  const EFI_GUID g = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // The same GUID 31 times; duplicates are accepted.
  for (int i = 0; i < 31; ++i) ASSERT_EQ(rig.install(g), EFI_SUCCESS);
  const EFI_PEI_PPI_DESCRIPTOR two[] = {{EFI_PEI_PPI_DESCRIPTOR_PPI, &g, nullptr},
                                        {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &g, nullptr}};
  // The two entries do not both fit, so neither is installed.
  EXPECT_EQ(PeiCoreInstallPpi(&rig.core, two), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(rig.core.PpiCount, 31u);
  // The slot still free takes a single PPI.
  EXPECT_EQ(rig.install(g), EFI_SUCCESS);
}

}  // namespace
}  // namespace zarn::test
