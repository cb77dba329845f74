// The host side of the emulator boot without running the emulator: the processor each line asks for, the
// flash composition's refusals, placement and what it leaves out, and the reading of the debug console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "Library/FirmwareVolumeLib.h"
#include "Platform/Ia32/Boot/BootProtocol.h"
#include "tools/builders/FlashImage.h"
#include "tools/builders/PeImage.h"
#include "tools/qemu/Console.h"
#include "tools/qemu/EmulatorBoot.h"

namespace zarn::qemu {
namespace {

std::string cpuOption(uint32_t signature) {
  tool::Scenario p;
  p.cpuSignature = signature;
  const std::vector<std::string> c = emulatorCommand(p, {}, Layout{}, "f", "c1", "c2", "d");
  const auto it = std::find(c.begin(), c.end(), "-cpu");
  return it == c.end() ? "" : *(it + 1);
}

TEST(EmulatorCommand, EachProcessorLineBecomesAFamilyAndModel) {
  struct Case {
    uint32_t signature;
    const char *cpu;
  };
  const Case cases[] = {
      {0x00810F00, "qemu32,family=23,model=16,stepping=0"},  // line A
      {0x00A10F00, "qemu32,family=25,model=16,stepping=0"},  // line B
      {0x00A40F00, "qemu32,family=25,model=64,stepping=0"},  // line C
      {0x00B20F00, "qemu32,family=26,model=32,stepping=0"},  // line D
      {0x00B60F00, "qemu32,family=26,model=96,stepping=0"},  // line E
      {0x00700F00, "qemu32,family=22,model=0,stepping=0"},   // the excluded line
      {0x00000600, "qemu32,family=6,model=0,stepping=0"},    // no extended family below base family 0xF
  };
  for (const Case &c : cases) EXPECT_EQ(cpuOption(c.signature), c.cpu) << std::hex << c.signature;
  EXPECT_THROW(cpuOption(0x00100600), Unsupported);  // an extended family needs base family 0xF
  EXPECT_THROW(cpuOption(0x00810F01), Unsupported);  // stepping bits are outside the signature
}

TEST(EmulatorCommand, AbsentUartsGetNoDevice) {
  tool::Scenario p;
  p.cpuSignature = 0x00810F00;
  const auto serials = [&] {
    std::vector<std::string> out;
    const std::vector<std::string> c = emulatorCommand(p, {}, Layout{}, "f", "c1", "c2", "d");
    for (size_t i = 0; i + 1 < c.size(); ++i)
      if (c[i] == "-serial") out.push_back(c[i + 1]);
    return out;
  };
  EXPECT_EQ(serials(), (std::vector<std::string>{"file:c1", "file:c2"}));
  p.com1.present = false;
  EXPECT_EQ(serials(), (std::vector<std::string>{"none", "file:c2"}));  // COM2 keeps 0x2F8
  p.com2.present = false;
  EXPECT_TRUE(serials().empty());
}

tool::Scenario withFlash() {
  tool::Scenario p;
  p.cpuSignature = 0x00810F00;
  p.outputBlock.present = false;
  p.flashImage = builders::buildFlashImage(builders::standardFlash({}));  // 1 MiB at 0xFFF00000
  return p;
}

TEST(ComposeFlash, PlacesTheBlobAndNamesItInTheCell) {
  const Flash f = composeFlash(withFlash(), {});
  ASSERT_EQ(f.image.size(), 16u << 20);
  const uint32_t cell = builders::get32(f.image, 0xFFFFFFE0u - 0xFF000000u);
  EXPECT_EQ(cell, f.layout.blobAddress);
  EXPECT_EQ(builders::get32(f.image, cell - 0xFF000000u), 0x424C425Au);  // "ZBLB"
  // The scenario's table at 0xFFF20000 is untouched; the reset vector is a near jump.
  EXPECT_EQ(builders::get32(f.image, 0xFFF20000u - 0xFF000000u), 0x55AA55AAu);
  EXPECT_EQ(f.image[0xFFFFFFF0u - 0xFF000000u], 0xE9);
}

// The clock registers, CMOS bytes past the emulator's 128, the APIC ID and a held transmitter are named
// as not applicable; only the CMOS data bytes reach the blob.
TEST(ComposeFlash, LeavesOutWhatTheEmulatorCannotShowAndSaysSo) {
  tool::Scenario p = withFlash();
  EXPECT_TRUE(notApplicable(p).empty());
  p.apicIdBits = 3;
  p.cmos = {{0x0D, 0x11}, {0x0E, 0x22}, {0x7F, 0x33}, {0x80, 0x44}};
  p.com2.heldBusy = true;
  EXPECT_EQ(notApplicable(p), (std::vector<std::string>{
                                  "cpu.apicIdBits 3 (the emulator's boot processor has APIC ID 0)",
                                  "cmos.0x0D (the emulator has CMOS bytes 0x0E-0x7F for data)",
                                  "cmos.0x80 (the emulator has CMOS bytes 0x0E-0x7F for data)",
                                  "uarts.com2.heldBusy (the emulator's UART transmits at once)",
                              }));
  const Flash f = composeFlash(p, {});
  const uint8_t *blob = f.image.data() + (f.layout.blobAddress - 0xFF000000u);
  BootBlobHeader h;
  std::memcpy(&h, blob, sizeof h);
  ASSERT_EQ(h.CmosCount, 2u);
  BootCmosByte cmos[2];
  std::memcpy(cmos, blob + h.CmosOffset, sizeof cmos);
  EXPECT_EQ(cmos[0].Index, 0x0E);
  EXPECT_EQ(cmos[0].Value, 0x22);
  EXPECT_EQ(cmos[1].Index, 0x7F);
  EXPECT_EQ(cmos[1].Value, 0x33);
}

TEST(ComposeFlash, RefusesAScenarioFlashThatUsesTheBootsBytes) {
  tool::Scenario p = withFlash();
  p.flashImage.assign(16u << 20, 0xFF);
  p.flashImage[0xFFE80010u - 0xFF000000u] = 0x00;  // inside the foundation's code
  try {
    composeFlash(p, {});
    FAIL() << "no refusal";
  } catch (const Unsupported &e) {
    EXPECT_NE(std::string(e.what()).find("0xFFE80010"), std::string::npos) << e.what();
  }
}

TEST(ComposeFlash, RefusesAnOutputBlockInTheBootsRamOrAboveTheEmulatorsRam) {
  for (const uint64_t address : {0x0ull, 0x7F000ull, 0x9F000ull, 0xDFFFF000ull}) {
    tool::Scenario p = withFlash();
    p.outputBlock.present = true;
    p.outputBlock.address = address;
    p.outputBlock.bytes.assign(0x2000, 0);
    EXPECT_THROW(composeFlash(p, {}), Unsupported) << std::hex << address;
  }
}

const char *const kCompleteBoot =
    "Z 2\n"
    "D Dramatlas\n"
    "M Dramatlas 4000000000000 410d0a 410a\n"
    "R Dramatlas 0 4a0\n"
    "D Quilkeep\n"
    "R Quilkeep 0 258\n"
    "Q 1\n"
    "a 11\n"
    "M Quilkeep 80000000 420d0a 420a\n"
    "A 11 0 40 08a5a5a5a5a5a5a5 a5a5a5a5a5a5a5a5\n"
    "N Dramatlas - 00112233445566778899aabbccddeeff\n"
    "N AccessorConsumer 6e6f20454e44\n"
    "H platform 0100080000000000\n"
    "P Quilkeep 00112233445566778899aabbccddeeff\n"
    "S Quilkeep 2 3 1\n"
    "B 2\n"
    "U 1 3 1 c1\n"
    "I 800 810f00\n"
    "E\n";

TEST(ParseConsole, ReadsEveryRecord) {
  tool::Scenario p;
  p.accessorCalls = {{0x11, {7}}};
  const ConsoleRecord r = parseConsole(kCompleteBoot, p);
  ASSERT_EQ(r.modules.size(), 2u);
  EXPECT_EQ(r.modules[0].name, "Dramatlas");
  EXPECT_EQ(r.modules[0].stackPeak, 0x4A0u);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0].text, "A\r\n");
  EXPECT_EQ(r.messages[0].format, "A\n");
  EXPECT_EQ(r.messages[0].messageClass, 0x0004000000000000ull);
  ASSERT_EQ(r.accessors.size(), 1u);
  EXPECT_EQ(r.accessors[0].args, std::vector<uint32_t>{7});
  EXPECT_EQ(r.accessors[0].outputs[0][0], 0x08);
  EXPECT_EQ(r.accessors[0].outputs[0][1], 0xA5);
  EXPECT_EQ(r.accessors[0].firstMessage, 1u);  // the call's own message
  EXPECT_EQ(r.accessors[0].endMessage, 2u);
  ASSERT_EQ(r.undispatched.size(), 2u);
  EXPECT_EQ(r.undispatched[0].name, "Dramatlas");
  ASSERT_EQ(r.undispatched[0].waitingFor.size(), 1u);
  EXPECT_EQ(r.undispatched[0].waitingFor[0].Data1, 0x33221100u);
  EXPECT_EQ(r.undispatched[0].malformed, "");
  EXPECT_EQ(r.undispatched[1].malformed, "no END");
  EXPECT_TRUE(r.undispatched[1].waitingFor.empty());
  ASSERT_EQ(r.hobs.size(), 1u);
  EXPECT_EQ(r.hobs[0].bytes.size(), 8u);
  ASSERT_EQ(r.ppis.size(), 1u);
  EXPECT_EQ(r.ppis[0].guid.Data1, 0x33221100u);
  ASSERT_EQ(r.services.size(), 1u);
  EXPECT_EQ(r.services[0].failed, 1u);
  EXPECT_EQ(r.breakpoints, 2u);
  EXPECT_EQ(r.uarts[0].interruptId, 0xC1);
  EXPECT_EQ(r.cpuidExtendedEax, 0x00810F00u);
}

