// Unsigned 64-by-32 division in two 32-bit steps.
#include "Library/BaseLib.h"
#include "Library/DebugLib.h"
#include "Platform/Seam.h"

UINT64 DivU64x32Remainder(UINT64 Dividend, UINT32 Divisor, UINT32 *Remainder) {
  ASSERT(Divisor != 0);
  if (Divisor == 0) {
    // Reported above; no division is made. Quotient 0 and remainder 0 end any digit loop of a caller.
    if (Remainder != nullptr) {
      *Remainder = 0;
    }
    return 0;
  }
  const UINT32 High = static_cast<UINT32>(Dividend >> 32);
  const UINT32 QuotientHigh = High / Divisor;
  // The partial remainder is below Divisor, so the second step fits one 64-by-32 division instruction
  // and no 64-bit division routine is needed.
  UINT32 Final;
  const UINT32 QuotientLow = PlatformDivide64By32(High % Divisor, static_cast<UINT32>(Dividend), Divisor, &Final);
  if (Remainder != nullptr) {
    *Remainder = Final;
  }
  return (static_cast<UINT64>(QuotientHigh) << 32) | QuotientLow;
}
