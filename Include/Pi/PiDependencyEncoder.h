// Dependency expressions built at compile time: "all of these PPIs" as PUSH g1 PUSH g2 AND ... END.
#pragma once

#include "Pi/PiDependency.h"
#include "ZarnBase.h"

template <UINT32 N>
struct DependencyExpression {
  UINT8 Bytes[N];
  static constexpr UINT32 Size = N;
};

// The GUID's bytes in their stored order (Data1-Data3 little-endian, then Data4).
constexpr VOID DependencyPutGuid(UINT8 *At, const EFI_GUID &Guid) {
  for (UINT32 Byte = 0; Byte < 4; Byte++) At[Byte] = static_cast<UINT8>(Guid.Data1 >> (8 * Byte));
  At[4] = static_cast<UINT8>(Guid.Data2);
  At[5] = static_cast<UINT8>(Guid.Data2 >> 8);
  At[6] = static_cast<UINT8>(Guid.Data3);
  At[7] = static_cast<UINT8>(Guid.Data3 >> 8);
  for (UINT32 Byte = 0; Byte < 8; Byte++) At[8 + Byte] = Guid.Data4[Byte];
}

// Each GUID costs PUSH and 16 bytes, each GUID after the first one AND, and the expression one END.
template <UINT32 Count>
constexpr DependencyExpression<18 * Count> DependencyAllOf(const EFI_GUID (&Guids)[Count]) {
  static_assert(Count > 0, "an expression needs at least one GUID");
  DependencyExpression<18 * Count> Expression{};
  UINT32 At = 0;
  for (UINT32 Index = 0; Index < Count; Index++) {
    Expression.Bytes[At++] = EFI_DEP_PUSH;
    DependencyPutGuid(&Expression.Bytes[At], Guids[Index]);
    At += 16;
    if (Index > 0) Expression.Bytes[At++] = EFI_DEP_AND;
  }
  Expression.Bytes[At] = EFI_DEP_END;
  return Expression;
}
