// The same scenario booted on the host's simulated machine (`zarn boot`) and on the emulated PC with the
// IA32 images executed in place (`zarn qemu`) must leave the same results: module statuses (the shipped
// images report no constructor statuses, so only the host shows those), every HOB's bytes, the PPIs, the
// accessor results, the module messages (apart from the addresses of objects that live in different
// places on the two targets) and the bytes each UART sent. On the emulator, QEMU's own trace shows that
// the modules touch no port outside the platform's list.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "tests/qemu/RunCommand.h"

namespace {

using Json = nlohmann::json;

using zarn::testing::Output;
using zarn::testing::run;

Json report(const std::string &command, const std::string &scenario) {
  const Output r = run(std::string(ZARN_TOOL) + " " + command + " --json " + scenario);
  if (r.status != 0) {
    ADD_FAILURE() << "zarn " << command << " " << scenario << " exited " << r.status << ":\n" << r.out;
    return Json::object();
  }
  // Notes on standard error come before the report.
  const size_t start = r.out.find("\n{");
  return Json::parse(r.out[0] == '{' ? r.out : r.out.substr(start + 1));
}

// The two messages that print where a record lives: the hole map (the platform module's data) and the
// info HOB's data (inside the HOB list).
std::string withoutAddresses(const std::string &text) {
  static const std::regex address("(HoleMapPtr: |QuilInfoPtr )[0-9A-F]+");
  return std::regex_replace(text, address, "$1<address>");
}

uint64_t le64(const std::string &hex, size_t byte) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= std::stoull(hex.substr(2 * (byte + i), 2), nullptr, 16) << (8 * i);
  return v;
}

// The hand-off HOB holds the list's own addresses: compare its version and boot mode, and where the
// free memory and the end lie relative to the list's start.
Json handoffShape(const Json &hob) {
  const std::string d = hob.at("data");
  const uint64_t bottom = le64(d, 16);
  return {{"header", d.substr(0, 16)},
          {"top", le64(d, 8) - bottom},
          {"freeTop", le64(d, 24) - bottom},
          {"freeBottom", le64(d, 32) - bottom},
          {"end", le64(d, 40) - bottom}};
}

Json comparable(Json r) {
  r.erase("emulator");
  for (Json &m : r["modules"]) m.erase("constructors");
  for (Json &m : r["messages"]) m["text"] = withoutAddresses(m["text"]);
  for (Json &h : r["hobs"])
    if (h["type"] == 1) h["data"] = handoffShape(h);
  return r;
}

std::vector<std::string> scenarios() {
  std::vector<std::string> names = {"default"};
  for (const auto &e : std::filesystem::directory_iterator(ZARN_QEMU_SCENARIOS))
    if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
  std::sort(names.begin() + 1, names.end());
  return names;
}

// A scenario and whether the emulator copies the images into RAM and relocates them there.
using Case = std::tuple<std::string, bool>;

// The scenario's file; with the images relocated, an overlay in the temporary directory that adds
// "images": "relocated" (the host's shared objects are not affected by it), one per test process and
// removed with the record.
struct ScenarioFile {
  std::string path;
  bool temporary = false;
  ~ScenarioFile() {
    if (temporary) std::filesystem::remove(path);
  }
};

ScenarioFile scenarioFile(const Case &c) {
  const auto &[name, relocated] = c;
  const std::string file = name == "default" ? "" : std::string(ZARN_QEMU_SCENARIOS) + "/" + name + ".json";
  if (!relocated) return {file};
  Json overlay = Json::object();
  if (!file.empty()) overlay = Json::parse(std::ifstream(file));
  overlay["images"] = "relocated";
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                      ("zarn-relocated-" + name + "-" + std::to_string(getpid()) + ".json");
  std::ofstream(path) << overlay.dump();
  return {path.string(), true};
}

