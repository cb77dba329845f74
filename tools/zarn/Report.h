// The reports of `zarn boot`: readable text for a firmware engineer, JSON for scripts and tests, and an
// SVG drawing of the memory map.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zarn/Boot.h"
#include "tools/zarn/Hobs.h"
#include "tools/zarn/Json.h"

namespace zarn::tool {


// The JSON report's format; raised when a field changes meaning or goes away (adding a field does not).
inline constexpr int kReportFormatVersion = 1;

struct TextOptions {
  bool colour = false;                // ANSI colours for a terminal
  std::vector<std::string> sections;  // those to print, by name; empty: the default set
  bool unfold = false;                // print accessor traces that repeat the call before in full
};

// The text report's sections by name, in report order: "verdict", "platform", "block", ...
std::vector<std::string> reportSectionNames();

std::string textReport(const BootResult &result, const Scenario &scenario, const std::string &source,
                       const TextOptions &options = {});

// --sections and --unfold, for the commands that print the text report.
void addTextOptions(CLI::App &command, TextOptions &options);
// `source` names the scenario file as given, or the built-in default.
Json jsonReport(const BootResult &result, const Scenario &scenario, const std::string &source);
// `why` is said when there is no range to draw.
std::string svgMemoryMap(const std::vector<MemRange> &ranges, const std::string &title, const std::string &why = "");
// Why a boot left no memory map HOB, as far as the report can tell: Dramatlas's status and, past the
// work area's 20 descriptors, the hole count.
std::string noMemoryMapReason(const BootResult &result, const Scenario &scenario);

// Bytes as a JSON-safe string: each byte becomes the character of the same code (ASCII unchanged).
std::string bytesAsText(const std::string &bytes);

}  // namespace zarn::tool
