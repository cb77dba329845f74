// Base utilities: unaligned access, 64-bit shift and division, string length, CPUID, IDTR and the
// interrupt flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Library/BaseLib.h"
#include "Platform/Host/Machine.h"
#include "Platform/Seam.h"
#include "tests/support/RecordingDebugLib.h"

namespace {

using zarn::test::debugRecord;

class BaseLib : public ::testing::Test {
 protected:
  void SetUp() override {
    // Making this fixture's machine current comes before anything else, so CPU and register calls
    // in the test act on the `machine` member that the test inspects.
    machine.makeCurrent();
    // Emptying the shared record here keeps reports from earlier tests out of `Reports()`.
    debugRecord().clear();
  }
  // The reports made since SetUp, as "path: expression".
  static std::vector<std::string> Reports() {
    std::vector<std::string> out;
    // Only path and expression are compared, not the line, so expectations survive code moving
    // within a library file.
    for (const auto &a : debugRecord().asserts) out.push_back(a.sourcePath + ": " + a.expression);
    return out;
  }
  zarn::host::Machine machine;
};

TEST_F(BaseLib, UnalignedAccessAtOddAddresses) {
  UINT8 bytes[20];
  // Byte i holds 0x10 + i, and reads are little-endian. For example, the 16-bit read at offset 1
  // takes 0x11 as its low byte and 0x12 as its high byte, giving 0x1211.
  for (int i = 0; i < 20; i++) bytes[i] = static_cast<UINT8>(0x10 + i);
  EXPECT_EQ(UnalignedRead16(bytes + 1), 0x1211u);
  EXPECT_EQ(UnalignedRead32(bytes + 3), 0x16151413u);
  EXPECT_EQ(UnalignedRead64(bytes + 5), 0x1C1B1A1918171615ull);

  // The write returns the value it stored. Bytes 7 to 14 receive it low byte first (EF at 7, 01 at
  // 14), and the comparison below proves bytes 0 to 6 and 15 to 19 are untouched.
  EXPECT_EQ(UnalignedWrite64(bytes + 7, 0x0123456789ABCDEFull), 0x0123456789ABCDEFull);
  const UINT8 expected[20] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0xEF, 0xCD, 0xAB,
                              0x89, 0x67, 0x45, 0x23, 0x01, 0x1F, 0x20, 0x21, 0x22, 0x23};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(BaseLib, UnalignedAccessThroughNullIsReportedAndNotMade) {
  // Each null access files one report and touches no memory. Reads answer 0 and the write answers
  // its value, so four identical reports are expected.
  EXPECT_EQ(UnalignedRead16(nullptr), 0u);
  EXPECT_EQ(UnalignedRead32(nullptr), 0u);
  EXPECT_EQ(UnalignedRead64(nullptr), 0u);
  EXPECT_EQ(UnalignedWrite64(nullptr, 0x55), 0x55u);
  const std::string report = "MdePkg/Library/BaseLib/Unaligned: Buffer != ((void *) 0)";
  EXPECT_EQ(Reports(), std::vector<std::string>(4, report));
}

TEST_F(BaseLib, RShiftU64) {
  struct Case {
    UINT64 operand;
    UINTN count;
    UINT64 result;
    bool reported;
  };
  // 0xFFFFFFFF00000001 >> 31 drops the low 1 and lands the 32 high ones on bits 1 to 32, giving
  // 0x1FFFFFFFE. This checks bits that cross the two 32-bit halves. Count 68 behaves like 4 once
  // taken modulo 64.
  const Case cases[] = {
      {0x8000000000000000ull, 63, 1, false},
      {0x123456789ABCDEF0ull, 32, 0x12345678ull, false},
      {0x123456789ABCDEF0ull, 0, 0x123456789ABCDEF0ull, false},
      {0x123456789ABCDEF0ull, 4, 0x0123456789ABCDEFull, false},
      {0x123456789ABCDEF0ull, 36, 0x01234567ull, false},
      {0xFFFFFFFF00000001ull, 31, 0x1FFFFFFFEull, false},
      // Out of range: reported, then taken modulo 64.
      {0x123456789ABCDEF0ull, 64, 0x123456789ABCDEF0ull, true},
      {0x123456789ABCDEF0ull, 68, 0x0123456789ABCDEFull, true},
  };
  for (const Case &c : cases) {
    // Cleared per case so each expected report belongs to one shift.
    debugRecord().clear();
    EXPECT_EQ(RShiftU64(c.operand, c.count), c.result) << c.count;
    EXPECT_EQ(Reports(), c.reported ? std::vector<std::string>{"MdePkg/Library/BaseLib/RShiftU64: Count < 64"}
                                    : std::vector<std::string>{})
        << c.count;
  }
}

TEST_F(BaseLib, DivU64x32Remainder) {
  struct Case {
    UINT64 dividend;
    UINT32 divisor;
    UINT64 quotient;
    UINT32 remainder;
  };
  // Several quotients exceed 32 bits. For example, (2^32 - 1)(2^32 + 1) = 2^64 - 1 gives exactly
  // 0x100000001, and 0x700000000 / 0x80000000 = 14.
  const Case cases[] = {
      {0x100000005ull, 2, 0x80000002ull, 1},
      {0, 7, 0, 0},
      {0xFFFFFFFFFFFFFFFFull, 1, 0xFFFFFFFFFFFFFFFFull, 0},
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu, 0x100000001ull, 0},
      {0xFFFFFFFFFFFFFFFFull, 10, 0x1999999999999999ull, 5},
      {12345678901234567890ull, 1000000000u, 12345678901ull, 234567890u},
      {0x0000000700000000ull, 0x80000000u, 14, 0},
  };
  for (const Case &c : cases) {
    // No expected remainder equals this preset, so a missing store, even of zero, is caught.
    UINT32 remainder = 0xDEADBEEF;
    EXPECT_EQ(DivU64x32Remainder(c.dividend, c.divisor, &remainder), c.quotient) << c.dividend;
    EXPECT_EQ(remainder, c.remainder) << c.dividend;
    // A null remainder pointer must not change the quotient.
    EXPECT_EQ(DivU64x32Remainder(c.dividend, c.divisor, nullptr), c.quotient) << c.dividend;
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(BaseLib, DivisionByZeroIsReportedAndAnswersZero) {
  UINT32 remainder = 0xDEADBEEF;
  // A zero divisor yields quotient 0 and also stores remainder 0.
  EXPECT_EQ(DivU64x32Remainder(0x100000005ull, 0, &remainder), 0u);
  EXPECT_EQ(remainder, 0u);
  EXPECT_EQ(DivU64x32Remainder(9, 0, nullptr), 0u);
  EXPECT_EQ(Reports(), std::vector<std::string>(2, "MdePkg/Library/BaseLib/DivU64x32Remainder: Divisor != 0"));
}

// The division instruction faults when the quotient does not fit 32 bits; the host's model of it stops
// the run as loudly, so a caller that breaks the precondition cannot pass on the host alone.
TEST(PlatformDivide, AQuotientBeyond32BitsStopsTheRun) {
  UINT32 remainder = 0;
  // The dividend is high word 4 and low word 5, that is 0x400000005. Dividing it by 5 gives
  // 0xCCCCCCCD with remainder 4. The next call's 0x500000000 / 5 needs 33 bits, because its high
  // word is not below the divisor.
  EXPECT_EQ(PlatformDivide64By32(4, 0x00000005u, 5, &remainder), 0xCCCCCCCDu);
  EXPECT_EQ(remainder, 4u);
  EXPECT_DEATH(PlatformDivide64By32(5, 0, 5, &remainder), "does not fit");
}

TEST_F(BaseLib, AsciiStrLength) {
  EXPECT_EQ(AsciiStrLength(""), 0u);
  EXPECT_EQ(AsciiStrLength("Dramatlas"), 9u);
  // With the built maximum of 0 a long string passes every check.
  const std::string long_string(5000, 'x');
  EXPECT_EQ(AsciiStrLength(long_string.c_str()), 5000u);
  EXPECT_TRUE(Reports().empty());

  // A null string is reported and measured as 0.
  EXPECT_EQ(AsciiStrLength(nullptr), 0u);
  EXPECT_EQ(Reports(), std::vector<std::string>{"MdePkg/Library/BaseLib/String: String != ((void *) 0)"});
}

TEST_F(BaseLib, ReadCpuidStoresOnlyThroughGivenPointers) {
  machine.cpu.setCpuid(1, {0x00A00F11u, 0x30000800u, 0x7ED8320Bu, 0x178BFBFFu});
  // With every pointer null the leaf is still returned, and the instruction runs exactly once.
  EXPECT_EQ(ReadCpuid(1, nullptr, nullptr, nullptr, nullptr), 1u);
  EXPECT_EQ(machine.cpu.cpuidQueries(), std::vector<uint32_t>{1});

  UINT32 eax = 0;
  UINT32 edx = 0;
  // Only the given EAX and EDX pointers are written.
  EXPECT_EQ(ReadCpuid(1, &eax, nullptr, nullptr, &edx), 1u);
  EXPECT_EQ(eax, 0x00A00F11u);
  EXPECT_EQ(edx, 0x178BFBFFu);

  UINT32 r[4] = {};
  EXPECT_EQ(ReadCpuid(1, &r[0], &r[1], &r[2], &r[3]), 1u);
  EXPECT_EQ(r[0], 0x00A00F11u);
  EXPECT_EQ(r[1], 0x30000800u);
  EXPECT_EQ(r[2], 0x7ED8320Bu);
  EXPECT_EQ(r[3], 0x178BFBFFu);
}

TEST_F(BaseLib, ReadIdtr) {
  machine.cpu.setIdtr(0x07FF, 0x12345678);
  IdtrRecord idtr = {};
  ReadIdtr(&idtr);
  const UINT16 limit = idtr.Limit;
  const UINTN base = idtr.Base;
  EXPECT_EQ(limit, 0x07FFu);
  EXPECT_EQ(base, 0x12345678u);

  // A null record is reported and nothing is read into it.
  ReadIdtr(nullptr);
  EXPECT_EQ(Reports(), std::vector<std::string>{"MdePkg/Library/BaseLib/X86ReadIdtr: Idtr != ((void *) 0)"});
}

TEST_F(BaseLib, InterruptStateSaveAndRestore) {
  for (const bool enabled : {false, true}) {
    machine.cpu.setInterruptFlag(enabled);
    EXPECT_EQ(InterruptsEnabled(), enabled ? TRUE : FALSE);
    // Bit 9 (0x200) of EFLAGS is the x86 interrupt flag, so it must agree with
    // `InterruptsEnabled`.
    EXPECT_EQ(ReadEflags() & 0x200u, enabled ? 0x200u : 0u);

    // A nested bracket restores exactly what it saved.
    const BOOLEAN outer = SaveAndMaskInterrupts();
    EXPECT_EQ(outer, enabled ? TRUE : FALSE);
    EXPECT_FALSE(machine.cpu.interruptFlag());
    const BOOLEAN inner = SaveAndMaskInterrupts();
    EXPECT_EQ(inner, FALSE);
    // `RestoreInterruptState` returns the state it was handed, which lets a caller chain it.
    EXPECT_EQ(RestoreInterruptState(inner), FALSE);
    EXPECT_FALSE(machine.cpu.interruptFlag());
    EXPECT_EQ(RestoreInterruptState(outer), outer);
    EXPECT_EQ(machine.cpu.interruptFlag(), enabled);
  }

  // Restoring FALSE masks even when interrupts are enabled; any non-zero state unmasks.
  machine.cpu.setInterruptFlag(true);
  RestoreInterruptState(FALSE);
  EXPECT_FALSE(machine.cpu.interruptFlag());
  EXPECT_EQ(RestoreInterruptState(0x80), 0x80);
  EXPECT_TRUE(machine.cpu.interruptFlag());

  MaskInterrupts();
  EXPECT_FALSE(machine.cpu.interruptFlag());
  UnmaskInterrupts();
  EXPECT_TRUE(machine.cpu.interruptFlag());
}

}  // namespace
