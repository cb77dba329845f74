// The serial console as the deliverables are built: port-mapped UARTs at 0x3F8 and 0x2F8, no bridges,
// no flow control, FIFO settings 0x07 (bursts of 16).
#include <string>
#include <vector>

#include "tests/Library/SerialConsole/SerialRig.h"

namespace {

using zarn::host::StandardPlatformOptions;
using zarn::host::UartOptions;
using zarn::test::accessesIn;
using zarn::test::bytes;
using zarn::test::Rd;
using zarn::test::SerialRig;
using zarn::test::superIoActive;
using zarn::test::transmitSteps;
using zarn::test::Wr;
using zarn::test::writesIn;

// Bits 1 and 2 of the CMOS byte pick the divisor and the other six bits are ignored. 0xFA & 0x06 =
// 0x02 gives divisor 2, the same as 0x02, and 0xF9 & 0x06 = 0 gives divisor 1, the same as 0x00.
// The selections 0, 2, 4 and 6 give divisors 1, 2, 6 and 12.
TEST(SerialInitialize, BaudRateComesFromBits1And2OfCmosByte0x6F) {
  struct Case {
    uint8_t cmos;
    uint16_t divisor;
  };
  for (const Case c : {Case{0x00, 1}, Case{0xF9, 1}, Case{0x02, 2}, Case{0xFA, 2}, Case{0x04, 6}, Case{0x06, 12}}) {
    SCOPED_TRACE(c.cmos);
    SerialRig rig({.cmosBaudSelect = c.cmos});
    EXPECT_EQ(SerialInitialize(), EFI_SUCCESS);
    // Both Super I/O UARTs get the same settings: 8N1, FIFO control left at 0x01 after the reset
    // write, no interrupts and no modem control lines.
    for (const zarn::host::Uart16550 *uart : {&rig.board.firstUart, &rig.board.secondUart}) {
      EXPECT_EQ(uart->divisor(), c.divisor);
      EXPECT_EQ(uart->lineControl(), 0x03);
      EXPECT_EQ(uart->fifoControl(), 0x01);
      EXPECT_EQ(uart->interruptEnable(), 0x00);
      EXPECT_EQ(uart->modemControl(), 0x00);
    }
    // CMOS byte 0x6F is read once and nothing in CMOS is written.
    const std::vector<zarn::host::Cmos::Access> cmos = {{0x6F, c.cmos, false}};
    // Each rig is new, so this list holds only this initialization's CMOS traffic.
    EXPECT_EQ(rig.board.cmos.accesses(), cmos);
  }
}

TEST(SerialInitialize, ProgramsAFreshUartInOrder) {
  SerialRig rig({.cmosBaudSelect = 0x04});
  SerialInitialize();
  // The first seven accesses read the current divisor with DLAB set and then restore the line
  // control. A fresh UART reads back divisor 0, so it is reprogrammed, but only after the line
  // status shows the transmitter idle (0x60). CMOS selection 0x04 gives divisor 6, and FIFO
  // control is written 0x00 and then 0x01.
  const std::vector<zarn::test::PortAccess> expected = {
      Rd(0x3FB, 0x00), Rd(0x3FB, 0x00), Wr(0x3FB, 0x80), Rd(0x3F9, 0x00),  // DLAB on, divisor read
      Rd(0x3F8, 0x00), Rd(0x3FB, 0x80), Wr(0x3FB, 0x00),                   // DLAB off
      Rd(0x3FD, 0x60),                                                     // transmitter idle
      Wr(0x3FB, 0x80), Wr(0x3F9, 0x00), Wr(0x3F8, 0x06), Wr(0x3FB, 0x03),  // divisor 6, 8N1
      Wr(0x3FA, 0x00), Wr(0x3FA, 0x01), Wr(0x3F9, 0x00), Wr(0x3FC, 0x00),  // FIFOs, no interrupts
  };
  EXPECT_EQ(accessesIn(rig.machine.io, 0x3F8, 8), expected);
  // The second UART comes after the first one is done.
  const auto &t = rig.machine.io.trace();
  // firstSecond starts at t.size() to mean "not seen yet", so it keeps the first access in
  // 0x2F8-0x2FF. lastFirst is overwritten on each match and ends at the last access in
  // 0x3F8-0x3FF.
  size_t lastFirst = 0, firstSecond = t.size();
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].port >= 0x3F8 && t[i].port < 0x400) lastFirst = i;
    if (t[i].port >= 0x2F8 && t[i].port < 0x300 && firstSecond == t.size()) firstSecond = i;
  }
  EXPECT_LT(lastFirst, firstSecond);
}

