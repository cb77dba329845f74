// The platform's own modules: installed outside the counted services, each answering on its machine.
#include <gtest/gtest.h>

#include "Guid/ZarnGuids.h"
#include "Library/ModuleMessage.h"
#include "Platform/Host/Machine.h"
#include "Platform/Host/Modules/DebugPrintProducer.h"
#include "Platform/Host/Modules/MemoryInitModule.h"

namespace zarn::host {
namespace {

TEST(HostModules, InstallNeitherCountsNorFaults) {
  Machine machine;
  // With no numbers given, the fault answers every counted InstallPpi; the install calls below
  // never meet it.
  machine.pei.injectFault({Service::InstallPpi, EFI_OUT_OF_RESOURCES});
  MemoryInitModule memoryInit;
  DebugPrintProducer printer;
  memoryInit.install(machine);
  printer.install(machine);
  // No counted call was recorded, because the modules install outside the services table.
  EXPECT_TRUE(machine.pei.calls().empty());
  EXPECT_EQ(machine.pei.locatePpi(gMemoryInformationPpiGuid), &memoryInit.ppi());
  EXPECT_EQ(machine.pei.locatePpi(gZarnDebugPrintPpiGuid), &printer.ppi());
}

TEST(HostModules, GetHoleMapAnswersForItsOwnMachine) {
  // Two machines, each with its own module, so an answer taken from the wrong config would show.
  Machine first;
  Machine second;
  MemoryInitModule a;
  a.config().holes = {{0x1000, 0x2000, 3}};
  a.config().topOfMemory = 0x10000;
  MemoryInitModule b;  // no holes
  b.config().topOfMemory = 0x20000;
  a.install(first);
  b.install(second);

  // Starts at 99 so that the write of 1 can be seen.
  UINT32 count = 99;
  UINT64 top = 0;
  HoleMapEntry *map = nullptr;
  ASSERT_EQ(a.ppi().GetHoleMap(first.pei.servicesPointer(), &count, &top, &map), EFI_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(top, 0x10000u);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map[0].Base, 0x1000u);
  EXPECT_EQ(map[0].Size, 0x2000u);
  EXPECT_EQ(map[0].Type, 3u);

  // An empty map still has an address, so a caller can tell it from a missing one.
  ASSERT_EQ(b.ppi().GetHoleMap(second.pei.servicesPointer(), &count, &top, &map), EFI_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(top, 0x20000u);
  EXPECT_NE(map, nullptr);

  // Config changes reach the PPI through update().
  b.config().nullHoleMap = true;
  b.update();
  ASSERT_EQ(b.ppi().GetHoleMap(second.pei.servicesPointer(), &count, &top, &map), EFI_SUCCESS);
  EXPECT_EQ(map, nullptr);

  b.config().holeMapStatus = EFI_DEVICE_ERROR;
  b.update();
  // Set to 7 to show that an error answer leaves count unwritten.
  count = 7;
  EXPECT_EQ(b.ppi().GetHoleMap(second.pei.servicesPointer(), &count, &top, &map), EFI_DEVICE_ERROR);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(a.holeMapCalls(), 1u);
  // b was asked three times and a once.
  EXPECT_EQ(b.holeMapCalls(), 3u);
}

TEST(HostModules, ArraysArePaddedToTheCountsUnlessMarkedAbsent) {
  Machine machine;
  MemoryInitModule memoryInit;
  // array0 is padded from 2 to 6 (2 × 3); array1 and bytes[10] reach 24 (2 × 3 × 4).
  memoryInit.config().counts = {2, 3, 4, 0};
  memoryInit.config().arrays.array0 = {1, 2};
  // Makes ArraySource[9] null instead of pointing at padded storage.
  memoryInit.config().nullSource[9] = true;
  memoryInit.install(machine);
  EXPECT_EQ(memoryInit.config().arrays.array0.size(), 6u);
  EXPECT_EQ(memoryInit.config().arrays.array1.size(), 24u);
  EXPECT_EQ(memoryInit.config().arrays.bytes[10].size(), 24u);
  EXPECT_EQ(memoryInit.ppi().ArraySource[0], memoryInit.config().arrays.array0.data());
  EXPECT_EQ(memoryInit.ppi().ArraySource[9], nullptr);
  EXPECT_EQ(memoryInit.ppi().Dim1Count, 3);
}

TEST(HostModules, DebugPrintRecordsTheRunningModuleAndTheFormattedText) {
  Machine machine;
  machine.makeCurrent();
  DebugPrintProducer printer;
  printer.install(machine);
  machine.pei.setRunningModule("Quilkeep");
  // The record keeps the format as given; in the text, the trailing \n becomes \r\n.
  ZarnModuleMessage(0x0000000080000000ull, "Entry %d of %a\n", 3, "block");
  machine.pei.setRunningModule("");
  const std::string longText(2000, 'x');
  // 2000 characters exceed the producer's buffer.
  ZarnModuleMessage(0x0004000000000000ull, "%a", longText.c_str());
  ASSERT_EQ(printer.messages().size(), 2u);
  EXPECT_EQ(printer.messages()[0],
            (ModuleMessageRecord{"Quilkeep", 0x0000000080000000ull, "Entry %d of %a\n", "Entry 3 of block\r\n"}));
  // Cut to the producer's buffer, never past it.
  EXPECT_EQ(printer.messages()[1].module, "");
  EXPECT_EQ(printer.messages()[1].text, std::string(DebugPrintProducer::kBufferSize - 1, 'x'));
}

}  // namespace
}  // namespace zarn::host
