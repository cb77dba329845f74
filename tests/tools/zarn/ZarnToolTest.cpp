// Runs the zarn executable as a user would and checks its JSON against values taken from the module
// texts and the scenario files; every bad input must end with exactly one line on stderr and status 2.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Exit status (-1 when the process did not exit normally) and the full captured stdout and stderr.
struct ToolRun {
  int status;
  std::string out, err;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ZarnTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make each test's directory distinct. Several test processes
    // running at once therefore never share stdout, stderr or written inputs.
    dir_ = fs::temp_directory_path() /
           ("zarn-tool-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // Removes everything a test wrote, including built flash images.
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool through the shell, so args may carry shell syntax such as an input redirection.
  // stdout and stderr go to files in the test directory and are read back after the process ends.
  ToolRun zarn(const std::string &args) {
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    const std::string command = std::string(ZARN_TOOL) + " " + args + " >" + out.string() + " 2>" + err.string();
    const int raw = std::system(command.c_str());
    // WIFEXITED is false when a signal ended the tool; that case is reported as status -1.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  }

  // Full path of a named scenario file under the scenarios folder.
  static std::string scenario(const std::string &name) { return std::string(ZARN_TOOL_SCENARIOS) + "/" + name; }

  // Boots a scenario with JSON output. A non-zero status is recorded as a failure, but the output
  // is still parsed.
  Json boot(const std::string &name) {
    const ToolRun r = zarn("boot --json " + scenario(name));
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(r.out);
  }

  // Replaces any earlier file of that name, so a test can rewrite the same flash or scenario
  // description between runs.
  fs::path write(const std::string &name, const std::string &content) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  fs::path dir_;
};

// Message texts of one module, in report order.
std::vector<std::string> textsOf(const Json &report, const std::string &module) {
  std::vector<std::string> out;
  for (const Json &m : report["messages"])
    if (m["module"] == module) out.push_back(m["text"]);
  return out;
}

// Labels the HOBs by type code: GUID-extension HOBs (4) by their name, 2 as an allocation, 1 as
// the hand-off and 0xFFFF as the end. HOBs of any other type are left out, so list comparisons
// cover only these kinds.
std::vector<std::string> hobNames(const Json &report) {
  std::vector<std::string> out;
  for (const Json &h : report["hobs"]) {
    const int type = h["type"];
    if (type == 4) out.push_back(h["name"]);
    else if (type == 2) out.push_back("allocation");
    else if (type == 1) out.push_back("hand-off");
    else if (type == 0xFFFF) out.push_back("end");
  }
  return out;
}

std::vector<std::string> ppiNames(const Json &report) {
  std::vector<std::string> out;
  // PPI names in the report's order.
  for (const Json &p : report["ppis"]) out.push_back(p["name"]);
  return out;
}

// An accessor call's output values, without their names and types.
Json valuesOf(const Json &call) {
  Json out = Json::array();
  for (const Json &o : call["outputs"]) out.push_back(o["value"]);
  return out;
}

// Returns the first HOB whose name matches, or one shared null Json when none does.
const Json &hobNamed(const Json &report, const std::string &name) {
  for (const Json &h : report["hobs"])
    if (h.contains("name") && h["name"] == name) return h;
  static const Json none;
  return none;
}

TEST_F(ZarnTool, DefaultPlatformBootsWithEveryModuleAndAccessorSucceeding) {
  const Json r = boot("default.json");
  EXPECT_EQ(r["modules"], Json::parse(R"([
    {"name": "Dramatlas", "status": "EFI_SUCCESS", "constructors": [
      {"name": "SerialInitialize", "status": "EFI_SUCCESS"},
      {"name": "AcpiTimerLibConstructor", "status": "EFI_SUCCESS"}]},
    {"name": "Quilkeep", "status": "EFI_SUCCESS", "constructors": [
      {"name": "SerialInitialize", "status": "EFI_SUCCESS"},
      {"name": "AcpiTimerLibConstructor", "status": "EFI_SUCCESS"},
      {"name": "ZarnKovQuilLibConstructor", "status": "EFI_SUCCESS"}]}])"));
  // Order matters: the hand-off first, the three GUID HOBs in creation order, then the allocation
  // and the end marker.
  EXPECT_EQ(hobNames(r), (std::vector<std::string>{"hand-off", "gZarnMemoryInfoHobGuid", "gMemoryConfigInfoDataHobGuid",
                                                   "gZarnQuilInfoHobGuid", "allocation", "end"}));
  EXPECT_EQ(ppiNames(r), (std::vector<std::string>{"gZarnDebugPrintPpiGuid", "gMemoryInformationPpiGuid",
                                                   "gEfiPeiMemoryDiscoveredPpiGuid", "gMemoryHobsReadyPpiGuid",
                                                   "gZarnQuilAccessorPpiGuid"}));
  // Empty means no module was left waiting for a PPI.
  EXPECT_EQ(r["undispatched"], Json::array());

  // Holes (0xA0000, 384 KiB, 0), (0x7F000000, 16 MiB, 1), (0x80000000, 2 GiB, 2) below 0x480000000.
  const Json &map = hobNamed(r, "gZarnMemoryInfoHobGuid");
  // 24 bytes of GUID HOB header, 22 bytes ahead of the descriptors, and six 24-byte descriptors:
  // 190 bytes.
  EXPECT_EQ(map["length"], 24 + 22 + 6 * 24);
  // Three holes split memory into six ranges. The 16 MiB and 2 GiB holes touch at 0x80000000, so
  // no memory range lies between them. Worked: 0x100000 + 0x7EF00000 = 0x7F000000, where hole type
  // 1 begins.
  EXPECT_EQ(map["decoded"]["descriptors"], Json::parse(R"([
    {"base": "0x0", "size": "0xa0000", "attribute": 1, "attributeName": "memory"},
    {"base": "0xa0000", "size": "0x60000", "attribute": 2, "attributeName": "hole type 0"},
    {"base": "0x100000", "size": "0x7ef00000", "attribute": 1, "attributeName": "memory"},
    {"base": "0x7f000000", "size": "0x1000000", "attribute": 3, "attributeName": "hole type 1"},
    {"base": "0x80000000", "size": "0x80000000", "attribute": 4, "attributeName": "hole type 2-5"},
    {"base": "0x100000000", "size": "0x380000000", "attribute": 1, "attributeName": "memory"}])"));
  // The first 44 hex digits are those 22 leading bytes, compared in their stored order.
  EXPECT_EQ(map["data"].get<std::string>().substr(0, 44), "10010000" "01" "800c" "01" "02" "01" "00400000" "40000000"
                                                           "06000000");

  // Counts 2, 2, 2: a 292-byte record with the array offsets of the layout table.
  const Json &config = hobNamed(r, "gMemoryConfigInfoDataHobGuid");
  // The same 24-byte header as above, so the record itself is 292 bytes.
  EXPECT_EQ(config["length"], 24 + 292);
  EXPECT_EQ(config["decoded"]["arrayOffsets"],
            Json::parse("[116, 124, 156, 172, 188, 204, 212, 220, 228, 236, 244, 252, 260, 268, 276, 284]"));
  EXPECT_EQ(config["decoded"]["arrays"][5], Json::parse("[80, 81, 82, 83, 84, 85, 86, 87]"));

  const Json &info = hobNamed(r, "gZarnQuilInfoHobGuid");
  // 24 header bytes plus a 16-byte record.
  EXPECT_EQ(info["length"], 40);
  EXPECT_EQ(info["decoded"]["supported"], 1);
  EXPECT_EQ(info["decoded"]["quilAddr"], "0x7f000000");
  // The allocation covers the same 16 MiB as hole type 1 at 0x7F000000. Memory type 10 is
  // EfiACPIMemoryNVS in the UEFI memory type list.
  for (const Json &h : r["hobs"])
    if (h["type"] == 2) {
      EXPECT_EQ(h["memoryBaseAddress"], "0x7f000000");
      EXPECT_EQ(h["memoryLength"], "0x1000000");
      EXPECT_EQ(h["memoryType"], 10);
      EXPECT_EQ(h["memoryTypeName"], "EfiACPIMemoryNVS");
    }

  // ASSERT, so the indexing below never runs on a shorter list.
  ASSERT_EQ(r["accessors"].size(), 20u);
  for (const Json &a : r["accessors"]) EXPECT_EQ(a["status"], "EFI_SUCCESS") << a.dump();
  EXPECT_EQ(valuesOf(r["accessors"][0]), Json::parse("[2]"));              // Dorn instance at 0x30
  EXPECT_EQ(valuesOf(r["accessors"][2]), Json::parse("[1]"));              // DIMM configuration updated
  // 0x7F000000 + 0x380 + 0x30 = 0x7F0003B0.
  EXPECT_EQ(valuesOf(r["accessors"][9]), Json::parse(R"(["0x7f0003b0", 256])"));  // entry 1/15 at 0x380, +0x30
  EXPECT_EQ(valuesOf(r["accessors"][11]), Json::parse("[8]"));
  EXPECT_EQ(valuesOf(r["accessors"][14]), Json::parse("[288]"));           // word 0x0120 at 0x34
  EXPECT_EQ(valuesOf(r["accessors"][16]), Json::parse(R"([1, "0xa0"])"));   // selector 0: byte at 0x154
  EXPECT_EQ(valuesOf(r["accessors"][17]), Json::parse("[305419896]"));     // 0x12345678

  const std::vector<std::string> dramatlas = textsOf(r, "Dramatlas");
  ASSERT_FALSE(dramatlas.empty());
  EXPECT_EQ(dramatlas.front(), "    NumOfHoles: 3\r\n");
  EXPECT_EQ(dramatlas.back(), "NumOfAllocInfoHob = 16\r\n");
  EXPECT_EQ(r["messages"][0]["class"], "0x0004000000000000");
  const std::vector<std::string> quilkeep = textsOf(r, "Quilkeep");
  // Guards the seven-element slice taken below.
  ASSERT_GE(quilkeep.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(quilkeep.begin(), quilkeep.begin() + 7),
            (std::vector<std::string>{"ZarnKovQuilLibConstructor\r\n", "Init QUIL HOB Info struct\r\n",
                                      "QUIL Addr 7F000000\r\n", "QUIL HOB Build Success\r\n",
                                      "QuilkeepDriverEntry >>\r\n", "\tInstall PPI\r\n", "QuilkeepDriverEntry <<\r\n"}));

  // Nothing reached either serial port in this boot.
  EXPECT_EQ(r["serial"], Json::parse(R"({"com1": "", "com2": ""})"));
  EXPECT_EQ(r["uarts"]["com1"]["baud"], 115200);
  EXPECT_EQ(r["uarts"]["com2"]["lineSettings"], "8N1");
  EXPECT_EQ(r["breakpoints"], 0);
  EXPECT_EQ(r["markers"], Json::array());
}

// The verdict names each assertion by module, file and expression (lines move with the sources), and
// --strict turns a boot that was not clean into exit status 3.
TEST_F(ZarnTool, VerdictNamesWhatWentWrongAndStrictFailsOnIt) {
  struct Case {
    const char *scenario;
    bool clean;
    const char *dramatlasStatus;
    std::vector<std::string> assertions;  // "module file: expression", in order
    int breakpoints;
  };
  // In each case below, breakpoints equals the number of assertions listed.
  const Case cases[] = {
      {"default.json", true, "EFI_SUCCESS", {}, 0},
      {"install-ppi-fails.json", false, "EFI_OUT_OF_RESOURCES", {"Quilkeep Kov/QuilDrv/Quilkeep/Quilkeep: 0"}, 1},
      {"broken-bios-directory.json", false, "EFI_SUCCESS",
       {"Quilkeep Library/ZarnKovBaseLibV2/ZarnKovBaseLibV2: BiosDirSigValid"}, 1},
      {"create-hob-fails-after-one.json", false, "EFI_NOT_FOUND",
       {"Dramatlas MdePkg/Library/PeiHobLib/HobLib: Hob != ((void *) 0)",
        "Quilkeep MdePkg/Library/PeiHobLib/HobLib: Hob != ((void *) 0)",
        "Quilkeep MdePkg/Library/PeiHobLib/HobLib: Hob != ((void *) 0)"}, 3},
      // An absent first UART: the report is read from the second.
      {"absent-com1-assertion.json", false, "EFI_SUCCESS", {"Quilkeep Library/QuilTrovLib/QuilTrovLib: 0"}, 1},
  };
  for (const Case &c : cases) {
    // Each scenario is booted once for its JSON verdict, and twice more below for exit status
    // only.
    const Json v = boot(c.scenario)["verdict"];
    EXPECT_EQ(v["clean"], c.clean) << c.scenario;
    EXPECT_EQ(v["modules"][0]["status"], c.dramatlasStatus) << c.scenario;
    std::vector<std::string> seen;
    for (const Json &m : v["modules"])
      for (const Json &a : m["assertions"]) {
        // Line numbers are only checked to be positive, since they change when the sources are
        // edited.
        EXPECT_GT(a["line"].get<int>(), 0) << c.scenario;
        // Builds "module file: expression" in the form the cases list.
        seen.push_back(m["name"].get<std::string>() + " " + a["file"].get<std::string>() + ": " +
                       a["expression"].get<std::string>());
      }
    EXPECT_EQ(seen, c.assertions) << c.scenario;
    EXPECT_EQ(v["breakpoints"], c.breakpoints) << c.scenario;
    // Only --strict turns an unclean verdict into status 3; a plain boot exits 0 either way.
    EXPECT_EQ(zarn("boot --strict " + scenario(c.scenario)).status, c.clean ? 0 : 3) << c.scenario;
    EXPECT_EQ(zarn("boot " + scenario(c.scenario)).status, 0) << c.scenario;
  }

  // The text report says it in its first lines.
  const ToolRun r = zarn("boot " + scenario("broken-bios-directory.json"));
  // Text up to the Modules heading. If the heading is absent, find gives npos and the whole output
  // is kept.
  const std::string head = r.out.substr(0, r.out.find("\nModules"));
  EXPECT_NE(head.find("Verdict: NOT CLEAN"), std::string::npos) << head;
  EXPECT_NE(head.find("ASSERT Library/ZarnKovBaseLibV2/ZarnKovBaseLibV2("), std::string::npos) << head;
}

// Two runs give the same bytes: the host's own records are shown at fixed physical addresses.
TEST_F(ZarnTool, JsonIsTheSameOnEveryRun) {
  for (const char *name : {"default.json", "create-hob-fails-after-one.json"}) {
    // Two separate processes; identical stdout shows that nothing in the report varies between
    // runs.
    const ToolRun first = zarn("boot --json " + scenario(name)), second = zarn("boot --json " + scenario(name));
    EXPECT_EQ(first.out, second.out) << name;
  }
  const Json r = boot("default.json");
  EXPECT_EQ(r["formatVersion"], 1);
  // Version 9, boot mode 0; the list from 0x10000 to 0x50000; the free memory after its end.
  const std::string handoff = r["hobs"][0]["data"];
  // 64 hex digits are 32 bytes: two 4-byte words, then three little-endian 8-byte values, 0x50000,
  // 0x10000 and 0x50000.
  EXPECT_EQ(handoff.substr(0, 64), "09000000" "00000000" "0000050000000000" "0000010000000000" "0000050000000000");
  std::set<std::string> pointers;  // the info HOB's address is printed once per accessor call
  for (const Json &m : r["messages"]) {
    const std::string text = m["text"];
    if (text.find("HoleMapPtr") != std::string::npos || text.find("QuilInfoPtr") != std::string::npos)
      pointers.insert(text.substr(0, text.find(" Supported")));
  }
  EXPECT_EQ(pointers, (std::set<std::string>{"    HoleMapPtr: 50000\r\n", "QuilInfoPtr 10250"}));
}

TEST_F(ZarnTool, FaultInjectionCountsOnlyModuleCalls) {
  // InstallPpi failing every time: Dramatlas returns the status; Quilkeep reports and still succeeds.
  Json r = boot("install-ppi-fails.json");
  EXPECT_EQ(r["modules"][0]["status"], "EFI_OUT_OF_RESOURCES");
  EXPECT_EQ(r["modules"][1]["status"], "EFI_SUCCESS");
  // The memory-HOBs-ready and accessor PPIs are absent, because every InstallPpi made by the
  // modules fails.
  EXPECT_EQ(ppiNames(r), (std::vector<std::string>{"gZarnDebugPrintPpiGuid", "gMemoryInformationPpiGuid", "gEfiPeiMemoryDiscoveredPpiGuid"}));
  const std::vector<std::string> quilkeep = textsOf(r, "Quilkeep");
  EXPECT_NE(std::find(quilkeep.begin(), quilkeep.end(), "InstallPpi fail\r\n"), quilkeep.end());
  // No accessor calls are made, since their consumer waits for the accessor PPI that was never
  // installed.
  EXPECT_EQ(r["accessors"], Json::array());
  EXPECT_EQ(r["undispatched"], Json::parse(R"([{"name": "AccessorConsumer", "waitingFor": ["gZarnQuilAccessorPpiGuid"]}])"));
  EXPECT_EQ(r["breakpoints"], 1);
  EXPECT_NE(r["serial"]["com1"].get<std::string>().find("ASSERT [Quilkeep] Kov/QuilDrv/Quilkeep/Quilkeep("),
            std::string::npos);

  // The first CreateHob (the memory map) succeeds, every later one fails.
  r = boot("create-hob-fails-after-one.json");
  EXPECT_EQ(r["modules"][0]["status"], "EFI_NOT_FOUND");
  // Only the memory-map GUID HOB was created; the config and QUIL info HOBs and the allocation are
  // all absent.
  EXPECT_EQ(hobNames(r), (std::vector<std::string>{"hand-off", "gZarnMemoryInfoHobGuid", "end"}));
  const std::vector<std::string> dramatlas = textsOf(r, "Dramatlas");
  EXPECT_EQ(dramatlas.back(), "BuildHobInfo: BuildHobMemoryConfigInfoData FAILED!\r\n");
  const std::vector<std::string> quilkeepAfterFault = textsOf(r, "Quilkeep");
  EXPECT_NE(std::find(quilkeepAfterFault.begin(), quilkeepAfterFault.end(), "QUIL HOB Build fail\r\n"),
            quilkeepAfterFault.end());
  EXPECT_EQ(ppiNames(r), (std::vector<std::string>{"gZarnDebugPrintPpiGuid", "gMemoryInformationPpiGuid",
                                                   "gEfiPeiMemoryDiscoveredPpiGuid", "gZarnQuilAccessorPpiGuid"}));

  // The platform's own PPI installs and locates are not counted: the first module call is failed.
  r = boot("locate-fails-once.json");
  EXPECT_EQ(r["modules"][0]["status"], "EFI_DEVICE_ERROR");
  EXPECT_EQ(r["modules"][1]["status"], "EFI_SUCCESS");
  EXPECT_EQ(hobNames(r), (std::vector<std::string>{"hand-off", "gZarnQuilInfoHobGuid", "allocation", "end"}));
  // No module printed anything in this boot.
  EXPECT_EQ(r["messages"], Json::array());
}

TEST_F(ZarnTool, BrokenFlashAndBlockAreReportedNotRefused) {
  // A corrupt level-1 BIOS directory of line A: the checksum fails, discovery finds nothing.
  Json r = boot("broken-bios-directory.json");
  // With the directory broken, neither the QUIL info HOB nor the allocation appears.
  EXPECT_EQ(hobNames(r), (std::vector<std::string>{"hand-off", "gZarnMemoryInfoHobGuid", "gMemoryConfigInfoDataHobGuid", "end"}));
  std::vector<std::string> quilkeep = textsOf(r, "Quilkeep");
  ASSERT_GE(quilkeep.size(), 3u);
  EXPECT_EQ(quilkeep[2], "QUIL Entry not found\r\n");
  EXPECT_NE(r["serial"]["com1"].get<std::string>().find("): BiosDirSigValid\r\n"), std::string::npos);
  EXPECT_EQ(r["accessors"][0]["status"], "EFI_NOT_FOUND");
  EXPECT_EQ(valuesOf(r["accessors"][0]), Json::parse("[0]"));  // slots 0-2 clear their out-parameter
  EXPECT_EQ(valuesOf(r["accessors"][3]), Json::parse("[165]"));  // untouched: 0xA5
  EXPECT_EQ(valuesOf(r["accessors"][9]), Json::parse(R"(["0xa5a5a5a5a5a5a5a5", 256])"));
  EXPECT_EQ(r["accessors"][11]["status"], "EFI_SUCCESS");

  r = boot("broken-block-signature.json");
  quilkeep = textsOf(r, "Quilkeep");
  ASSERT_GE(quilkeep.size(), 4u);
  EXPECT_EQ(quilkeep[3], "QUIL SIG Check fail, QUIL is not supported\r\n");
  // hobNamed's null result shows that no HOB carries that name.
  EXPECT_TRUE(hobNamed(r, "gZarnQuilInfoHobGuid").is_null());

  // Version 4 is refused at every lookup; the fixed slot still answers.
  r = boot("old-block-version.json");
  EXPECT_EQ(r["accessors"][0]["status"], "EFI_NOT_FOUND");
  EXPECT_EQ(valuesOf(r["accessors"][0]), Json::parse("[42405]"));  // 0xA5A5
  EXPECT_EQ(valuesOf(r["accessors"][1]), Json::parse("[8]"));
  quilkeep = textsOf(r, "Quilkeep");
  EXPECT_NE(std::find(quilkeep.begin(), quilkeep.end(), "QUIL version is not supported\r\n"), quilkeep.end());
}

TEST_F(ZarnTool, ExcludedLineAndMissingDebugPrintPpi) {
  Json r = boot("excluded-line.json");
  const std::vector<std::string> quilkeep = textsOf(r, "Quilkeep");
  ASSERT_GE(quilkeep.size(), 2u);
  EXPECT_EQ(quilkeep[0], "ZarnKovQuilLibConstructor\r\n");
  // The default boot's QUIL HOB messages between these two do not appear for an excluded line.
  EXPECT_EQ(quilkeep[1], "QuilkeepDriverEntry >>\r\n");
  // Only slots 0, 9 and 11 are called in this scenario; the 0xa5 pattern is the pointer output
  // left unwritten.
  EXPECT_EQ(r["accessors"], Json::parse(R"([
    {"slot": 0, "name": "GetDornInstanceTrov", "args": [], "status": "EFI_NOT_FOUND",
     "outputs": [{"name": "QuilDornInstance", "type": "UINT8", "value": 0}]},
    {"slot": 9, "name": "GetG1T15BufferTrov", "args": [0], "status": "EFI_NOT_FOUND",
     "outputs": [{"name": "buffer", "type": "pointer", "value": "0xa5a5a5a5a5a5a5a5", "physical": false},
                 {"name": "size", "type": "UINT32", "value": 256}]},
    {"slot": 11, "name": "GetFixedByteTrov", "args": [7], "status": "EFI_SUCCESS",
     "outputs": [{"name": "value", "type": "UINT8", "value": 8}]}])"));

  r = boot("no-debug-print.json");
  // Without the debug-print PPI no messages are captured, yet both modules still succeed and build
  // every HOB.
  EXPECT_EQ(r["messages"], Json::array());
  EXPECT_EQ(r["modules"][0]["status"], "EFI_SUCCESS");
  EXPECT_EQ(r["modules"][1]["status"], "EFI_SUCCESS");
  EXPECT_EQ(hobNames(r), (std::vector<std::string>{"hand-off", "gZarnMemoryInfoHobGuid", "gMemoryConfigInfoDataHobGuid",
                                                   "gZarnQuilInfoHobGuid", "allocation", "end"}));
}

TEST_F(ZarnTool, WithheldMemoryInformationLeavesDramatlasUndispatched) {
  const Json r = boot("no-memory-information.json");
  // Only Quilkeep ran, so it is modules[0]; the verdict below lists Dramatlas second.
  ASSERT_EQ(r["modules"].size(), 1u);
  EXPECT_EQ(r["modules"][0]["name"], "Quilkeep");
  EXPECT_EQ(r["modules"][0]["status"], "EFI_SUCCESS");
  EXPECT_EQ(r["undispatched"], Json::parse(R"([{"name": "Dramatlas", "waitingFor": ["gMemoryInformationPpiGuid"]}])"));
  EXPECT_EQ(ppiNames(r), (std::vector<std::string>{"gZarnDebugPrintPpiGuid", "gEfiPeiMemoryDiscoveredPpiGuid",
                                                   "gZarnQuilAccessorPpiGuid"}));
  EXPECT_EQ(hobNames(r), (std::vector<std::string>{"hand-off", "gZarnQuilInfoHobGuid", "allocation", "end"}));
  EXPECT_EQ(r["accessors"][0]["status"], "EFI_SUCCESS");
  EXPECT_NE(zarn("boot " + scenario("no-memory-information.json"))
                .out.find("  Dramatlas not dispatched: waiting for gMemoryInformationPpiGuid\n"),
            std::string::npos);
  // A deliverable that never ran is not a clean boot.
  EXPECT_EQ(r["verdict"]["clean"], false);
  EXPECT_EQ(r["verdict"]["modules"][1], Json::parse(R"({"name": "Dramatlas", "dispatched": false, "status": null,
                                                         "failedConstructors": [], "assertions": []})"));
  // An undispatched module alone is enough for --strict to exit 3.
  EXPECT_EQ(zarn("boot --strict " + scenario("no-memory-information.json")).status, 3);
}

TEST_F(ZarnTool, AccessorEdgesAndSerialSettings) {
  Json r = boot("accessor-edges.json");
  EXPECT_EQ(valuesOf(r["accessors"][0]), Json::parse(R"(["0x7f002634"])"));  // record 16 of entry 1/17
  EXPECT_EQ(r["accessors"][1]["status"], "EFI_NOT_FOUND");                     // index 17
  EXPECT_EQ(valuesOf(r["accessors"][1]), Json::parse(R"(["0xa5a5a5a5a5a5a5a5"])"));
  EXPECT_EQ(valuesOf(r["accessors"][2]), Json::parse(R"([1, "0x101"])"));      // selector 13: width 1, all 32 bits
  EXPECT_EQ(r["accessors"][3]["status"], "EFI_NOT_FOUND");                     // selector 14
  EXPECT_EQ(valuesOf(r["accessors"][3]), Json::parse(R"([42405, "0xa5a5a5a5a5a5a5a5"])"));
  EXPECT_EQ(r["accessors"][4]["status"], "EFI_NOT_FOUND");                     // slot 18, index 4
  EXPECT_EQ(valuesOf(r["accessors"][5]), Json::parse("[78]"));                // entry offset 0x60
  EXPECT_EQ(r["breakpoints"], 1);

  r = boot("slow-serial-no-holes.json");
  EXPECT_EQ(r["uarts"]["com1"]["divisor"], 6);
  EXPECT_EQ(r["uarts"]["com2"]["baud"], 19200);
  EXPECT_EQ(hobNamed(r, "gZarnMemoryInfoHobGuid")["decoded"]["descriptors"],
            Json::parse(R"([{"base": "0x0", "size": "0x80000000", "attribute": 1, "attributeName": "memory"}])"));

  // Logical device 3 already active: the Super I/O is left alone, so device 2 stays off and COM2,
  // which the chip then does not decode, is neither programmed nor sends the assertion report.
  r = boot("superio-device3-only.json");
  EXPECT_EQ(r["uarts"]["com1"]["divisor"], 1);
  EXPECT_TRUE(
      r["serial"]["com1"].get<std::string>().starts_with("ASSERT [Dramatlas] MdePkg/Library/PeiHobLib/HobLib("));
  EXPECT_EQ(r["uarts"]["com2"]["divisor"], 0);
  EXPECT_EQ(r["uarts"]["com2"]["lineControl"], 0);
  EXPECT_EQ(r["serial"]["com2"], "");
}

TEST_F(ZarnTool, FlashBuildAndShowFollowTheModules) {
  // "scenario" prints the default scenario as JSON; its flash object becomes the description to
  // build.
  ToolRun r = zarn("scenario");
  ASSERT_EQ(r.status, 0);
  Json flash = Json::parse(r.out)["flash"];
  // Offset 0x40010 lies 0x10 into line A's level-1 BIOS directory at 0xFF040000, because the 16
  // MiB image ends at 4 GiB and so starts at 0xFF000000.
  flash["patches"] = Json::parse(R"([{"offset": "0x40010", "bytes": "ff"}])");
  const fs::path desc = write("flash.json", flash.dump());
  const fs::path image = dir_ / "flash.bin";
  r = zarn("flash build " + desc.string() + " -o " + image.string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(image), 0x1000000u);

  r = zarn("flash show --json " + image.string());
  ASSERT_EQ(r.status, 0) << r.err;
  const Json show = Json::parse(r.out);
  // One entry per line, A to E.
  ASSERT_EQ(show["lines"].size(), 5u);
  const Json &a = show["lines"][0];
  EXPECT_EQ(a["table"]["probe"], 6);
  EXPECT_EQ(a["biosDirectory"]["address"], "0xff040000");
  EXPECT_EQ(a["biosDirectory"]["valid"], false);
  EXPECT_EQ(a["kovDirectory"]["valid"], true);
  // null because every lookup on line A fails.
  EXPECT_EQ(a["lookups"]["0x61"], nullptr);
  const Json &b = show["lines"][1];
  EXPECT_EQ(b["biosDirectory"]["valid"], true);
  EXPECT_EQ(b["level2Directory"]["address"], "0xff050000");
  EXPECT_EQ(b["level2Directory"]["entries"][0]["typeName"], "QuilBiosDirType");
  EXPECT_EQ(b["lookups"]["0x61"]["destination"], "0x7f000000");
  EXPECT_EQ(b["lookups"]["0x63"]["location"], "0xff100000");
  // One verdict per line that follows from its checks.
  EXPECT_EQ(a["verdict"]["usable"], false);
  EXPECT_EQ(a["verdict"]["reason"], "the level-1 BIOS directory is INVALID: every lookup fails");
  EXPECT_EQ(b["verdict"]["usable"], true);
  EXPECT_EQ(show["probes"][5], Json::parse(R"({"probe": 6, "address": "0xff020000", "inImage": true,
                                               "value": "0x55aa55aa", "table": true})"));
  EXPECT_EQ(show["probes"][0]["value"], "0xffffffff");
  EXPECT_EQ(b["comboDirectory"]["entryCount"], 5);
  EXPECT_EQ(b["comboDirectory"]["entries"][1], Json::parse(R"({"comboId": "0x0ba10f00", "dirPointer": "0x32000"})"));

  // A one-byte change to the level-2 directory: its checksum fails, the level-1 directory stays valid, and
  // no line finds the block.
  flash["patches"] = Json::parse(R"([{"offset": "0x50010", "bytes": "ff"}])");
  write("flash.json", flash.dump());
  ASSERT_EQ(zarn("flash build " + desc.string() + " -o " + image.string()).status, 0);
  r = zarn("flash show " + image.string());
  EXPECT_EQ(r.out.find("=> usable"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("=> NOT USABLE: the level-2 directory is INVALID"), std::string::npos) << r.out;

  // Random bytes: each probe address and what was read there.
  std::string noise(512 * 1024, '\x5a');
  const fs::path junk = write("junk.bin", noise);
  r = zarn("flash show " + junk.string());
  EXPECT_NE(r.out.find("1  0xFFFA0000  0x5A5A5A5A \"ZZZZ\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("6  0xFF020000  0xFFFFFFFF: below the image"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("=> NOT USABLE: no embedded firmware table at any probe"), std::string::npos) << r.out;

  // The image boots through a scenario's "image" key, relative to the scenario's folder.
  flash.erase("patches");
  write("flash.json", flash.dump());
  ASSERT_EQ(zarn("flash build " + desc.string() + " -o " + image.string()).status, 0);
  // The layout picture: each structure at its address with the lines that reach it, and the gaps.
  const std::string svg = zarn("flash show --svg - " + image.string()).out;
  // Rows of the layout listing; each range is inclusive, for example 0x24 bytes of table end at
  // 0xFF020023.
  for (const char *row : {"0xFF020000-0xFF020023  embedded firmware table (probe 6), lines ABCDE",
                          "0xFF031000-0xFF03108F  Kov directory, line A",
                          "0xFF050000-0xFF050057  BIOS directory (level 2), lines ABCDE",
                          "0xFF100000-0xFF10297B  BIOS entry type 0x63 (output block copy), lines ABCDE",
                          "0xFF020024-0xFF02FFFF  free (erased)"})
    EXPECT_NE(svg.find(row), std::string::npos) << row;
  // The image key names flash.bin relative to boot.json's folder, which is the test directory.
  write("boot.json", R"({"flash": {"image": "flash.bin"}, "cpu": {"line": "B"}})");
  r = zarn("boot --json " + (dir_ / "boot.json").string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(hobNamed(Json::parse(r.out), "gZarnQuilInfoHobGuid")["decoded"]["quilAddr"], "0x7f000000");
}

// The default block's chain: 0x10, 0x1C8, 0x380, 0x4C0, 0x2848, 0x28AC, 0x2914, ending at Size 0x297C.
TEST_F(ZarnTool, BlockShowSaysWhereAndWhyTheWalkStops) {
  struct Case {
    const char *name;
    const char *block;  // the scenario's "outputBlock" changes
    size_t entries;
    Json stopOffset;
    const char *reason;
  };
  // Patch offsets are an entry's start plus 0xC, its EntrySize field, or 0xC in the block header,
  // OffsetOfFirstEntry. The stop offset is null only when the whole chain is walked. For the scrap
  // case, 0x2984 - 0x297C = 8, fewer than the 16 header bytes.
  const Case cases[] = {
      {"whole chain", "{}", 7, nullptr, "the chain ends exactly at Size 0x297C"},
      {"entry 2 shorter than its header", R"({"patches": [{"offset": "0x38c", "bytes": "08000000"}]})", 2, "0x380",
       "EntrySize 0x8 at 0x380 is smaller than the 16-byte entry header"},
      {"entry 3 past Size", R"({"patches": [{"offset": "0x4cc", "bytes": "00000100"}]})", 3, "0x4c0",
       "EntrySize 0x10000 at 0x4C0 reaches past Size 0x297C"},
      {"Size larger than the block", R"({"size": "0x3000"})", 7, "0x297c",
       "the entry header at 0x297C lies past the 0x297C bytes the block has"},
      {"Size leaves a scrap", R"({"size": "0x2984"})", 7, "0x297c", "8 bytes left before Size 0x2984"},
      {"first entry past Size", R"({"patches": [{"offset": "0xc", "bytes": "00300000"}]})", 0, "0x3000",
       "OffsetOfFirstEntry 0x3000 is at or past Size 0x297C: no entry"},
  };
  for (const Case &c : cases) {
    // Each case's changes are wrapped in an outputBlock object and written to the same file.
    const fs::path file = write("block.json", std::string(R"({"outputBlock": )") + c.block + "}");
    const ToolRun r = zarn("block show --json " + file.string());
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    const Json v = Json::parse(r.out);
    EXPECT_EQ(v["entries"].size(), c.entries) << c.name;
    EXPECT_EQ(v["stop"]["offset"], c.stopOffset) << c.name;
    EXPECT_NE(v["stop"]["reason"].get<std::string>().find(c.reason), std::string::npos) << c.name << ": " << v["stop"];
    // broken must agree with whether the walk stopped early.
    EXPECT_EQ(v["broken"], !c.stopOffset.is_null()) << c.name;
  }

  // A raw block too short for its header.
  const fs::path raw = write("short.bin", "QUIL\x05");
  Json v = Json::parse(zarn("block show --json --raw " + raw.string()).out);
  EXPECT_EQ(v["header"], nullptr);
  EXPECT_EQ(v["stop"]["reason"], "the block has 5 bytes: too few for its 16-byte header");

  // A boot whose block is broken shows the same view in its report.
  write("broken.json", R"({"outputBlock": {"patches": [{"offset": "0x38c", "bytes": "08000000"}]}})");
  const ToolRun r = zarn("boot " + (dir_ / "broken.json").string());
  EXPECT_NE(r.out.find("Output block (broken)"), std::string::npos);
  EXPECT_NE(r.out.find("STOPPED at 0x380: EntrySize 0x8"), std::string::npos);
  // A boot with no scenario argument prints no output-block section.
  EXPECT_EQ(zarn("boot").out.find("Output block"), std::string::npos);
}

TEST_F(ZarnTool, CommandLineConventions) {
  ToolRun r = zarn("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("zarn ", 0), 0u) << r.out;

  // "-" reads the scenario from standard input: the same boot as from the file.
  r = zarn("boot --json - < " + scenario("install-ppi-fails.json"));
  ASSERT_EQ(r.status, 0) << r.err;
  Json piped = Json::parse(r.out), named = boot("install-ppi-fails.json");
  EXPECT_EQ(piped["scenario"]["source"], "-");
  // The source field differs ("-" against the path), so it is removed from both reports before
  // they are compared.
  piped.erase("scenario");
  named.erase("scenario");
  EXPECT_EQ(piped, named);

  // "-" as the SVG file puts the drawing on standard output instead of the report.
  r = zarn("boot --svg -");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("<svg", 0), 0u);

  for (const char *help : {"--help", "boot --help", "qemu --help"}) {
    r = zarn(help);
    EXPECT_NE(r.out.find("Example"), std::string::npos) << help;
    std::istringstream lines(r.out);
    // Every help line fits in 110 characters.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 110u) << help << ": " << line;
  }
  EXPECT_NE(zarn("--help").out.find("Exit status:"), std::string::npos);

  // Sections by name; colour only when asked for (the output here is a file).
  r = zarn("boot --sections verdict,hobs");
  EXPECT_NE(r.out.find("Verdict: clean"), std::string::npos);
  // Six HOBs, as in the default boot's list.
  EXPECT_NE(r.out.find("HOB list (6 HOBs)"), std::string::npos);
  EXPECT_EQ(r.out.find("Module messages"), std::string::npos);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  // --color always, given before the command, forces the green SGR sequence around "clean".
  EXPECT_NE(zarn("--color always boot --sections verdict").out.find("Verdict: \x1b[32mclean\x1b[0m"), std::string::npos);

  // The default boot calls slots 0, 1 and 2 one after the other with the same lookup trace.
  r = zarn("boot --sections messages");
  EXPECT_NE(r.out.find("[accessor call 1: slot 1 GetDornRecoveryFlagTrov]  class 0x0000000080000000\n"
                       "    ... 8 lines as in the call above\n"),
            std::string::npos)
      << r.out;
  // --unfold prints every repeated trace in full.
  EXPECT_EQ(zarn("boot --sections messages --unfold").out.find("lines as in the call above"), std::string::npos);
}

TEST_F(ZarnTool, SvgDrawsEveryRange) {
  const fs::path svg = dir_ / "map.svg";
  const ToolRun r = zarn("boot --svg " + svg.string());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = slurp(svg);
  EXPECT_EQ(text.rfind("<svg", 0), 0u);
  // Labels for descriptors 0, 3 and 5 of the default map; each range end is inclusive.
  for (const char *label : {"#0  0x0 - 0x9FFFF", "#3  0x7F000000 - 0x7FFFFFFF", "#5  0x100000000 - 0x47FFFFFFF"})
    EXPECT_NE(text.find(label), std::string::npos) << label;

  // Ten holes need 22 descriptors: no map, and the drawing says why.
  std::string holes;
  // Bases 0x10000000, 0x20000000 and so on; for n = 9 the text is "0x" + "10" + "0000000" =
  // 0x100000000. Each hole is 4096 bytes.
  for (int n = 0; n < 10; ++n)
    holes += std::string(n ? ", " : "") + R"({"base": "0x)" + std::to_string(n + 1) + R"(0000000", "size": 4096, "type": 0})";
  write("holes.json", R"({"memoryInfo": {"holes": [)" + holes + "]}}");
  // "-" as the SVG target puts the drawing on stdout.
  const std::string drawn = zarn("boot --svg - " + (dir_ / "holes.json").string()).out;
  EXPECT_NE(drawn.find("Dramatlas returned EFI_BUFFER_TOO_SMALL; the hole map has 10 holes: at most 9 fit"),
            std::string::npos)
      << drawn;
}

TEST_F(ZarnTool, BadInputGivesOneLineAndStatusTwo) {
  // 1000 bytes: the image size that the two "cannot be mapped" cases expect to be refused.
  write("small.bin", std::string(1000, '\0'));
  struct Case {
    const char *name;
    const char *scenario;  // file content; null: the arguments alone
    const char *args;
    const char *message;   // part of the one line
  };
  const Case cases[] = {
      {"unreadable file", nullptr, "boot /nonexistent/zarn.json", "/nonexistent/zarn.json: cannot read"},
      {"malformed JSON", "{\n  \"cpu\": }\n", "boot @", "bad.json:2:10: malformed JSON"},
      {"unknown key", R"({"cpu": {"lines": "A"}})", "boot @", "cpu.lines: unknown key"},
      {"unknown key in a list", R"({"memoryInfo": {"holes": [{"base": 0, "size": 1, "typo": 0}]}})", "boot @",
       "memoryInfo.holes[0].typo: unknown key"},
      {"wrong type", R"({"debugPrintPpi": "yes"})", "boot @", "debugPrintPpi: expected true or false"},
      {"out of range", R"({"cpu": {"apicIdBits": 8}})", "boot @", "cpu.apicIdBits: 8 is out of range"},
      {"unknown image mode", R"({"images": "copied"})", "boot @",
       "images: \"copied\" is neither \"in-place\" nor \"relocated\""},
      {"bad hex string", R"({"cpu": {"mm0": "0x12G"}})", "boot @", "cpu.mm0: \"0x12G\" is not a number"},
      // Too large is out of range, not malformed, however it is written.
      {"2^64", R"({"cpu": {"mm0": 18446744073709551616}})", "boot @", "cpu.mm0: 1.8446744073709552e+19 is out of range"},
      {"17 hex digits", R"({"cpu": {"mm0": "0x1ffffffffffffffff"}})", "boot @",
       "cpu.mm0: \"0x1ffffffffffffffff\" is out of range 0..0xFFFFFFFFFFFFFFFF"},
      {"probe 0", R"({"flash": {"tables": [{"probe": 0, "kovDir": 0, "biosDirs": [0, 0, 0]}]}})", "boot @",
       "flash.tables[0].probe: 0 is out of range 1..6"},
      {"probe 7", R"({"flash": {"tables": [{"probe": 7, "kovDir": 0, "biosDirs": [0, 0, 0]}]}})", "boot @",
       "flash.tables[0].probe: 7 is out of range 1..6"},
      {"five-character signature", R"({"outputBlock": {"signature": "QUILL"}})", "boot @",
       "outputBlock.signature: \"QUILL\" has 5 characters"},
      {"duplicate key", R"({"cpu": {"line": "A", "line": "B"}})", "boot @", "bad.json: cpu.line: duplicate key"},
      {"duplicate key in a list", R"({"accessorCalls": [{"slot": 0}, {"slot": 1, "slot": 2}]})", "boot @",
       "accessorCalls[1].slot: duplicate key"},
      {"one CMOS byte spelt twice", R"({"cmos": {"0x6f": 1, "111": 2}})", "boot @",
       "cmos.111: the same CMOS byte as another key"},
      {"flash item outside the image", R"({"size": "0x80000", "kovDirs": [{"offset": "0x7fff8", "entries": 1}]})",
       "flash build @ -o /dev/null",
       "kovDirs[0]: the Kov directory (0x20 bytes at offset 0x7FFF8) does not fit in the 0x80000-byte image"},
      {"unwritable SVG", nullptr, "boot --svg /nonexistent/map.svg", "/nonexistent/map.svg: cannot write: No such file"},
      {"negative emulator timeout", nullptr, "qemu --timeout -5", "--timeout"},
      {"unknown command", nullptr, "bogus", "unknown command \"bogus\"; the commands are boot, scenario, flash, block, qemu"},
      {"unknown section", nullptr, "boot --sections verdict,bogus", "--sections: bogus not in"},
      {"unknown flash command", nullptr, "flash shwo x.bin", "unknown command \"shwo\" for flash"},
      {"CMOS byte too big", R"({"cmos": {"0x6F": 256}})", "boot @", "cmos.0x6F: 256 is out of range"},
      {"unknown status", R"({"memoryInfo": {"getHoleMapStatus": "EFI_OOPS"}})", "boot @",
       "memoryInfo.getHoleMapStatus:"},
      {"array length", R"({"memoryInfo": {"counts": [1, 1, 1, 0]}})", "boot @", "memoryInfo.arrays[0]: 4 elements"},
      {"accessor arguments", R"({"accessorCalls": [{"slot": 5, "args": [0]}]})", "boot @", "accessorCalls[0].args:"},
      {"field bytes", R"({"outputBlock": {"entries": [{"group": 1, "type": 2, "instance": 0, "fields": {"0x30": "zz"}}]}})",
       "boot @", "outputBlock.entries[0].fields.0x30:"},
      {"flash image size", R"({"flash": {"image": "small.bin"}})", "boot @", "cannot be mapped"},
      {"flash show of a bad size", nullptr, "flash show @small.bin", "cannot be mapped"},
      {"unknown option", nullptr, "boot --frobnicate", "--frobnicate"},
  };
  for (const Case &c : cases) {
    std::string args = c.args;
    // bad.json is rewritten only for cases with content; the others do not name it.
    if (c.scenario) write("bad.json", c.scenario);
    if (const size_t at = args.find('@'); at != std::string::npos)
      args.replace(at, 1, c.scenario ? (dir_ / "bad.json").string() : (dir_ / "").string());
    const ToolRun r = zarn(args);
    // Every bad input must give status 2, nothing on stdout, and exactly one newline on stderr.
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
}

}  // namespace
