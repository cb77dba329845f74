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

std::string imageDir(const std::string &option) {
  if (!option.empty()) return option;
  if (const char *env = std::getenv("ZARN_IMAGE_DIR"); env && *env) return env;
  return ZARN_IMAGE_DIR;
}


int boot(const std::string &scenarioPath, bool json, bool strict, const std::string &svgPath, const std::string &images,
         const TextOptions &text) {
  const Scenario scenario = loadScenario(scenarioPath);
  const BootResult result = runBoot(scenario, imageDir(images));
  const std::string source = scenarioPath.empty() ? "built-in default scenario" : scenarioPath;
  // Everything is produced before anything is written, so a failure leaves no partial report.
  const std::string report = json ? jsonReport(result, scenario, source).dump(2) + "\n" : textReport(result, scenario, source, text);
  if (!svgPath.empty()) writeFileBytes(svgPath, svgMemoryMap(memoryMapOf(result), "Memory map: " + source,
                                                          noMemoryMapReason(result, scenario)));
  if (svgPath != "-") fmt::print("{}", report);  // "--svg -" puts the drawing on standard output instead
  return strict && !verdictOf(result).clean ? kExitNotClean : 0;
}

}  // namespace
}  // namespace zarn::tool

namespace zarn::tool {
namespace {

constexpr const char *kExitStatuses =
    "Exit status:\n"
    "  0  done (without --strict, also when the boot was not clean)\n"
    "  1  the run failed: an image missing or not loadable, the emulator or its self-test failing\n"
    "  2  bad input: command line, scenario, description or image; one line on standard error, no report\n"
    "  3  --strict and the boot was not clean: an assertion, a breakpoint, a dead loop, or a\n"
    "     constructor or entry status other than EFI_SUCCESS\n";

// CLI11 says only "A subcommand is required" for a misspelt command: name the word and the choices.
std::string unknownCommand(const CLI::App &app, int argc, char **argv) {
  const CLI::App *level = &app;
  for (int n = 1; n < argc; ++n) {
    const std::string arg = argv[n];
    if (!arg.empty() && arg[0] == '-') {
      // An option that takes a value ("--images DIR", not "--images=DIR") skips its value too.
      const CLI::Option *option = arg.find('=') == std::string::npos ? level->get_option_no_throw(arg) : nullptr;
      if (option && option->get_items_expected_min() > 0) ++n;
      continue;
    }
    if (arg.empty()) continue;
    const auto subs = level->get_subcommands([](const CLI::App *) { return true; });
    if (subs.empty()) return "";
    std::vector<std::string> names;
    for (const CLI::App *sub : subs) {
      names.push_back(sub->get_name());
      if (sub->get_name() == arg) level = sub;
    }
    if (level->get_name() != arg)
      return fmt::format("unknown command \"{}\"{}; the commands are {}", arg,
                         level == &app ? "" : " for " + level->get_name(), fmt::join(names, ", "));
  }
  return "";
}

}  // namespace
}  // namespace zarn::tool

