// What `make ia32` ships, read by independent readers: UEFIExtract (Debian's uefitool-cli) for the volume
// and its files, objdump (binutils) for the PE32 images and their instructions.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

#include <unistd.h>

#include "Library/FirmwareVolumeLib.h"
#include "tests/qemu/RunCommand.h"
#include "tools/builders/Bytes.h"
#include "tools/builders/FirmwareVolume.h"
#include "tools/builders/ModuleFiles.h"
#include "tools/qemu/EmulatorBoot.h"

namespace {

namespace fs = std::filesystem;
using zarn::builders::Bytes;

using zarn::testing::Output;
using zarn::testing::run;

std::string readText(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const fs::path kImages = zarn::qemu::defaultImageDir();
const char kNoVolumeTopFile[] = "parse: not a single Volume Top File is found, the image may be corrupted";

// UEFIExtract writes next to its input: a copy in a fresh folder. Its messages, one per line.
struct Extract {
  fs::path dir;
  std::vector<std::string> messages;
  std::string report;
};

Extract extract(const Bytes &volume, const std::string &name) {
  Extract e;
  e.dir = fs::temp_directory_path() / ("zarn-uefiextract-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(e.dir);
  fs::create_directories(e.dir);
  std::ofstream(e.dir / "volume.fv", std::ios::binary)
      .write(reinterpret_cast<const char *>(volume.data()), static_cast<std::streamsize>(volume.size()));
  const Output r = run("cd " + e.dir.string() + " && UEFIExtract volume.fv all");
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) e.messages.push_back(line);
  e.report = readText(e.dir / "volume.fv.report.txt");
  return e;
}

Bytes shippedVolume() {
  const std::string text = readText(kImages / "ZarnPeims.fv");
  return Bytes(text.begin(), text.end());
}

TEST(ShippedFiles, UefiExtractReadsEveryPeimWithoutADiagnostic) {
  const Extract e = extract(shippedVolume(), "good");
  ASSERT_FALSE(e.report.empty()) << "UEFIExtract wrote no report (is uefitool-cli installed?)";
  EXPECT_EQ(e.messages, std::vector<std::string>{kNoVolumeTopFile});  // a volume without a volume-top file
  EXPECT_NE(e.report.find("PEI module            | 00000068 |"), std::string::npos) << e.report;
  EXPECT_NE(e.report.find("6A3E8C15-D240-4F9B-857C-3BE91052A46F | Dramatlas"), std::string::npos);
  EXPECT_NE(e.report.find("7C51F2D8-39A4-4E16-A0D3-582F96C107EB | Quilkeep"), std::string::npos);
  const auto teSections = [](const std::string &report) {
    size_t n = 0;
    for (size_t at = 0; (at = report.find("| TE image ", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(teSections(e.report), 2u);

  // The emulator platform's own PEIMs, in a volume of their own beside the shipped one.
  const std::string platformText = readText(kImages / "ZarnPlatform.fv");
  const Extract p = extract(Bytes(platformText.begin(), platformText.end()), "platform");
  EXPECT_EQ(p.messages, std::vector<std::string>{kNoVolumeTopFile});
  EXPECT_NE(p.report.find("1F0C2A61-5B3E-4D07-9C41-7E02D86AB315 | DebugPrint"), std::string::npos) << p.report;
  EXPECT_NE(p.report.find("2B7D94E3-0A6F-4C58-B29E-1463F70D8C21 | MemoryInit"), std::string::npos);
  EXPECT_NE(p.report.find("9E24B7A0-6C15-4A82-9F08-E14D3A75C290 | AccessorConsumer"), std::string::npos);
  EXPECT_EQ(teSections(p.report), 3u);

  // The dependency expressions as UEFIExtract decodes them, and the TE headers it parsed.
  std::map<std::string, std::string> parsed;
  for (const fs::path &root : {e.dir, p.dir}) {
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
      const std::string path = entry.path().string();
      if (entry.path().filename() != "info.txt") continue;
      for (const char *module : {"Dramatlas", "Quilkeep", "MemoryInit", "AccessorConsumer"})
        if (path.find(std::string(module) + "/") != std::string::npos)
          parsed[std::string(module) + (path.find("dependency") != std::string::npos ? " depex"
                                        : path.find("TE image") != std::string::npos ? " te"
                                                                                     : " other")] +=
              readText(entry.path());
    }
  }
  EXPECT_NE(parsed["Dramatlas depex"].find("Parsed expression:\nPUSH F894643D-C449-42D1-8EA8-85BDD8C65BDE\n"
                                           "PUSH 19D0B7A4-E26C-4F35-A793-0E5C8BF1246D\nAND\nEND"),
            std::string::npos)
      << parsed["Dramatlas depex"];
  EXPECT_NE(parsed["Quilkeep depex"].find("Parsed expression:\nPUSH F894643D-C449-42D1-8EA8-85BDD8C65BDE\nEND"),
            std::string::npos)
      << parsed["Quilkeep depex"];
  EXPECT_NE(parsed["MemoryInit depex"].find("Parsed expression:\nTRUE\nEND"), std::string::npos)
      << parsed["MemoryInit depex"];
  EXPECT_NE(parsed["AccessorConsumer depex"].find("Parsed expression:\nPUSH 5F93E0B6-C718-4269-84D2-3AE1079C56B4\nEND"),
            std::string::npos)
      << parsed["AccessorConsumer depex"];
  // The image runs where it lies: the adjusted base is the image's own flash address.
  EXPECT_NE(parsed["Dramatlas te"].find("Machine type: x86"), std::string::npos);
  EXPECT_NE(parsed["Dramatlas te"].find("Adjusted image base: FFE000C0h"), std::string::npos) << parsed["Dramatlas te"];
  fs::remove_all(e.dir);
  fs::remove_all(p.dir);
}

// A corrupted volume: UEFIExtract and the project's own reader name the same fault.
TEST(ShippedFiles, UefiExtractNamesTheFaultOurReaderNames) {
  struct Case {
    const char *what;
    std::function<void(Bytes &)> damage;
    const char *uefiExtractSays;
    FV_STATUS ours;
  };
  const Case cases[] = {
      {"file data", [](Bytes &v) { v[0x68 + 24 + 0x100] ^= 1; }, "parseFileHeader: invalid data checksum",
       FileBadDataChecksum},
      {"volume header", [](Bytes &v) { v[50] ^= 1; }, "parseVolumeHeader: volume header checksum is invalid",
       FvBadHeaderChecksum},
  };
  for (const Case &c : cases) {
    Bytes v = shippedVolume();
    c.damage(v);
    const Extract e = extract(v, "bad");
    bool named = false;
    for (const std::string &m : e.messages) named = named || m.find(c.uefiExtractSays) != std::string::npos;
    EXPECT_TRUE(named) << c.what << ": " << ::testing::PrintToString(e.messages);
    FV_VOLUME volume;
    FV_FILE file;
    FV_STATUS status = FvOpenVolume(v.data(), static_cast<uint32_t>(v.size()), &volume);
    if (status == FvOk) {
      const EFI_GUID dramatlas = {0x6a3e8c15, 0xd240, 0x4f9b, {0x85, 0x7c, 0x3b, 0xe9, 0x10, 0x52, 0xa4, 0x6f}};
      status = FvFindFile(&volume, &dramatlas, &file);
    }
    EXPECT_EQ(status, c.ours) << c.what;
    fs::remove_all(e.dir);
  }
}

TEST(ShippedFiles, ObjdumpReadsEachPe32ImageWithItsRelocations) {
  for (const char *name : {"Dramatlas", "Quilkeep"}) {
    const Output r = run("objdump -p " + (kImages / (std::string(name) + ".efi")).string());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("file format pei-i386"), std::string::npos) << name;
    EXPECT_NE(r.out.find("(PE32)"), std::string::npos) << name;
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(r.out, m, std::regex(R"(Entry 5 ([0-9a-f]{8}) ([0-9a-f]{8}) Base Relocation Directory)")))
        << name;
    EXPECT_NE(m[2].str(), "00000000") << name;
    EXPECT_NE(r.out.find("HIGHLOW"), std::string::npos) << name;
  }
}

// Port numbers in the instructions themselves: no immediate port outside the platform's list, and
// port 0x402 nowhere (ports in DX are checked on the emulator by the port trace).
TEST(ShippedFiles, ImmediatePortsAreThePlatformsOwn) {
  const std::regex immediate(R"(\b(in|out)\s+(\$0x[0-9a-f]+,%\w+|%\w+,\$0x[0-9a-f]+))");
  const std::regex port(R"(\$0x([0-9a-f]+))");
  for (const char *name : {"Dramatlas", "Quilkeep"}) {
    const Output r = run("objdump -d " + (kImages / (std::string(name) + ".efi")).string());
    ASSERT_EQ(r.status, 0) << r.out;
    size_t count = 0;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), immediate); it != std::sregex_iterator(); ++it) {
      std::smatch p;
      const std::string operands = (*it)[2];
      ASSERT_TRUE(std::regex_search(operands, p, port));
      const unsigned value = std::stoul(p[1], nullptr, 16);
      EXPECT_TRUE(value == 0x70 || value == 0x71 || value == 0x4E || value == 0x4F || value == 0xE8)
          << name << ": " << (*it)[0];
      ++count;
    }
    EXPECT_GT(count, 0u) << name;  // the CMOS and Super I/O accesses are immediate
    EXPECT_EQ(r.out.find("$0x402"), std::string::npos) << name;
  }
}

