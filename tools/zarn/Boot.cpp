/*
 * Runs a scenario's boot on the host machine model and collects what it produced into a
 * BootResult. runBoot builds the machine, its standard devices, CPUID answers, flash and block
 * DRAM, injected faults and module setup. It then boots the two module images through
 * bootPlatform, whose consumer hook calls callAccessors to exercise each accessor slot named by
 * the scenario. Afterwards, dispatches, messages, UARTs, HOBs, PPIs and service calls are read off
 * the machine. The HOB list's and hole map's host addresses are rewritten to fixed physical ones
 * so that two runs report alike.
 */
#include "tools/zarn/Boot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "Guid/ZarnGuids.h"
#include "Platform/Host/Devices/StandardPlatform.h"
#include "Platform/Host/Machine.h"
#include "Platform/Host/Modules/MemoryInitModule.h"
#include "Platform/Host/Modules/OutputBlockDram.h"
#include "Platform/Host/Modules/PlatformBoot.h"
#include "Platform/Ia32/Boot/BootProtocol.h"
#include "Pi/PiHob.h"
#include "Ppi/QuilAccessor.h"

namespace zarn::tool {

namespace {

// Unlike the emulator's version, every register value here is read back from the device model,
// whether or not the UART is present.
UartResult uartResult(const UartSetup &setup, const host::Uart16550 &uart) {
  UartResult r;
  r.present = setup.present;
  r.transmitted = uart.transmittedText();
  r.lineSettings = uart.lineSettings();
  r.lineControl = uart.lineControl();
  r.divisor = uart.divisor();
  r.baud = uart.baudRate();
  return r;
}

// Out-parameter storage of one call: every byte 0xA5 before the call, so an untouched one shows.
struct OutSlot {
  // alignas(8) keeps the slot aligned for the UINT64 and pointer writes made through as<T>().
  alignas(8) uint8_t bytes[8];
  OutSlot() { std::memset(bytes, 0xA5, sizeof bytes); }
  template <typename T>
  T *as() {
    return reinterpret_cast<T *>(bytes);
  }
};

// This reads in host byte order. Pointer reads all 8 bytes because a host pointer is host-sized. A
// slot the call never wrote reads back as 0xA5 repeated, for example 0xA5A5 for U16.
uint64_t readOut(const OutSlot &slot, OutKind kind) {
  switch (kind) {
    case OutKind::U8: return slot.bytes[0];
    case OutKind::U16: {
      uint16_t v;
      std::memcpy(&v, slot.bytes, sizeof v);
      return v;
    }
    case OutKind::U32: {
      uint32_t v;
      std::memcpy(&v, slot.bytes, sizeof v);
      return v;
    }
    case OutKind::U64:
    case OutKind::Pointer: {
      uint64_t v;
      std::memcpy(&v, slot.bytes, sizeof v);
      return v;
    }
  }
  return 0;
}

// The slot number selects one PPI member. Only slots 9 and 16 write a second output, through `o1`.
// Any slot above 19 throws logic_error.
EFI_STATUS callSlot(const ZARN_QUIL_ACCESSOR_PPI &ppi, unsigned slot, const std::vector<uint32_t> &a, OutSlot &o0,
                    OutSlot &o1) {
  switch (slot) {
    case 0: return ppi.GetDornInstanceTrov(o0.as<UINT8>());
    case 1: return ppi.GetDornRecoveryFlagTrov(o0.as<UINT8>());
    case 2: return ppi.GetDimmCfgUpdatedFlagTrov(o0.as<UINT8>());
    case 3: return ppi.GetG3T3Level1ByteTrov(a[0], a[1], o0.as<UINT8>());
    case 4: return ppi.GetG3T3Level2ByteTrov(a[0], a[1], a[2], o0.as<UINT8>());
    case 5: return ppi.GetG3T3Level3ByteTrov(a[0], a[1], a[2], a[3], o0.as<UINT8>());
    case 6: return ppi.GetG3T3Level3DataByteTrov(a[0], a[1], a[2], a[3], a[4], o0.as<UINT8>());
    case 7: return ppi.GetG1T2ArrayByteTrov(a[0], a[1], o0.as<UINT8>());
    case 8: return ppi.GetG1T15ByteTrov(a[0], o0.as<UINT8>());
    case 9: return ppi.GetG1T15BufferTrov(a[0], o0.as<VOID *>(), o1.as<UINT32>());
    case 10: return ppi.GetG1T17FirstByteTrov(a[0], o0.as<UINT8>());
    case 11: return ppi.GetFixedByteTrov(a[0], o0.as<UINT8>());
    case 12: return ppi.GetG1T17SecondByteTrov(a[0], o0.as<UINT8>());
    case 13: return ppi.GetG1T17RecordTrov(a[0], a[1], o0.as<VOID *>());
    case 14: return ppi.GetG1T2FirstWordTrov(a[0], o0.as<UINT16>());
    case 15: return ppi.GetG1T2SecondWordTrov(a[0], o0.as<UINT16>());
    case 16: return ppi.GetG1T2SelectedValueTrov(a[0], a[1], o0.as<UINT16>(), o1.as<UINT64>());
    case 17: return ppi.GetG3T2DwordTrov(a[0], o0.as<UINT32>());
    case 18: return ppi.GetG3T2RecordTrov(a[0], a[1], o0.as<VOID *>());
    case 19: return ppi.GetG7T3WordTrov(a[0], o0.as<UINT16>());
  }
  throw std::logic_error("accessor slot out of range");
}

// The later module: finds the accessor PPI through the platform (never counted, never faulted) and calls
// each slot; it runs as Quilkeep, so the slots' own service calls are Quilkeep's and are counted.
void callAccessors(host::Machine &machine, const Scenario &s, const host::DebugPrintProducer &producer, BootResult &r) {
  // The lookup goes straight to machine.pei rather than through a module, which is why it is
  // neither counted nor subject to injected faults.
  const auto *ppi = static_cast<const ZARN_QUIL_ACCESSOR_PPI *>(machine.pei.locatePpi(gZarnQuilAccessorPpiGuid));
  r.accessorPpiFound = ppi != nullptr;
  if (!ppi) return;
  for (const AccessorCall &call : s.accessorCalls) {
    const AccessorSlot &slot = kAccessorSlots[call.slot];
    AccessorResult a;
    a.slot = call.slot;
    a.args = call.args;
    // firstMessage and endMessage form the half-open range of debug messages printed during this
    // one call.
    a.firstMessage = producer.messages().size();
    OutSlot o0, o1;
    a.status = callSlot(*ppi, call.slot, call.args, o0, o1);
    a.endMessage = producer.messages().size();
    for (unsigned k = 0; k < slot.outputs; ++k) {
      OutputValue v{slot.outKinds[k], readOut(k == 0 ? o0 : o1, slot.outKinds[k]), std::nullopt};
      // A pointer output holds a host address, so it is also mapped to the physical address the
      // host memory model backs. `physical` stays empty if physicalOf finds none.
      if (v.kind == OutKind::Pointer) v.physical = machine.memory.physicalOf(reinterpret_cast<const void *>(v.value));
      a.outputs.push_back(v);
    }
    r.accessors.push_back(std::move(a));
  }
}

// The host keeps two records in its own memory that the firmware prints the address of: the HOB list
// and the platform module's hole map. Reports show them at fixed physical addresses instead, so that two
// runs give the same report: the HOB list where the emulator's foundation puts it, the hole map just
// above it.
constexpr uint64_t kHobListPhysical = BootHobListBase;
// The hole map's fixed address is the first byte past the HOB list's reserved size.
constexpr uint64_t kHoleMapPhysical = BootHobListBase + BootHobListSize;

struct HostRange {
  uint64_t host, size, physical;
};

// The physical address of a host address (all 64 bits, or only the low 32 as a module printed them); a
// record's end address counts as its own (the hand-off HOB names the list's end).
std::optional<uint64_t> physicalOf(const std::vector<HostRange> &ranges, uint64_t value, bool low32) {
  // The first range containing the value wins. For example, a host base of 0x7F0012345000 with
  // low32 becomes 0x12345000, so 0x12345010 maps to physical+0x10. The end address base+size is
  // accepted too, because the test is `<=`.
  for (const HostRange &r : ranges) {
    const uint64_t base = low32 ? r.host & 0xFFFFFFFFu : r.host;
    if (value >= base && value - base <= r.size) return r.physical + (value - base);
  }
  return std::nullopt;
}

// "HoleMapPtr: %x" and "QuilInfoPtr %x": the number after the prefix, when it names a host record.
void translateMessage(std::string &text, const std::vector<HostRange> &ranges) {
  // At most 8 hex digits are taken, as a 32-bit %x prints them. An empty or longer run is left
  // alone, which also keeps stoull from seeing an empty string. A match is replaced in uppercase
  // hex, and an unmatched number is left unchanged.
  for (const char *prefix : {"HoleMapPtr: ", "QuilInfoPtr "}) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos) continue;
    const size_t start = at + std::strlen(prefix);
    const size_t end = text.find_first_not_of("0123456789ABCDEFabcdef", start);
    const size_t count = (end == std::string::npos ? text.size() : end) - start;
    if (count == 0 || count > 8) continue;
    if (const auto p = physicalOf(ranges, std::stoull(text.substr(start, count), nullptr, 16), true))
      text.replace(start, count, fmt::format("{:X}", *p));
  }
}