int main(int argc, char **argv) {
  using namespace zarn::tool;
  CLI::App app{"zarn: boot the Dramatlas and Quilkeep images on a simulated platform and show what they left\n"
               "behind; build and inspect flash images."};
  app.name("zarn");
  app.require_subcommand(1);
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
  std::string colour = "auto";
  app.add_option("--color", colour, "Colour: auto (on a terminal without NO_COLOR), always, never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->type_name("WHEN");
  std::string images;
  app.add_option("--images", images,
                 "Folder holding Dramatlas.so and Quilkeep.so\n(default: $ZARN_IMAGE_DIR, else the build tree's)");

  std::string scenarioPath, svgPath;
  bool json = false, strict = false;
  CLI::App *bootCmd = app.add_subcommand("boot", "Boot both images on a simulated platform and report what they left");
  bootCmd->footer(
      "Builds a simulated machine from the built-in default scenario changed by SCENARIO.json, dispatches\n"
      "Dramatlas and Quilkeep, calls each requested accessor slot, and reports the verdict, modules,\n"
      "messages, serial output, HOBs, PPIs, accessor results, breakpoints and port 0xE8 markers.\n\n"
      "Examples:\n"
      "  zarn boot\n"
      "  zarn boot examples/broken-bios-directory.json --strict\n"
      "  zarn boot my.json --sections verdict,hobs --svg map.svg\n\n" + std::string(kExitStatuses));
  bootCmd->add_option("scenario", scenarioPath, "Scenario file (JSON, \"-\" for standard input); default: built in");
  bootCmd->add_flag("--json", json, "Write the report as JSON");
  bootCmd->add_flag("--strict", strict, "Exit with status 3 when the boot was not clean (see the verdict)");
  TextOptions text;
  addTextOptions(*bootCmd, text);
  bootCmd->add_option("--svg", svgPath, "Also draw the memory map as SVG into FILE (\"-\": instead of the report)")
      ->type_name("FILE");

  CLI::App *scenarioCmd =
      app.add_subcommand("scenario", "Print the built-in default scenario (JSON) to start a scenario from");

  CLI::App *flashCmd = app.add_subcommand("flash", "Build or show flash images");
  flashCmd->require_subcommand(1);
  std::string descPath, outPath;
  CLI::App *flashBuild =
      flashCmd->add_subcommand("build", "Build a flash image from a description (a scenario's \"flash\" key)");
  flashBuild->add_option("description", descPath, "Flash description file (\"-\": standard input)")->required();
  flashBuild->add_option("-o,--output", outPath, "Image file to write (\"-\": standard output)")
      ->required()
      ->type_name("IMAGE");
  std::string imagePath;
  bool showJson = false;
  CLI::App *flashShow = flashCmd->add_subcommand("show", "Show an image's tables as the modules find them");
  flashShow->footer(
      "The six probe addresses and what each holds; then for each processor line the combo directory and\n"
      "its entries, the Kov and BIOS directories with each checksum, every BIOS directory entry, the\n"
      "lookups, and one verdict that follows from them.");
  flashShow->add_option("image", imagePath, "Flash image file (\"-\": standard input)")->required();
  flashShow->add_flag("--json", showJson, "Write the result as JSON");
  std::string flashSvg;
  flashShow->add_option("--svg", flashSvg, "Also draw the flash layout as SVG into FILE (\"-\": instead)")
      ->type_name("FILE");

  CLI::App *blockCmd = app.add_subcommand("block", "Show an output block");
  blockCmd->require_subcommand(1);
  std::string blockScenario, blockRaw;
  bool blockJson = false;
  CLI::App *blockShow = blockCmd->add_subcommand("show", "Decode an output block: header, entries, where the walk stops");
  CLI::Option *blockFrom =
      blockShow->add_option("scenario", blockScenario, "Scenario whose block is shown (default: the built-in one)");
  blockShow->add_option("--raw", blockRaw, "Show the block in FILE (raw bytes) instead")
      ->type_name("FILE")
      ->excludes(blockFrom);
  blockShow->add_flag("--json", blockJson, "Write the result as JSON");

  QemuCommandOptions qemuOptions;
  CLI::App *qemuCmd = addQemuCommand(app, qemuOptions);

  for (CLI::App *sub : {bootCmd, scenarioCmd, flashCmd, flashBuild, flashShow, blockCmd, blockShow, qemuCmd})
    sub->fallthrough();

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
    fmt::print(stderr, "zarn: {} (run zarn --help)\n", e.what());
    return 2;
  }

  try {
    if (*bootCmd) {
      text.colour = colourWanted(colour);
      return boot(scenarioPath, json, strict, svgPath, images, text);
    }
    if (*scenarioCmd) {
      fmt::print("{}\n", defaultScenarioJson().dump(2));
      return 0;
    }
    if (*flashBuild) return flashBuildCommand(descPath, outPath);
    if (*flashShow) return flashShowCommand(imagePath, showJson, Paint{colourWanted(colour)}, flashSvg);
    if (*qemuCmd) {
      qemuOptions.text.colour = colourWanted(colour);
      return qemuCommand(qemuOptions);
    }
    if (*blockShow) return blockShowCommand(blockScenario, blockRaw, blockJson);
  } catch (const BadInput &e) {
    fmt::print(stderr, "zarn: {}\n", e.what());
    return 2;
  } catch (const std::exception &e) {
    fmt::print(stderr, "zarn: {}\n", e.what());
    return 1;
  }
  return 0;
}
