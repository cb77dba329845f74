/*
 * Implements the constructors and module entries that the image definitions call, all driven by
 * one shared plan and trace. Each call appends its name to the trace. Constructors take their
 * statuses from the plan by call count, and the entries record their arguments and return the
 * plan's entry status. Reset must run before each PeimEntryPoint call so that the count, the trace
 * and the debug record start empty.
 */
#include "tests/MdePkg/Library/PeimEntryPoint/StandIns.h"

#include "Kov/QuilDrv/Quilkeep/Quilkeep.h"
#include "Library/AcpiTimerLib.h"
#include "Library/SerialConsole.h"
#include "Library/ZarnKovQuilLib.h"
#include "Mem/Dramatlas/Dramatlas.h"
#include "tests/support/RecordingDebugLib.h"

namespace zarn::test::standin {
namespace {
Plan gPlan;
Trace gTrace;
size_t gConstructorsRun = 0;

EFI_STATUS Constructor(const char *name) {
  gTrace.steps.push_back(name);
  // The count is shared across all constructor names, so the third constructor called reads index
  // 2, whatever it is called.
  const size_t n = gConstructorsRun++;
  return n < gPlan.constructorStatuses.size() ? gPlan.constructorStatuses[n] : EFI_SUCCESS;
}

EFI_STATUS Entry(const char *name, EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices) {
  gTrace.steps.push_back(name);
  gTrace.entryFileHandle = FileHandle;
  gTrace.entryServices = PeiServices;
  return gPlan.entryStatus;
}
}  // namespace

void Reset(Plan plan) {
  gPlan = std::move(plan);
  gTrace = {};
  gConstructorsRun = 0;
  debugRecord().clear();
}

const Trace &GetTrace() { return gTrace; }

}  // namespace zarn::test::standin

using zarn::test::standin::Constructor;
using zarn::test::standin::Entry;

EFI_STATUS SerialInitialize(VOID) { return Constructor("SerialInitialize"); }
EFI_STATUS AcpiTimerLibConstructor(VOID) { return Constructor("AcpiTimerLibConstructor"); }
EFI_STATUS ZarnKovQuilLibConstructor(VOID) { return Constructor("ZarnKovQuilLibConstructor"); }

EFI_STATUS DramatlasEntry(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices) {
  return Entry("DramatlasEntry", FileHandle, PeiServices);
}

EFI_STATUS QuilkeepDriverEntry(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices) {
  return Entry("QuilkeepDriverEntry", FileHandle, PeiServices);
}
