// Stand-ins for the constructors and module entries that the deliverables' image definitions call. A
// test executable links one real image definition with these, chooses what each constructor returns
// and sees the order of the calls.
#pragma once

#include <string>
#include <vector>

#include "Pi/PiPeiCis.h"
#include "ZarnBase.h"

namespace zarn::test::standin {

struct Plan {
  // The n-th constructor called returns the n-th status (EFI_SUCCESS past the end).
  std::vector<EFI_STATUS> constructorStatuses;
  EFI_STATUS entryStatus = EFI_SUCCESS;
};

struct Trace {
  std::vector<std::string> steps;  // the names of the stand-ins called, in order
  EFI_PEI_FILE_HANDLE entryFileHandle = nullptr;
  const EFI_PEI_SERVICES **entryServices = nullptr;
};

// Sets the plan and clears the trace and the debug record.
void Reset(Plan plan);
const Trace &GetTrace();

}  // namespace zarn::test::standin
