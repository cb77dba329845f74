/*
 * Implements the `zarn qemu` subcommand. addQemuCommand binds the command-line options into a
 * QemuCommandOptions, and qemuCommand then loads the scenario, boots it under qemu::boot and
 * prints one of three outputs. With --figures only the per-image flash span and stack table is
 * printed. With --json the boot report gets an "emulator" object from emulatorJson. Otherwise the
 * text report is followed by emulatorText's section. The helpers in the anonymous namespace only
 * format the qemu::Figures the boot returns, so they run after it.
 */
#include "tools/zarn/QemuCommand.h"

#include <fmt/format.h>

#include "tools/qemu/EmulatorBoot.h"
#include "tools/zarn/Boot.h"
#include "tools/zarn/Json.h"
#include "tools/zarn/Names.h"
#include "tools/zarn/Report.h"
#include "tools/zarn/Scenario.h"
#include "tools/zarn/Verdict.h"

namespace zarn::tool {

namespace {

const char *imagesMode(const Scenario &s) { return s.imagesRelocated ? "relocated" : "in-place"; }

// Builds the object placed under "emulator" in the JSON report. Stack peaks form an object keyed
// by module name, so two modules with the same name keep only the last value, while the text form
// lists both. Flash ranges and CPUID words are written as 8-digit hex strings.
Json emulatorJson(const qemu::Figures &e, const Scenario &s, const std::vector<std::string> &notes) {
  Json stack = Json::object();
  for (const qemu::StackPeak &m : e.modules) stack[m.name] = m.bytes;
  // The key is present only when the run measured the accessors' stack; otherwise it is left out
  // rather than written as zero.
  if (e.accessorStackPeak) stack["Quilkeep accessors"] = *e.accessorStackPeak;
  Json layout = Json::array();
  for (const auto &[name, range] : e.layout.ranges)
    layout.push_back({{"name", name}, {"first", hex(range.first, 8)}, {"last", hex(range.second, 8)}});
  Json tests = Json::array();
  for (const qemu::SelfTestResult &t : e.selfTests)
    tests.push_back({{"check", t.check}, {"passed", t.passed}, {"detail", t.detail}});
  Json reports = Json::array();
  for (const qemu::FoundationReport &f : e.foundationReports)
    reports.push_back({{"source", f.source}, {"line", f.line}, {"expression", f.expression}});
  return {{"commandLine", e.commandLine},
          {"cpuid", {{"leaf1Ebx", hex(e.cpuidLeaf1Ebx, 8)}, {"leaf80000001Eax", hex(e.cpuidExtendedEax, 8)}}},
          {"stackPeakBytes", stack},
          {"flash", layout},
          {"ramMiB", e.layout.ramMiB},
          {"images", imagesMode(s)},
          {"selfTests", tests},
          {"foundationReports", reports},
          {"notApplicable", notes}};
}

// Text counterpart of emulatorJson, appended after the boot report: the same facts, plus a fixed
// line about port 0xE8.
std::string emulatorText(const qemu::Figures &e, const Scenario &s, const std::vector<std::string> &notes) {
  std::string out = "\nEmulator\n--------\n";
  std::string command;
  // Joins the arguments with single spaces and no quoting, so the line is for reading and may not
  // paste back into a shell when an argument holds spaces.
  for (const std::string &a : e.commandLine) command += (command.empty() ? "" : " ") + a;
  out += fmt::format("  {}\n", command);
  out += fmt::format("  CPUID 0x80000001 EAX 0x{:08X}, leaf 1 EBX 0x{:08X}; RAM {} MiB\n", e.cpuidExtendedEax,
                     e.cpuidLeaf1Ebx, e.layout.ramMiB);
  out += s.imagesRelocated ? "  Images: copied into RAM and relocated there\n"
                           : "  Images: run in place from the firmware volume in flash\n";
  out += "  Flash:\n";
  for (const auto &[name, range] : e.layout.ranges)
    out += fmt::format("    0x{:08X}-0x{:08X}  {}\n", range.first, range.second, name);
  out += "  Peak stack use (bytes below the dispatcher's stack pointer):\n";
  for (const qemu::StackPeak &m : e.modules) out += fmt::format("    {:<20} {}\n", m.name, m.bytes);
  if (e.accessorStackPeak) out += fmt::format("    {:<20} {}\n", "Quilkeep accessors", *e.accessorStackPeak);
  for (const qemu::SelfTestResult &t : e.selfTests)
    out += fmt::format("  self-test {:<28} {}  {}\n", t.check, t.passed ? "pass" : "FAIL", t.detail);
  for (const qemu::FoundationReport &f : e.foundationReports)
    out += fmt::format("  foundation check {}({}): {}\n", f.source, f.line, f.expression);
  for (const std::string &n : notes) out += fmt::format("  not applicable on the emulator: {}\n", n);
  out += "  Markers on port 0xE8 are not seen on the emulator.\n";
  return out;
}

// The IA32 figures: the span the boot's flash layout gives each image (a deliverable's whole firmware file,
// the foundation's image with its reset page; make size counts code and read-only data alone), and the
// stack each used.
std::string figuresText(const qemu::Figures &e, const std::string &source) {
  std::string out = fmt::format("IA32 figures, measured on the emulator ({})\n", source);
  out += fmt::format("  {:<20} {:>12} {:>18}\n", "Image", "Flash span", "Peak stack bytes");
  // Sums, in 64 bits, the inclusive sizes of every flash range carrying the given name; a range
  // 0xFFFF0000–0xFFFFFFFF counts 0x10000 = 65536 bytes. A name with no range yields 0, which
  // prints as 0 rather than blank.
  const auto flashBytes = [&](const std::string &name) {
    uint64_t bytes = 0;
    for (const auto &[range, span] : e.layout.ranges)
      if (range == name) bytes += uint64_t{span.second} - span.first + 1;
    return bytes;
  };
  for (const qemu::StackPeak &m : e.modules)
    out += fmt::format("  {:<20} {:>12} {:>18}\n", m.name, flashBytes(m.name), m.bytes);
  if (e.accessorStackPeak)
    out += fmt::format("  {:<20} {:>12} {:>18}\n", "Quilkeep accessors", "", *e.accessorStackPeak);
  // The foundation has no stack row; its span is looked up under the range name "ZarnBoot", while
  // the row label adds "(foundation)".
  out += fmt::format("  {:<20} {:>12} {:>18}\n", "ZarnBoot (foundation)", flashBytes("ZarnBoot"), "");
  out += "  Flash span: the bytes the flash layout gives the image: a module's whole firmware file in the volume\n"
         "  (headers, sections, image, relocations), the foundation's image with its reset page (make size\n"
         "  counts code and read-only data alone).\n"
         "  Peak stack: bytes below the dispatcher's stack pointer at the call (arguments and return address\n"
         "  included), found by filling the stack with a pattern before the call and scanning it after.\n";
  return out;
}

}  // namespace

// Binds every option straight into o, so o must outlive the parse; qemuCommand reads the filled
// struct after CLI11 has parsed the command line.
CLI::App *addQemuCommand(CLI::App &app, QemuCommandOptions &o) {
  CLI::App *cmd = app.add_subcommand("qemu", "Boot the same scenario on an emulated PC (qemu-system-i386)");
  cmd->footer(
      "The IA32 images of Dramatlas and Quilkeep run in place from flash under a minimal foundation, or\n"
      "copied into RAM and relocated there with the scenario's \"images\": \"relocated\"; the report is that\n"
      "of zarn boot, with the emulator's figures added.\n\n"
      "Examples:\n"
      "  zarn qemu\n"
      "  zarn qemu examples/line-b.json --json --strict\n"
      "  zarn qemu --figures");
  cmd->add_option("scenario", o.scenario, "Scenario file (JSON); without it the built-in default is booted");
  cmd->add_flag("--json", o.json, "Write the report as JSON");
  addTextOptions(*cmd, o.text);
  cmd->add_flag("--strict", o.strict, "Exit with status 3 when the boot was not clean (see the verdict)");
  cmd->add_flag("--self-test", o.selfTest,
                "Also run the IA32 self-test phase (memory routines at the top of the\n"
                "address space, print engine argument slots, table layouts)");
  cmd->add_flag("--figures", o.figures,
                "Print only the IA32 figures: each image's span in flash and its peak stack use");
  cmd->add_option("--ia32-images", o.images,
                  "Folder holding ZarnPeims.fv and ZarnBoot.elf\n"
                  "(default: $ZARN_IA32_IMAGE_DIR, else the ia32 build's images folder)");
  cmd->add_option("--keep", o.keep,
                  "Keep the flash image, the serial and debug console captures and the\n"
                  "emulator's trace of every port access (ports.trace) here")
      ->type_name("DIR");
  // CLI11 rejects a value outside 1–3600 at parse time, so the boot never receives a zero or
  // negative timeout.
  cmd->add_option("--timeout", o.timeout, "Seconds the emulator may run, 1 to 3600 (default 30)")
      ->check(CLI::Range(1.0, 3600.0));
  return cmd;
}

// Runs one emulated boot, prints its report and returns the process exit status. Self-tests decide
// first: any failed check gives 1, even without --strict. Otherwise --strict turns a verdict that
// is not clean into kExitNotClean, and every other case gives 0. A scenario the emulator cannot
// run is rethrown as BadInput, so it reaches the caller like other bad input.
int qemuCommand(const QemuCommandOptions &o) {
  const Scenario scenario = loadScenario(o.scenario);
  // Computed before booting so one list feeds the standard-error notes and both report forms.
  const std::vector<std::string> notes = qemu::notApplicable(scenario);
  qemu::RunOptions run;
  run.imageDir = o.images;
  run.keepDir = o.keep;
  run.timeoutSeconds = o.timeout;
  run.selfTest = o.selfTest;
  qemu::Boot emulated;
  // Only the emulator's Unsupported is translated; any other exception from the boot passes
  // through unchanged.
  try {
    emulated = qemu::boot(scenario, run);
  } catch (const qemu::Unsupported &e) {
    throw BadInput(fmt::format("the emulator cannot run this scenario: {}", e.what()));
  }
  const BootResult &result = emulated.result;
  const qemu::Figures &e = emulated.figures;
  // The label shown in all three outputs: the scenario path as given, or a fixed phrase when no
  // file was named.
  const std::string source = o.scenario.empty() ? "built-in default scenario" : o.scenario;
  // Notes go to standard error so they do not mix into the JSON or text on standard output.
  for (const std::string &n : notes) fmt::print(stderr, "zarn: note: {} does not apply on the emulator\n", n);
  if (o.figures) {
    fmt::print("{}", figuresText(e, source));
  } else if (o.json) {
    Json report = jsonReport(result, scenario, source);
    report["emulator"] = emulatorJson(e, scenario, notes);
    fmt::print("{}\n", report.dump(2));
  } else {
    std::string text = textReport(result, scenario, source, o.text);
    // The report is zarn boot's; its first line names the command that made it.
    if (const std::string boot = "zarn boot"; text.compare(0, boot.size(), boot) == 0) text.replace(0, boot.size(), "zarn qemu");
    fmt::print("{}{}", text, emulatorText(e, scenario, notes));
  }
  bool selfTestsPassed = true;
  // With no self-test results the flag stays true, so only a check that actually failed yields 1.
  for (const qemu::SelfTestResult &t : e.selfTests) selfTestsPassed = selfTestsPassed && t.passed;
  if (!selfTestsPassed) return 1;
  return o.strict && !verdictOf(result).clean ? kExitNotClean : 0;
}

}  // namespace zarn::tool
