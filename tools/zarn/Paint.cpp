/*
 * Decides from a setting, the environment and standard output whether reports are painted.
 */
#include "tools/zarn/Paint.h"

#include <unistd.h>

#include <cstdlib>

namespace zarn::tool {

bool colourWanted(const std::string &when) {
  if (when == "always") return true;
  if (when == "never") return false;
  // Any setting other than always or never acts as auto.
  const char *noColour = std::getenv("NO_COLOR");
  const char *term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) && !(noColour && *noColour) && !(term && std::string(term) == "dumb");
}

}  // namespace zarn::tool