std::string caseName(const Case &c) {
  std::string name = std::get<0>(c) + (std::get<1>(c) ? "_relocated" : "_inPlace");
  for (char &ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

class Parity : public testing::TestWithParam<Case> {};

TEST_P(Parity, HostAndEmulatorLeaveTheSameResults) {
  const ScenarioFile scenario = scenarioFile(GetParam());
  const std::string &file = scenario.path;
  const Json host = report("boot", file);
  const Json emulated = report("qemu", file);
  ASSERT_FALSE(host.empty());
  ASSERT_FALSE(emulated.empty());

  // The emulator ran the images the expressions dispatched and measured their stacks.
  const Json &stack = emulated.at("emulator").at("stackPeakBytes");
  for (const Json &dispatched : host.at("modules")) {
    const std::string module = dispatched.at("name");
    ASSERT_TRUE(stack.contains(module)) << module;
    EXPECT_GT(stack[module].get<int>(), 12) << module;       // at least its arguments and return address
    EXPECT_LT(stack[module].get<int>(), 0x20000) << module;  // inside the measured stack
  }
  EXPECT_TRUE(emulated.at("emulator").at("foundationReports").empty());
  EXPECT_EQ(emulated.at("emulator").at("images"), std::get<1>(GetParam()) ? "relocated" : "in-place");

  const Json a = comparable(host), b = comparable(emulated);
  for (const auto &[key, value] : a.items()) {
    ASSERT_TRUE(b.contains(key)) << key;
    if (value.is_array() && b[key].is_array()) {
      ASSERT_EQ(value.size(), b[key].size()) << key;
      for (size_t i = 0; i < value.size(); ++i)
        EXPECT_EQ(value[i], b[key][i]) << key << "[" << i << "]\n host:     " << value[i].dump()
                                       << "\n emulator: " << b[key][i].dump();
    } else {
      EXPECT_EQ(value, b[key]) << key << "\n host:     " << value.dump() << "\n emulator: " << b[key].dump();
    }
  }
}

// The ports the deliverables may touch: PCI configuration (0xCF8-0xCFF), CMOS (0x70/0x71), the Super I/O
// chip (0x4E/0x4F), both UARTs, port 0xE8.
bool platformPort(uint64_t port) {
  return (port >= 0xCF8 && port <= 0xCFF) || port == 0x70 || port == 0x71 || port == 0x4E || port == 0x4F ||
         (port >= 0x3F8 && port <= 0x3FF) || (port >= 0x2F8 && port <= 0x2FF) || port == 0xE8;
}

// QEMU's trace of every access to a device or port, read back into the modules' windows. The foundation
// marks them on its debug console (0x402): a window opens after a dispatch record ("D <module>") or an
// accessor call record ("a <slot>") and closes when the foundation starts the matching return record
// ("R", "A"). Inside a window the only debug console bytes allowed are those of the platform's
// debug-print PPI, whose records start with "M"; every other access must be to a platform port.
std::vector<std::string> strayAccesses(const std::string &trace) {
  static const std::regex access(
      R"(memory_region_ops_(read|write) cpu \S+ mr \S+ addr (0x[0-9a-f]+) value (0x[0-9a-f]+))");
  std::vector<std::string> stray;
  std::string line, window;
  std::istringstream in(trace);
  for (std::string event; std::getline(in, event);) {
    std::smatch m;
    if (!std::regex_search(event, m, access)) continue;
    const uint64_t port = std::stoull(m[2], nullptr, 16);
    if (m[1] == "write" && port == 0x402) {
      const char c = static_cast<char>(std::stoul(m[3], nullptr, 16));
      if (!window.empty() && line.empty() && (c == 'R' || c == 'A' || c == 'X')) window.clear();
      if (!window.empty() && (line.empty() ? c : line[0]) != 'M') stray.push_back(window + ": debug console byte");
      line += c;
      if (c == '\n') {
        if (line.rfind("D ", 0) == 0 || line.rfind("a ", 0) == 0) window = line.substr(0, line.size() - 1);
        line.clear();
      }
    } else if (!window.empty() && !platformPort(port)) {
      stray.push_back(window + ": " + event);
    }
  }
  return stray;
}

TEST_P(Parity, TheModulesTouchOnlyThePlatformsPorts) {
  const ScenarioFile scenario = scenarioFile(GetParam());
  const std::string &file = scenario.path;
  const std::filesystem::path keep = std::filesystem::temp_directory_path() /
                                      ("zarn-ports-" + caseName(GetParam()) + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(keep);
  const Output r = run(std::string(ZARN_TOOL) + " qemu --keep " + keep.string() + " " + file);
  ASSERT_EQ(r.status, 0) << r.out;
  std::ifstream in(keep / "ports.trace");
  const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(trace.find("addr 0x402 value 0x44"), std::string::npos) << "no dispatch record in the trace";
  const std::vector<std::string> stray = strayAccesses(trace);
  EXPECT_TRUE(stray.empty()) << stray.size() << " accesses outside the platform's ports, first: " << stray.front();
  std::filesystem::remove_all(keep);
}

// The reading of the trace itself: a module's own debug console byte (the constructor records images
// used to write) and a port outside the list are caught; the platform's message record and the UART are not.
TEST(PortTrace, CatchesWhatAModuleMustNotTouch) {
  std::string trace;
  const auto put = [&](const char *rw, unsigned port, unsigned value) {
    char line[160];
    std::snprintf(line, sizeof line, "memory_region_ops_%s cpu 0 mr 0x5 addr 0x%x value 0x%x size 1 name 'x'\n", rw,
                  port, value);
    trace += line;
  };
  const auto text = [&](const std::string &t) {
    for (char c : t) put("write", 0x402, static_cast<unsigned char>(c));
  };
  text("D Dramatlas\n");
  put("write", 0x3F8, 0x41);
  text("M Dramatlas 1 41 41\n");
  text("C SerialInitialize 0\n");
  put("read", 0x61, 0);
  text("R Dramatlas 0 10\n");
  put("write", 0x61, 0);  // the foundation's own, outside the window
  const std::vector<std::string> stray = strayAccesses(trace);
  ASSERT_EQ(stray.size(), 22u);  // the 21 bytes of the C record and the read of port 0x61
  EXPECT_EQ(stray.front(), "D Dramatlas: debug console byte");
  EXPECT_NE(stray.back().find("addr 0x61"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Parity, testing::Combine(testing::ValuesIn(scenarios()), testing::Bool()),
                         [](const testing::TestParamInfo<Case> &info) { return caseName(info.param); });

// The IA32-only checks: each runs in the emulator and reports pass or fail by name.
TEST(SelfTest, EveryIa32CheckPasses) {
  const Json r = report("qemu --self-test", "");
  ASSERT_FALSE(r.empty());
  std::vector<std::string> names;
  for (const Json &t : r.at("emulator").at("selfTests")) {
    names.push_back(t.at("check"));
    EXPECT_TRUE(t.at("passed").get<bool>()) << t.dump();
  }
  const std::vector<std::string> expected = {
      "sidt-six-byte-image",    "services-pointer-cell",        "services-table-layout",     "varargs-64bit-two-slots",
      "print-64bit-then-32bit", "print-32bit-from-64bit-slots", "print-hi-lo-message-slots", "copymem-to-top-6",
      "copymem-to-top-7",       "copymem-from-top-6",           "copymem-from-top-7",        "clearmem-top-6",
      "clearmem-top-7",         "accessor-table-layout",        "completion-ppi-layout"};
  EXPECT_EQ(names, expected);
}

// Relocated, the PPIs the images install point into their copies in RAM, not into flash.
TEST(SelfTest, RelocatedImagesRunFromTheirCopies) {
  const Json r = report("qemu --self-test", scenarioFile({"default", true}).path);
  ASSERT_FALSE(r.empty());
  std::vector<std::string> names;
  for (const Json &t : r.at("emulator").at("selfTests")) {
    names.push_back(t.at("check"));
    EXPECT_TRUE(t.at("passed").get<bool>()) << t.dump();
  }
  ASSERT_EQ(names.size(), 16u);
  EXPECT_EQ(names[13], "accessor-table-layout");
  EXPECT_EQ(names[15], "images-relocated");
}

// A scenario the emulator cannot show is refused as bad input, in one line.
TEST(Refusal, OutputBlockInTheBootsOwnRamIsBadInput) {
  const std::string dir = testing::TempDir();
  const std::string file = dir + "/low-block.json";
  FILE *f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(R"({ "outputBlock": { "address": "0x10000" } })", f);
  fclose(f);
  const Output r = run(std::string(ZARN_TOOL) + " qemu --json " + file);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("lies in the RAM the emulator boot uses"), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

}  // namespace