// The hand-off HOB's five addresses into its own list.
void translateHandoff(std::vector<uint8_t> &hob, const std::vector<HostRange> &ranges) {
  // The walk goes in 8-byte steps from EfiMemoryTop to the end of the handoff table, or to the end
  // of the HOB bytes if those are shorter. Only values inside a host range are rewritten.
  for (size_t at = offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiMemoryTop);
       at + 8 <= std::min(hob.size(), sizeof(EFI_HOB_HANDOFF_INFO_TABLE)); at += 8) {
    uint64_t value;
    std::memcpy(&value, hob.data() + at, sizeof value);
    if (const auto p = physicalOf(ranges, value, false)) std::memcpy(hob.data() + at, &*p, sizeof *p);
  }
}

}  // namespace

BootResult runBoot(const Scenario &s, const std::string &imageDir) {
  // Both images are checked before any machine is built, so a missing build fails with a hint and
  // no partial boot.
  const std::vector<std::string> paths = {imageDir + "/Dramatlas.so", imageDir + "/Quilkeep.so"};
  for (const auto &p : paths)
    if (!std::filesystem::exists(p))
      throw std::runtime_error(p + ": image not found (build the images, or name their folder with --images)");

  host::Machine machine;
  machine.makeCurrent();

  host::StandardPlatformOptions options;
  options.firstUart = s.com1;
  options.secondUart = s.com2;
  options.superIoUartAActivate = s.superIoUartAActivate;
  options.superIoUartBActivate = s.superIoUartBActivate;
  options.extendedEnableNode = s.apicIdBits;
  host::StandardPlatform platform(machine.io, machine.mmio, options);
  for (const auto &[index, value] : s.cmos) platform.cmos.set(index, value);

  machine.cpu.setCpuid(0x80000001u, {s.cpuSignature, 0, 0, 0});
  // Leaf 1 EBX carries the APIC ID bits in its top nibble, so apicIdBits is shifted left by 28.
  machine.cpu.setCpuid(1u, {0, uint32_t(s.apicIdBits) << 28, 0, 0});
  machine.cpu.setMm0(s.mm0);

  machine.memory.setFlashImage(s.flashImage);
  const uint64_t address = s.outputBlock.address;
  // DRAM is added only when blockDramEnd lies above the block's address. The block's bytes are
  // written only when the block is present and has bytes.
  if (blockDramEnd(s) > address) machine.memory.addDram(address, blockDramEnd(s) - address);
  if (s.outputBlock.present && !s.outputBlock.bytes.empty()) machine.memory.write(address, s.outputBlock.bytes);

  machine.pei.setRevision(s.revision);
  for (const host::Fault &f : s.faults) machine.pei.injectFault(f);
  host::DebugPrintProducer producer;
  host::MemoryInitModule memoryInit(s.memoryInfo.config);

  BootResult r;
  host::PlatformBootSetup setup;
  setup.debugPrint = s.debugPrintPpi ? &producer : nullptr;
  setup.memoryInit = &memoryInit;
  setup.publishMemoryInfo = s.memoryInfo.present;
  setup.dramatlasImage = paths[0];
  setup.quilkeepImage = paths[1];
  // The hook captures `r` by reference, so accessor results land in `r` while bootPlatform runs.
  // `r`, `producer` and `machine` must therefore outlive that call.
  setup.consumer = [&] { callAccessors(machine, s, producer, r); };
  for (const host::PeimOutcome &o : host::bootPlatform(machine, setup)) {
    // Only PEIMs that were not dispatched are recorded, together with what each was waiting for
    // and its fault.
    if (o.state != PeiPeimDispatched) r.undispatched.push_back({o.name, o.waitingFor, o.fault});
  }

  for (const host::DispatchRecord &d : machine.dispatches()) {
    ModuleResult m{d.module, {}, d.status};
    // Constructors are matched to a dispatch by module name, in the order the machine recorded
    // them.
    for (const host::ConstructorRecord &c : machine.constructors())
      if (c.module == d.module) m.constructors.push_back({c.constructor, c.status});
    r.modules.push_back(std::move(m));
  }
  const std::vector<HostRange> hostRanges = {
      {reinterpret_cast<uintptr_t>(machine.pei.hobList()), machine.pei.hobCapacity(), kHobListPhysical},
      {reinterpret_cast<uintptr_t>(memoryInit.holeMapAddress()),
       s.memoryInfo.config.holes.size() * sizeof(HoleMapEntry), kHoleMapPhysical}};
  r.messages = producer.messages();
  for (host::ModuleMessageRecord &m : r.messages) translateMessage(m.text, hostRanges);
  r.com1 = uartResult(s.com1, platform.firstUart);
  r.com2 = uartResult(s.com2, platform.secondUart);
  for (const host::HobRecord &h : machine.pei.hobs()) {
    // The length as created; the header's HobLength is that rounded up to a multiple of 8.
    HobResult hob{h.offset, h.type, static_cast<uint16_t>(h.bytes.size()), {h.bytes.begin(), h.bytes.end()}, h.creator};
    if (h.type == EFI_HOB_TYPE_HANDOFF) translateHandoff(hob.bytes, hostRanges);
    r.hobs.push_back(std::move(hob));
  }
  for (const host::PpiRecord &p : machine.pei.ppis()) r.ppis.push_back({p.guid, p.installer});
  r.breakpoints = machine.cpu.breakpoints().size();
  r.markers = platform.marker.values32();
  r.ioTrace = machine.io.trace();
  // Calls are merged into one summary per (module, service) pair, kept in first-seen order. Calls
  // with no module are counted under "platform", and any status other than EFI_SUCCESS counts as
  // failed.
  for (const host::ServiceCall &c : machine.pei.calls()) {
    const std::string service = host::serviceName(c.service);
    const std::string module = c.module.empty() ? "platform" : c.module;
    auto it = std::find_if(r.serviceCalls.begin(), r.serviceCalls.end(),
                           [&](const ServiceSummary &x) { return x.module == module && x.service == service; });
    if (it == r.serviceCalls.end()) it = r.serviceCalls.insert(r.serviceCalls.end(), {module, service, 0, 0});
    ++it->calls;
    if (c.status != EFI_SUCCESS) ++it->failed;
  }
  return r;
}

}  // namespace zarn::tool
