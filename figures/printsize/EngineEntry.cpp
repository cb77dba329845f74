// Standalone link of the print engine for its size figure: one entry that formats through
// AsciiVFormat, so the linker keeps exactly what that pulls in. The report operations are empty
// stand-ins that link-time optimisation may not see through (noipa): the engine's checks and their texts
// are counted, the debug library behind them is not.
#include <stdarg.h>

#include "Library/DebugLib.h"
#include "Library/PcdBuildValues.h"
#include "Library/PrintLib.h"

extern "C" const CHAR8 gZarnModuleBaseName[] = "Figures";

__attribute__((noipa)) VOID DebugLibAssert(const CHAR8 *SourcePath, UINTN Line, const CHAR8 *Expression) {
  (VOID)SourcePath;
  (VOID)Line;
  (VOID)Expression;
}

__attribute__((noipa)) VOID DebugLibPrint(UINT32 Level, const CHAR8 *Format, ...) {
  (VOID)Level;
  (VOID)Format;
}

extern "C" UINTN FigureEntry(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, va_list Arguments) {
  return AsciiVFormat(Buffer, BufferSize, Format, Arguments);
}
