// PeimEntryPoint with the deliverables' constants, linked with Quilkeep's image definition: no revision
// check, constructor failures reported by the image definition and passed over, the module entry's
// status returned.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Library/PeimEntryPoint.h"
#include "Platform/Host/Machine.h"
#include "tests/MdePkg/Library/PeimEntryPoint/StandIns.h"
#include "tests/support/RecordingDebugLib.h"

namespace {

using zarn::test::DebugEvent;
using zarn::test::debugRecord;
using zarn::test::standin::GetTrace;
using zarn::test::standin::Plan;
using zarn::test::standin::Reset;

// Quilkeep's image definition makes these calls in this order: three constructors, then its module
// entry. Every test here expects it.
const std::vector<std::string> kThreeAndEntry = {"SerialInitialize", "AcpiTimerLibConstructor",
                                                 "ZarnKovQuilLibConstructor", "QuilkeepDriverEntry"};

TEST(PeimEntryPoint, RevisionZeroNeverReadsTheServicesTable) {
  zarn::host::Machine machine;
  machine.makeCurrent();
  // Services pointer into an inaccessible page: any read of it would fault.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void *noAccess = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(noAccess, MAP_FAILED);
  const auto **services = static_cast<const EFI_PEI_SERVICES **>(noAccess);
  // The handle is only compared by value and is never dereferenced.
  auto *fileHandle = reinterpret_cast<EFI_PEI_FILE_HANDLE>(0x5000);

  // All constructors succeed, so the one thing shown is that the entry's EFI_NOT_FOUND is returned
  // as it is.
  Reset(Plan{{EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS}, EFI_NOT_FOUND});
  EXPECT_EQ(PeimEntryPoint(fileHandle, services), EFI_NOT_FOUND);
  EXPECT_EQ(GetTrace().steps, kThreeAndEntry);
  // Both arguments reach the module entry unchanged.
  EXPECT_EQ(GetTrace().entryFileHandle, fileHandle);
  EXPECT_EQ(GetTrace().entryServices, services);
  // No revision check runs, since reading the table header through the inaccessible page would
  // have faulted before this point.
  EXPECT_TRUE(debugRecord().events.empty());
  munmap(noAccess, page);
}

TEST(PeimEntryPoint, FailingConstructorIsReportedByTheImageDefinitionAndTheSequenceGoesOn) {
  zarn::host::Machine machine;
  machine.makeCurrent();
  // Only the address of this null pointer is passed on.
  const EFI_PEI_SERVICES *table = nullptr;
  // Only the second constructor fails, and the entry's EFI_SUCCESS comes back regardless.
  Reset(Plan{{EFI_SUCCESS, EFI_DEVICE_ERROR, EFI_SUCCESS}, EFI_SUCCESS});
  EXPECT_EQ(PeimEntryPoint(nullptr, &table), EFI_SUCCESS);
  EXPECT_EQ(GetTrace().steps, kThreeAndEntry);

  const auto &record = debugRecord();
  // The message is recorded before the assertion, as two separate events.
  EXPECT_EQ(record.events, (std::vector<DebugEvent>{DebugEvent::Message, DebugEvent::Assert}));
  ASSERT_EQ(record.messages.size(), 1u);
  EXPECT_EQ(record.messages[0].level, 0x80000000u);
  // The format string is recorded as written, with %r left unexpanded.
  EXPECT_EQ(record.messages[0].text, "\nASSERT_EFI_ERROR (Status = %r)\n");
  ASSERT_EQ(record.asserts.size(), 1u);
  EXPECT_EQ(record.asserts[0].expression, "!EFI_ERROR (Status)");
  // The assertion's source is the image definition, not PeimEntryPoint.
  EXPECT_EQ(record.asserts[0].sourcePath, "Kov/QuilDrv/Quilkeep/QuilkeepImage");

  // The platform hears of every constructor with its status, the failed one included.
  ASSERT_EQ(machine.constructors().size(), 3u);
  EXPECT_EQ(machine.constructors()[1].constructor, "AcpiTimerLibConstructor");
  EXPECT_EQ(machine.constructors()[1].status, EFI_DEVICE_ERROR);
  EXPECT_EQ(machine.constructors()[2].constructor, "ZarnKovQuilLibConstructor");
}

TEST(PeimEntryPoint, OnlyErrorsAreReportedAndNoneReachesTheResult) {
  struct Case {
    std::vector<EFI_STATUS> constructors;
    EFI_STATUS entry;
    size_t reports;  // failed-status reports (one message and one assertion each)
  };
  // Warnings and 0x7FFFFFFF count as success and are not reported, while 0x80000000 is reported
  // like the named errors. The last two rows show that a failing constructor never replaces the
  // entry's own non-success status.
  const Case cases[] = {
      {{EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS}, EFI_SUCCESS, 0},
      {{EFI_WARN_BUFFER_TOO_SMALL, EFI_WARN_STALE_DATA, 0x7FFFFFFFu}, EFI_SUCCESS, 0},
      {{EFI_DEVICE_ERROR, EFI_NOT_FOUND, EFI_UNSUPPORTED}, EFI_SUCCESS, 3},
      {{EFI_SUCCESS, EFI_SUCCESS, 0x80000000u}, EFI_OUT_OF_RESOURCES, 1},
      {{EFI_DEVICE_ERROR, EFI_SUCCESS, EFI_SUCCESS}, EFI_WARN_STALE_DATA, 1},
  };
  for (const Case &c : cases) {
    zarn::host::Machine machine;
    machine.makeCurrent();
    const EFI_PEI_SERVICES *table = nullptr;
    Reset(Plan{c.constructors, c.entry});
    // The result is the entry's planned status in every row, whatever the constructors returned.
    EXPECT_EQ(PeimEntryPoint(nullptr, &table), c.entry);
    EXPECT_EQ(GetTrace().steps, kThreeAndEntry);
    EXPECT_EQ(debugRecord().messages.size(), c.reports);
    // Each failed status yields exactly one message and one assertion.
    EXPECT_EQ(debugRecord().asserts.size(), c.reports);
  }
}

}  // namespace
