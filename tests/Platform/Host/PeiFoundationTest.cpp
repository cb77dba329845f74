// The foundation's services as modules reach them: through the table behind the services pointer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/Host/Machine.h"
#include "Platform/Seam.h"

namespace zarn::host {
namespace {

constexpr EFI_GUID kGuidA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kGuidB = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};  // differs in the last byte
constexpr UINT32 kPpi = 0x00000010u;
// kPpi with the top bit, which ends a descriptor list; that bit alone, without 0x10, is refused.
constexpr UINT32 kPpiLast = 0x80000010u;

// One machine plus the services pointer its modules get; each wrapper calls through (*ps) as a
// module would.
struct Table {
  Machine machine;
  // Initialized from machine, so it must stay declared after it.
  const EFI_PEI_SERVICES **ps = machine.pei.servicesPointer();
  EFI_STATUS install(const EFI_PEI_PPI_DESCRIPTOR *list) { return (*ps)->InstallPpi(ps, list); }
  EFI_STATUS locate(const EFI_GUID &g, UINTN instance, VOID **ppi, EFI_PEI_PPI_DESCRIPTOR **d = nullptr) {
    return (*ps)->LocatePpi(ps, &g, instance, d, ppi);
  }
  EFI_STATUS create(UINT16 type, UINT16 length, VOID **hob) { return (*ps)->CreateHob(ps, type, length, hob); }
  // Walks the list the way firmware does: from GetHobList, by HobLength, to the end marker.
  std::vector<std::pair<UINT16, UINT16>> walk() {
    VOID *list = nullptr;
    EXPECT_EQ((*ps)->GetHobList(ps, &list), EFI_SUCCESS);
    std::vector<std::pair<UINT16, UINT16>> out;
    const auto *p = static_cast<const UINT8 *>(list);
    // The guard stops a list with no end marker, or one with a zero length, from looping forever.
    for (int guard = 0; guard < 1000; ++guard) {
      EFI_HOB_GENERIC_HEADER h;  // copied: a HOB after one of odd length is not aligned
      std::memcpy(&h, p, sizeof h);
      out.emplace_back(h.HobType, h.HobLength);
      if (h.HobType == 0xFFFF) break;
      p += h.HobLength;
    }
    return out;
  }
};

TEST(PeiFoundation, InstallsListsAndLocatesByGuidAndInstance) {
  Table t;
  // Static, so the PPI pointers outlive each call.
  static const UINT32 a0 = 0, b0 = 1, a1 = 2, a2 = 3;
  // A is installed twice in this list and once more in the next; B once.
  const EFI_PEI_PPI_DESCRIPTOR first[] = {{kPpi, &kGuidA, &a0}, {kPpi, &kGuidB, &b0}, {kPpiLast, &kGuidA, &a1}};
  const EFI_PEI_PPI_DESCRIPTOR second[] = {{kPpiLast, &kGuidA, &a2}};
  t.machine.pei.setRunningModule("Quilkeep");
  ASSERT_EQ(t.install(first), EFI_SUCCESS);
  ASSERT_EQ(t.install(second), EFI_SUCCESS);

  // Instances of A are numbered in install order across both lists.
  const UINT32 *expected[] = {&a0, &a1, &a2};
  for (UINTN i = 0; i < 3; ++i) {
    VOID *ppi = nullptr;
    EFI_PEI_PPI_DESCRIPTOR *d = nullptr;
    EXPECT_EQ(t.locate(kGuidA, i, &ppi, &d), EFI_SUCCESS) << i;
    EXPECT_EQ(ppi, expected[i]) << i;
    EXPECT_EQ(d ? d->Ppi : nullptr, expected[i]) << i;
  }
  VOID *ppi = nullptr;
  EXPECT_EQ(t.locate(kGuidB, 0, &ppi), EFI_SUCCESS);  // descriptor out-pointer not requested
  EXPECT_EQ(ppi, &b0);

  // A non-null sentinel that a NOT_FOUND answer must leave as it was.
  VOID *untouched = &ppi;
  EXPECT_EQ(t.locate(kGuidA, 3, &untouched), EFI_NOT_FOUND);
  EXPECT_EQ(t.locate(kGuidB, 1, &untouched), EFI_NOT_FOUND);
  EXPECT_EQ(untouched, &ppi);

  // Four descriptors in all, with B second.
  ASSERT_EQ(t.machine.pei.ppis().size(), 4u);
  EXPECT_EQ(t.machine.pei.ppis()[1].installer, "Quilkeep");
  EXPECT_EQ(t.machine.pei.calls().back().module, "Quilkeep");
}

TEST(PeiFoundation, RefusesBadDescriptorListsWholly) {
  static const UINT32 x = 0;
  const EFI_PEI_PPI_DESCRIPTOR noPpiFlag[] = {{kPpi, &kGuidA, &x}, {0x80000000u, &kGuidB, &x}};
  const EFI_PEI_PPI_DESCRIPTOR nullGuid[] = {{kPpiLast, nullptr, &x}};
  // 300 entries, none of which ends the list.
  const std::vector<EFI_PEI_PPI_DESCRIPTOR> neverTerminated(300, {kPpi, &kGuidA, &x});
  // noPpiFlag is refused even though its first entry is valid; a null list is refused too.
  const EFI_PEI_PPI_DESCRIPTOR *cases[] = {noPpiFlag, nullGuid, neverTerminated.data(), nullptr};
  for (const EFI_PEI_PPI_DESCRIPTOR *list : cases) {
    Table t;
    EXPECT_EQ(t.install(list), EFI_INVALID_PARAMETER);
    EXPECT_TRUE(t.machine.pei.ppis().empty());
  }
}

TEST(PeiFoundation, HobListStartsWithHandOffAndEndsWithEndMarker) {
  Table t;
  // A fresh list: the 56-byte hand-off HOB and the 8-byte end marker.
  EXPECT_EQ(t.walk(), (std::vector<std::pair<UINT16, UINT16>>{{0x0001, 56}, {0xFFFF, 8}}));

  VOID *guidHob = nullptr, *allocHob = nullptr, *oddHob = nullptr;
  ASSERT_EQ(t.create(0x0004, 24, &guidHob), EFI_SUCCESS);
  ASSERT_EQ(t.create(0x0002, 48, &allocHob), EFI_SUCCESS);
  ASSERT_EQ(t.create(0x0004, 25, &oddHob), EFI_SUCCESS);  // the header holds the length rounded up to 8
  EXPECT_EQ(t.walk(), (std::vector<std::pair<UINT16, UINT16>>{
                          {0x0001, 56}, {0x0004, 24}, {0x0002, 48}, {0x0004, 32}, {0xFFFF, 8}}));
  // HOBs follow one another with no gap.
  EXPECT_EQ(static_cast<UINT8 *>(allocHob), static_cast<UINT8 *>(guidHob) + 24);

  // The hand-off HOB tracks the end of the list.
  VOID *list = nullptr;
  (*t.ps)->GetHobList(t.ps, &list);
  const auto *handoff = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(list);
  // The end of the list is where the end marker begins, right after the 32 rounded bytes of the
  // last HOB.
  EXPECT_EQ(handoff->EfiEndOfHobList, reinterpret_cast<uintptr_t>(oddHob) + 32);

  const std::vector<HobRecord> view = t.machine.pei.hobs();
  ASSERT_EQ(view.size(), 5u);
  EXPECT_EQ(view.back().type, 0xFFFF);
  EXPECT_EQ(view[3].bytes.size(), 25u);  // as its creator asked
}

TEST(PeiFoundation, CreateHobRefusesShortLengthsAndAFullList) {
  Table t;
  // 56 for the hand-off + 8 for the end marker + 32 bytes free.
  t.machine.pei.resetHobList(56 + 8 + 32);  // room for 32 bytes of HOBs besides the end marker
  VOID *hob = &t;
  EXPECT_EQ(t.create(0x0004, 7, &hob), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(t.create(0x0004, 0, &hob), EFI_OUT_OF_RESOURCES);
  // Refusals leave hob as it was.
  EXPECT_EQ(hob, &t);
  EXPECT_EQ(t.create(0x0004, 24, &hob), EFI_SUCCESS);
  // After the 24-byte HOB, only 8 of the 32 bytes remain.
  EXPECT_EQ(t.create(0x0004, 16, &hob), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(t.create(0x0004, 8, &hob), EFI_SUCCESS);  // fills the buffer exactly
  EXPECT_EQ(t.create(0x0004, 8, &hob), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(t.walk(), (std::vector<std::pair<UINT16, UINT16>>{{0x0001, 56}, {0x0004, 24}, {0x0004, 8}, {0xFFFF, 8}}));
}

TEST(PeiFoundation, UnusedSlotsAnswerUnsupported) {
  Table t;
  UINT32 mode = 0;
  EXPECT_EQ((*t.ps)->ReInstallPpi(t.ps, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ((*t.ps)->NotifyPpi(t.ps, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ((*t.ps)->GetBootMode(t.ps, &mode), EFI_UNSUPPORTED);
  EXPECT_EQ((*t.ps)->SetBootMode(t.ps, 0), EFI_UNSUPPORTED);
}

TEST(PeiFoundation, ServicesPointerSitsBelowIdtBaseAndRevisionIsSettable) {
  Table t;
  t.machine.makeCurrent();
  IdtrRecord idtr{};
  PlatformReadIdtr(&idtr);
  // The services pointer sits in the pointer-sized cell just below the IDT base.
  const auto cell = [&] { return *reinterpret_cast<const uintptr_t *>(idtr.Base - sizeof(void *)); };
  EXPECT_EQ(cell(), reinterpret_cast<uintptr_t>(t.ps));
  // setServicesCell writes that cell directly.
  t.machine.setServicesCell(0);
  EXPECT_EQ(cell(), 0u);
  t.machine.setServicesCell(0x12345678);
  EXPECT_EQ(cell(), 0x12345678u);

  EXPECT_EQ((*t.ps)->Hdr.Signature, 0x5652455320494550ull);
  t.machine.pei.setRevision(0x00010020);
  EXPECT_EQ((*t.ps)->Hdr.Revision, 0x00010020u);
}

// Four LocatePpi calls for an installed PPI under one injected fault.
struct LocateFaultCase {
  Fault fault;
  std::vector<EFI_STATUS> statuses;
};

TEST(PeiFoundation, InjectedFaultsShapeLocatePpiAnswers) {
  // The fault's two trailing numbers count calls let through and then calls answered with the
  // fault: {1, 2} passes one, fails two and passes the rest. With neither given, every call fails.
  // A fault on CreateHob leaves LocatePpi alone.
  const LocateFaultCase cases[] = {
      {{Service::LocatePpi, EFI_NOT_FOUND}, {EFI_NOT_FOUND, EFI_NOT_FOUND, EFI_NOT_FOUND, EFI_NOT_FOUND}},
      {{Service::LocatePpi, EFI_DEVICE_ERROR, 1, 2}, {EFI_SUCCESS, EFI_DEVICE_ERROR, EFI_DEVICE_ERROR, EFI_SUCCESS}},
      {{Service::LocatePpi, EFI_WARN_STALE_DATA, 0, 1}, {EFI_WARN_STALE_DATA, EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS}},
      {{Service::CreateHob, EFI_NOT_FOUND}, {EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS}},
  };
  static const UINT32 value = 0;
  for (const LocateFaultCase &c : cases) {
    Table t;
    // An install from the platform, which is neither counted nor faulted.
    t.machine.pei.installPpi(kGuidA, &value);
    t.machine.pei.injectFault(c.fault);
    for (size_t i = 0; i < c.statuses.size(); ++i) {
      VOID *ppi = nullptr;
      EXPECT_EQ(t.locate(kGuidA, 0, &ppi), c.statuses[i]) << i;
      // An error answer writes nothing; success and warnings do the work.
      EXPECT_EQ(ppi, EFI_ERROR(c.statuses[i]) ? nullptr : &value) << i;
    }
  }
}

TEST(PeiFoundation, InjectedFaultsShapeCreateHob) {
  Table t;
  // Both faults see every CreateHob: the first answers call 0; the second lets call 0 through and
  // answers call 1.
  t.machine.pei.injectFault({Service::CreateHob, EFI_OUT_OF_RESOURCES, 0, 1});
  t.machine.pei.injectFault({Service::CreateHob, EFI_WARN_BUFFER_TOO_SMALL, 1, 1});
  VOID *hob = nullptr;
  EXPECT_EQ(t.create(0x0004, 24, &hob), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(hob, nullptr);
  // A warning still creates the HOB, as the 32 in the walk shows; the failed 24-byte request left
  // nothing.
  EXPECT_EQ(t.create(0x0004, 32, &hob), EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_NE(hob, nullptr);
  EXPECT_EQ(t.create(0x0004, 40, &hob), EFI_SUCCESS);
  EXPECT_EQ(t.walk(), (std::vector<std::pair<UINT16, UINT16>>{{0x0001, 56}, {0x0004, 32}, {0x0004, 40}, {0xFFFF, 8}}));
}

TEST(PeiFoundation, FaultsBeyondTheFirstTableKeepWhatTheyHaveSeen) {
  Table t;
  static const UINT32 value = 0;
  t.machine.pei.installPpi(kGuidA, &value);
  t.machine.pei.injectFault({Service::LocatePpi, EFI_DEVICE_ERROR, 1, 1});
  VOID *ppi = nullptr;
  EXPECT_EQ(t.locate(kGuidA, 0, &ppi), EFI_SUCCESS);
  // Eighty CreateHob faults that wait 1000 calls, then an 82nd fault on GetHobList.
  for (int i = 0; i < 80; ++i) t.machine.pei.injectFault({Service::CreateHob, EFI_OUT_OF_RESOURCES, 1000});
  t.machine.pei.injectFault({Service::GetHobList, EFI_NOT_FOUND, 0, 1});
  EXPECT_EQ(t.locate(kGuidA, 0, &ppi), EFI_DEVICE_ERROR);  // the first fault counted the call before
  EXPECT_EQ(t.locate(kGuidA, 0, &ppi), EFI_SUCCESS);
  VOID *list = nullptr;
  EXPECT_EQ((*t.ps)->GetHobList(t.ps, &list), EFI_NOT_FOUND);  // the 82nd fault answers
  EXPECT_EQ((*t.ps)->GetHobList(t.ps, &list), EFI_SUCCESS);
}

TEST(PeiFoundation, PlatformCallsNeitherCountNorFault) {
  Table t;
  static const UINT32 value = 0;
  t.machine.pei.injectFault({Service::LocatePpi, EFI_NOT_FOUND, 1, 1});
  t.machine.pei.injectFault({Service::CreateHob, EFI_OUT_OF_RESOURCES});
  t.machine.pei.installPpi(kGuidA, &value);
  // Platform lookups neither count nor meet the fault.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.machine.pei.locatePpi(kGuidA), &value);
  EXPECT_NE(t.machine.pei.createHob(0x0004, 24), nullptr);
  EXPECT_EQ(t.machine.pei.callCount(Service::LocatePpi), 0u);

  VOID *ppi = nullptr;
  EXPECT_EQ(t.locate(kGuidA, 0, &ppi), EFI_SUCCESS);
  // The {1, 1} fault lands on the second module call, not on any of the platform calls.
  EXPECT_EQ(t.locate(kGuidA, 0, &ppi), EFI_NOT_FOUND);
  EXPECT_EQ(t.locate(kGuidA, 0, &ppi), EFI_SUCCESS);
  EXPECT_EQ(t.machine.pei.callCount(Service::LocatePpi), 3u);
}

// A reset machine boots as a new one: whatever the last boot left (PPIs, HOBs, faults, calls, revision,
// processor state, port trace) is gone, and the services pointer still works. The full reset also drops
// DRAM and flash writes; the one that keeps memory leaves both as they were.
TEST(Machine, ResetLeavesNothingOfTheLastBoot) {
  for (const bool keepMemory : {false, true}) {
    SCOPED_TRACE(keepMemory ? "resetKeepingMemory" : "reset");
    Table t;
    static const UINT32 value = 0;
    t.machine.pei.setRunningModule("Quilkeep");
    t.machine.pei.installPpi(kGuidA, &value);
    t.machine.pei.setRevision(0x00020000);
    // Lets one CreateHob through and fails every later one, unless the reset clears it.
    t.machine.pei.injectFault({Service::CreateHob, EFI_OUT_OF_RESOURCES, 1});
    VOID *hob = nullptr;
    ASSERT_EQ(t.create(0x0004, 24, &hob), EFI_SUCCESS);
    t.machine.memory.addDram(0x100000, 0x1000);
    t.machine.memory.write(0x100000, std::vector<uint8_t>{0x34});
    t.machine.memory.writeFlash(0xFFFFF000, std::vector<uint8_t>{0x12});
    t.machine.cpu.setCpuid(0x80000001u, {0x00810F00, 0, 0, 0});
    t.machine.cpu.setMm0(0x42);
    t.machine.io.write(0x80, 1, 0x55);
    t.machine.recordDispatch("Quilkeep", EFI_SUCCESS);

    keepMemory ? t.machine.resetKeepingMemory() : t.machine.reset();

    EXPECT_TRUE(t.machine.pei.calls().empty());
    EXPECT_EQ(t.machine.pei.locatePpi(kGuidA), nullptr);
    EXPECT_EQ(t.walk(), (std::vector<std::pair<UINT16, UINT16>>{{0x0001, 56}, {0xFFFF, 8}}));
    EXPECT_EQ((*t.ps)->Hdr.Revision, PeiFoundation::kDefaultRevision);
    EXPECT_EQ(t.machine.pei.runningModule(), "");
    ASSERT_EQ(t.create(0x0004, 24, &hob), EFI_SUCCESS);  // the fault armed before is gone
    // A second call as well, which the old fault would have refused.
    EXPECT_EQ(t.create(0x0004, 24, &hob), EFI_SUCCESS);
    const auto *dram = static_cast<const UINT8 *>(t.machine.memory.pointer(0x100000, 1));
    if (keepMemory) {
      ASSERT_NE(dram, nullptr);
      EXPECT_EQ(*dram, 0x34);
    } else {
      // The full reset drops the DRAM region added above.
      EXPECT_EQ(dram, nullptr);
    }
    // Flash reads 0xFF once the write is dropped; the reset that keeps memory leaves 0x12.
    EXPECT_EQ(*static_cast<const UINT8 *>(t.machine.memory.pointer(0xFFFFF000, 1)), keepMemory ? 0x12 : 0xFF);
    EXPECT_EQ(t.machine.cpu.cpuid(0x80000001u).eax, 0u);
    EXPECT_EQ(t.machine.cpu.mm0(), 0u);
    EXPECT_EQ(t.machine.cpu.idtBase(), t.machine.idtBase());
    EXPECT_TRUE(t.machine.io.trace().empty());
    EXPECT_TRUE(t.machine.dispatches().empty());
    // The cell again holds the same pointer that ps held before the reset.
    EXPECT_EQ(t.machine.servicesCell(), reinterpret_cast<uintptr_t>(t.ps));
  }
}

}  // namespace
}  // namespace zarn::host
