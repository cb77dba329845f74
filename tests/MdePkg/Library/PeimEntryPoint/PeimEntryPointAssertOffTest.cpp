// PeimEntryPoint with assertion checks off: a failing constructor produces no output at all.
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

// With assertion checks off, the two failing constructors still run in order, and the third, which
// has no planned status, returns EFI_SUCCESS. The result is the entry's EFI_UNSUPPORTED,
// unchanged.
TEST(PeimEntryPointAssertOff, FailingConstructorsProduceNoOutput) {
  zarn::host::Machine machine;
  machine.makeCurrent();
  const EFI_PEI_SERVICES *table = nullptr;
  Reset(Plan{{EFI_DEVICE_ERROR, EFI_NOT_FOUND}, EFI_UNSUPPORTED});
  EXPECT_EQ(PeimEntryPoint(nullptr, &table), EFI_UNSUPPORTED);
  EXPECT_EQ(GetTrace().steps, (std::vector<std::string>{"SerialInitialize", "AcpiTimerLibConstructor",
                                                        "ZarnKovQuilLibConstructor", "QuilkeepDriverEntry"}));
  // Neither the message nor the assertion that a failing constructor otherwise produces is
  // recorded.
  EXPECT_TRUE(debugRecord().events.empty());
}

}  // namespace
