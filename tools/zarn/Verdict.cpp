/*
 * Judges a boot from its BootResult. verdictOf reads the ASSERT reports from the serial text of
 * whichever UART shows more of them. It makes one ModuleVerdict per module that ran, plus a
 * not-dispatched entry for each missing deliverable, files each assertion under the module of the
 * same name, and copies breakpoints and port 0xE8 markers. The clean flag is computed last, from
 * all of these together. verdictJson and verdictText only render a finished Verdict.
 */
#include "tools/zarn/Verdict.h"

#include <fmt/format.h>

#include <algorithm>

#include "tools/zarn/Names.h"

namespace zarn::tool {

namespace {

constexpr uint32_t kDeadLoopEnterMarker = 0x4C6F6F70;  // written to port 0xE8 as the dead loop starts
// Names that must appear among the dispatched modules; each one absent is added as not dispatched,
// which makes the verdict not clean.
constexpr const char *kDeliverables[] = {"Dramatlas", "Quilkeep"};

// One report: "ASSERT [Module] File(Line): Expression". A report cut short by the 255-character limit
// keeps what it has.
Assertion parseAssertion(const std::string &text) {
  Assertion a;
  const size_t close = text.find("] ");
  // Without "] " the whole text becomes the module name and every other field stays empty.
  if (close == std::string::npos) {
    a.module = text;
    return a;
  }
  a.module = text.substr(0, close);
  const std::string rest = text.substr(close + 2);
  const size_t open = rest.find('('), end = rest.find("): ");
  if (open == std::string::npos || end == std::string::npos || end < open) {
    a.file = rest;
    return a;
  }
  a.file = rest.substr(0, open);
  const std::string digits = rest.substr(open + 1, end - open - 1);
  // At most nine digits always fit in uint32_t and cannot make std::stoul throw; anything else
  // leaves line at 0.
  if (!digits.empty() && digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string::npos)
    a.line = static_cast<uint32_t>(std::stoul(digits));
  a.expression = rest.substr(end + 3);
  return a;
}

}  // namespace

std::vector<Assertion> assertionsIn(const std::string &serial) {
  static const std::string kTag = "ASSERT [";
  std::vector<Assertion> out;
  // Each report runs from just after the tag to the next CR or LF, or to the end of the text. The
  // search resumes at that line end, so a second tag on the same line stays inside the first
  // report's text.
  for (size_t at = 0; (at = serial.find(kTag, at)) != std::string::npos;) {
    const size_t start = at + kTag.size();
    size_t end = serial.find_first_of("\r\n", start);
    if (end == std::string::npos) end = serial.size();
    out.push_back(parseAssertion(serial.substr(start, end - start)));
    at = end;
  }
  return out;
}

Verdict verdictOf(const BootResult &r) {
  Verdict v;
  // An absent UART contributes empty text and so no reports.
  const std::vector<Assertion> first = assertionsIn(r.com1.present ? r.com1.transmitted : "");
  const std::vector<Assertion> second = assertionsIn(r.com2.present ? r.com2.transmitted : "");
  // On a tie, COM1's reports are used.
  const std::vector<Assertion> &assertions = second.size() > first.size() ? second : first;
  v.serialSeen = r.com1.present || r.com2.present;
  for (const ModuleResult &m : r.modules) {
    ModuleVerdict mv{m.name, true, m.status, {}, {}};
    for (const ConstructorResult &c : m.constructors)
      if (c.status != EFI_SUCCESS) mv.failedConstructors.push_back(fmt::format("{} {}", c.name, statusName(c.status)));
    v.modules.push_back(std::move(mv));
  }
  for (const char *deliverable : kDeliverables)
    if (std::none_of(v.modules.begin(), v.modules.end(), [&](const ModuleVerdict &m) { return m.name == deliverable; }))
      v.modules.push_back({deliverable, false, 0, {}, {}});
  for (const Assertion &a : assertions) {
    ModuleVerdict *owner = nullptr;
    // The loop has no break, so the last module of that name becomes the owner; a name matching no
    // module sends the report to otherAssertions.
    for (ModuleVerdict &m : v.modules)
      if (m.name == a.module) owner = &m;
    (owner ? owner->assertions : v.otherAssertions).push_back(a);
  }
  v.breakpoints = r.breakpoints;
  v.markers = r.markers;
  // Only markers equal to the dead-loop value are counted here, but any marker at all makes the
  // boot not clean below.
  for (uint32_t m : r.markers) v.deadLoops += m == kDeadLoopEnterMarker;
  v.clean = v.otherAssertions.empty() && v.breakpoints == 0 && v.markers.empty();
  for (const ModuleVerdict &m : v.modules)
    v.clean = v.clean && m.dispatched && m.status == EFI_SUCCESS && m.failedConstructors.empty() && m.assertions.empty();
  return v;
}

namespace {

Json assertionJson(const Assertion &a) {
  return {{"module", a.module}, {"file", a.file}, {"line", a.line}, {"expression", a.expression}};
}

std::string assertionText(const Assertion &a) {
  return a.line ? fmt::format("{}({}): {}", a.file, a.line, a.expression) : a.file;
}

}  // namespace

Json verdictJson(const Verdict &v) {
  Json modules = Json::array();
  for (const ModuleVerdict &m : v.modules) {
    Json assertions = Json::array();
    for (const Assertion &a : m.assertions) assertions.push_back(assertionJson(a));
    modules.push_back({{"name", m.name},
                       {"dispatched", m.dispatched},
                       {"status", m.dispatched ? Json(statusName(m.status)) : Json(nullptr)},
                       {"failedConstructors", m.failedConstructors},
                       {"assertions", assertions}});
  }
  Json other = Json::array();
  for (const Assertion &a : v.otherAssertions) other.push_back(assertionJson(a));
  // The markers themselves are in the report's "markers".
  return {{"clean", v.clean},           {"modules", modules},       {"otherAssertions", other},
          {"breakpoints", v.breakpoints}, {"deadLoops", v.deadLoops}, {"serialSeen", v.serialSeen}};
}

std::string verdictText(const Verdict &v, const Paint &paint) {
  std::string out = fmt::format("Verdict: {}\n", v.clean ? paint.green("clean") : paint.red("NOT CLEAN"));
  for (const ModuleVerdict &m : v.modules) {
    const std::string status = m.dispatched ? statusName(m.status) : "not dispatched";
    // Names are padded to 10 columns; the status is red unless the module ran and returned
    // EFI_SUCCESS.
    out += fmt::format("  {:<10} {}", m.name, m.dispatched && m.status == EFI_SUCCESS ? status : paint.red(status));
    if (!m.failedConstructors.empty())
      out += fmt::format("; constructors failed: {}", fmt::join(m.failedConstructors, ", "));
    out += m.assertions.empty() ? "; no assertion\n" : fmt::format("; {} assertion{}\n", m.assertions.size(),
                                                                     m.assertions.size() == 1 ? "" : "s");
    for (const Assertion &a : m.assertions) out += fmt::format("    {} {}\n", paint.red("ASSERT"), assertionText(a));
  }
  // Reports filed under no module keep their module name in the text, since there is no module
  // line above them.
  for (const Assertion &a : v.otherAssertions) out += fmt::format("  ASSERT [{}] {}\n", a.module, assertionText(a));
  out += fmt::format("  breakpoints (INT3) {}, dead loops {}, port 0xE8 markers {}\n", v.breakpoints, v.deadLoops,
                     v.markers.size());
  if (!v.serialSeen) out += "  both UARTs absent: assertion reports could not be read\n";
  return out;
}

}  // namespace zarn::tool