// `zarn flash show` on a flash image holding the volume (built with the description key peimVolume at
// 0xFFE00000): each kind of damage gets its own verdict, and the tool never stops on it.
TEST(ShippedFiles, FlashShowGivesEachDamageItsVerdict) {
  const fs::path dir = fs::temp_directory_path() / ("zarn-flash-volume-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "desc.json") << R"({"size": "0x200000", "peimVolume": {}})";
  Output r = run(std::string(ZARN_TOOL) + " flash build " + (dir / "desc.json").string() + " -o " +
                 (dir / "flash.bin").string());
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string text = readText(dir / "flash.bin");
  const Bytes good(text.begin(), text.end());
  // The flash picture draws the volume's header and each module's file at its address.
  r = run(std::string(ZARN_TOOL) + " flash show --svg - " + (dir / "flash.bin").string());
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char *row : {"0xFFE00000-0xFFE00047  firmware volume header", "0xFFE00068-0xFFE02185  PEIM file Dramatlas",
                          "  PEIM file Quilkeep"})
    EXPECT_NE(r.out.find(row), std::string::npos) << row;
  constexpr size_t kVolume = 0, kFile = 0x68, kDepex = 0x80;  // the volume at the image's first byte
  const auto mend = [](Bytes &v, size_t at) {  // the file's data checksum, after a change to its sections
    const uint32_t size = v[at + 20] | v[at + 21] << 8 | v[at + 22] << 16;
    uint8_t sum = 0;
    for (size_t n = 24; n < size; ++n) sum += v[at + n];
    v[at + 17] = static_cast<uint8_t>(-sum);
  };
  struct Case {
    const char *what;
    std::function<void(Bytes &)> damage;
    const char *volume, *file, *end;
  };
  const Case cases[] = {
      {"intact", [](Bytes &) {}, "ok", "ok", "free space erased"},
      {"volume checksum", [](Bytes &v) { v[kVolume + 50] ^= 1; }, "volume header checksum is wrong", nullptr, nullptr},
      {"volume past the image", [](Bytes &v) { v[kVolume + 34] = 0x40; },
       "volume truncated: FvLength reaches past the image", nullptr, nullptr},
      {"file data checksum", [](Bytes &v) { v[kFile + 0x100] ^= 1; }, "ok", nullptr,
       "file data checksum is wrong (file at 0xFFE00068); the rest of the volume is not read"},
      {"section overrunning its file",
       [&](Bytes &v) {
         v[kDepex + 1] = 0x7F;
         mend(v, kFile);
       },
       "ok", "section truncated: it reaches past the end of its file (section at file offset 0x18)", nullptr},
      {"unknown section type",
       [&](Bytes &v) {
         v[kDepex + 3] = 0x33;
         mend(v, kFile);
       },
       "ok", "section type is unknown (section at file offset 0x18)", nullptr},
  };
  for (const Case &c : cases) {
    Bytes v = good;
    c.damage(v);
    std::ofstream(dir / "damaged.bin", std::ios::binary)
        .write(reinterpret_cast<const char *>(v.data()), static_cast<std::streamsize>(v.size()));
    r = run(std::string(ZARN_TOOL) + " flash show --json " + (dir / "damaged.bin").string() + " 2>/dev/null");
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.out;
    const auto show = nlohmann::json::parse(r.out);
    ASSERT_EQ(show["volumes"].size(), 1u) << c.what;
    const auto &volume = show["volumes"][0];
    EXPECT_EQ(volume["address"], "0xffe00000") << c.what;
    EXPECT_EQ(volume["verdict"], c.volume) << c.what;
    if (c.file) {
      ASSERT_GE(volume["files"].size(), 2u) << c.what;
      EXPECT_EQ(volume["files"][1]["verdict"], c.file) << c.what;
      if (std::string(c.file) == "ok") {
        EXPECT_EQ(volume["files"][1]["name"], "Dramatlas");
      }
    }
    if (c.end) {
      EXPECT_EQ(volume["end"], c.end) << c.what;
    }
  }
  fs::remove_all(dir);
}

