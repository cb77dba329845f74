// Output block lookups and discovery, called directly on the simulated machine.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "Library/ZarnKovQuilLib.h"
#include "tests/Library/ZarnKovQuilLib/QuilTestMachine.h"

using namespace zarn::builders;
using zarn::host::Fault;
using zarn::host::Service;
using zarn::test::Strings;

namespace {

constexpr uint64_t kBlock = 0x10000000;
using Result = std::pair<EFI_STATUS, uint64_t>;  // status and physical address of the entry (0: null)

// Builds one entry descriptor with a default EntrySize of 0x40. Entries are laid out back to back
// after a 0x10-byte block header. In ThreeMatchesInWalkOrderWithTheirMessages the five entries
// land at offsets 0x10, 0x50, 0x90 (size 0x20), 0xB0 and 0xF0, so the block ends at 0x130.
QuilEntryDesc qe(uint32_t group, uint32_t type, uint32_t instance, uint32_t size = 0x40) {
  QuilEntryDesc e;
  e.group = group;
  e.type = type;
  e.instance = instance;
  e.size = size;
  return e;
}

// Version defaults to 5, the lowest value the lookups accept; version 4 is rejected in
// FailureRowsOfBothLookups.
Bytes block(std::vector<QuilEntryDesc> entries, uint32_t version = 5) {
  QuilBlockDesc d;
  d.version = version;
  d.entries = std::move(entries);
  return buildQuilBlock(d);
}

class ZarnKovQuilLibTest : public zarn::test::QuilTestMachine {
 public:
  // Result of one ZarnKovGetQuilEntry call. The entry pointers are translated back to simulated
  // physical addresses so expectations can be written as plain numbers.
  struct Collected {
    EFI_STATUS status;
    UINT32 count;
    std::vector<uint64_t> addresses;  // physical, of the stored pointers
  };
  // The array gets capacity + 1 slots, each preset to the sentinel pointer 1, so a store one past
  // the capacity shows up at index capacity. The count is preset to 0xFFFF so a call that never
  // writes it stays visible.
  Collected collect(uint32_t group, uint32_t type, bool nonVolatile = false, uint32_t capacity = 256) {
    std::vector<QuilEntryHeader *> entries(capacity + 1, reinterpret_cast<QuilEntryHeader *>(1));
    UINT32 count = 0xFFFF;
    const EFI_STATUS status = ZarnKovGetQuilEntry(group, type, nonVolatile, &count, entries.data(), capacity);
    EXPECT_EQ(entries[capacity], reinterpret_cast<QuilEntryHeader *>(1)) << "stored past the capacity";
    Collected c{status, count, {}};
    // Bounded by both values because on EFI_BUFFER_TOO_SMALL the reported count exceeds the
    // capacity: 3 matches with capacity 2 give count 3 but only 2 stored slots. Pointers outside
    // simulated memory become 0xBAD.
    for (uint32_t i = 0; i < count && i < capacity; i++) {
      c.addresses.push_back(machine.memory.physicalOf(entries[i]).value_or(0xBAD));
    }
    return c;
  }
  // The instance lookup's status and the physical address of the entry it returned (0: null).
  Result instance(uint32_t group, uint32_t type, uint32_t inst, bool nonVolatile = false) {
    // Preset to the non-null value 1 so the failure rows can check that the lookup writes null on
    // failure rather than leaving the slot untouched.
    QuilEntryHeader *entry = reinterpret_cast<QuilEntryHeader *>(1);
    const EFI_STATUS status = ZarnKovGetQuilEntryInstance(group, type, inst, nonVolatile, &entry);
    return {status, entry ? machine.memory.physicalOf(entry).value_or(0xBAD) : 0};
  }
  // Rebuilds the debug line printed for the info record. The record pointer is cut to 32 bits and
  // printed with %X, so it must be formatted the same way to compare equal.
  std::string infoLine(const void *info, uint32_t addr, uint32_t size) {
    char line[128];
    std::snprintf(line, sizeof line, "QuilInfoPtr %X Supported 1 QuilAddr %X QuilSize %X\n",
                  uint32_t(reinterpret_cast<uintptr_t>(info)), addr, size);
    return line;
  }
};

// --- Lookups

TEST_F(ZarnKovQuilLibTest, ThreeMatchesInWalkOrderWithTheirMessages) {
  // Type (1, 3) and group 2 do not match, so the expected hits are offsets 0x10, 0x90 and 0xF0.
  // The 0x20-byte entry shifts everything after it, which puts the last hit at 0xF0 and not 0x110.
  const Bytes b = block({qe(1, 2, 0), qe(1, 3, 0), qe(1, 2, 1, 0x20), qe(2, 2, 0), qe(1, 2, 7)});
  placeBlock(kBlock, b);
  const void *info = publishInfo(kBlock, uint32_t(b.size()));
  const Collected c = collect(1, 2);
  EXPECT_EQ(c.status, EFI_SUCCESS);
  EXPECT_EQ(c.count, 3u);
  EXPECT_EQ(c.addresses, (std::vector<uint64_t>{0x10000010, 0x10000090, 0x100000F0}));
  EXPECT_EQ(messages(), (Strings{"ZarnKovGetQuilEntry 1 2\n", infoLine(info, 0x10000000, 0x130),
                                 "ZarnKovGetQuilEntry 1 2\n", "QUIL Addr 10000000\n", "Type found @0x10000010\n",
                                 "Type found @0x10000090\n", "Type found @0x100000F0\n", "Total  3 entries found\n"}));
  EXPECT_EQ(asserts(), Strings{});
}

// Each row is run through both lookups. The instance lookup's log must equal the entry lookup's
// log wrapped by its own first and last lines, with the same assert reports.
TEST_F(ZarnKovQuilLibTest, FailureRowsOfBothLookups) {
  const Strings tail = {"ZarnKovGetQuilEntry 1 2\n", "QUIL Addr 10000000\n"};
  struct Row {
    const char *name;
    std::function<void(ZarnKovQuilLibTest &)> setup;
    bool nonVolatile;
    // Only the text after the common "ZarnKovGetQuilEntry 1 2" line; the row loop prepends that
    // line.
    Strings messages;  // of ZarnKovGetQuilEntry after its first line ("<info>" stands for the info line)
    Strings reports;
    // The two statuses differ per row: the instance lookup reports EFI_NOT_FOUND in every row
    // shown, even where the entry lookup returns EFI_UNSUPPORTED.
    EFI_STATUS entryStatus;
    EFI_STATUS instanceStatus;
  } rows[] = {
      {"info HOB missing",
       [](ZarnKovQuilLibTest &) {},
       false,
       {"QUILLIB Info data uninitialized\n"},
       {},
       EFI_UNSUPPORTED,
       EFI_NOT_FOUND},
      {"not supported",
       [](ZarnKovQuilLibTest &t) {
         t.placeBlock(kBlock, block({qe(1, 2, 0)}));
         // The third argument is 0 here, where other calls leave it at its default. With that, the
         // lookup logs a data error and returns EFI_UNSUPPORTED before reaching the block.
         t.publishInfo(kBlock, 0x50, 0);
       },
       false,
       {"Error detected in the QUIL DATA\n"},
       {},
       EFI_UNSUPPORTED,
       EFI_NOT_FOUND},
      {"no flash copy",
       [](ZarnKovQuilLibTest &t) { t.flashPointingTo(kBlock); },
       true,
       {"QUIL NV Entry not found\n"},
       {},
       EFI_NOT_FOUND,
       EFI_NOT_FOUND},
      {"version 4",
       [](ZarnKovQuilLibTest &t) {
         // Block size 0x90 = 0x10 header + two 0x40 entries. The version check fails after the
         // address is logged, and an assert with expression "0" is reported.
         t.placeBlock(kBlock, block({qe(1, 2, 0), qe(2, 2, 0)}, 4));
         t.publishInfo(kBlock, 0x90);
       },
       false,
       {"<info>", "ZarnKovGetQuilEntry 1 2\n", "QUIL Addr 10000000\n", "QUIL version is not supported\n"},
       {"0"},
       EFI_UNSUPPORTED,
       EFI_NOT_FOUND},
      {"no entry of the group and type",
       [](ZarnKovQuilLibTest &t) {
         t.placeBlock(kBlock, block({qe(1, 3, 0), qe(2, 2, 0)}));
         t.publishInfo(kBlock, 0x90);
       },
       false,
       {"<info>", "ZarnKovGetQuilEntry 1 2\n", "QUIL Addr 10000000\n", "Total  0 entries found\n",
        "QuilEntry NOT found\n"},
       {},
       EFI_NOT_FOUND,
       EFI_NOT_FOUND},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // Clears the machine so one row's HOBs, flash image and records do not leak into the next.
    reset();
    r.setup(*this);
    const void *info = nullptr;
    // The info pointer comes from the first GUID HOB data. It stays null when the row publishes
    // nothing, and such rows contain no "<info>" placeholder.
    if (const auto data = machine.pei.guidHobData(gZarnQuilInfoHobGuid); !data.empty()) info = data[0].data();
    Strings expected = {"ZarnKovGetQuilEntry 1 2\n"};
    // All rows that print the info line publish a 0x90-byte block at kBlock, so those two values
    // are fixed here.
    for (const std::string &m : r.messages) expected.push_back(m == "<info>" ? infoLine(info, 0x10000000, 0x90) : m);

    EXPECT_EQ(collect(1, 2, r.nonVolatile).status, r.entryStatus);
    EXPECT_EQ(messages(), expected);
    EXPECT_EQ(asserts(), r.reports);
    // Clears the log between the calls so the instance lookup's messages are compared on their
    // own.
    clearRecords();

    EXPECT_EQ(instance(1, 2, 0, r.nonVolatile), Result(r.instanceStatus, uint64_t(0)));
    // The instance lookup prints its own line first, then the entry lookup's full log, and finally
    // "No entry found".
    expected.insert(expected.begin(), "ZarnKovGetQuilEntryInstance 1 2 0\n");
    expected.push_back("No entry found\n");
    EXPECT_EQ(messages(), expected);
    EXPECT_EQ(asserts(), r.reports);
  }
}

// Block size 0x50 = 0x10 header + one 0x40 entry. The upper bound 0xFFFFFFFF shows there is no
// maximum version.
TEST_F(ZarnKovQuilLibTest, VersionsFiveAndAboveAreAccepted) {
  for (uint32_t version : {5u, 6u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(version);
    reset();
    placeBlock(kBlock, block({qe(1, 2, 0)}, version));
    publishInfo(kBlock, 0x50);
    EXPECT_EQ(collect(1, 2).status, EFI_SUCCESS);
  }
  EXPECT_EQ(asserts(), Strings{});
}

TEST_F(ZarnKovQuilLibTest, InstancesAreMatchedOnAllBits) {
  // Instance 0x80000001 must not match 1, so instance 1 resolves to the single entry at 0x50.
  // Instance 2 exists only under type 5, so it is not found. Size 0x110 = 0x10 + 4 × 0x40.
  placeBlock(kBlock, block({qe(1, 2, 0), qe(1, 2, 1), qe(1, 2, 0x80000001u), qe(1, 5, 2)}));
  publishInfo(kBlock, 0x110);
  EXPECT_EQ(instance(1, 2, 0), Result(EFI_SUCCESS, uint64_t(0x10000010)));
  EXPECT_EQ(instance(1, 2, 1), Result(EFI_SUCCESS, uint64_t(0x10000050)));
  clearRecords();
  // A failed instance lookup adds no message after the walk's total line, unlike the failure rows
  // above where the walk itself fails.
  EXPECT_EQ(instance(1, 2, 2), Result(EFI_NOT_FOUND, uint64_t(0)));
  // No message of its own after the walk's.
  EXPECT_EQ(messages().back(), "Total  3 entries found\n");
  EXPECT_EQ(asserts(), Strings{});
  clearRecords();
  EXPECT_EQ(instance(1, 2, 1), Result(EFI_SUCCESS, uint64_t(0x10000050)));
  EXPECT_EQ(messages().back(), "Instance found @0x10000050\n");
}

TEST_F(ZarnKovQuilLibTest, DuplicateInstancesAreUnsupported) {
  // Two entries carry instance 4. Asking for 4 trips the "NumofInstance <= 1" assert and returns
  // EFI_UNSUPPORTED. Instance 0 is still unique and resolves to the second entry at 0x50.
  placeBlock(kBlock, block({qe(1, 2, 4), qe(1, 2, 0), qe(1, 2, 4)}));
  publishInfo(kBlock, 0xD0);
  EXPECT_EQ(instance(1, 2, 4), Result(EFI_UNSUPPORTED, uint64_t(0)));
  EXPECT_EQ(asserts(), Strings{"NumofInstance <= 1"});
  EXPECT_EQ(zarn::test::debugRecord().asserts[0].sourcePath, "Library/ZarnKovQuilLib/ZarnKovQuilLib");
  EXPECT_EQ(messages().back(), "Total  3 entries found\n");
  EXPECT_EQ(instance(1, 2, 0), Result(EFI_SUCCESS, uint64_t(0x10000050)));
}

TEST_F(ZarnKovQuilLibTest, FirstEntryAtOrPastTheEndMeansNoEntries) {
  QuilBlockDesc d;
  d.entries = {qe(1, 2, 0)};
  // The stored first-entry offset equals Size, so the walk starts at the end and finds nothing.
  // The result is EFI_NOT_FOUND, not an error.
  d.storedFirstEntryOffset = 0x50;  // == Size
  placeBlock(kBlock, buildQuilBlock(d));
  publishInfo(kBlock, 0x50);
  EXPECT_EQ(collect(1, 2).status, EFI_NOT_FOUND);
}

TEST_F(ZarnKovQuilLibTest, NonVolatileCopyIsFoundThroughTheFlash) {
  // The flash copy's signature is not compared; the DRAM block is not consulted.
  QuilBlockDesc d;
  // The value is not decoded; it only differs from the normal signature.
  d.signature = 0x58585858;
  d.entries = {qe(1, 2, 0), qe(1, 2, 3)};
  BiosEntryDesc nv;
  // The nonvolatile lookup reaches this copy through the BIOS directory entry of type 0x63. Flash
  // offset 0x50000 appears at physical 0xFFF50000, so the entries are at 0xFFF50010 and
  // 0xFFF50050.
  nv.type = 0x63;
  nv.instance = 6;  // the copy is taken at any instance
  nv.location = FlashPointer::to(0x50000);
  FlashImageDesc f = standardFlash({nv});
  f.payloads.push_back({0x50000, buildQuilBlock(d)});
  machine.memory.setFlashImage(buildFlashImage(f));
  const Collected c = collect(1, 2, true);
  EXPECT_EQ(c.status, EFI_SUCCESS);
  EXPECT_EQ(c.addresses, (std::vector<uint64_t>{0xFFF50010, 0xFFF50050}));
  // No info line is printed for the nonvolatile path; the address logged is the flash mapping.
  EXPECT_EQ(messages(), (Strings{"ZarnKovGetQuilEntry 1 2\n", "ZarnKovGetQuilEntry 1 2\n", "QUIL Addr FFF50000\n",
                                 "Type found @0xFFF50010\n", "Type found @0xFFF50050\n", "Total  2 entries found\n"}));
  EXPECT_EQ(instance(1, 2, 3, true), Result(EFI_SUCCESS, uint64_t(0xFFF50050)));
}

TEST_F(ZarnKovQuilLibTest, InfoRecordLookup) {
  QuilInfo *info = reinterpret_cast<QuilInfo *>(1);
  // With no info HOB the call fails and writes null over the preset value 1.
  EXPECT_EQ(ZarnKovGetQuilInfo(&info), EFI_UNSUPPORTED);
  EXPECT_EQ(info, nullptr);
  // A null output pointer trips the "QuilInfo != 0" assert and still returns EFI_UNSUPPORTED.
  EXPECT_EQ(ZarnKovGetQuilInfo(nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(asserts(), Strings{"QuilInfo != 0"});
  // The 64-bit address above 4 GiB is read back unchanged. The returned pointer is the HOB data
  // itself, not a copy.
  const void *record = publishInfo(0x123456789ull, 0x4000);
  EXPECT_EQ(ZarnKovGetQuilInfo(&info), EFI_SUCCESS);
  EXPECT_EQ(static_cast<const void *>(info), record);
  EXPECT_EQ(info->QuilAddr, 0x123456789ull);
  EXPECT_EQ(info->QuilSize, 0x4000u);
}

// --- Bad blocks: the walk ends, stays inside the block and inside backed memory.

TEST_F(ZarnKovQuilLibTest, WalkEndsAtAnEntryThatCannotBeOne) {
  // The block is 0x10 + 3 × 0x40 = 0xD0 bytes. An EntrySize of 0 or 15 is under the 16 the walk
  // needs to step. 0x50 + 0x81 = 0xD1 runs past the end, and 0xFFFFFFF0 would wrap a 32-bit sum.
  // Each of these stops the walk after the first entry. When Size is cut instead, the third entry
  // at 0x90 has only 8 or 0x3F bytes inside, so two are found.
  struct Case {
    const char *name;
    std::optional<uint32_t> storedSize;  // of the second entry
    std::optional<uint32_t> blockSize;
    uint32_t found;
  } cases[] = {
      {"EntrySize 0", 0u, std::nullopt, 1},
      {"EntrySize 15", 15u, std::nullopt, 1},
      {"EntrySize reaching past the end", 0x81u, std::nullopt, 1},
      {"EntrySize 0xFFFFFFF0", 0xFFFFFFF0u, std::nullopt, 1},
      {"header of the last entry cut by Size", std::nullopt, 0x10 + 0x40 + 0x40 + 8, 2},
      {"entry cut by Size", std::nullopt, 0x10 + 0x40 + 0x40 + 0x3F, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    QuilBlockDesc d;
    d.entries = {qe(1, 2, 0), qe(1, 2, 1), qe(1, 2, 2)};
    d.entries[1].storedEntrySize = c.storedSize;
    d.storedSize = c.blockSize;
    const Bytes b = buildQuilBlock(d);
    placeBlock(kBlock, b);
    // The info record's size follows the stored Size when a case sets one, so the lookup and the
    // header agree.
    publishInfo(kBlock, c.blockSize.value_or(uint32_t(b.size())));
    const Collected got = collect(1, 2);
    EXPECT_EQ(got.count, c.found);
    // Finding at least one entry keeps EFI_SUCCESS even though the walk ended early.
    EXPECT_EQ(got.status, EFI_SUCCESS);
  }
}

TEST_F(ZarnKovQuilLibTest, SizeNearFourGiBDoesNotWrapAndUnbackedMemoryEndsTheWalk) {
  // Size 0xFFFFFFFF: Addr + Size passes 4 GiB. The entries are found; the walk stops where DRAM ends.
  QuilBlockDesc d;
  d.entries = {qe(1, 2, 0), qe(1, 2, 1)};
  // 0x10000 + 0xFFFFFFFF passes 4 GiB, so any end check done in 32 bits would wrap.
  d.storedSize = 0xFFFFFFFFu;
  d.tail = 0x40;
  Bytes b = buildQuilBlock(d);
  // Sets the byte at offset 12 of each 16-byte slot after the two real entries to 0x10. This
  // chains 16-byte entries through the tail, so the walk keeps stepping until the bytes run out.
  for (size_t at = 0x90; at + 16 <= b.size(); at += 16) b[at + 12] = 0x10;  // EntrySize 16 to the end
  // The third argument limits how much of the block is placed, ending backed DRAM at 0xD0 bytes
  // past 0x10000.
  placeBlock(0x10000, b, 0xD0);
  publishInfo(0x10000, 0xFFFFFFFFu);
  const Collected got = collect(1, 2);
  EXPECT_EQ(got.status, EFI_SUCCESS);
  EXPECT_EQ(got.addresses, (std::vector<uint64_t>{0x10010, 0x10050}));
}

TEST_F(ZarnKovQuilLibTest, UnbackedBlockHeaderIsUnsupported) {
  // No block is placed, so the header at 0x30000000 cannot be read. The entry lookup fails right
  // after logging the address, and the instance lookup reports EFI_NOT_FOUND.
  publishInfo(0x30000000, 0x100);
  EXPECT_EQ(collect(1, 2).status, EFI_UNSUPPORTED);
  EXPECT_EQ(messages().back(), "QUIL Addr 30000000\n");
  EXPECT_EQ(instance(1, 2, 0), Result(EFI_NOT_FOUND, uint64_t(0)));
}

TEST_F(ZarnKovQuilLibTest, NeverStoresPastTheCallersArray) {
  placeBlock(kBlock, block({qe(1, 2, 0), qe(1, 2, 1), qe(1, 2, 2)}));
  publishInfo(kBlock, 0xD0);
  const Collected c = collect(1, 2, false, 2);
  // The full match count is still reported and the first two slots are filled. The sentinel check
  // in collect covers the third slot.
  EXPECT_EQ(c.status, EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(c.count, 3u);
  EXPECT_EQ(c.addresses, (std::vector<uint64_t>{0x10000010, 0x10000050}));
  // Capacity 0 stores nothing but still counts every match.
  EXPECT_EQ(collect(1, 2, false, 0).count, 3u);
}

TEST_F(ZarnKovQuilLibTest, MoreEntriesThanTheInstanceLookupHoldsIsUnsupported) {
  // The instance lookup gathers matches into an array of 256. With 256 entries of 0x10 bytes the
  // sought last one is at 0x10000010 + 255 × 0x10. With 257, the walk overflows that array and the
  // call returns EFI_UNSUPPORTED.
  for (uint32_t total : {256u, 257u}) {
    SCOPED_TRACE(total);
    reset();
    std::vector<QuilEntryDesc> entries;
    // Instances i + 1 keep every entry unique, so the only instance 0 is the one set below.
    for (uint32_t i = 0; i < total; i++) entries.push_back(qe(1, 2, i + 1, 0x10));
    entries.back().instance = 0;  // the one sought, beyond the array when there are 257
    const Bytes b = block(entries);
    placeBlock(kBlock, b);
    publishInfo(kBlock, uint32_t(b.size()));
    const auto got = instance(1, 2, 0);
    if (total == 256) {
      EXPECT_EQ(got, Result(EFI_SUCCESS, uint64_t(0x10000010 + 255 * 0x10)));
    } else {
      EXPECT_EQ(got, Result(EFI_UNSUPPORTED, uint64_t(0)));
    }
  }
}

TEST_F(ZarnKovQuilLibTest, InfoHobTooShortForTheRecordIsIgnored) {
  // The fourth argument gives 8 bytes of HOB data, shorter than the 16-byte record built by
  // DiscoveryTest::info. The lookup treats it as absent.
  publishInfo(kBlock, 0x50, 1, 8);
  QuilInfo *info = nullptr;
  EXPECT_EQ(ZarnKovGetQuilInfo(&info), EFI_UNSUPPORTED);
  EXPECT_EQ(info, nullptr);
}

TEST_F(ZarnKovQuilLibTest, ReturnedEntryCoversTheWholeEntry) {
  // Size 0x1C0 with a value in its last four bytes at 0x1BC; the block is 0x10 + 0x1C0 = 0x1D0.
  QuilEntryDesc e = qe(1, 2, 0, 0x1C0);
  e.fields = {Field::u32(0x1BC, 0xA1B2C3D4)};
  placeBlock(kBlock, block({e}));
  publishInfo(kBlock, 0x1D0);
  QuilEntryHeader *entry = nullptr;
  ASSERT_EQ(ZarnKovGetQuilEntryInstance(1, 2, 0, FALSE, &entry), EFI_SUCCESS);
  // The returned pointer must equal a mapping covering all 0x1C0 bytes, so reads through it reach
  // the end of the entry.
  EXPECT_EQ(machine.memory.pointer(0x10000010, 0x1C0), entry);
  uint32_t last;
  std::memcpy(&last, reinterpret_cast<const uint8_t *>(entry) + 0x1BC, 4);
  EXPECT_EQ(last, 0xA1B2C3D4u);
}

// --- Discovery

struct HobsBuilt {
  std::vector<Bytes> infos;   // data of the info HOBs
  std::vector<Bytes> allocs;  // whole memory-allocation HOBs
};

class DiscoveryTest : public ZarnKovQuilLibTest {
 public:
  // HOB type 0x0002 is the PI memory-allocation HOB; those are kept whole, while info HOBs keep
  // only their GUID data.
  HobsBuilt hobs() const {
    HobsBuilt h;
    for (const auto &r : machine.pei.hobs()) {
      if (r.type == 0x0002) h.allocs.emplace_back(r.bytes.begin(), r.bytes.end());
    }
    for (const auto &d : machine.pei.guidHobData(gZarnQuilInfoHobGuid)) h.infos.emplace_back(d.begin(), d.end());
    return h;
  }
  // Expected 48-byte allocation HOB: type 2, length 0x30, zero name GUID, base, a fixed 0x1000000
  // (16 MiB) length and memory type 10. The length does not depend on the block's size.
  static Bytes allocation(uint64_t base) {
    Bytes h = {0x02, 0x00, 0x30, 0x00, 0, 0, 0, 0};
    h.resize(24, 0);  // zero name
    const Bytes b = le64(base), len = le64(0x1000000), type = le32(10);
    h.insert(h.end(), b.begin(), b.end());
    h.insert(h.end(), len.begin(), len.end());
    h.insert(h.end(), type.begin(), type.end());
    h.resize(48, 0);
    return h;
  }
  // Expected 16-byte info record: a 32-bit 1 (the "Supported 1" of the log line), the 32-bit size,
  // then the 64-bit address.
  static Bytes info(uint32_t size, uint64_t address) {
    Bytes r = {1, 0, 0, 0};
    const Bytes s = le32(size), a = le64(address);
    r.insert(r.end(), s.begin(), s.end());
    r.insert(r.end(), a.begin(), a.end());
    return r;
  }
};

// The constructor returns EFI_SUCCESS in every row. Rows differ only in the log, the assert
// reports and how many info and allocation HOBs exist afterwards.
TEST_F(DiscoveryTest, FailureRows) {
  const Strings start = {"ZarnKovQuilLibConstructor\n", "Init QUIL HOB Info struct\n"};
  const Strings addr = {"ZarnKovQuilLibConstructor\n", "Init QUIL HOB Info struct\n", "QUIL Addr 10000000\n"};
  // Adds a BIOS directory entry aimed at kBlock and places the block there.
  auto withBlock = [](QuilBlockDesc d) {
    return [d](DiscoveryTest &t) {
      t.flashPointingTo(kBlock);
      t.placeBlock(kBlock, buildQuilBlock(d));
    };
  };
  QuilBlockDesc good;
  good.entries = {qe(1, 2, 0)};
  QuilBlockDesc badSig = good;
  badSig.signature = 0x4C495552;  // "RUIL"
  QuilBlockDesc size0 = good, sizeAll = good;
  size0.storedSize = 0;
  sizeAll.storedSize = 0xFFFFFFFFu;
  struct Row {
    const char *name;
    std::function<void(DiscoveryTest &)> setup;
    Strings messages;
    Strings reports;
    size_t infos, allocs;
  } rows[] = {
      {"excluded line",
       [&](DiscoveryTest &t) {
         withBlock(good)(t);
         // The excluded processor line stops the constructor after its first message, with no
         // HOBs.
         t.setProcessor(ProcessorLineExcluded);
       },
       {"ZarnKovQuilLibConstructor\n"},
       {},
       0,
       0},
      {"info HOB present",
       [&](DiscoveryTest &t) {
         withBlock(good)(t);
         // An existing info HOB also stops it early. The one info HOB counted is the test's own.
         t.publishInfo(0x20000000, 0x10);
       },
       {"ZarnKovQuilLibConstructor\n"},
       {},
       1,
       0},
      {"no type 0x61 entry",
       [](DiscoveryTest &t) { t.machine.memory.setFlashImage(buildFlashImage(standardFlash({}))); },
       {start[0], start[1], "QUIL Entry not found\n"},
       {},
       0,
       0},
      {"unsupported processor",
       [&](DiscoveryTest &t) {
         withBlock(good)(t);
         t.setProcessor(0x00990F00);
       },
       {start[0], start[1], "QUIL Entry not found\n"},
       {},
       0,
       0},
      {"invalid BIOS directory",
       [](DiscoveryTest &t) {
         BiosEntryDesc e;
         e.type = 0x61;
         e.destination = kBlock;
         FlashImageDesc f = standardFlash({e});
         // A bad directory checksum trips the "BiosDirSigValid" assert, and the constructor logs
         // the same not-found message.
         f.biosDirs[0].faults.wrongChecksum = true;
         t.machine.memory.setFlashImage(buildFlashImage(f));
       },
       {start[0], start[1], "QUIL Entry not found\n"},
       {"BiosDirSigValid"},
       0,
       0},
      {"signature",
       withBlock(badSig),
       {addr[0], addr[1], addr[2], "QUIL SIG Check fail, QUIL is not supported\n"},
       {},
       0,
       0},
      {"header not backed",
       [](DiscoveryTest &t) { t.flashPointingTo(kBlock); },
       {addr[0], addr[1], addr[2], "QUIL SIG Check fail, QUIL is not supported\n"},
       {},
       0,
       0},
      {"Size 0",
       withBlock(size0),
       {addr[0], addr[1], addr[2], "QUIL Size Check fail\n"},
       {"QuilHeaderPtr->Size != 0"},
       0,
       0},
      {"Size 0xFFFFFFFF",
       withBlock(sizeAll),
       {addr[0], addr[1], addr[2], "QUIL Size Check fail\n"},
       {"QuilHeaderPtr->Size != 0xFFFFFFFFul"},
       0,
       0},
      {"GUID HOB not created",
       [&](DiscoveryTest &t) {
         withBlock(good)(t);
         // With the GUID HOB creation failing, the allocation HOB still exists, so the allocation
         // is built before the info HOB.
         t.machine.pei.injectFault(Fault{Service::CreateHob, EFI_OUT_OF_RESOURCES, 0, 1});
       },
       {addr[0], addr[1], addr[2], "QUIL HOB Build fail\n"},
       {"Hob != ((void *) 0)"},
       0,
       1},
      {"success", withBlock(good), {addr[0], addr[1], addr[2], "QUIL HOB Build Success\n"}, {}, 1, 1},
      {"success with the block's entry at instance 9",
       [&](DiscoveryTest &t) {
         BiosEntryDesc e;
         e.type = 0x61;
         // The type 0x61 entry is taken at instance 9 as well, not only at 0.
         e.instance = 9;
         e.destination = kBlock;
         t.machine.memory.setFlashImage(buildFlashImage(standardFlash({e})));
         t.placeBlock(kBlock, buildQuilBlock(good));
       },
       {addr[0], addr[1], addr[2], "QUIL HOB Build Success\n"},
       {},
       1,
       1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    reset();
    r.setup(*this);
    // Clears the log after setup so only the constructor's own messages and asserts are compared.
    clearRecords();
    EXPECT_EQ(ZarnKovQuilLibConstructor(), EFI_SUCCESS);
    EXPECT_EQ(messages(), r.messages);
    EXPECT_EQ(asserts(), r.reports);
    const HobsBuilt h = hobs();
    ASSERT_EQ(h.infos.size(), r.infos);
    ASSERT_EQ(h.allocs.size(), r.allocs);
    // HOB contents are checked only in rows that build an allocation.
    if (std::string(r.name).starts_with("success") || std::string(r.name) == "GUID HOB not created") {
      if (r.infos) {
        EXPECT_EQ(h.infos[0], info(0x50, 0x10000000));
      }
      EXPECT_EQ(h.allocs.at(0), allocation(0x10000000));
    }
  }
}

// The info HOB left by the first run makes the second stop after its first message without adding
// any HOB.
TEST_F(DiscoveryTest, SecondRunBuildsNothing) {
  flashPointingTo(kBlock);
  placeBlock(kBlock, block({qe(1, 2, 0)}));
  ASSERT_EQ(ZarnKovQuilLibConstructor(), EFI_SUCCESS);
  const size_t hobCount = machine.pei.hobs().size();
  clearRecords();
  EXPECT_EQ(ZarnKovQuilLibConstructor(), EFI_SUCCESS);
  EXPECT_EQ(machine.pei.hobs().size(), hobCount);
  EXPECT_EQ(messages(), Strings{"ZarnKovQuilLibConstructor\n"});
}

TEST_F(DiscoveryTest, SizeAndAddressEdges) {
  struct Case {
    const char *name;
    uint64_t destination;  // as stored in the BIOS directory entry
    uint32_t size;         // the header's Size
    uint32_t version;
    Strings reports;
  } cases[] = {
      {"Size 1, version not looked at", 0x10000000, 1, 0, {}},
      {"64 MiB block reserves 16 MiB", 0x10000000, 0x4000000, 5, {}},
      {"4 KiB block", 0x10000000, 0x1000, 5, {}},
      {"high half of the destination kept", 0x0000000510000000ull, 0x50, 5, {}},
      {"not 4 KiB aligned",
       0x10000800,
       0x50,
       5,
       {"((BaseAddress & (0x00001000 - 1)) == 0) && ((Length & (0x00001000 - 1)) == 0)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    setProcessor(ProcessorLineD);
    flashPointingTo(c.destination);
    QuilBlockDesc d;
    d.version = c.version;
    d.storedSize = c.size;
    d.entries = {qe(1, 2, 0)};
    placeBlock(uint32_t(c.destination), buildQuilBlock(d));
    clearRecords();
    EXPECT_EQ(ZarnKovQuilLibConstructor(), EFI_SUCCESS);
    EXPECT_EQ(asserts(), c.reports);
    const HobsBuilt h = hobs();
    ASSERT_EQ(h.infos.size(), 1u);
    EXPECT_EQ(h.infos[0], info(c.size, c.destination));
    ASSERT_EQ(h.allocs.size(), 1u);
    EXPECT_EQ(h.allocs[0], allocation(c.destination));
  }
}

}  // namespace
