/*
 * Evaluates PEI dependency expressions on a stack of booleans and dispatches PEIMs in passes.
 * PeiDepexEvaluate hands each opcode to Step, which pushes PPI lookups made through Installed or
 * combines values through Apply. Ready uses that result to decide whether a PEIM runs, and marks
 * it malformed otherwise. PeiDispatch walks the pending PEIMs by ascending name through NextByName
 * and repeats whole passes while any PEIM started. PeiDepexMissingGuid first runs the evaluator
 * with no core, to check the expression's shape, and then lists the pushed GUIDs that are absent.
 */
#include "Platform/Foundation/Dispatcher.h"

#include "Pi/PiDependency.h"

namespace {

BOOLEAN Installed(const PEI_CORE *Core, const EFI_GUID *Guid) {
  VOID *Ppi = nullptr;
  // Only instance 0 is asked for, so any installed PPI with the GUID makes the PUSH true; a lookup
  // error counts as absent.
  return PeiCoreLocatePpi(Core, Guid, 0, nullptr, &Ppi) == EFI_SUCCESS;
}

// The GUID operand of a PUSH, read byte-wise: expressions sit in files at any alignment.
EFI_GUID ReadGuid(const UINT8 *At) {
  EFI_GUID Guid;
  UINT8 *To = reinterpret_cast<UINT8 *>(&Guid);
  for (UINTN Index = 0; Index < sizeof Guid; Index++) {
    To[Index] = At[Index];
  }
  return Guid;
}

// Orders GUIDs as numbers, field by field, so that names read as written order the same way.
INT32 CompareGuid(const EFI_GUID &A, const EFI_GUID &B) {
  if (A.Data1 != B.Data1) {
    return A.Data1 < B.Data1 ? -1 : 1;
  }
  if (A.Data2 != B.Data2) {
    return A.Data2 < B.Data2 ? -1 : 1;
  }
  if (A.Data3 != B.Data3) {
    return A.Data3 < B.Data3 ? -1 : 1;
  }
  for (UINTN Index = 0; Index < sizeof A.Data4; Index++) {
    if (A.Data4[Index] != B.Data4[Index]) {
      return A.Data4[Index] < B.Data4[Index] ? -1 : 1;
    }
  }
  return 0;
}

// Depth counts the pending values and Stack[Depth - 1] is the top; Push keeps Depth at or below
// PeiDepexMaxStack.
struct Evaluation {
  BOOLEAN Stack[PeiDepexMaxStack];
  UINT32 Depth;
};

// Applies one operator to the stack; FALSE on underflow.
BOOLEAN Apply(Evaluation &E, UINT8 Opcode) {
  if (Opcode == EFI_DEP_NOT) {
    if (E.Depth < 1) {
      return FALSE;
    }
    E.Stack[E.Depth - 1] = !E.Stack[E.Depth - 1];
    return TRUE;
  }
  if (E.Depth < 2) {
    return FALSE;
  }
  // AND and OR pop the right operand and overwrite the left in place, turning two values into one;
  // Step passes only AND, OR and NOT here.
  const BOOLEAN Right = E.Stack[--E.Depth];
  BOOLEAN &Left = E.Stack[E.Depth - 1];
  Left = Opcode == EFI_DEP_AND ? (Left && Right) : (Left || Right);
  return TRUE;
}

PEI_DEPEX_RESULT Push(Evaluation &E, BOOLEAN Value) {
  if (E.Depth == PeiDepexMaxStack) {
    return PeiDepexOverflow;
  }
  E.Stack[E.Depth++] = Value;
  return PeiDepexTrue;
}

// One opcode at Expression[At]; advances At past it and its operand. PeiDepexTrue means "go on".
PEI_DEPEX_RESULT Step(const PEI_CORE *Core, Evaluation &E, const UINT8 *Expression, UINT32 Size, UINT32 &At) {
  const UINT8 Opcode = Expression[At];
  switch (Opcode) {
    case EFI_DEP_PUSH: {
      // The caller's loop keeps At below Size, so this subtraction cannot wrap. With Size 17 and
      // PUSH at 0 it gives 16, just enough for the GUID.
      if (Size - At - 1 < sizeof(EFI_GUID)) {
        return PeiDepexTruncatedPush;
      }
      const EFI_GUID Guid = ReadGuid(Expression + At + 1);
      At += 1 + sizeof(EFI_GUID);
      // With no core every PUSH is false, which lets an expression be checked for shape without
      // consulting any PPI database.
      return Push(E, Core != nullptr && Installed(Core, &Guid));
    }
    case EFI_DEP_AND:
    case EFI_DEP_OR:
    case EFI_DEP_NOT:
      At++;
      return Apply(E, Opcode) ? PeiDepexTrue : PeiDepexUnderflow;
    case EFI_DEP_TRUE:
    case EFI_DEP_FALSE:
      At++;
      return Push(E, Opcode == EFI_DEP_TRUE);
    case EFI_DEP_BEFORE:
    case EFI_DEP_AFTER:
    case EFI_DEP_SOR:
      // Like the default case, this returns without advancing At, so the caller's offset points at
      // the refused opcode.
      return PeiDepexUnsupportedOpcode;
    default:
      return PeiDepexUnknownOpcode;
  }
}

}  // namespace

