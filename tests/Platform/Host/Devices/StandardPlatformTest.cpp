/*
 * Builds a StandardPlatform on fresh I/O and MMIO buses and checks that each option shows where
 * boot code reads it: CMOS through index 0x70 and data 0x71, super I/O registers through 0x4E/0x4F
 * after a select in register 0x07, UART registers at port or MMIO addresses, and PCI configuration
 * through 0xCF8/0xCFC. Logical device 3 carries the UART at 0x3F8 and device 2 the one at 0x2F8. A
 * UART decodes only while its device is active at its base. Reset restores the state built from
 * the options, and destruction releases the ports.
 */
#include <gtest/gtest.h>

#include "Platform/Host/Devices/StandardPlatform.h"

namespace zarn::host {
namespace {

uint8_t cmosByte(IoBus &bus, uint8_t index) {
  // The index must be written before the data port is read.
  bus.write(0x70, 1, index);
  return static_cast<uint8_t>(bus.read(0x71, 1));
}

TEST(StandardPlatformTest, OptionsShapeTheBoardAsTheBootFindsIt) {
  IoBus io;
  MmioBus mmio;
  StandardPlatform board(io, mmio,
                         {.firstUart = UartOptions::programmed(0x03, 6),
                          .secondUart = UartOptions::absent(),
                          .cmosDebugLevel = 0x80000000,
                          .cmosBaudSelect = 0x04,
                          .cmosDiagnosticStatus = 0x80,
                          .superIoUartAActivate = 0x01,
                          .extendedEnableNode = 3});

  EXPECT_EQ(cmosByte(io, 0x8E), 0x80);
  EXPECT_EQ(cmosByte(io, 0x6F), 0x04);
  // 0x80000000 is stored little-endian across 0x7A..0x7D, so the low byte is 0x00 and the high
  // byte 0x80.
  const uint8_t level[] = {cmosByte(io, 0x7A), cmosByte(io, 0x7B), cmosByte(io, 0x7C), cmosByte(io, 0x7D)};
  EXPECT_EQ(level[0], 0x00);
  EXPECT_EQ(level[3], 0x80);

  // Selects logical device 3, then reads its register 0x30, which holds superIoUartAActivate.
  io.write(0x4E, 1, 0x07);
  io.write(0x4F, 1, 0x03);
  io.write(0x4E, 1, 0x30);
  EXPECT_EQ(io.read(0x4F, 1), 0x01u);

  EXPECT_EQ(io.read(0x3FB, 1), 0x03u);  // LCR
  EXPECT_EQ(io.read(0x3FA, 1), 0xC1u);  // IIR: FIFOs on
  // Divisor 6 gives 115200 / 6 = 19200.
  EXPECT_EQ(board.firstUart.baudRate(), 19200u);
  // The absent UART's eight ports all read as all ones.
  for (uint16_t port = 0x2F8; port < 0x300; ++port) EXPECT_EQ(io.read(port, 1), 0xFFu) << port;

  // Extended-configuration enable functions of devices 0x18 and 0x1B; the ACPI decode function.
  for (uint32_t cf8 : {0x8000C400u, 0x8000DC00u, 0x8000FA00u}) {
    io.write(0xCF8, 4, cf8);
    EXPECT_NE(io.read(0xCFC, 4), 0xFFFFFFFFu) << std::hex << cf8;
  }
  io.write(0xCF8, 4, 0x8000D400);  // device 0x1A
  // A function the board does not provide reads all ones.
  EXPECT_EQ(io.read(0xCFC, 4), 0xFFFFFFFFu);
}

TEST(StandardPlatformTest, HeldBusyAndMemoryMappedUart) {
  IoBus io;
  MmioBus mmio;
  StandardPlatform board(io, mmio,
                         {.secondUart = {.heldBusy = true},
                          .superIoUartAActivate = 0x01,
                          .superIoUartBActivate = 0x01,
                          .mmioUartBase = 0xFEDC9000,
                          .mmioUartSpacing = 4});
  // 0x60 sets both transmitter-empty bits; the UART held busy reports 0x00.
  EXPECT_EQ(io.read(0x3FD, 1), 0x60u);
  EXPECT_EQ(io.read(0x2FD, 1), 0x00u);
  ASSERT_TRUE(board.mmioUart.has_value());
  mmio.write8(0xFEDC9000, 'm');
  // With registers 4 bytes apart, LSR (register 5) sits at 0xFEDC9000 + 5 × 4 = 0xFEDC9014.
  EXPECT_EQ(mmio.read8(0xFEDC9014), 0x60);
  EXPECT_EQ(board.mmioUart->transmittedText(), "m");
}

TEST(StandardPlatformTest, ResetReturnsToPowerOnWithTheOptions) {
  IoBus io;
  MmioBus mmio;
  StandardPlatform board(
      io, mmio,
      {.firstUart = UartOptions::programmed(0x03, 1), .superIoUartAActivate = 0x01, .superIoUartBActivate = 0x81});
  // LCR and device 2's activate register are changed, so the reset has something to undo.
  io.write(0x3FB, 1, 0x1F);
  io.write(0x4E, 1, 0x07);
  io.write(0x4F, 1, 0x02);
  io.write(0x4E, 1, 0x30);
  io.write(0x4F, 1, 0x00);
  board.reset();
  EXPECT_EQ(io.read(0x3FB, 1), 0x03u);
  // Device 2's activate returns to the option's 0x81.
  EXPECT_EQ(board.superIo.get(2, 0x30), 0x81);
}

void superIoWrite(IoBus &io, uint8_t logicalDevice, uint8_t reg, uint8_t value) {
  io.write(0x4E, 1, 0x07);
  io.write(0x4F, 1, logicalDevice);
  io.write(0x4E, 1, reg);
  io.write(0x4F, 1, value);
}

TEST(StandardPlatformTest, AUartAnswersOnlyWhileItsLogicalDeviceIsActiveAtItsBase) {
  struct Case {
    const char *name;
    uint8_t activate;
    uint16_t base;
    bool decodes;
  };
  const Case cases[] = {
      {"inactive", 0x00, 0x3F8, false},         {"active", 0x01, 0x3F8, true},
      {"bit 0 with others", 0x81, 0x3F8, true}, {"other bits only", 0x80, 0x3F8, false},
      {"active elsewhere", 0x01, 0x2F8, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IoBus io;
    MmioBus mmio;
    StandardPlatform board(io, mmio);
    // Writes the base high byte, then the low byte, then activate. The 0x81 and 0x80 cases show
    // that only bit 0 of activate counts.
    superIoWrite(io, 3, 0x60, static_cast<uint8_t>(c.base >> 8));
    superIoWrite(io, 3, 0x61, static_cast<uint8_t>(c.base));
    superIoWrite(io, 3, 0x30, c.activate);
    io.write(0x3FB, 1, 0x03);
    io.write(0x3F8, 1, 'x');
    // 0xFF is what a port reads when no UART decodes it.
    EXPECT_EQ(io.read(0x3FD, 1), c.decodes ? 0x60u : 0xFFu);
    EXPECT_EQ(board.firstUart.lineControl(), c.decodes ? 0x03 : 0x00);
    EXPECT_EQ(board.firstUart.transmittedText(), c.decodes ? "x" : "");
    // The other UART's device was never touched: it answers nothing.
    EXPECT_EQ(io.read(0x2FD, 1), 0xFFu);
  }

  // An activate value from the options comes with the device's usual base and interrupt.
  IoBus io;
  MmioBus mmio;
  StandardPlatform board(io, mmio, {.superIoUartBActivate = 0x01});
  // The usual base 0x2F8 and interrupt 3 come with the activate option.
  EXPECT_EQ(board.superIo.ioBase(2), 0x2F8);
  EXPECT_EQ(board.superIo.get(2, 0x70), 3);
  EXPECT_EQ(io.read(0x2FD, 1), 0x60u);
  EXPECT_EQ(io.read(0x3FD, 1), 0xFFu);
}

TEST(StandardPlatformTest, UnbindsItsPortsWhenDestroyed) {
  IoBus io;
  MmioBus mmio;
  { StandardPlatform board(io, mmio); }
  EXPECT_EQ(io.read(0x3FD, 1), 0xFFu);
  Cmos other;
  // Another CMOS can attach to the same ports once the board has let them go.
  EXPECT_NO_THROW(attachCmos(io, other));
}

}  // namespace
}  // namespace zarn::host
