// The dispatcher of the PEI foundation core: evaluates each PEIM's dependency expression against the
// installed PPIs and starts every PEIM whose expression holds, passing over the list again after any
// dispatch until a pass dispatches nothing.
//
// Expressions use the PEI opcodes PUSH, AND, OR, NOT, TRUE, FALSE and END. BEFORE, AFTER and SOR belong
// to the later boot phase's scheduler and are refused: a PEIM carrying one is reported as malformed and
// never started, like one with a truncated PUSH, a stack that under- or overflows, an unknown opcode, no
// END, bytes after END, or an END that does not leave exactly one value.
//
// Among the PEIMs ready in one pass, the dispatcher takes them in ascending order of their name GUIDs, not
// in list order: the order of files in a volume never changes a boot, only the expressions do.
#pragma once

#include "Platform/Foundation/PeiCore.h"

constexpr UINT32 PeiDepexMaxStack = 32;

enum PEI_DEPEX_RESULT : UINT32 {
  PeiDepexTrue = 0,
  PeiDepexFalse,
  PeiDepexMissingEnd,     // ran out of bytes before END (an empty expression included)
  PeiDepexTruncatedPush,  // PUSH without its 16-byte GUID
  PeiDepexUnderflow,      // an operator without enough operands
  PeiDepexOverflow,       // more than PeiDepexMaxStack values pending
  PeiDepexUnknownOpcode,
  PeiDepexUnsupportedOpcode,  // BEFORE, AFTER or SOR
  PeiDepexTrailingBytes,      // bytes after END
  PeiDepexBadEnd,             // END with other than one value on the stack
};

// A short text for each result ("true", "PUSH truncated", ...).
const CHAR8 *PeiDepexResultName(PEI_DEPEX_RESULT Result);

inline BOOLEAN PeiDepexMalformed(PEI_DEPEX_RESULT Result) { return Result > PeiDepexFalse; }

// Evaluates an expression of Size bytes against the core's PPI database. Offset receives the offset of the
// END, or of the opcode at fault in a malformed expression (may be null).
PEI_DEPEX_RESULT PeiDepexEvaluate(const PEI_CORE *Core, const UINT8 *Expression, UINT32 Size, UINT32 *Offset);

// The Index-th GUID the expression pushes that no installed PPI carries (well-formed expressions only):
// what a PEIM that was never dispatched waited for. FALSE when there is no such GUID.
BOOLEAN PeiDepexMissingGuid(const PEI_CORE *Core, const UINT8 *Expression, UINT32 Size, UINT32 Index, EFI_GUID *Guid);

enum PEI_PEIM_STATE : UINT32 {
  PeiPeimPending = 0,  // never dispatched: its expression never held
  PeiPeimDispatched,
  PeiPeimMalformed,  // not run: its expression is malformed
};

// One PEIM as the target lists it. Expression null: the PEIM has no expression and is ready at once.
struct PEI_PEIM {
  EFI_GUID Name;
  const CHAR8 *Label;  // for reports
  const UINT8 *Expression;
  UINT32 ExpressionSize;
  UINT32 Module;  // the module number recorded while it runs
  const VOID *Context;  // the target's: how to start it
  // Filled by the dispatcher.
  PEI_PEIM_STATE State;
  EFI_STATUS Status;      // what its entry returned
  UINT32 Order;           // 0 for the first dispatched
  PEI_DEPEX_RESULT Fault;  // why a malformed expression was refused
};

// Starts one PEIM (the target loads or calls it) and returns its entry's status.
typedef EFI_STATUS (*PEI_START_PEIM)(PEI_CORE *Core, PEI_PEIM *Peim);

// Dispatches the list; returns how many PEIMs ran. Each PEIM runs at most once, with Core->RunningModule
// set to its Module.
UINT32 PeiDispatch(PEI_CORE *Core, PEI_PEIM *Peims, UINT32 Count, PEI_START_PEIM Start);