const CHAR8 *PeiDepexResultName(PEI_DEPEX_RESULT Result) {
  switch (Result) {
    case PeiDepexTrue: return "true";
    case PeiDepexFalse: return "false";
    case PeiDepexMissingEnd: return "no END";
    case PeiDepexTruncatedPush: return "PUSH truncated";
    case PeiDepexUnderflow: return "stack underflow";
    case PeiDepexOverflow: return "stack overflow";
    case PeiDepexUnknownOpcode: return "unknown opcode";
    case PeiDepexUnsupportedOpcode: return "BEFORE, AFTER or SOR in a PEI expression";
    case PeiDepexTrailingBytes: return "bytes after END";
    case PeiDepexBadEnd: return "END without exactly one value";
  }
  return "?";
}

PEI_DEPEX_RESULT PeiDepexEvaluate(const PEI_CORE *Core, const UINT8 *Expression, UINT32 Size, UINT32 *Offset) {
  Evaluation E;
  E.Depth = 0;
  UINT32 At = 0;
  PEI_DEPEX_RESULT Result = PeiDepexMissingEnd;
  // A null expression or Size 0 never enters the loop, leaving PeiDepexMissingEnd with At 0.
  while (At < Size && Expression != nullptr) {
    if (Expression[At] == EFI_DEP_END) {
      // END must be the last byte and leave exactly one value. For the bytes TRUE, END the stack
      // holds one TRUE, so the result is PeiDepexTrue.
      Result = At + 1 != Size ? PeiDepexTrailingBytes
               : E.Depth != 1 ? PeiDepexBadEnd
               : E.Stack[0]   ? PeiDepexTrue
                              : PeiDepexFalse;
      break;
    }
    const UINT32 Opcode = At;
    Result = Step(Core, E, Expression, Size, At);
    if (Result != PeiDepexTrue) {
      // At is rolled back to the failing opcode, so Offset names that opcode rather than the bytes
      // after its operand.
      At = Opcode;
      break;
    }
    // A good step only means "go on"; resetting the result makes a run out of bytes report a
    // missing END.
    Result = PeiDepexMissingEnd;
  }
  if (Offset != nullptr) {
    *Offset = At;
  }
  return Result;
}

