// zarn: boots the two deliverable images on a simulated platform and shows what they left behind; builds
// and shows flash images. Bad input ends with one line on standard error and exit status 2, before any
// report is written.
#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/zarn/Block.h"
#include "tools/zarn/Boot.h"
#include "tools/zarn/Flash.h"
#include "tools/zarn/Json.h"
#include "tools/zarn/QemuCommand.h"
#include "tools/zarn/Report.h"
#include "tools/zarn/Scenario.h"
#include "tools/zarn/Verdict.h"

namespace zarn::tool {
namespace {

// The folder comes from --images, else from a non-empty ZARN_IMAGE_DIR environment variable, else
// from the ZARN_IMAGE_DIR value compiled in.
std::string imageDir(const std::string &option) {
  if (!option.empty()) return option;
  if (const char *env = std::getenv("ZARN_IMAGE_DIR"); env && *env) return env;
  return ZARN_IMAGE_DIR;
}

// One line per port access: "in"/"out", port, width in bytes, value, all hex but the width.
std::string ioTraceText(const std::vector<host::IoAccess> &trace) {
  std::string out;
  for (const host::IoAccess &a : trace)
    out += fmt::format("{} {:04x} {} {:x}\n", a.write ? "out" : "in", a.port, a.width, a.value);
  return out;
}

// Loads the scenario and runs the boot once, then writes up to three outputs from that one result:
// the report to standard output, and optionally the SVG memory map and the port trace.
int boot(const std::string &scenarioPath, bool json, bool strict, const std::string &svgPath, const std::string &images,
         const TextOptions &text, const std::string &ioTracePath) {
  const Scenario scenario = loadScenario(scenarioPath);
  const BootResult result = runBoot(scenario, imageDir(images));
  // This label names the scenario in the report and in the SVG title.
  const std::string source = scenarioPath.empty() ? "built-in default scenario" : scenarioPath;
  // Everything is produced before anything is written, so a failure leaves no partial report.
  const std::string report = json ? jsonReport(result, scenario, source).dump(2) + "\n" : textReport(result, scenario, source, text);
  // The SVG also gets the reason from noMemoryMapReason, so an empty map explains itself.
  if (!svgPath.empty()) writeFileBytes(svgPath, svgMemoryMap(memoryMapOf(result), "Memory map: " + source,
                                                          noMemoryMapReason(result, scenario)));
  if (!ioTracePath.empty()) writeFileBytes(ioTracePath, ioTraceText(result.ioTrace));
  if (svgPath != "-") fmt::print("{}", report);  // "--svg -" puts the drawing on standard output instead
  // verdictOf runs again on the same result; without --strict the exit status is 0 even for a boot
  // that was not clean.
  return strict && !verdictOf(result).clean ? kExitNotClean : 0;
}

// Shared by the top-level help and the boot help, so both list the same statuses.
constexpr const char *kExitStatuses =
    "Exit status:\n"
    "  0  done (without --strict, also when the boot was not clean)\n"
    "  1  the run failed: an image missing or not loadable, the emulator or its self-test failing\n"
    "  2  bad input: command line, scenario, description or image; one line on standard error, no report\n"
    "  3  --strict and the boot was not clean: an assertion, a breakpoint, a dead loop, or a\n"
    "     constructor or entry status other than EFI_SUCCESS\n";

// CLI11 says only "A subcommand is required" for a misspelt command: name the word and the choices.
std::string unknownCommand(const CLI::App &app, int argc, char **argv) {
  // Walks the arguments the way the commands nest, from the top level down, and returns an empty
  // string when it finds nothing to report.
  const CLI::App *level = &app;
  for (int n = 1; n < argc; ++n) {
    const std::string arg = argv[n];
    if (!arg.empty() && arg[0] == '-') {
      // An option that takes a value ("--images DIR", not "--images=DIR") skips its value too.
      const CLI::Option *option = arg.find('=') == std::string::npos ? level->get_option_no_throw(arg) : nullptr;
      // Flags expect no items, so only options that take a value skip the next argument; an option
      // not defined at the current level skips nothing.
      if (option && option->get_items_expected_min() > 0) ++n;
      continue;
    }
    if (arg.empty()) continue;
    const auto subs = level->get_subcommands([](const CLI::App *) { return true; });
    // Once the command reached has no subcommands, the remaining words are its own positionals,
    // such as a scenario file, and are left to the parser.
    if (subs.empty()) return "";
    std::vector<std::string> names;
    for (const CLI::App *sub : subs) {
      names.push_back(sub->get_name());
      // The first word at each level must name one of its commands; a match moves the walk one
      // level down.
      if (sub->get_name() == arg) level = sub;
    }
    // For "zarn flash biuld" the message names the word, adds " for flash" and lists build, show.
    if (level->get_name() != arg)
      return fmt::format("unknown command \"{}\"{}; the commands are {}", arg,
                         level == &app ? "" : " for " + level->get_name(), fmt::join(names, ", "));
  }
  return "";
}

// Every option of the command line, and the commands that were given.
struct CommandLine {
  // The --color and --images values, used by every command.
  std::string colour = "auto", images;
  // Each command's CLI::App, set by the define functions; after parsing, runCommand tests which
  // one was given.
  CLI::App *boot = nullptr, *scenario = nullptr, *flashBuild = nullptr, *flashShow = nullptr, *blockShow = nullptr,
           *qemu = nullptr;
  // Bound to boot's options.
  std::string scenarioPath, svgPath, ioTracePath;
  bool json = false, strict = false;
  TextOptions text;
  // Bound to flash build and flash show.
  std::string descPath, outPath, imagePath, flashSvg;
  bool showJson = false;
  // Bound to block show.
  std::string blockScenario, blockRaw;
  bool blockJson = false;
  // Filled by addQemuCommand for the qemu command.
  QemuCommandOptions qemuOptions;
};

void defineTop(CLI::App &app, CommandLine &c) {
  app.name("zarn");
  // Exactly one command must follow the top-level options.
  app.require_subcommand(1);
  // --version prints the tool version together with the boot report format version; CLI11 signals
  // it with CallForVersion, which main handles.
  app.set_version_flag("--version", fmt::format("zarn {} (boot report format {})", ZARN_VERSION, kReportFormatVersion),
                       "Print the version and exit");
  app.footer(std::string("Examples:\n"
                         "  zarn boot                          boot the built-in default platform\n"
                         "  zarn boot examples/assertion-kov-checksum.json --strict\n"
                         "  zarn scenario > my.json            the default, to start a scenario from\n"
                         "  zarn boot my.json --json | jq .verdict\n"
                         "  zarn flash build examples/flash/level2-broken.json -o f.bin && zarn flash show f.bin --svg f.svg\n"
                         "Files named \"-\" are standard input or output. Colour only on a terminal; NO_COLOR=1 turns it off.\n\n") +
             kExitStatuses);
  // Only auto, always and never pass; anything else is a parse error with exit status 2.
  app.add_option("--color", c.colour, "Colour: auto (on a terminal without NO_COLOR), always, never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->type_name("WHEN");
  app.add_option("--images", c.images,
                 "Folder holding Dramatlas.so and Quilkeep.so\n(default: $ZARN_IMAGE_DIR, else the build tree's)");
}

void defineBoot(CLI::App &app, CommandLine &c) {
  c.boot = app.add_subcommand("boot", "Boot both images on a simulated platform and report what they left");
  c.boot->footer(
      "Builds a simulated machine from the built-in default scenario changed by SCENARIO.json, dispatches\n"
      "Dramatlas and Quilkeep, calls each requested accessor slot, and reports the verdict, modules,\n"
      "messages, serial output, HOBs, PPIs, accessor results, breakpoints and port 0xE8 markers.\n\n"
      "Examples:\n"
      "  zarn boot\n"
      "  zarn boot examples/broken-bios-directory.json --strict\n"
      "  zarn boot my.json --sections verdict,hobs --svg map.svg\n\n" + std::string(kExitStatuses));
  // Optional positional; when it is left empty, the report names the built-in default scenario as
  // its source.
  c.boot->add_option("scenario", c.scenarioPath, "Scenario file (JSON, \"-\" for standard input); default: built in");
  c.boot->add_flag("--json", c.json, "Write the report as JSON");
  c.boot->add_flag("--strict", c.strict, "Exit with status 3 when the boot was not clean (see the verdict)");
  addTextOptions(*c.boot, c.text);
  // "-" here means the SVG replaces the report on standard output, as boot checks.
  c.boot->add_option("--svg", c.svgPath, "Also draw the memory map as SVG into FILE (\"-\": instead of the report)")
      ->type_name("FILE");
  c.boot->add_option("--io-trace", c.ioTracePath, "Also write every port access of the boot, in order, into FILE")
      ->type_name("FILE");
  c.scenario = app.add_subcommand("scenario", "Print the built-in default scenario (JSON) to start a scenario from");
}

void defineFlash(CLI::App &app, CommandLine &c) {
  CLI::App *flash = app.add_subcommand("flash", "Build or show flash images");
  flash->require_subcommand(1);
  // Lets top-level options such as --images follow the word flash; main gives the leaf commands
  // the same.
  flash->fallthrough();
  c.flashBuild = flash->add_subcommand("build", "Build a flash image from a description (a scenario's \"flash\" key)");
  c.flashBuild->add_option("description", c.descPath, "Flash description file (\"-\": standard input)")->required();
  c.flashBuild->add_option("-o,--output", c.outPath, "Image file to write (\"-\": standard output)")
      ->required()
      ->type_name("IMAGE");
  c.flashShow = flash->add_subcommand("show", "Show an image's tables as the modules find them");
  c.flashShow->footer(
      "The six probe addresses and what each holds; then for each processor line the combo directory and\n"
      "its entries, the Kov and BIOS directories with each checksum, every BIOS directory entry, the\n"
      "lookups, and one verdict that follows from them.");
  c.flashShow->add_option("image", c.imagePath, "Flash image file (\"-\": standard input)")->required();
  c.flashShow->add_flag("--json", c.showJson, "Write the result as JSON");
  c.flashShow->add_option("--svg", c.flashSvg, "Also draw the flash layout as SVG into FILE (\"-\": instead)")
      ->type_name("FILE");
}

void defineBlock(CLI::App &app, CommandLine &c) {
  CLI::App *block = app.add_subcommand("block", "Show an output block");
  block->require_subcommand(1);
  block->fallthrough();
  c.blockShow = block->add_subcommand("show", "Decode an output block: header, entries, where the walk stops");
  CLI::Option *from =
      c.blockShow->add_option("scenario", c.blockScenario, "Scenario whose block is shown (default: the built-in one)");
  c.blockShow->add_option("--raw", c.blockRaw, "Show the block in FILE (raw bytes) instead")
      ->type_name("FILE")
      ->excludes(from);
  c.blockShow->add_flag("--json", c.blockJson, "Write the result as JSON");
}

// Runs the command given; bad input is BadInput (status 2), a failed run any other exception (status 1).
int runCommand(CommandLine &c) {
  // Commands are tested in turn; colour is resolved from --color only for the commands that print
  // coloured text.
  if (*c.boot) {
    c.text.colour = colourWanted(c.colour);
    return boot(c.scenarioPath, c.json, c.strict, c.svgPath, c.images, c.text, c.ioTracePath);
  }
  if (*c.scenario) {
    fmt::print("{}\n", defaultScenarioJson().dump(2));
    return 0;
  }
  if (*c.flashBuild) return flashBuildCommand(c.descPath, c.outPath);
  if (*c.flashShow) return flashShowCommand(c.imagePath, c.showJson, Paint{colourWanted(c.colour)}, c.flashSvg);
  if (*c.blockShow) return blockShowCommand(c.blockScenario, c.blockRaw, c.blockJson);
  if (*c.qemu) {
    c.qemuOptions.text.colour = colourWanted(c.colour);
    return qemuCommand(c.qemuOptions);
  }
  // Reached only when none of the tested commands was parsed.
  return 0;
}

}  // namespace
}  // namespace zarn::tool

int main(int argc, char **argv) {
  using namespace zarn::tool;
  CLI::App app{"zarn: boot the Dramatlas and Quilkeep images on a simulated platform and show what they left\n"
               "behind; build and inspect flash images."};
  CommandLine c;
  defineTop(app, c);
  defineBoot(app, c);
  defineFlash(app, c);
  defineBlock(app, c);
  c.qemu = addQemuCommand(app, c.qemuOptions);
  // Fallthrough lets top-level options, such as --color and --images, be written after any command
  // word.
  for (CLI::App *sub : {c.boot, c.scenario, c.flashBuild, c.flashShow, c.blockShow, c.qemu}) sub->fallthrough();

  // Checked before parsing so that a misspelt command gets a message naming it instead of CLI11's
  // generic one, with status 2 as for any bad input.
  if (const std::string unknown = unknownCommand(app, argc, argv); !unknown.empty()) {
    fmt::print(stderr, "zarn: {} (run zarn --help)\n", unknown);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    // Any other parse error is bad input: one line and status 2.
    fmt::print(stderr, "zarn: {} (run zarn --help)\n", e.what());
    return 2;
  }
  try {
    // The command line is already parsed here, so anything thrown comes from running the command.
    return runCommand(c);
  } catch (const BadInput &e) {
    // BadInput is caught before std::exception, so bad input ends with 2 and any other failure
    // during the run with 1, as kExitStatuses lists.
    fmt::print(stderr, "zarn: {}\n", e.what());
    return 2;
  } catch (const std::exception &e) {
    fmt::print(stderr, "zarn: {}\n", e.what());
    return 1;
  }
}
