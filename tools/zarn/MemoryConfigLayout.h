// The memory configuration record as a scenario and a report see it: which of its 23 settings are
// FlaggedValues, and which of its sixteen arrays have one element per unit.
#pragma once

namespace zarn::tool {

// Which of the sixteen arrays have one element per unit (the others: per item), and which of the 23
// settings are FlaggedValues (the others: UINT16).
inline constexpr bool kArrayPerUnit[16] = {true, false, true, true, true, false, false, false,
                                    false, false, false, false, false, false, false, false};
inline constexpr bool kScalarFlagged[23] = {true, true, false, false, true, true, true, true, true, true, false, false,
                                     false, false, true, true, true, true, true, false, false, true, true};

}  // namespace zarn::tool
