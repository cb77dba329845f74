// An emulator boot's console records turned into the boot result a host boot gives, and the emulator's
// own figures.
#include <algorithm>
#include <cstring>

#include "Platform/Host/Devices/Uart16550.h"
#include "Platform/Host/PhysicalMemory.h"
#include "tools/qemu/Console.h"

namespace zarn::qemu {

namespace {

using tool::BootResult;
using tool::OutKind;
using tool::OutputValue;

// An absent UART is not there to read back: its registers are as the scenario set them.
tool::UartResult uartResult(const tool::UartSetup &setup, const std::string &bytes, const ConsoleUart &state) {
  tool::UartResult r;
  r.present = setup.present;
  r.transmitted = bytes;
  r.lineControl = setup.present ? state.lineControl : setup.lineControl.value_or(0);
  r.divisor = setup.present ? state.divisor : setup.divisor.value_or(0);
  r.lineSettings = host::Uart16550::lineSettingsOf(r.lineControl);
  r.baud = host::Uart16550::baudRateOf(r.divisor);
  return r;
}

// A pointer out-parameter names memory when it points into what the host machine backs: the block's
// DRAM or the flash window. Otherwise its raw 8 bytes are shown, as on the host.
OutputValue outputOf(OutKind kind, const std::array<uint8_t, 8> &bytes, const tool::Scenario &s) {
  uint64_t raw = 0;
  std::memcpy(&raw, bytes.data(), sizeof raw);
  switch (kind) {
    case OutKind::U8: return {kind, bytes[0], std::nullopt};
    case OutKind::U16: return {kind, raw & 0xFFFF, std::nullopt};
    case OutKind::U32: return {kind, raw & 0xFFFFFFFF, std::nullopt};
    case OutKind::U64: return {kind, raw, std::nullopt};
    case OutKind::Pointer: break;
  }
  const uint64_t address = raw & 0xFFFFFFFF;  // IA32 pointers are 4 bytes
  const uint64_t dram = s.outputBlock.address;
  const uint64_t dramEnd = tool::blockDramEnd(s);
  const bool mapped = (address >= dram && address < dramEnd) || address >= host::PhysicalMemory::kFlashWindowBase;
  return {kind, mapped ? address : raw, mapped ? std::optional<uint64_t>(address) : std::nullopt};
}

void addHobs(BootResult &r, const ConsoleRecord &q) {
  size_t offset = 0;
  for (const ConsoleHob &h : q.hobs) {
    // The dump holds each HOB as its creator asked for it; the list itself steps by the rounded HobLength.
    tool::HobResult hob{offset, 0, static_cast<uint16_t>(h.bytes.size()), h.bytes, h.creator};
    uint16_t listed = hob.length;
    if (h.bytes.size() >= 4) {
      std::memcpy(&hob.type, h.bytes.data(), sizeof hob.type);
      std::memcpy(&listed, h.bytes.data() + 2, sizeof listed);
    }
    offset += listed;
    r.hobs.push_back(std::move(hob));
  }
}

Figures figuresOf(const ConsoleRecord &q) {
  Figures f;
  for (const ConsoleModule &m : q.modules) f.modules.push_back({m.name, m.stackPeak});
  for (const ConsoleAccessorCall &a : q.accessors)
    f.accessorStackPeak = std::max(f.accessorStackPeak.value_or(0), a.stackPeak);
  f.selfTests = q.selfTests;
  f.foundationReports = q.foundationReports;
  f.cpuidLeaf1Ebx = q.cpuidLeaf1Ebx;
  f.cpuidExtendedEax = q.cpuidExtendedEax;
  return f;
}

}  // namespace

Boot bootOf(const ConsoleRecord &q, const tool::Scenario &s, const std::string &com1, const std::string &com2) {
  BootResult r;
  for (const ConsoleModule &m : q.modules) r.modules.push_back({m.name, {}, m.status});
  r.messages = q.messages;
  r.com1 = uartResult(s.com1, com1, q.uarts[0]);
  r.com2 = uartResult(s.com2, com2, q.uarts[1]);
  addHobs(r, q);
  r.ppis = q.ppis;
  r.undispatched = q.undispatched;
  r.accessorPpiFound = q.accessorPpiFound;
  for (const ConsoleAccessorCall &a : q.accessors) {
    tool::AccessorResult out{a.slot, a.args, a.status, {}, a.firstMessage, a.endMessage};
    const tool::AccessorSlot &slot = tool::kAccessorSlots[a.slot];
    for (unsigned k = 0; k < slot.outputs; ++k) out.outputs.push_back(outputOf(slot.outKinds[k], a.outputs[k], s));
    r.accessors.push_back(std::move(out));
  }
  r.breakpoints = q.breakpoints;
  for (const ConsoleServiceCount &c : q.services)
    r.serviceCalls.push_back({c.module, host::serviceName(static_cast<host::Service>(c.service)), c.calls, c.failed});
  return {std::move(r), figuresOf(q)};
}

}  // namespace zarn::qemu