// An image folder holding the shipped boot and both volumes of the shipped images, written in the order
// and with the dependency expressions given.
using Files = std::vector<zarn::builders::ModuleFile>;

void writeVolume(const fs::path &path, const Files &files, uint32_t address) {
  std::vector<zarn::builders::PeimDesc> peims;
  for (const zarn::builders::ModuleFile &m : files) {
    const std::string image = readText(kImages / (std::string(m.name) + ".efi"));
    peims.push_back({m.name, m.guid, m.dependency, Bytes(image.begin(), image.end())});
  }
  const Bytes volume = zarn::builders::buildVolume(peims, address, 0);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(volume.data()), static_cast<std::streamsize>(volume.size()));
}

fs::path volumeFolder(const std::string &name, const Files &deliverables, const Files &platform) {
  const fs::path dir = fs::temp_directory_path() / ("zarn-volume-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(kImages / "ZarnBoot.elf", dir / "ZarnBoot.elf");
  writeVolume(dir / "ZarnPeims.fv", deliverables, zarn::builders::kDefaultVolumeAddress);
  writeVolume(dir / "ZarnPlatform.fv", platform, zarn::builders::kPlatformVolumeAddress);
  return dir;
}

nlohmann::json emulatorReport(const std::string &arguments) {
  const Output r = run(std::string(ZARN_TOOL) + " qemu --json " + arguments);
  EXPECT_EQ(r.status, 0) << arguments << ": " << r.out;
  nlohmann::json j = r.status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json::object();
  // Where things lie in flash differs with the volume; what the boot did must not.
  if (j.contains("emulator")) j["emulator"].erase("flash"), j["emulator"].erase("commandLine");
  return j;
}

// The order of the files in a volume is not the boot's: the expressions alone order it. The same images
// in volumes written in reverse order (Quilkeep before Dramatlas, AccessorConsumer before the memory
// initialization) leave the same reports, in place and relocated.
TEST(ShippedFiles, TheOrderOfTheFilesChangesNothing) {
  const auto deliverables = zarn::builders::moduleFiles();
  const auto platform = zarn::builders::platformFiles();
  const fs::path dir =
      volumeFolder("reversed", {deliverables.rbegin(), deliverables.rend()}, {platform.rbegin(), platform.rend()});
  const std::string scenarios = std::string(ZARN_QEMU_SCENARIOS) + "/";
  const fs::path relocated = dir / "relocated.json";
  std::ofstream(relocated) << R"({ "images": "relocated" })";
  for (const std::string &scenario :
       {std::string(), scenarios + "memory-information-withheld.json", scenarios + "accessor-selectors-and-bounds.json",
        relocated.string()}) {
    const nlohmann::json inOrder = emulatorReport(scenario);
    const nlohmann::json reversed = emulatorReport(scenario + " --ia32-images " + dir.string());
    ASSERT_TRUE(inOrder.contains("modules")) << scenario;
    for (const auto &[key, value] : inOrder.items())
      EXPECT_EQ(value, reversed.value(key, nlohmann::json())) << (scenario.empty() ? "default" : scenario) << ": " << key;
    EXPECT_EQ(inOrder.size(), reversed.size());
  }
  fs::remove_all(dir);
}

// The emulator boot's dispatcher reads each expression from its file and reports what it never ran:
// a file whose expression waits for a PPI nobody installs, one with an opcode a PEI expression may not
// hold.
TEST(ShippedFiles, TheBootReportsWhatItsVolumeLeftUndispatched) {
  const Bytes never = {0x02, 0xEF, 0xBE, 0xAD, 0xDE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08};  // PUSH, END
  const Bytes before = {0x00, 0xEF, 0xBE, 0xAD, 0xDE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08};  // BEFORE, END
  struct Case {
    const char *what;
    size_t file;  // Dramatlas, Quilkeep, then the platform's DebugPrint, MemoryInit and AccessorConsumer
    Bytes expression;
    const char *undispatched;
  };
  const Case cases[] = {
      {"Quilkeep waits forever", 1, never,
       R"([{"name":"Quilkeep","waitingFor":["deadbeef-0000-0000-0000-000000000000"]},)"
       R"({"name":"AccessorConsumer","waitingFor":["gZarnQuilAccessorPpiGuid"]}])"},
      {"AccessorConsumer says BEFORE", 4, before,
       R"([{"malformed":"BEFORE, AFTER or SOR in a PEI expression","name":"AccessorConsumer","waitingFor":[]}])"},
  };
  for (const Case &c : cases) {
    const auto shipped = zarn::builders::moduleFiles();
    const auto platform = zarn::builders::platformFiles();
    Files deliverables(shipped.begin(), shipped.end()), own(platform.begin(), platform.end());
    (c.file < 2 ? deliverables[c.file] : own[c.file - 2]).dependency = c.expression;
    const fs::path dir = volumeFolder("undispatched", deliverables, own);
    const nlohmann::json r = emulatorReport("--ia32-images " + dir.string());
    EXPECT_EQ(r.value("undispatched", nlohmann::json()), nlohmann::json::parse(c.undispatched)) << c.what;
    EXPECT_TRUE(r.value("accessors", nlohmann::json()).empty()) << c.what;  // the consumer never ran
    fs::remove_all(dir);
  }
}

}  // namespace