TEST(SerialInitialize, AUartAlreadyProgrammedAlikeIsOnlyReadThroughTheDivisorLatch) {
  struct Case {
    const char *name;
    uint8_t lcr;
    uint16_t divisor;
    bool reprogrammed;
  };
  // Bit 6 (break) of the line control is left out of the comparison, so 0x43 matches 8N1. Bit 2
  // (two stop bits) is compared, so 0x07 does not match.
  const Case cases[] = {
      {"8N1 at 115200", 0x03, 1, false},
      {"break bit is not a line setting", 0x43, 1, false},
      {"two stop bits", 0x07, 1, true},
      {"other divisor", 0x03, 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SerialRig rig({.firstUart = UartOptions::programmed(c.lcr, c.divisor)});
    EXPECT_EQ(SerialInitialize(), EFI_SUCCESS);
    const auto writes = writesIn(rig.machine.io, 0x3F8, 8);
    if (c.reprogrammed) {
      // Ten writes: the two line-control writes of the divisor check plus the eight programming
      // writes of the fresh-UART sequence.
      EXPECT_EQ(writes.size(), 10u);
      EXPECT_EQ(rig.board.firstUart.lineControl(), 0x03);
      EXPECT_EQ(rig.board.firstUart.divisor(), 1);
    } else {
      // DLAB is set and cleared around the current value, so 0x43 goes out as 0xC3 and comes back
      // as 0x43 with the break bit kept.
      const std::vector<zarn::test::PortAccess> expected = {Wr(0x3FB, c.lcr | 0x80), Wr(0x3FB, c.lcr)};
      EXPECT_EQ(writes, expected);
      // No wait for the transmitter either.
      for (const auto &a : accessesIn(rig.machine.io, 0x3F8, 8)) EXPECT_NE(a.port, 0x3FD);
    }
  }
}

TEST(SuperIoInitialize, WritesTheTableOnlyWhenNeitherUartIsActive) {
  // Index port 0x4E selects a register and 0x4F carries its data. Register 0x07 selects logical
  // device 3 and then device 2, and register 0x30 of each is read.
  const std::vector<zarn::test::PortAccess> probe = {
      Wr(0x4E, 0x07), Wr(0x4F, 0x03), Wr(0x4E, 0x30), Rd(0x4F, 0),
      Wr(0x4E, 0x07), Wr(0x4F, 0x02), Wr(0x4E, 0x30), Rd(0x4F, 0),
  };
  // Device 3 gets base 0x03F8 through registers 0x60/0x61 and 0x70 = 4. Device 2 gets base 0x02F8
  // and 0x70 = 3. Each is then activated through 0x30 = 1, as the checks after the loop confirm.
  const std::vector<zarn::test::PortAccess> table = {
      Wr(0x4E, 0x07), Wr(0x4F, 0x03), Wr(0x4E, 0x60), Wr(0x4F, 0x03), Wr(0x4E, 0x61), Wr(0x4F, 0xF8),
      Wr(0x4E, 0x70), Wr(0x4F, 0x04), Wr(0x4E, 0x30), Wr(0x4F, 0x01), Wr(0x4E, 0x07), Wr(0x4F, 0x02),
      Wr(0x4E, 0x60), Wr(0x4F, 0x02), Wr(0x4E, 0x61), Wr(0x4F, 0xF8), Wr(0x4E, 0x70), Wr(0x4F, 0x03),
      Wr(0x4E, 0x30), Wr(0x4F, 0x01),
  };
  struct Case {
    uint8_t device3;
    uint8_t device2;
    bool written;
  };
  // A read of 0x81 does not count as active, so the check is not on bit 0 alone. One device
  // reading 1 is enough to keep the table unwritten.
  for (const Case c : {Case{0, 0, true}, Case{1, 0, false}, Case{0, 1, false}, Case{0x81, 0, true}, Case{0x81, 0x81, true}}) {
    SCOPED_TRACE(testing::Message() << int(c.device3) << "/" << int(c.device2));
    SerialRig rig({.superIoUartAActivate = c.device3, .superIoUartBActivate = c.device2});
    SuperIoInitialize();
    // Entries 3 and 7 are the two reads of register 0x30, so they take the values the rig was
    // built with.
    auto expected = probe;
    expected[3].value = c.device3;
    expected[7].value = c.device2;
    if (c.written) expected.insert(expected.end(), table.begin(), table.end());
    EXPECT_EQ(accessesIn(rig.machine.io, 0x4E, 2), expected);
  }
  SerialRig rig;
  EXPECT_EQ(SerialPlatformInitialize(), EFI_SUCCESS);
  EXPECT_EQ(rig.board.superIo.ioBase(3), 0x3F8);
  EXPECT_EQ(rig.board.superIo.ioBase(2), 0x2F8);
  EXPECT_EQ(rig.board.superIo.get(3, 0x70), 4);
  EXPECT_EQ(rig.board.superIo.get(2, 0x70), 3);
}

// One logical device already active leaves the table unwritten, so the other UART stays switched off:
// it is neither programmed nor sent to, and the active one works on its own.
TEST(SerialConsole, AUartTheSuperIoLeavesOffGetsNothing) {
  for (const bool device3Active : {true, false}) {
    SCOPED_TRACE(device3Active ? "device 3 active" : "device 2 active");
    SerialRig rig({.superIoUartAActivate = uint8_t(device3Active ? 1 : 0),
                   .superIoUartBActivate = uint8_t(device3Active ? 0 : 1)});
    EXPECT_EQ(SerialInitialize(), EFI_SUCCESS);
    EXPECT_EQ(SerialWrite(bytes("one side\n"), 9), 9u);
    const zarn::host::Uart16550 &on = device3Active ? rig.board.firstUart : rig.board.secondUart;
    const zarn::host::Uart16550 &off = device3Active ? rig.board.secondUart : rig.board.firstUart;
    EXPECT_EQ(on.transmittedText(), "one side\n");
    EXPECT_EQ(on.divisor(), 1);
    EXPECT_TRUE(off.transmitted().empty());
    // Divisor 0 and line control 0x00 are the power-on values, so the switched-off UART was never
    // programmed.
    EXPECT_EQ(off.divisor(), 0);
    EXPECT_EQ(off.lineControl(), 0x00);
  }
}

TEST(SerialWrite, SendsBurstsOf16EachAfterTheFifoTestAndBothTransmittersEmpty) {
  SerialRig rig;
  SerialInitialize();
  rig.machine.io.clearTrace();
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  ASSERT_EQ(text.size(), 40u);
  EXPECT_EQ(SerialWrite(bytes(text), 40), 40u);
  std::vector<std::string> expected;
  // 40 bytes go out in bursts of 16, 16 and 8. Each burst starts with the FIFO test on the first
  // UART's IIR and one LSR read per UART. Then each byte is written to the first UART and then to
  // the second.
  for (unsigned burst : {16, 16, 8}) {
    expected.insert(expected.end(), {"I", "L1", "L2"});
    for (unsigned i = 0; i < burst; ++i) expected.insert(expected.end(), {"a", "b"});
  }
  EXPECT_EQ(transmitSteps(rig.machine.io), expected);
  EXPECT_EQ(rig.board.firstUart.transmittedText(), text);
  EXPECT_EQ(rig.board.secondUart.transmittedText(), text);
}

TEST(SerialWrite, ZeroBytesDrainsBothUartsAndReturnsZero) {
  SerialRig rig(
      superIoActive({.firstUart = UartOptions::programmed(0x03, 1), .secondUart = UartOptions::programmed(0x03, 1)}));
  // The first UART reports busy for three LSR reads and the second for one, so the drain polls
  // them four and two times, in turn. There is no IIR read because nothing is sent.
  rig.board.firstUart.busyForLsrReads(3);
  rig.board.secondUart.busyForLsrReads(1);
  EXPECT_EQ(SerialWrite(bytes("x"), 0), 0u);
  const std::vector<std::string> expected = {"L1", "L1", "L1", "L1", "L2", "L2"};
  EXPECT_EQ(transmitSteps(rig.machine.io), expected);
}

TEST(SerialWrite, NullBufferSendsNothingAndTouchesNoPort) {
  SerialRig rig;
  EXPECT_EQ(SerialWrite(nullptr, 5), 0u);
  EXPECT_EQ(SerialWrite(nullptr, 0), 0u);
  EXPECT_TRUE(rig.machine.io.trace().empty());
}

TEST(SerialWrite, FifosOffAtTheFirstUartStopsBeforeTheBurst) {
  SerialRig rig(superIoActive({.secondUart = UartOptions::programmed(0x03, 1)}));  // first UART at power-on: IIR 0x01
  // IIR 0x01 reports the FIFOs off. The write gives up after that single read and returns 0, and
  // the second UART gets nothing even though it is ready.
  EXPECT_EQ(SerialWrite(bytes("hello"), 5), 0u);
  EXPECT_EQ(transmitSteps(rig.machine.io), std::vector<std::string>{"I"});
  EXPECT_TRUE(rig.board.firstUart.transmitted().empty());
  EXPECT_TRUE(rig.board.secondUart.transmitted().empty());
  // Only the first UART's FIFOs are tested.
  SerialRig other(superIoActive({.firstUart = UartOptions::programmed(0x03, 1)}));
  // Here the first UART's FIFO test passes, and the second UART, still at power-on, sends too
  // because its FIFOs are never tested.
  EXPECT_EQ(SerialWrite(bytes("hello"), 5), 5u);
  EXPECT_EQ(other.board.secondUart.transmittedText(), "hello");
}

TEST(SerialConsole, AnAbsentUartDoesNotKeepTheOtherFromWorking) {
  for (const bool firstAbsent : {true, false}) {
    SCOPED_TRACE(firstAbsent ? "0x3F8 absent" : "0x2F8 absent");
    StandardPlatformOptions options;
    (firstAbsent ? options.firstUart : options.secondUart) = UartOptions::absent();
    SerialRig rig(options);
    EXPECT_EQ(SerialInitialize(), EFI_SUCCESS);
    EXPECT_EQ(SerialWrite(bytes("boot\n"), 5), 5u);
    const zarn::host::Uart16550 &present = firstAbsent ? rig.board.secondUart : rig.board.firstUart;
    EXPECT_EQ(present.transmittedText(), "boot\n");
    EXPECT_EQ(present.divisor(), 1);
    EXPECT_EQ(present.lineControl(), 0x03);
  }
}

// A transmitter that never reports empty costs a bounded number of polls per wait; the boot goes on
// and the other UART receives everything.
TEST(SerialConsole, AUartHeldBusyDoesNotHangTheBoot) {
  SerialRig rig({.firstUart = {.heldBusy = true}});
  EXPECT_EQ(SerialInitialize(), EFI_SUCCESS);
  EXPECT_EQ(rig.board.secondUart.divisor(), 1);
  EXPECT_EQ(rig.board.firstUart.divisor(), 1);  // programmed after the wait gave up
  EXPECT_EQ(SerialWrite(bytes("hello"), 5), 5u);
  EXPECT_EQ(SerialWrite(bytes("x"), 0), 0u);
  EXPECT_EQ(rig.board.secondUart.transmittedText(), "hello");
  EXPECT_EQ(rig.board.firstUart.transmittedText(), "hello");
  // Three waits (initialization, one burst, the drain), each given up after at most 100000 polls.
  EXPECT_GT(rig.board.firstUart.lsrReads(), 3u);
  EXPECT_LE(rig.board.firstUart.lsrReads(), 300000u);
}

TEST(SerialConsole, WithoutBridgesOrFlowControlNoPciOrModemStatusAccess) {
  SerialRig rig;
  // Without bridges the base is the fixed first port, and writability needs no modem status, so
  // neither call reaches any port.
  EXPECT_EQ(SerialFindRegisterBase(), 0x3F8u);
  EXPECT_TRUE(SerialWritable(0x3F8));
  EXPECT_TRUE(SerialWritable(0x2F8));
  EXPECT_TRUE(rig.machine.io.trace().empty());
}

}  // namespace
