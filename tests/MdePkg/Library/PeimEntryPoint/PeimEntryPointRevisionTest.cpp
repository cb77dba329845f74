// PeimEntryPoint of an image (Quilkeep's definition) built with _gPeimRevision 0x00010050: the services table revision
// is checked (unsigned) before the constructors run, and a failed check does not stop the sequence.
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

// Each case builds a fresh machine and resets the plan, so no record carries over between cases.
// Only one constructor status is planned, so the later constructors return EFI_SUCCESS.
TEST(PeimEntryPointRevision, TableRevisionBelowTheRequiredOneIsReported) {
  struct Case {
    UINT32 revision;
    bool reported;
  };
  // 0x0001004F is one below the required 0x00010050 and is reported, while an equal revision
  // passes. 0x80000000 is not reported, so the comparison treats the revision as unsigned.
  const Case cases[] = {
      {0x00000000u, true}, {0x0001004Fu, true}, {0x00010050u, false}, {0x00020000u, false}, {0x80000000u, false},
  };
  for (const Case &c : cases) {
    zarn::host::Machine machine;
    machine.makeCurrent();
    machine.pei.setRevision(c.revision);
    Reset(Plan{{EFI_SUCCESS}, EFI_WARN_STALE_DATA});
    EXPECT_EQ(PeimEntryPoint(nullptr, machine.pei.servicesPointer()), EFI_WARN_STALE_DATA);
    // A failed check changes neither the calls made nor the entry's status returned above.
    EXPECT_EQ(GetTrace().steps, (std::vector<std::string>{"SerialInitialize", "AcpiTimerLibConstructor",
                                                          "ZarnKovQuilLibConstructor", "QuilkeepDriverEntry"}));
    if (c.reported) {
      // The failing revision is printed in hex so the broken case can be told apart.
      ASSERT_EQ(debugRecord().asserts.size(), 1u) << std::hex << c.revision;
      EXPECT_EQ(debugRecord().asserts[0].sourcePath, "MdePkg/Library/PeimEntryPoint/PeimEntryPoint");
      EXPECT_EQ(debugRecord().asserts[0].expression, "(*PeiServices)->Hdr.Revision >= _gPeimRevision");
    } else {
      EXPECT_TRUE(debugRecord().asserts.empty()) << std::hex << c.revision;
    }
  }
}

}  // namespace
