// ANSI colours for a report read on a terminal; off, the text is unchanged.
#pragma once

#include <string>

namespace zarn::tool {

struct Paint {
  bool on = false;
  std::string red(const std::string &text) const { return wrap("\033[1;31m", text); }
  std::string green(const std::string &text) const { return wrap("\033[32m", text); }
  std::string bold(const std::string &text) const { return wrap("\033[1m", text); }

 private:
  std::string wrap(const char *code, const std::string &text) const { return on ? code + text + "\033[0m" : text; }
};

// "auto": colour when standard output is a terminal and NO_COLOR is unset or empty; "always"; "never".
bool colourWanted(const std::string &when);

}  // namespace zarn::tool