TEST(ParseConsole, ABootThatStopsEarlySaysWhy) {
  tool::Scenario p;
  p.accessorCalls = {{0x11, {7}}};
  const std::string call = "A 11 0 40 a5a5a5a5a5a5a5a5 a5a5a5a5a5a5a5a5\n";
  const struct {
    std::string console;
    std::string says;
  } cases[] = {
      {"", "wrote nothing"},
      {"Z 2\nD Dramatlas\n", "stopped before its end"},
      {"Z 2\nD Quilkeep\nX d 0 ffe01234 Quilkeep\n",
       "general protection (vector 13, error code 0) at EIP 0xFFE01234 while Quilkeep ran"},
      {"F 6e6f20626c6f62\n", "stopped: no blob"},
      {"Z 3\n", "another record version"},
      {"Z 2\n" + call + call, "more accessor calls than requested"},
      {"Z 2\nA 12 0 40 a5a5a5a5a5a5a5a5 a5a5a5a5a5a5a5a5\n", "another slot than requested"},
  };
  for (const auto &c : cases) {
    try {
      parseConsole(c.console, p);
      ADD_FAILURE() << "accepted: " << c.console;
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// The foundation's own failure paths, run on the emulator: a flash without a blob, a damaged firmware
// file and an image with a 64-bit fixup (each refused before anything of it runs, in place or relocated),
// and an exception while an image runs, reported with its vector, address and module (Dramatlas's first
// instruction replaced by 0xFF 0xFF, an invalid opcode). Damaged images get their file's checksum mended
// so that the file itself passes.
TEST(EmulatorRun, TheBootsFailuresReachTheHost) {
  tool::Scenario p = withFlash();
  tool::Scenario relocatedPlatform = p;
  relocatedPlatform.imagesRelocated = true;
  const Flash good = composeFlash(p, {});
  const Flash relocated = composeFlash(relocatedPlatform, {});
  const size_t cell = 0xFFFFFFE0u - 0xFF000000u;
  const auto offset = [](uint32_t address) { return static_cast<size_t>(address - 0xFF000000u); };
  uint32_t fileAt = 0;
  for (const auto &[name, range] : good.layout.ranges)
    if (name == "Dramatlas") fileAt = range.first;
  ASSERT_NE(fileAt, 0u);

  // Dramatlas's image: the TE section after the dependency and raw sections; its entry point.
  FV_FILE file{reinterpret_cast<const EFI_FFS_FILE_HEADER *>(good.image.data() + offset(fileAt)), 0,
               builders::get32(good.image, offset(fileAt) + 20) & 0xFFFFFF, FALSE};
  FV_SECTION te;
  ASSERT_EQ(FvFindSection(&file, EFI_SECTION_TE, &te), FvOk);
  const builders::ImageInfo image = builders::readImage({te.Data, te.DataSize}, "Dramatlas");
  const auto entry = static_cast<uint32_t>(image.entryAddress());
  // The first fixup's type nibble, in the first block of the relocation directory (file offsets are RVAs).
  const size_t firstFixupHigh =
      static_cast<size_t>(te.Data - good.image.data()) + image.relocationRva - (image.strippedSize - 40) + 9;
  const auto mendChecksum = [&](builders::Bytes &f, uint8_t before, uint8_t after) {
    f[offset(fileAt) + 17] = static_cast<uint8_t>(f[offset(fileAt) + 17] + before - after);
  };
  const auto dir64 = [&](builders::Bytes &f) {
    const uint8_t before = f[firstFixupHigh];
    ASSERT_EQ(before >> 4, 3) << "a HIGHLOW fixup";
    f[firstFixupHigh] = static_cast<uint8_t>((before & 0x0F) | 0xA0);
    mendChecksum(f, before, f[firstFixupHigh]);
  };
  const std::string dir64Says =
      "the emulator boot stopped: Dramatlas: relocation type other than HIGHLOW and ABSOLUTE (0x0000000A)";

  struct Case {
    const char *what;
    std::function<void(builders::Bytes &)> damage;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"no blob", [&](builders::Bytes &f) { std::fill_n(f.begin() + cell, 4, 0xFF); },
       "the emulator boot stopped: no platform blob in flash"},
      {"file data", [&](builders::Bytes &f) { f[offset(fileAt) + 0x100] ^= 0x01; },
       "the emulator boot stopped: Dramatlas: file data checksum is wrong"},
      {"64-bit fixup", dir64, dir64Says},
      {"entry code",
       [&](builders::Bytes &f) {
         const uint8_t before = static_cast<uint8_t>(f[offset(entry)] + f[offset(entry) + 1]);
         f[offset(entry)] = f[offset(entry) + 1] = 0xFF;
         mendChecksum(f, before, 0xFE);
       },
       "invalid opcode (vector 6, error code 0) at EIP 0x" + ([&] {
         char text[16];
         std::snprintf(text, sizeof text, "%08X", entry);
         return std::string(text);
       })() +
           " while Dramatlas ran"},
  };
  for (const Case &c : cases) {
    Flash damaged = good;
    c.damage(damaged.image);
    try {
      runFlash(damaged, p, {});
      ADD_FAILURE() << c.what << ": the boot ran to its end";
    } catch (const std::runtime_error &e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
    }
  }
  Flash damaged = relocated;
  dir64(damaged.image);
  try {
    runFlash(damaged, relocatedPlatform, {});
    ADD_FAILURE() << "relocated 64-bit fixup: the boot ran to its end";
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find(dir64Says), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zarn::qemu
