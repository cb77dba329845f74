/*
 * Builds the simulated board's standard devices and binds them. The constructor registers the PCI
 * functions, applies the options, and then attaches the devices to the I/O bus. The UART ports go
 * through SuperIoDecodedUart gates, which check the Super I/O registers on every access. reset
 * returns each device to power-on and applies the options again. The destructor detaches only from
 * the I/O bus.
 */
#include "Platform/Host/Devices/StandardPlatform.h"

namespace zarn::host {

namespace {

// Unset optionals leave the register as it is. Uart16550::reset does not touch the busy state, so
// every apply either holds or releases the transmitter explicitly.
void applyUartOptions(Uart16550 &uart, const UartOptions &o) {
  if (o.lineControl) uart.setLineControl(*o.lineControl);
  if (o.divisor) uart.setDivisor(*o.divisor);
  if (o.fifoControl) uart.setFifoControl(*o.fifoControl);
  if (o.heldBusy) {
    uart.holdTransmitterBusy();
  } else {
    uart.releaseTransmitter();
  }
}

void presetSuperIoUart(SuperIo &chip, uint8_t logicalDevice, uint8_t activate, uint16_t base, uint8_t interrupt) {
  chip.set(logicalDevice, SuperIo::kActivate, activate);
  // Base and interrupt are written only for an active device. For example, base 0x3F8 gives high
  // byte 0x03 and low byte 0xF8.
  if (activate == 0) return;
  chip.set(logicalDevice, SuperIo::kIoBaseHigh, static_cast<uint8_t>(base >> 8));
  chip.set(logicalDevice, SuperIo::kIoBaseLow, static_cast<uint8_t>(base));
  chip.set(logicalDevice, SuperIo::kInterrupt, interrupt);
}

}  // namespace

bool SuperIoDecodedUart::decoding() const {
  // Both conditions are checked on each access, so firmware writes to the chip change decoding at
  // once.
  return chip_.active(logicalDevice_) && chip_.ioBase(logicalDevice_) == base_;
}

uint32_t SuperIoDecodedUart::read(uint32_t offset, unsigned width) {
  if (!decoding()) return 0xFFFFFFFFu;  // the bus keeps the access's width
  return uart_.read(offset, width);
}

void SuperIoDecodedUart::write(uint32_t offset, unsigned width, uint32_t value) {
  if (decoding()) uart_.write(offset, width, value);
}

StandardPlatform::StandardPlatform(IoBus &io, MmioBus &mmio, const StandardPlatformOptions &options)
    : firstUart(options.firstUart.spacing),
      secondUart(options.secondUart.spacing),
      io_(io),
      options_(options),
      firstUartPorts_(superIo, SuperIo::kUartA, 0x3F8, firstUart),
      secondUartPorts_(superIo, SuperIo::kUartB, 0x2F8, secondUart) {
  pci.addFunction(kHostBridge, {kSimulatedPciVendorId, 0x0B00, 0x060000});
  pci.addFunction(kIsaBridge, {kSimulatedPciVendorId, 0x0B1F, 0x060100}, true);
  pci.addFunction(kAcpiDecode, {kSimulatedPciVendorId, 0x0B12, 0x068000}, true);
  pci.addExtendedConfigEnable(0);
  // Node 0 is already added above, so it is skipped here to avoid a duplicate.
  if (options.extendedEnableNode != 0) pci.addExtendedConfigEnable(options.extendedEnableNode);
  if (options.mmioUartBase) mmioUart.emplace(options.mmioUartSpacing);

  // Options are applied before any device is attached to a bus.
  applyOptions();

  attachCmos(io, cmos);
  attachSuperIo(io, superIo);
  // An absent UART is never attached, so nothing claims its ports.
  if (options.firstUart.present) io.attach(0x3F8, static_cast<uint16_t>(firstUart.span()), firstUartPorts_);
  if (options.secondUart.present) io.attach(0x2F8, static_cast<uint16_t>(secondUart.span()), secondUartPorts_);
  attachPciHost(io, pci);
  attachMarkerPort(io, marker);
  if (mmioUart) attachUart(mmio, *mmioUart, *options.mmioUartBase);
}

StandardPlatform::~StandardPlatform() {
  // The MMIO bus has no way to unbind; the platform must outlive its use (see the header).
  for (Device *d :
       {static_cast<Device *>(&cmos), static_cast<Device *>(&superIo), static_cast<Device *>(&firstUartPorts_),
        static_cast<Device *>(&secondUartPorts_), static_cast<Device *>(&pci), static_cast<Device *>(&marker)}) {
    io_.detach(*d);
  }
}

void StandardPlatform::reset() {
  cmos.reset();
  superIo.reset();
  firstUart.reset();
  secondUart.reset();
  pci.reset();
  marker.reset();
  if (mmioUart) mmioUart->reset();
  // Presets are applied after every device is reset, so they survive the reset.
  applyOptions();
}

void StandardPlatform::applyOptions() {
  cmos.set(0x0E, options_.cmosDiagnosticStatus);
  cmos.set(0x6F, options_.cmosBaudSelect);
  // Little-endian: 0x12345678 puts 0x78 at 0x7A and 0x12 at 0x7D.
  for (unsigned i = 0; i < 4; ++i)
    cmos.set(static_cast<uint8_t>(0x7A + i), static_cast<uint8_t>(options_.cmosDebugLevel >> (8 * i)));
  presetSuperIoUart(superIo, SuperIo::kUartA, options_.superIoUartAActivate, 0x3F8, 4);
  presetSuperIoUart(superIo, SuperIo::kUartB, options_.superIoUartBActivate, 0x2F8, 3);
  applyUartOptions(firstUart, options_.firstUart);
  applyUartOptions(secondUart, options_.secondUart);
}

}  // namespace zarn::host
