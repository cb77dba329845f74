// Which loaded object (executable or shared object) holds an address: the file name without folder, or
// "" for memory no object maps, such as the stack or the heap.
#pragma once

#include <dlfcn.h>

#include <string>

namespace zarn::test {

inline std::string objectOf(const void *address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  const std::string path = info.dli_fname;
  return path.substr(path.find_last_of('/') + 1);
}

}  // namespace zarn::test
