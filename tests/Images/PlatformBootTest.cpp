// The whole platform dispatched by its dependency expressions on the host: the order of the PEIM list
// changes nothing, and a withheld PPI leaves exactly the PEIMs that wait for it undispatched.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "Platform/Host/Devices/StandardPlatform.h"
#include "Platform/Host/Machine.h"
#include "Platform/Host/Modules/DebugPrintProducer.h"
#include "Platform/Host/Modules/MemoryInitModule.h"
#include "Platform/Host/Modules/PlatformBoot.h"

namespace {

using namespace zarn::host;

// Holds what one boot yields: the per-PEIM results returned by bootPlatform and a text trace. Two
// boots can then be compared by a single string equality.
struct Outcome {
  std::vector<PeimOutcome> peims;
  std::string trace;  // dispatches, PPIs, HOB bytes, messages and service calls, in order
};

// Writes two lowercase hex digits per byte with no separators; for example {0x0a, 0xff} gives
// "0aff". The 3-byte buffer holds the two digits and snprintf's terminator.
std::string hex(std::span<const uint8_t> bytes) {
  std::string out;
  char b[3];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    out += b;
  }
  return out;
}

// Builds a fresh machine, board, producer and memory-init module on every call, so nothing from an
// earlier boot reaches the trace. `order` is handed to bootPlatform as the PEIM list order, and is
// empty in the default runs. publishMemoryInfo lets a test withhold the memory-information PPI.
Outcome boot(const std::vector<size_t> &order, bool publishMemoryInfo) {
  Machine machine;
  StandardPlatform board(machine.io, machine.mmio);
  DebugPrintProducer producer;
  MemoryInitModule memoryInit;
  memoryInit.config().holes = {{0xA0000, 0x60000, 1}, {0xC0000000, 0x40000000, 0}};
  memoryInit.config().topOfMemory = 0x240000000;
  memoryInit.config().counts = {1, 1, 1, 0};
  // Counts how often the setup's consumer callback ran. The trace ends with this count, so the
  // tests can require exactly one run.
  int consumerRuns = 0;
  PlatformBootSetup setup;
  setup.debugPrint = &producer;
  setup.memoryInit = &memoryInit;
  setup.publishMemoryInfo = publishMemoryInfo;
  setup.dramatlasImage = ZARN_IMAGE_DIR "/Dramatlas.so";
  setup.quilkeepImage = ZARN_IMAGE_DIR "/Quilkeep.so";
  setup.consumer = [&] { ++consumerRuns; };
  setup.order = order;
  // bootPlatform runs the whole dispatch first. The trace starts empty and is built afterwards
  // from the machine's and producer's records.
  Outcome out{bootPlatform(machine, setup), {}};
  // Each trace line starts with a tag letter (D, P, H, M or S), so a search such as "D Dramatlas"
  // only matches dispatch lines and never a message that contains the name.
  for (const DispatchRecord &d : machine.dispatches()) out.trace += "D " + d.module + " " + std::to_string(d.status) + "\n";
  for (const PpiRecord &p : machine.pei.ppis()) {
    // Writes the PPI's GUID as its 16 raw bytes in hex, followed by the installing module's name.
    out.trace += "P " + hex({reinterpret_cast<const uint8_t *>(&p.guid), 16}) + " " + p.installer + "\n";
  }
  // The hand-off HOB and the hole map's address name host addresses, which differ from boot to boot.
  for (const HobRecord &h : machine.pei.hobs()) out.trace += "H " + h.creator + " " + (h.type == 1 ? "" : hex(h.bytes)) + "\n";
  // Any message containing "HoleMapPtr" is reduced to that word alone, because it prints a host
  // address that changes from boot to boot. The traces of two boots would never be equal
  // otherwise.
  for (const ModuleMessageRecord &m : producer.messages()) {
    out.trace += "M " + m.module + " " + (m.text.find("HoleMapPtr") == std::string::npos ? m.text : "HoleMapPtr\n");
  }
  // Recording service calls by name also fixes their order, so a reordered PEIM list that changed
  // the call sequence would change the trace.
  for (const ServiceCall &c : machine.pei.calls()) out.trace += "S " + c.module + " " + serviceName(c.service) + "\n";
  out.trace += "consumer " + std::to_string(consumerRuns) + "\n";
  return out;
}

