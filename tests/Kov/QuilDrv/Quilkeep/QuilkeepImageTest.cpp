// The built Quilkeep image: discovery in its constructor list, then the entry installing the accessor PPI.
#include <gtest/gtest.h>

#include "tests/Kov/QuilDrv/Quilkeep/QuilkeepBoot.h"
#include "tests/support/ObjectOf.h"

using namespace zarn::builders;
using zarn::host::Fault;
using zarn::host::Service;
using zarn::test::objectOf;
using zarn::test::QuilkeepBoot;
using zarn::test::Strings;

namespace {

// One entry of group 1, type 16 and size 0x1C0, whose only field is the byte 0x5A at offset 0x30.
// The first test reads that byte back through the accessor PPI.
QuilBlockDesc oneEntryBlock() {
  QuilBlockDesc d;
  QuilEntryDesc e;
  e.group = 1;
  e.type = 16;
  e.size = 0x1C0;
  e.fields = {Field::u8(0x30, 0x5A)};
  d.entries = {e};
  return d;
}

// The constructors must run before the entry. This is seen in both the constructor records and the
// order of the messages.
TEST(QuilkeepImage, DiscoversTheBlockThenInstallsTheAccessorPpi) {
  QuilkeepBoot boot;
  boot.install(oneEntryBlock());
  EXPECT_EQ(boot.run(), EFI_SUCCESS);

  std::vector<std::string> constructors;
  for (const auto &c : boot.machine.constructors()) {
    EXPECT_EQ(c.status, EFI_SUCCESS);
    constructors.push_back(c.constructor);
  }
  // All three constructors must succeed, in this order, with the QUIL library's constructor last.
  EXPECT_EQ(constructors, (Strings{"SerialInitialize", "AcpiTimerLibConstructor", "ZarnKovQuilLibConstructor"}));
  // The constructor's HOB messages come before "QuilkeepDriverEntry >>", so discovery finishes
  // before the entry starts.
  EXPECT_EQ(boot.messages(), (Strings{"ZarnKovQuilLibConstructor\n", "Init QUIL HOB Info struct\n",
                                      "QUIL Addr 10000000\n", "QUIL HOB Build Success\n", "QuilkeepDriverEntry >>\n",
                                      "\tInstall PPI\n", "QuilkeepDriverEntry <<\n"}));

  // Only HOBs whose creator is Quilkeep are kept, and exactly two are expected.
  std::vector<Bytes> created;
  for (const auto &h : boot.machine.pei.hobs()) {
    if (h.creator == "Quilkeep") created.emplace_back(h.bytes.begin(), h.bytes.end());
  }
  ASSERT_EQ(created.size(), 2u);
  // The first 24 bytes of the first HOB are skipped, and only the bytes after them are compared.
  const Bytes infoData(created[0].begin() + 24, created[0].end());
  EXPECT_EQ(infoData, (Bytes{1, 0, 0, 0, 0xD0, 0x01, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0}));
  // Only the size of the second HOB is checked: 48 bytes.
  EXPECT_EQ(created[1].size(), 48u);

  // One PPI, installed by the image, under a descriptor of the image.
  size_t installed = 0;
  // Every PPI record is scanned and those with another GUID are skipped. The count below requires
  // exactly one match.
  for (const auto &p : boot.machine.pei.ppis()) {
    if (!zarn::host::sameGuid(p.guid, gZarnQuilAccessorPpiGuid)) continue;
    installed++;
    EXPECT_EQ(p.installer, "Quilkeep");
    EXPECT_EQ(p.descriptor->Flags, 0x80000010u);
    // Descriptor, GUID, accessor table and its slots are all the image's own static data and code.
    const auto *table = static_cast<const ZARN_QUIL_ACCESSOR_PPI *>(p.descriptor->Ppi);
    // objectOf names the loaded object that contains an address. Each of the four pointers must
    // resolve to Quilkeep.so.
    EXPECT_EQ(objectOf(p.descriptor), "Quilkeep.so");
    EXPECT_EQ(objectOf(p.descriptor->Guid), "Quilkeep.so");
    EXPECT_EQ(objectOf(table), "Quilkeep.so");
    EXPECT_EQ(objectOf(reinterpret_cast<const void *>(table->GetDornInstanceTrov)), "Quilkeep.so");
  }
  EXPECT_EQ(installed, 1u);
  // The run must have set boot.ppi. GetDornInstanceTrov then returns 0x5A, the byte oneEntryBlock
  // put at offset 0x30.
  ASSERT_NE(boot.ppi, nullptr);
  UINT8 value = 0;
  EXPECT_EQ(boot.ppi->GetDornInstanceTrov(&value), EFI_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  // The successful path records no assertion.
  EXPECT_EQ(boot.assertions(), Strings{});
}

TEST(QuilkeepImage, InstallPpiFailureIsReportedAndTheEntryStillSucceeds) {
  QuilkeepBoot boot;
  boot.install(oneEntryBlock());
  boot.machine.pei.injectFault(Fault{Service::InstallPpi, EFI_OUT_OF_RESOURCES});
  EXPECT_EQ(boot.run(), EFI_SUCCESS);
  EXPECT_EQ(boot.ppi, nullptr);
  const Strings all = boot.messages();
  // Only the last four messages are compared, so the constructor's messages do not affect this
  // test.
  EXPECT_EQ(Strings(all.end() - 4, all.end()),
            (Strings{"QuilkeepDriverEntry >>\n", "\tInstall PPI\n", "InstallPpi fail\n", "QuilkeepDriverEntry <<\n"}));
  EXPECT_EQ(boot.assertions(), Strings{"Kov/QuilDrv/Quilkeep/Quilkeep: 0"});
}

// With ProcessorLineExcluded the constructor builds no HOB and prints only its name, yet the entry
// still installs the PPI.
TEST(QuilkeepImage, ExcludedLineDiscoversNothingAndAccessorsFindNoBlock) {
  QuilkeepBoot boot;
  boot.install(oneEntryBlock());
  boot.setProcessor(ProcessorLineExcluded);
  EXPECT_EQ(boot.run(), EFI_SUCCESS);
  for (const auto &h : boot.machine.pei.hobs()) EXPECT_NE(h.creator, "Quilkeep");
  EXPECT_EQ(boot.messages(), (Strings{"ZarnKovQuilLibConstructor\n", "QuilkeepDriverEntry >>\n", "\tInstall PPI\n",
                                      "QuilkeepDriverEntry <<\n"}));
  ASSERT_NE(boot.ppi, nullptr);
  // dword is preset to a marker. It must survive the EFI_NOT_FOUND call, so the accessor writes
  // nothing when no block was found.
  UINT32 dword = 0x12345678;
  EXPECT_EQ(boot.ppi->GetG3T2DwordTrov(0, &dword), EFI_NOT_FOUND);
  EXPECT_EQ(dword, 0x12345678u);
}

}  // namespace
