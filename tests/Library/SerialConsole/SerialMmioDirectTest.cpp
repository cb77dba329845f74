// A memory-mapped UART at the build's base address, without bridges: it alone is programmed and
// transmits; the Super I/O ports are the only port accesses.
#include <string>
#include <vector>

#include "tests/Library/SerialConsole/SerialRig.h"

namespace {

using zarn::host::MmioAccess;

TEST(SerialMmioDirect, TheUartAtTheBaseAddressIsProgrammedAndSendsEveryByte) {
  zarn::test::SerialRig rig({.cmosBaudSelect = 0x02, .mmioUartBase = 0xFEDC9000u, .mmioUartSpacing = 4});
  EXPECT_EQ(SerialFindRegisterBase(), 0xFEDC9000u);
  EXPECT_EQ(SerialInitialize(), EFI_SUCCESS);
  EXPECT_EQ(SerialWrite(zarn::test::bytes("mmio\n"), 5), 5u);
  EXPECT_EQ(SerialWrite(zarn::test::bytes(""), 0), 0u);

  ASSERT_TRUE(rig.board.mmioUart.has_value());
  EXPECT_EQ(rig.board.mmioUart->transmittedText(), "mmio\n");
  EXPECT_EQ(rig.board.mmioUart->divisor(), 2);
  EXPECT_EQ(rig.board.mmioUart->lineControl(), 0x03);
  EXPECT_EQ(rig.board.mmioUart->fifoControl(), 0x01);
  for (const MmioAccess &a : rig.machine.mmio.trace()) {
    EXPECT_TRUE(a.address >= 0xFEDC9000u && a.address < 0xFEDC9020u) << std::hex << a.address;
  }
  // Super I/O start-up and the CMOS baud byte only; no PCI access, nothing at 0x3F8 or 0x2F8.
  for (const zarn::host::IoAccess &a : rig.machine.io.trace()) {
    EXPECT_TRUE(a.port == 0x4E || a.port == 0x4F || a.port == 0x70 || a.port == 0x71) << std::hex << a.port;
  }
}

}  // namespace