// The reference boot uses the default order. Every PEIM must be dispatched with EFI_SUCCESS, and
// the Dramatlas dispatch must be followed directly by the Quilkeep dispatch.
TEST(PlatformBoot, ListOrderChangesNothing) {
  const Outcome reference = boot({}, true);
  for (const PeimOutcome &p : reference.peims) {
    EXPECT_EQ(p.state, PeiPeimDispatched) << p.name;
    EXPECT_EQ(p.status, EFI_SUCCESS) << p.name;
  }
  EXPECT_NE(reference.trace.find("D Dramatlas 0\nD Quilkeep 0\n"), std::string::npos);
  EXPECT_NE(reference.trace.find("consumer 1\n"), std::string::npos);
  // Five permutations of the indices 0 to 4, with a different index first in each. Every one must
  // reproduce the reference trace exactly.
  const std::vector<std::vector<size_t>> orders = {
      {4, 3, 2, 1, 0}, {3, 2, 4, 0, 1}, {2, 0, 4, 1, 3}, {1, 4, 0, 3, 2}, {0, 1, 3, 2, 4}};
  for (const std::vector<size_t> &order : orders) {
    const Outcome other = boot(order, true);
    // The streamed digits name the failing order, e.g. "43210".
    EXPECT_EQ(other.trace, reference.trace) << order[0] << order[1] << order[2] << order[3] << order[4];
  }
}

// With publishMemoryInfo false, both the default order and the reversed order must leave Dramatlas
// alone pending.
TEST(PlatformBoot, WithheldMemoryInformationLeavesOnlyDramatlasWaiting) {
  for (const std::vector<size_t> &order : std::vector<std::vector<size_t>>{{}, {4, 3, 2, 1, 0}}) {
    const Outcome out = boot(order, false);
    ASSERT_EQ(out.peims.size(), 5u);
    // peims comes back in this fixed order even when the list was dispatched reversed, so one name
    // table serves both runs.
    const std::string names[] = {"DebugPrint", "MemoryInit", "Dramatlas", "Quilkeep", "AccessorConsumer"};
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(out.peims[i].name, names[i]);
      // Index 2 is Dramatlas, the only PEIM expected to stay pending.
      EXPECT_EQ(out.peims[i].state, i == 2 ? PeiPeimPending : PeiPeimDispatched) << names[i];
    }
    const PeimOutcome &dramatlas = out.peims[2];
    // A pending PEIM reports EFI_NOT_STARTED and lists the GUIDs it still waits for; here exactly
    // one, compared as 16 raw bytes.
    EXPECT_EQ(dramatlas.status, EFI_NOT_STARTED);
    ASSERT_EQ(dramatlas.waitingFor.size(), 1u);
    const EFI_GUID memoryInformation = {0x19d0b7a4, 0xe26c, 0x4f35, {0xa7, 0x93, 0x0e, 0x5c, 0x8b, 0xf1, 0x24, 0x6d}};
    EXPECT_EQ(std::memcmp(&dramatlas.waitingFor[0], &memoryInformation, 16), 0);
    EXPECT_EQ(out.peims[3].status, EFI_SUCCESS);
    // Dramatlas never appears among the dispatch records, while Quilkeep and the consumer still
    // run.
    EXPECT_EQ(out.trace.find("D Dramatlas"), std::string::npos);
    EXPECT_NE(out.trace.find("D Quilkeep 0\n"), std::string::npos);
    EXPECT_NE(out.trace.find("consumer 1\n"), std::string::npos);
  }
}

// A list that is too short, one with a duplicate, and one with index 5 (past 0 to 4) must each
// make the boot throw std::invalid_argument.
TEST(PlatformBoot, AnOrderThatDoesNotNameEveryPeimOnceIsRefused) {
  for (const std::vector<size_t> &order : std::vector<std::vector<size_t>>{{0, 1, 2, 3}, {0, 1, 2, 3, 3}, {0, 1, 2, 3, 5}}) {
    EXPECT_THROW(boot(order, true), std::invalid_argument);
  }
}

}  // namespace
