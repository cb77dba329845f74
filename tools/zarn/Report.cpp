#include "tools/zarn/Report.h"

#include <fmt/format.h>

#include <algorithm>

#include "tools/zarn/Block.h"
#include "tools/zarn/Hobs.h"
#include "tools/zarn/Names.h"
#include "tools/zarn/Verdict.h"

namespace zarn::tool {

namespace {

std::string hex64(uint64_t v) { return hex(v); }

Json guidNameJson(const EFI_GUID &g) {
  const auto name = guidName(g);
  return name ? Json(*name) : Json(nullptr);
}


std::string messageClassText(uint64_t c) { return fmt::format("0x{:016x}", c); }

// Text of a message or serial output for a terminal: CR LF and lone CR become line ends, other control
// bytes are shown as \xNN.
std::vector<std::string> displayLines(const std::string &text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else if (c == '\n') {
      lines.emplace_back();
    } else if (c == '\t') {
      lines.back() += "    ";
    } else if (c < 0x20 || c >= 0x7F) {
      lines.back() += fmt::format("\\x{:02X}", c);
    } else {
      lines.back() += static_cast<char>(c);
    }
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string outputText(const OutputValue &v) {
  switch (v.kind) {
    case OutKind::U8: return fmt::format("0x{:02X}", v.value);
    case OutKind::U16: return fmt::format("0x{:04X}", v.value);
    case OutKind::U32: return v.value > 9 ? fmt::format("0x{:08X} ({})", v.value, v.value) : fmt::format("0x{:08X}", v.value);
    case OutKind::U64: return fmt::format("0x{:016X}", v.value);
    case OutKind::Pointer:
      return v.physical ? fmt::format("-> 0x{:08X}", *v.physical) : fmt::format("0x{:016X} (not into memory)", v.value);
  }
  return "";
}

const char *outKindName(OutKind k) {
  switch (k) {
    case OutKind::U8: return "UINT8";
    case OutKind::U16: return "UINT16";
    case OutKind::U32: return "UINT32";
    case OutKind::U64: return "UINT64";
    case OutKind::Pointer: return "pointer";
  }
  return "";
}

// Integers up to 32 bits as numbers, 64-bit values and pointers as hex strings; a pointer that reaches
// memory as the physical address it reaches, any other as its raw value with "physical": false.
Json outputJson(const OutputValue &v, const char *name) {
  Json j{{"name", name}, {"type", outKindName(v.kind)}};
  switch (v.kind) {
    case OutKind::U8:
    case OutKind::U16:
    case OutKind::U32: j["value"] = v.value; break;
    case OutKind::U64: j["value"] = hex64(v.value); break;
    case OutKind::Pointer:
      j["value"] = hex64(v.physical ? *v.physical : v.value);
      j["physical"] = v.physical.has_value();
      break;
  }
  return j;
}

}  // namespace

std::string bytesAsText(const std::string &bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string noMemoryMapReason(const BootResult &r, const Scenario &s) {
  constexpr size_t kMaxHoles = 9;  // 2 * holes + 2 descriptors must fit the work area of 20
  std::string why;
  for (const ModuleResult &m : r.modules)
    if (m.name == "Dramatlas") why = fmt::format("Dramatlas returned {}", statusName(m.status));
  const size_t holes = s.memoryInfo.config.holes.size();
  if (holes > kMaxHoles)
    why += fmt::format("{}the hole map has {} holes: at most {} fit the 20 descriptors of the work area",
                       why.empty() ? "" : "; ", holes, kMaxHoles);
  return why;
}

// ---- JSON -----------------------------------------------------------------------------------------

Json scenarioJson(const Scenario &s, const std::string &source) {
  Json faults = Json::array();
  for (const host::Fault &f : s.faults)
    faults.push_back({{"service", host::serviceName(f.service)}, {"status", statusName(f.status)}, {"after", f.after},
                      {"count", f.count == host::Fault::kAll ? Json("all") : Json(f.count)}});
  return {{"source", source},
          {"processorLine", s.cpuLine},
          {"cpuidSignature", fmt::format("0x{:08x}", s.cpuSignature)},
          {"flash", {{"size", s.flashImage.size()}, {"source", s.flashDesc ? "description" : s.flashSource}}},
          {"outputBlock",
           {{"present", s.outputBlock.present}, {"address", hex64(s.outputBlock.address)},
            {"size", s.outputBlock.present ? s.outputBlock.bytes.size() : 0}}},
          {"debugPrintPpi", s.debugPrintPpi},
          {"memoryInformationPpi", s.memoryInfo.present},
          {"faults", faults}};
}

Json jsonReport(const BootResult &r, const Scenario &s, const std::string &source) {
  Json out;
  out["formatVersion"] = kReportFormatVersion;
  out["scenario"] = scenarioJson(s, source);
  out["verdict"] = verdictJson(verdictOf(r));
  out["outputBlock"] = s.outputBlock.present ? blockJson(decodeBlock(s.outputBlock.bytes, s.outputBlock.address)) : Json();
  Json modules = Json::array();
  for (const ModuleResult &m : r.modules) {
    Json ctors = Json::array();
    for (const ConstructorResult &c : m.constructors) ctors.push_back({{"name", c.name}, {"status", statusName(c.status)}});
    modules.push_back({{"name", m.name}, {"constructors", ctors}, {"status", statusName(m.status)}});
  }
  out["modules"] = modules;
  Json undispatched = Json::array();
  for (const UndispatchedPeim &u : r.undispatched) {
    Json waiting = Json::array();
    for (const EFI_GUID &g : u.waitingFor) waiting.push_back(guidName(g).value_or(guidText(g)));
    Json j{{"name", u.name}, {"waitingFor", waiting}};
    if (!u.malformed.empty()) j["malformed"] = u.malformed;
    undispatched.push_back(j);
  }
  out["undispatched"] = undispatched;

  Json messages = Json::array();
  for (const auto &m : r.messages)
    messages.push_back({{"module", m.module}, {"class", messageClassText(m.messageClass)}, {"text", bytesAsText(m.text)}});
  out["messages"] = messages;

  out["serial"] = {{"com1", bytesAsText(r.com1.transmitted)}, {"com2", bytesAsText(r.com2.transmitted)}};
  auto uart = [](const UartResult &u) {
    return Json{{"present", u.present}, {"lineSettings", u.lineSettings}, {"lineControl", u.lineControl},
                {"divisor", u.divisor}, {"baud", u.baud}};
  };
  out["uarts"] = {{"com1", uart(r.com1)}, {"com2", uart(r.com2)}};

  Json hobs = Json::array();
  for (const HobResult &h : r.hobs) hobs.push_back(hobJson(h));
  out["hobs"] = hobs;

  Json ppis = Json::array();
  for (const PpiResult &p : r.ppis)
    ppis.push_back({{"guid", guidText(p.guid)}, {"name", guidNameJson(p.guid)}, {"installer", p.installer}});
  out["ppis"] = ppis;

  Json accessors = Json::array();
  for (const AccessorResult &a : r.accessors) {
    Json outputs = Json::array();
    for (size_t k = 0; k < a.outputs.size(); ++k) outputs.push_back(outputJson(a.outputs[k], kAccessorSlots[a.slot].outNames[k]));
    accessors.push_back({{"slot", a.slot},
                         {"name", kAccessorSlots[a.slot].name},
                         {"args", a.args},
                         {"status", statusName(a.status)},
                         {"outputs", outputs}});
  }
  out["accessors"] = accessors;
  out["accessorPpiFound"] = r.accessorPpiFound;
  out["breakpoints"] = r.breakpoints;
  Json markers = Json::array();
  for (uint32_t m : r.markers) markers.push_back(fmt::format("0x{:08x}", m));
  out["markers"] = markers;
  Json calls = Json::array();
  for (const ServiceSummary &c : r.serviceCalls)
    calls.push_back({{"module", c.module}, {"service", c.service}, {"calls", c.calls}, {"failed", c.failed}});
  out["serviceCalls"] = calls;
  return out;
}

// ---- Text -----------------------------------------------------------------------------------------

namespace {

std::string statusText(EFI_STATUS s) { return statusName(s); }


std::string callText(const AccessorResult &a) {
  const AccessorSlot &slot = kAccessorSlots[a.slot];
  std::vector<std::string> args;
  for (size_t k = 0; k < a.args.size(); ++k) args.push_back(fmt::format("{}={}", slot.inputNames[k], a.args[k]));
  return fmt::format("{}({})", slot.name, fmt::join(args, ", "));
}

}  // namespace

namespace {

// What one section of the text report reads.
struct ReportInput {
  const BootResult &r;
  const Scenario &s;
  const TextOptions &options;
};

void platformSection(std::string &out, const ReportInput &in) {
  const Scenario &s = in.s;
  out += fmt::format("  processor line {} (CPUID 0x80000001 EAX 0x{:08X}); {} flash {}; output block {} at 0x{:X}\n",
                     s.cpuLine, s.cpuSignature, humanSize(s.flashImage.size()),
                     s.flashDesc ? std::string("built from its description") : "image " + s.flashSource,
                     s.outputBlock.present ? fmt::format("of {} bytes", s.outputBlock.bytes.size()) : "absent (DRAM empty)",
                     s.outputBlock.address);
  out += fmt::format("  debug-print PPI {}, memory-information PPI {}\n", s.debugPrintPpi ? "installed" : "absent",
                     s.memoryInfo.present ? "installed" : "absent");
  for (const host::Fault &f : s.faults)
    out += fmt::format("  fault: {} answers {} {}after {} call{}\n", host::serviceName(f.service), statusName(f.status),
                       f.count == host::Fault::kAll ? std::string("always ") : fmt::format("{} time{} ", f.count, f.count == 1 ? "" : "s"),
                       f.after, f.after == 1 ? "" : "s");
}

void blockSection(std::string &out, const ReportInput &in) {
  if (!in.s.outputBlock.present) {
    out += "  no output block in DRAM\n";
    return;
  }
  out += blockText(decodeBlock(in.s.outputBlock.bytes, in.s.outputBlock.address), "  ");
}

void modulesSection(std::string &out, const ReportInput &in) {
  for (const ModuleResult &m : in.r.modules) {
    out += fmt::format("  {}\n", m.name);
    for (const ConstructorResult &c : m.constructors)
      out += fmt::format("    constructor {:<30} {}\n", c.name, statusText(c.status));
    out += fmt::format("    entry       {:<30} {}\n", "", statusText(m.status));
  }
  for (const UndispatchedPeim &u : in.r.undispatched) {
    std::string why = u.malformed.empty() ? "waiting for" : "malformed expression: " + u.malformed;
    for (const EFI_GUID &g : u.waitingFor) why += " " + guidName(g).value_or(guidText(g));
    out += fmt::format("  {} not dispatched: {}\n", u.name, why);
  }
}

// The lines of a group of messages; an accessor call's lines that repeat a run of at least three lines of
// the call before it are folded into one line.
void messageLines(std::string &out, const std::vector<std::string> &lines, const std::vector<std::string> &before) {
  for (size_t j = 0; j < lines.size();) {
    size_t best = 0;
    for (size_t k = 0; k < before.size(); ++k) {
      size_t n = 0;
      while (j + n < lines.size() && k + n < before.size() && lines[j + n] == before[k + n]) ++n;
      best = std::max(best, n);
    }
    if (best >= 3) {
      out += fmt::format("    ... {} lines as in the call above\n", best);
      j += best;
    } else {
      out += fmt::format("    {}\n", lines[j++]);
    }
  }
}

void messagesSection(std::string &out, const ReportInput &in) {
  const BootResult &r = in.r;
  if (!in.s.debugPrintPpi) out += "  (no debug-print PPI: the modules' messages were dropped)\n";
  // Messages in groups: by module, and one group per accessor call.
  std::vector<std::string> lines, previousCall;
  std::string group;
  bool groupIsCall = false;
  auto flush = [&] {
    messageLines(out, lines, groupIsCall && !in.options.unfold ? previousCall : std::vector<std::string>{});
    if (groupIsCall) previousCall = lines;
    lines.clear();
  };
  size_t call = 0;
  for (size_t n = 0; n < r.messages.size(); ++n) {
    while (call < r.accessors.size() && r.accessors[call].endMessage <= n) ++call;
    const bool inCall = call < r.accessors.size() && n >= r.accessors[call].firstMessage;
    const std::string now = inCall ? fmt::format("accessor call {}: slot {} {}", call, r.accessors[call].slot,
                                                 kAccessorSlots[r.accessors[call].slot].name)
                                   : r.messages[n].module;
    if (now != group) {
      flush();
      group = now;
      groupIsCall = inCall;
      out += fmt::format("  [{}]  class 0x{:016X}\n", group, r.messages[n].messageClass);
    }
    for (const std::string &line : displayLines(r.messages[n].text)) lines.push_back(line);
  }
  flush();
}

void serialSection(std::string &out, const ReportInput &in) {
  const struct {
    const char *name;
    const UartResult &u;
  } ports[] = {{"COM1 0x3F8", in.r.com1}, {"COM2 0x2F8", in.r.com2}};
  for (const auto &p : ports) {
    if (!p.u.present) {
      out += fmt::format("  {}: absent\n", p.name);
      continue;
    }
    out += fmt::format("  {}: {} at {} baud (LCR 0x{:02X}, divisor {}), {} bytes sent\n", p.name, p.u.lineSettings,
                       p.u.baud, p.u.lineControl, p.u.divisor, p.u.transmitted.size());
    for (const std::string &line : p.u.transmitted.empty() ? std::vector<std::string>{} : displayLines(p.u.transmitted))
      out += fmt::format("    | {}\n", line);
  }
}

void hobsSection(std::string &out, const ReportInput &in) {
  for (size_t n = 0; n < in.r.hobs.size(); ++n) hobText(out, in.r.hobs[n], n);
}

void ppisSection(std::string &out, const ReportInput &in) {
  for (const PpiResult &p : in.r.ppis)
    out += fmt::format("  {:<32} {}  by {}\n", guidName(p.guid).value_or("(unknown)"), guidText(p.guid), p.installer);
}

void accessorsSection(std::string &out, const ReportInput &in) {
  if (!in.r.accessorPpiFound) out += "  the accessor PPI is not installed: no call made\n";
  for (size_t n = 0; n < in.r.accessors.size(); ++n) {
    const AccessorResult &a = in.r.accessors[n];
    const AccessorSlot &slot = kAccessorSlots[a.slot];
    std::vector<std::string> outs;
    for (size_t k = 0; k < a.outputs.size(); ++k)
      outs.push_back(fmt::format("{} {}", slot.outNames[k], outputText(a.outputs[k])));
    out += fmt::format("  {:>2}  slot {:>2}  {:<58} {:<22} {}\n", n, a.slot, callText(a), statusText(a.status),
                       fmt::join(outs, ", "));
  }
  out += "  (out-parameters hold 0xA5 bytes before each call; pointers are shown as the physical address they reach)\n";
}

void processorSection(std::string &out, const ReportInput &in) {
  out += fmt::format("  breakpoints (INT3) executed: {}\n", in.r.breakpoints);
  std::vector<std::string> m;
  for (uint32_t v : in.r.markers) m.push_back(fmt::format("0x{:08X}", v));
  out += fmt::format("  markers written to port 0xE8: {}\n", m.empty() ? "none" : fmt::format("{}", fmt::join(m, ", ")));
}

void servicesSection(std::string &out, const ReportInput &in) {
  for (const ServiceSummary &c : in.r.serviceCalls)
    out += fmt::format("  {:<10} {:<11} {:>4} call{}{}\n", c.module, c.service, c.calls, c.calls == 1 ? " " : "s",
                       c.failed ? fmt::format(", {} not EFI_SUCCESS", c.failed) : "");
}

bool blockBroken(const Scenario &s) {
  return s.outputBlock.present && decodeBlock(s.outputBlock.bytes, s.outputBlock.address).broken();
}

struct Section {
  const char *name;
  void (*write)(std::string &, const ReportInput &);
  std::string (*title)(const ReportInput &);
};

// In report order. The block section is shown by default only when the block is broken.
const Section kSections[] = {
    {"platform", platformSection, [](const ReportInput &) { return std::string("Platform"); }},
    {"block", blockSection,
     [](const ReportInput &in) { return std::string(blockBroken(in.s) ? "Output block (broken)" : "Output block"); }},
    {"modules", modulesSection, [](const ReportInput &) { return std::string("Modules"); }},
    {"messages", messagesSection,
     [](const ReportInput &in) { return fmt::format("Module messages ({})", in.r.messages.size()); }},
    {"serial", serialSection, [](const ReportInput &) { return std::string("Serial ports"); }},
    {"hobs", hobsSection, [](const ReportInput &in) { return fmt::format("HOB list ({} HOBs)", in.r.hobs.size()); }},
    {"ppis", ppisSection, [](const ReportInput &in) { return fmt::format("PPIs ({})", in.r.ppis.size()); }},
    {"accessors", accessorsSection,
     [](const ReportInput &in) { return fmt::format("Accessor calls ({})", in.r.accessors.size()); }},
    {"processor", processorSection, [](const ReportInput &) { return std::string("Processor and port 0xE8"); }},
    {"services", servicesSection, [](const ReportInput &) { return std::string("Service calls through the table"); }},
};


}  // namespace

std::vector<std::string> reportSectionNames() {
  std::vector<std::string> names = {"verdict"};
  for (const Section &section : kSections) names.push_back(section.name);
  return names;
}

void addTextOptions(CLI::App &command, TextOptions &options) {
  const std::vector<std::string> names = reportSectionNames();
  const size_t half = names.size() / 2;
  command
      .add_option("--sections", options.sections,
                  fmt::format("Print only these sections, comma-separated:\n{},\n{}",
                              fmt::join(names.begin(), names.begin() + half, ","),
                              fmt::join(names.begin() + half, names.end(), ",")))
      ->delimiter(',')
      ->check(CLI::IsMember(names).description(""))
      ->type_name("LIST");
  command.add_flag("--unfold", options.unfold, "Print every message line (repeated accessor traces are folded)");
}

std::string textReport(const BootResult &r, const Scenario &s, const std::string &source, const TextOptions &options) {
  const ReportInput in{r, s, options};
  const auto wanted = [&](const std::string &name) {
    if (options.sections.empty()) return name != "block" || blockBroken(s);
    return std::find(options.sections.begin(), options.sections.end(), name) != options.sections.end();
  };
  const Paint paint{options.colour};
  std::string out = fmt::format("zarn boot: {}\n", source);
  if (wanted("verdict")) {
    out += verdictText(verdictOf(r), paint);
    if (blockBroken(s)) out += fmt::format("  note: the output block is {} (see \"Output block\" below)\n", paint.red("BROKEN"));
  }
  for (const Section &section : kSections) {
    if (!wanted(section.name)) continue;
    const std::string title = section.title(in);
    out += fmt::format("\n{}\n{}\n", paint.bold(title), std::string(title.size(), '-'));
    section.write(out, in);
  }
  return out;
}

}  // namespace zarn::tool
