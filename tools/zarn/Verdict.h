// Whether a boot was clean, and if not, what happened: the first thing a report shows. A boot is clean
// when both deliverables were dispatched, every constructor and entry point returned EFI_SUCCESS and no
// module raised an assertion, hit a breakpoint or entered the dead loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zarn/Boot.h"
#include "tools/zarn/Json.h"
#include "tools/zarn/Paint.h"

namespace zarn::tool {

// The exit status of `zarn boot --strict` and `zarn qemu --strict` after a boot that was not clean.
inline constexpr int kExitNotClean = 3;

// One "ASSERT [Module] File(Line): Expression" report read back from the serial output.
struct Assertion {
  std::string module;
  std::string file;
  uint32_t line = 0;
  std::string expression;
};

struct ModuleVerdict {
  std::string name;
  bool dispatched = true;         // a deliverable that never ran is not clean
  EFI_STATUS status = 0;          // the entry point's, when dispatched
  std::vector<std::string> failedConstructors;
  std::vector<Assertion> assertions;
};

struct Verdict {
  bool clean = true;
  std::vector<ModuleVerdict> modules;
  std::vector<Assertion> otherAssertions;  // from a module that was not dispatched (none expected)
  size_t breakpoints = 0;
  size_t deadLoops = 0;  // dead-loop entry markers on port 0xE8
  std::vector<uint32_t> markers;
  bool serialSeen = true;  // false when both UARTs are absent: assertion reports could not be read
};

// The assertion reports in serial output, in order. Both UARTs carry the same console text; the one that
// shows more reports is read.
std::vector<Assertion> assertionsIn(const std::string &serial);

Verdict verdictOf(const BootResult &result);
Json verdictJson(const Verdict &verdict);
// The block at the top of the text report.
std::string verdictText(const Verdict &verdict, const Paint &paint = {});

}  // namespace zarn::tool
