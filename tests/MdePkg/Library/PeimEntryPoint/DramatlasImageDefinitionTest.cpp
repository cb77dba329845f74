// Dramatlas's image definition: its two constructors in order, each failure reported from the image
// definition's own source, and the module entry called whatever they returned.
#include <gtest/gtest.h>

#include "Library/PeimEntryPoint.h"
#include "Platform/Host/Machine.h"
#include "tests/MdePkg/Library/PeimEntryPoint/StandIns.h"
#include "tests/support/RecordingDebugLib.h"

namespace {

using zarn::test::debugRecord;
using zarn::test::standin::GetTrace;
using zarn::test::standin::Plan;
using zarn::test::standin::Reset;

TEST(DramatlasImageDefinition, BothConstructorsFailReportedAndTheEntryStillRuns) {
  zarn::host::Machine machine;
  machine.makeCurrent();
  Reset(Plan{{EFI_DEVICE_ERROR, EFI_NOT_FOUND}, EFI_WARN_STALE_DATA});
  EXPECT_EQ(PeimEntryPoint(nullptr, machine.pei.servicesPointer()), EFI_WARN_STALE_DATA);
  EXPECT_EQ(GetTrace().steps,
            (std::vector<std::string>{"SerialInitialize", "AcpiTimerLibConstructor", "DramatlasEntry"}));
  ASSERT_EQ(debugRecord().asserts.size(), 2u);
  for (const auto &a : debugRecord().asserts) {
    EXPECT_EQ(a.sourcePath, "Mem/Dramatlas/DramatlasImage");
    EXPECT_EQ(a.expression, "!EFI_ERROR (Status)");
  }
  ASSERT_EQ(machine.constructors().size(), 2u);
  EXPECT_EQ(machine.constructors()[0].constructor, "SerialInitialize");
  EXPECT_EQ(machine.constructors()[0].status, EFI_DEVICE_ERROR);
  EXPECT_EQ(machine.constructors()[1].status, EFI_NOT_FOUND);
}

}  // namespace
