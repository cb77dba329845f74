// What a Dramatlas run leaves behind when a service, the memory-information PPI or its data fails:
// the status, the messages, and exactly which HOBs and PPIs exist afterwards.
#include <functional>

#include "Mem/Dramatlas/Dramatlas.h"
#include "tests/Mem/Dramatlas/DramatlasFixture.h"
#include "tests/support/ObjectOf.h"

namespace zarn::test {
namespace {

using host::Fault;
using host::Service;

// One row of the table: how to break the run, and every observable result the run must leave.
struct FailureCase {
  const char *name;
  std::function<void(host::Machine &, host::MemoryInitModule &)> setup;  // before installing the PPI
  EFI_STATUS status;
  bool silent;                     // no message at all
  std::vector<std::string> tail;   // otherwise: the last messages
  // These count the memory-information HOBs, configuration HOBs and ready PPIs present after the
  // run.
  size_t memInfoHobs;
  size_t configHobs;
  size_t readyPpis;
  // These are the assertion expressions recorded, in order, and most rows expect none.
  std::vector<std::string> assertions = {};
  bool memoryPpi = true;  // the memory-initialization module installs its PPI
};

// These messages close a successful configuration step, and kConfigFailed adds the failure line
// that follows them.
const std::vector<std::string> kConfigDone = {"BuildHobInfo: BuildHobMemoryConfigInfoData!\r\n",
                                              "NumOfAllocInfoHob = 16\r\n"};
const std::vector<std::string> kConfigFailed = {"BuildHobInfo: BuildHobMemoryConfigInfoData!\r\n",
                                                "NumOfAllocInfoHob = 16\r\n",
                                                "BuildHobInfo: BuildHobMemoryConfigInfoData FAILED!\r\n"};

class FailureTest : public DramatlasFixture {};

TEST_F(FailureTest, EveryFailureLeavesExactlyWhatItShould) {
  // after is the number of calls that pass before the injected status is returned, so after = 1
  // fails the second call.
  const auto fault = [](Service s, EFI_STATUS st, uint32_t after = 0) {
    return [=](host::Machine &m, host::MemoryInitModule &) { m.pei.injectFault({s, st, after, 1}); };
  };
  const auto config = [](const std::function<void(host::MemoryInitConfig &)> &f) {
    return [=](host::Machine &, host::MemoryInitModule &mem) { f(mem.config()); };
  };
  // The holes sit at 0x1000, 0x3000, up to 0x13000, each 0x1000 long, with a gap before each one.
  std::vector<host::HoleSpec> twentyOne;  // ten holes after gaps and a closing range
  for (uint64_t k = 0; k < 10; ++k) twentyOne.push_back({0x2000 * k + 0x1000, 0x1000, 2});

  // A failed CreateHob surfaces as EFI_NOT_FOUND with a recorded assertion, and when the second
  // one fails the memory map HOB already made stays. Warnings from LocatePpi or GetHoleMap come
  // back silently as the status, with nothing published. In the hole rows, type 5 passes and type
  // 6 is refused. 0x1000 + 0x2000 ends at 0x3000, one byte past the next start at 0x2FFF.
  // 0xFFFFFFFFFFFFF000 + 0x1001 passes 2^64 by one, while + 0x1000 ends exactly there and only the
  // entry after it is refused.
  const FailureCase cases[] = {
      {"success", nullptr, EFI_SUCCESS, false, kConfigDone, 1, 1, 1},
      {"memory-information PPI missing", nullptr, EFI_NOT_FOUND, true, {}, 0, 0, 0, {}, false},
      {"memory-information PPI found with a null interface",
       [](host::Machine &m, host::MemoryInitModule &) { m.pei.installPpi(gMemoryInformationPpiGuid, nullptr); },
       EFI_NOT_FOUND, true, {}, 0, 0, 0, {}, false},
      {"first LocatePpi answers a warning", fault(Service::LocatePpi, EFI_WARN_STALE_DATA), EFI_WARN_STALE_DATA,
       true, {}, 0, 0, 0},
      {"second LocatePpi fails", fault(Service::LocatePpi, EFI_DEVICE_ERROR, 1), EFI_DEVICE_ERROR, true, {}, 0, 0, 0},
      {"second LocatePpi answers a warning", fault(Service::LocatePpi, EFI_WARN_BUFFER_TOO_SMALL, 1),
       EFI_WARN_BUFFER_TOO_SMALL, true, {}, 0, 0, 0},
      {"GetHoleMap fails", config([](auto &c) { c.holeMapStatus = EFI_DEVICE_ERROR; }), EFI_DEVICE_ERROR, true,
       {}, 0, 0, 0},
      {"GetHoleMap answers a warning", config([](auto &c) { c.holeMapStatus = EFI_WARN_STALE_DATA; }),
       EFI_WARN_STALE_DATA, true, {}, 0, 0, 0},
      {"null hole map", config([](auto &c) { c.nullHoleMap = true; }), EFI_NOT_FOUND, true, {}, 0, 0, 0},
      {"memory map HOB cannot be created", fault(Service::CreateHob, EFI_OUT_OF_RESOURCES), EFI_NOT_FOUND, false,
       {"    SizeOfMemInfoHob: 0x2E\r\n", "BuildHobInfo: Failed to build gZarnMemoryInfoHobGuid Hob!\r\n"}, 0, 0, 0,
       {"Hob != ((void *) 0)"}},
      {"configuration HOB cannot be created", fault(Service::CreateHob, EFI_OUT_OF_RESOURCES, 1), EFI_NOT_FOUND,
       false, kConfigFailed, 1, 0, 0, {"Hob != ((void *) 0)"}},
      {"InstallPpi fails", fault(Service::InstallPpi, EFI_OUT_OF_RESOURCES), EFI_OUT_OF_RESOURCES, false,
       kConfigDone, 1, 1, 0},
      // Bad input from the memory-information PPI, refused before anything is published.
      {"hole type above 5",
       config([](auto &c) { c.holes = {{0x1000, 0x1000, 5}, {0x4000, 0x1000, 6}}; }), EFI_UNSUPPORTED, false,
       {"BuildHobInfo: Unsupported hole type 6 at entry 1\r\n"}, 0, 0, 0},
      {"holes out of order",
       config([](auto &c) { c.holes = {{0x4000, 0x1000, 0}, {0x1000, 0x1000, 0}}; }), EFI_INVALID_PARAMETER,
       false, {"BuildHobInfo: Hole map entry 1 overlaps or is out of order\r\n"}, 0, 0, 0},
      {"overlapping holes",
       config([](auto &c) { c.holes = {{0x1000, 0x2000, 0}, {0x2FFF, 0x1000, 1}}; }), EFI_INVALID_PARAMETER,
       false, {"BuildHobInfo: Hole map entry 1 overlaps or is out of order\r\n"}, 0, 0, 0},
      {"hole runs past 2^64",
       config([](auto &c) { c.holes = {{0xFFFFFFFFFFFFF000, 0x1001, 0}}; }), EFI_INVALID_PARAMETER, false,
       {"BuildHobInfo: Hole map entry 0 ends beyond the address space\r\n"}, 0, 0, 0},
      {"hole after one that ends at 2^64",
       config([](auto &c) { c.holes = {{0xFFFFFFFFFFFFF000, 0x1000, 0}, {0x10000, 0x1000, 0}}; }),
       EFI_INVALID_PARAMETER, false, {"BuildHobInfo: Hole map entry 1 overlaps or is out of order\r\n"}, 0, 0, 0},
      {"twenty-one descriptors",
       config([&](auto &c) {
         // Ten gaps, ten holes and the closing range 0x14000–0x15000 make 21 descriptors, one over
         // the limit.
         c.holes = twentyOne;
         c.topOfMemory = 0x15000;
       }),
       EFI_BUFFER_TOO_SMALL, false, {"BuildHobInfo: Memory map needs more than 20 descriptors\r\n"}, 0, 0, 0},
      {"twenty-one descriptors without a closing range",
       config([&](auto &c) {
         c.holes = twentyOne;
         // With the extra hole the map no longer ends in a range, yet it still needs more than 20
         // descriptors.
         c.holes.push_back({0x15000, 0x1000, 0});
         c.topOfMemory = 0x16000;
       }),
       EFI_BUFFER_TOO_SMALL, false, {"BuildHobInfo: Memory map needs more than 20 descriptors\r\n"}, 0, 0, 0},
      {"configuration longer than a HOB holds",
       config([](auto &c) { c.counts = {255, 1, 17, 0}; }), EFI_NOT_FOUND, false, kConfigFailed, 1, 0, 0,
       {"DataLength <= (0xFFF8 - sizeof (EFI_HOB_GUID_TYPE))"}},
      {"configuration just within a HOB", config([](auto &c) { c.counts = {255, 1, 16, 0}; }), EFI_SUCCESS, false,
       kConfigDone, 1, 1, 1},
      {"array without a source",
       config([](auto &c) {
         // The next row differs only in its third count, which is 0, and there the same null
         // source is accepted.
         c.counts = {1, 1, 1, 0};
         c.nullSource[7] = true;
       }),
       EFI_INVALID_PARAMETER, false,
       {"NumOfAllocInfoHob = 16\r\n", "BuildHobMemoryConfigInfoData: Array 7 has no source\r\n",
        "BuildHobInfo: BuildHobMemoryConfigInfoData FAILED!\r\n"},
       1, 0, 0},
      {"empty array without a source",
       config([](auto &c) {
         c.counts = {1, 1, 0, 0};
         c.nullSource[7] = true;
       }),
       EFI_SUCCESS, false, kConfigDone, 1, 1, 1},
  };

  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    host::Machine m;
    m.makeCurrent();
    // Each row gets a fresh machine, but the debug record is shared, so it is cleared here.
    debugRecord().clear();
    host::MemoryInitModule mem;
    mem.config() = memoryInit.config();
    // The fixture's memory config is copied first, then the top of memory is lowered to 0x1000.
    mem.config().topOfMemory = 0x1000;
    // setup runs before install, so config changes and PPIs installed here are already in place
    // when the module installs its own PPI. Rows with memoryPpi false leave that PPI out entirely.
    if (c.setup) c.setup(m, mem);
    if (c.memoryPpi) mem.install(m);
    host::DebugPrintProducer print;
    // The print PPI is installed in every row, so a silent row means Dramatlas printed nothing,
    // not that nothing was listening.
    print.install(m);

    // The module entry is called directly, without PeimEntryPoint or its constructors.
    EXPECT_EQ(DramatlasEntry(nullptr, m.pei.servicesPointer()), c.status);

    const std::vector<std::string> got = print.texts();
    if (c.silent) {
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_GE(got.size(), c.tail.size());
      // Only the tail is compared, so earlier progress messages may vary.
      EXPECT_EQ(std::vector<std::string>(got.end() - c.tail.size(), got.end()), c.tail);
    }
    EXPECT_EQ(m.pei.guidHobData(gZarnMemoryInfoHobGuid).size(), c.memInfoHobs);
    EXPECT_EQ(m.pei.guidHobData(gMemoryConfigInfoDataHobGuid).size(), c.configHobs);
    // Every row has two HOBs besides Dramatlas's own, so the remainder must be exactly the
    // expected ones.
    EXPECT_EQ(m.pei.hobs().size() - 2, c.memInfoHobs + c.configHobs);  // no other HOB
    size_t ready = 0;
    // A bool adds as 0 or 1, so this counts the ready PPIs by GUID.
    for (const host::PpiRecord &p : m.pei.ppis()) ready += host::sameGuid(p.guid, gMemoryHobsReadyPpiGuid);
    EXPECT_EQ(ready, c.readyPpis);
    EXPECT_EQ(debugRecord().expressions(), c.assertions);
  }
}

TEST_F(FailureTest, CompletionPpiIsOneWordBehindAStaticDescriptor) {
  // Installing the fixture's default config must lead to success.
  memoryInit.install(machine);
  ASSERT_EQ(DramatlasEntry(nullptr, machine.pei.servicesPointer()), EFI_SUCCESS);
  const EFI_PEI_PPI_DESCRIPTOR *descriptor = nullptr;
  const void *ppi = machine.pei.locatePpi(gMemoryHobsReadyPpiGuid, 0, &descriptor);
  ASSERT_NE(ppi, nullptr);
  EXPECT_EQ(descriptor->Flags, 0x80000010u);
  // The PPI's interface is read as one 32-bit word.
  EXPECT_EQ(*static_cast<const uint32_t *>(ppi), 0x00000400u);
  // Descriptor, GUID and PPI are static data of the module, not its stack: the foundation keeps the
  // descriptor after the entry returns.
  const std::string module = objectOf(reinterpret_cast<const void *>(&DramatlasEntry));
  // objectOf names the loaded object that holds an address, and an empty name would leave the
  // comparisons below without meaning.
  ASSERT_NE(module, "");
  // All three lie in the entry's own object, so they outlive the call.
  EXPECT_EQ(objectOf(descriptor), module);
  EXPECT_EQ(objectOf(descriptor->Guid), module);
  EXPECT_EQ(objectOf(ppi), module);
}

}  // namespace
}  // namespace zarn::test
