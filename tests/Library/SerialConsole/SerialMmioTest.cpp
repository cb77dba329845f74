// MMIO mode: memory windows of the bridges, the UART's memory BAR, memory decode enables, and the
// UART's registers reached with byte accesses 4 bytes apart.
#include <string>
#include <vector>

#include "tests/Library/SerialConsole/SerialRig.h"

namespace {

using zarn::host::MmioAccess;
using zarn::host::PciBarKind;
using zarn::host::PciHost;
using zarn::host::PciLocation;
using zarn::test::SerialRig;
using Config = PciHost::ConfigAccess;

constexpr PciLocation kBridge{0, 0x1C, 0};
// The UART sits on the bridge's secondary bus 1.
constexpr PciLocation kUart{1, 0x00, 0};

// The rig's memory-mapped UART answers at 0xFE001000 with registers 4 bytes apart. The first test
// expects the empty memory BAR to be assigned that address.
zarn::host::StandardPlatformOptions mmioBoard() { return {.mmioUartBase = 0xFE001000u, .mmioUartSpacing = 4}; }

// An I/O BAR first, then the memory BAR the walk must pick.
void buildPath(PciHost &pci, uint32_t windowBase, uint32_t windowLimit, uint32_t memoryBar) {
  pci.addBridge(kBridge, {.primaryBus = 0, .secondaryBus = 1, .subordinateBus = 1});
  pci.setBridgeMemoryWindow(kBridge, windowBase, windowLimit);
  pci.addFunction(kUart, {0x5A52, 0x0B50, 0x070002});
  // BAR 0 is an empty I/O BAR. In MMIO mode the walk passes over it and takes BAR 1 at config
  // offset 0x14.
  pci.addBar(kUart, 0, PciBarKind::Io, 8, 0);
  pci.addBar(kUart, 1, PciBarKind::Memory32, 4096, memoryBar);
  pci.addPowerManagement(kUart, 0x44, 3);
}

TEST(SerialMmio, FindsTheMemoryBarEnablesMemoryDecodeAndWritesFifoControlThroughMmio) {
  SerialRig rig(mmioBoard());
  buildPath(rig.board.pci, 0xFE000000u, 0xFEFFFFFFu, 0);
  EXPECT_EQ(SerialFindRegisterBase(), 0xFE001000u);
  std::vector<Config> writes;
  for (const Config &c : rig.board.pci.configAccesses()) {
    if (c.write) writes.push_back(c);
  }
  // Order of writes: the empty memory BAR is assigned, then the UART's command register gets
  // 0x0002 (memory decode, where I/O mode writes 0x0001), then the power state goes from D3 to D0,
  // and the bridge comes last.
  const std::vector<Config> expected = {
      {kUart, 0x14, 4, 0xFE001000u, true, true}, {kUart, 0x04, 2, 0x0002, true, true},
      {kUart, 0x44, 2, 0x0000, true, true},      {kBridge, 0x04, 2, 0x0002, true, true}};
  EXPECT_EQ(writes, expected);
  // Back in D0: FIFO control at base + 2 x 4.
  ASSERT_TRUE(rig.board.mmioUart.has_value());
  // FIFO control is register 2, so with spacing 4 its byte lies at 0xFE001000 + 8.
  EXPECT_EQ(rig.machine.mmio.trace(), (std::vector<MmioAccess>{{0xFE001008u, 0x01, true}}));
  EXPECT_EQ(rig.board.mmioUart->fifoControl(), 0x01);

  // Each burst tests the FIFOs of the UART the walk found.
  const size_t before = rig.machine.mmio.trace().size();
  EXPECT_EQ(SerialWrite(zarn::test::bytes("hi"), 2), 2u);
  ASSERT_GT(rig.machine.mmio.trace().size(), before);
  // The burst starts with a byte read of IIR at that same address. 0xC1 is the value that reports
  // the FIFOs on and lets the burst go.
  EXPECT_EQ(rig.machine.mmio.trace()[before], (MmioAccess{0xFE001008u, 0xC1, false}));
}

TEST(SerialMmio, MemoryWindowsAreCheckedLikeIoWindows) {
  struct Case {
    const char *name;
    uint32_t windowBase, windowLimit, bar;
  };
  // Each case leaves the BAR unusable: the window's limit is below its base, or the BAR lies below
  // or above a window covering 0xFE000000-0xFEFFFFFF.
  const Case cases[] = {
      {"window limit below base", 0xFE000000u, 0xFD0FFFFFu, 0},
      {"BAR below the window", 0xFE000000u, 0xFEFFFFFFu, 0xFD000000u},
      {"BAR above the window", 0xFE000000u, 0xFEFFFFFFu, 0xFF000000u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SerialRig rig(mmioBoard());
    buildPath(rig.board.pci, c.windowBase, c.windowLimit, c.bar);
    EXPECT_EQ(SerialFindRegisterBase(), 0u);
    EXPECT_EQ(SerialInitialize(), EFI_DEVICE_ERROR);
  }
}

TEST(SerialMmio, TheMemoryMappedUartIsProgrammedAndSendsEveryByteAndNoPortNumberIsUsedAsAnAddress) {
  // CMOS selection 0x04 gives divisor 6 here, as it does for the port UARTs.
  SerialRig rig({.cmosBaudSelect = 0x04, .mmioUartBase = 0xFE001000u, .mmioUartSpacing = 4});
  buildPath(rig.board.pci, 0xFE000000u, 0xFEFFFFFFu, 0);
  EXPECT_EQ(SerialInitialize(), EFI_SUCCESS);
  const std::string text = "0123456789abcdefghij";  // two bursts
  EXPECT_EQ(SerialWrite(zarn::test::bytes(text), 20), 20u);
  EXPECT_EQ(SerialWrite(zarn::test::bytes(text), 0), 0u);

  ASSERT_TRUE(rig.board.mmioUart.has_value());
  EXPECT_EQ(rig.board.mmioUart->transmittedText(), text);
  EXPECT_EQ(rig.board.mmioUart->lineControl(), 0x03);
  EXPECT_EQ(rig.board.mmioUart->divisor(), 6);
  EXPECT_EQ(rig.board.mmioUart->interruptEnable(), 0x00);
  // Eight registers at spacing 4 span 0x20 bytes, so every access must fall in
  // 0xFE001000-0xFE00101F. An address built from a port number such as 0x3FD would fall outside.
  for (const MmioAccess &a : rig.machine.mmio.trace()) {
    EXPECT_TRUE(a.address >= 0xFE001000u && a.address < 0xFE001020u) << std::hex << a.address;
  }
  // The port-mapped Super I/O UARTs receive nothing in MMIO mode.
  EXPECT_TRUE(rig.board.firstUart.transmitted().empty());
  EXPECT_TRUE(rig.board.secondUart.transmitted().empty());
}

}  // namespace