BOOLEAN PeiDepexMissingGuid(const PEI_CORE *Core, const UINT8 *Expression, UINT32 Size, UINT32 Index, EFI_GUID *Guid) {
  // After this check every PUSH below has its full GUID and every other opcode is one byte.
  if (PeiDepexMalformed(PeiDepexEvaluate(nullptr, Expression, Size, nullptr))) {
    return FALSE;
  }
  for (UINT32 At = 0; At < Size && Expression[At] != EFI_DEP_END;) {
    if (Expression[At] != EFI_DEP_PUSH) {
      At++;
      continue;
    }
    const EFI_GUID Pushed = ReadGuid(Expression + At + 1);
    At += 1 + sizeof(EFI_GUID);
    // Index drops only for absent GUIDs, so Index 0 yields the first missing GUID; a missing GUID
    // pushed twice counts twice.
    if (!Installed(Core, &Pushed) && Index-- == 0) {
      *Guid = Pushed;
      return TRUE;
    }
  }
  return FALSE;
}

namespace {

// The pending PEIM with the lowest name above Floor (or the lowest of all when Floor is null).
PEI_PEIM *NextByName(PEI_PEIM *Peims, UINT32 Count, const PEI_PEIM *Floor) {
  PEI_PEIM *Best = nullptr;
  for (UINT32 Index = 0; Index < Count; Index++) {
    PEI_PEIM &P = Peims[Index];
    // The strict comparison skips every PEIM that shares Floor's name; PeiDispatch's inner loop
    // handles those.
    if (P.State != PeiPeimPending || (Floor != nullptr && CompareGuid(P.Name, Floor->Name) <= 0)) {
      continue;
    }
    if (Best == nullptr || CompareGuid(P.Name, Best->Name) < 0) {
      Best = &P;
    }
  }
  return Best;
}

BOOLEAN Ready(PEI_CORE *Core, PEI_PEIM &P) {
  if (P.Expression == nullptr) {
    return TRUE;
  }
  const PEI_DEPEX_RESULT Result = PeiDepexEvaluate(Core, P.Expression, P.ExpressionSize, nullptr);
  if (PeiDepexMalformed(Result)) {
    // Leaving Pending removes the PEIM from all later passes, so a malformed expression is refused
    // once.
    P.State = PeiPeimMalformed;
    P.Fault = Result;
  }
  return Result == PeiDepexTrue;
}

}  // namespace

UINT32 PeiDispatch(PEI_CORE *Core, PEI_PEIM *Peims, UINT32 Count, PEI_START_PEIM Start) {
  // Resetting every result field lets the same list be dispatched again from scratch.
  for (UINT32 Index = 0; Index < Count; Index++) {
    Peims[Index].State = PeiPeimPending;
    Peims[Index].Status = EFI_NOT_STARTED;
    Peims[Index].Order = 0;
    Peims[Index].Fault = PeiDepexTrue;
  }
  UINT32 Dispatched = 0;
  BOOLEAN Progress = TRUE;
  while (Progress) {
    Progress = FALSE;
    // Two PEIMs with the same name are taken in list order: the walk goes by name, then by position.
    for (PEI_PEIM *P = NextByName(Peims, Count, nullptr); P != nullptr; P = NextByName(Peims, Count, P)) {
      // PEIMs sharing a name are taken in list order, each evaluated afresh, so one started here
      // can ready a later duplicate.
      for (UINT32 Index = 0; Index < Count; Index++) {
        PEI_PEIM &Same = Peims[Index];
        if (Same.State != PeiPeimPending || CompareGuid(Same.Name, P->Name) != 0 || !Ready(Core, Same)) {
          continue;
        }
        const UINT32 Running = Core->RunningModule;
        Core->RunningModule = Same.Module;
        // The walk goes on past this name, so PPIs installed by Start can ready higher names in
        // the same pass; lower names wait for the next pass, which Progress ensures.
        Same.State = PeiPeimDispatched;
        Same.Order = Dispatched++;
        Same.Status = Start(Core, &Same);
        // Restoring RunningModule keeps later calls from being charged to this PEIM.
        Core->RunningModule = Running;
        Progress = TRUE;
      }
    }
  }
  return Dispatched;
}
