#include "tests/support/RecordingDebugLib.h"

#include "Library/DebugLib.h"

namespace zarn::test {
DebugRecord &debugRecord() {
  static DebugRecord record;
  return record;
}
}  // namespace zarn::test

VOID DebugLibAssert(const CHAR8 *SourcePath, UINTN Line, const CHAR8 *Expression) {
  zarn::test::debugRecord().asserts.push_back({SourcePath ? SourcePath : "", Line, Expression ? Expression : ""});
  zarn::test::debugRecord().events.push_back(zarn::test::DebugEvent::Assert);
}

// Records the level and the format string only, unformatted; tests of the exact message text link the
// real debug library instead.
VOID DebugLibPrint(UINT32 Level, const CHAR8 *Format, ...) {
  zarn::test::debugRecord().messages.push_back({Level, Format ? Format : ""});
  zarn::test::debugRecord().events.push_back(zarn::test::DebugEvent::Message);
}
