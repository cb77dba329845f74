// zarn-image: turns the linked IA32 PEIMs into what ships.
//
//   zarn-image DIR [--pe32]
//
// reads DIR/<name>.elf of every PEIM and writes, in DIR: <name>.efi (PE32) and <name>.te (TE) at their
// link addresses, <name>.ffs (the firmware file as it sits in its volume), ZarnPeims.fv (the shipped
// volume of Dramatlas and Quilkeep, based at 0xFFE00000 where it executes in place) and ZarnPlatform.fv
// (the emulator platform's own three PEIMs, based at 0xFFEC0000). --pe32 puts PE32 images into
// the files instead of TE. Exit status 1 with a message on standard error for anything it refuses.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/builders/FirmwareVolume.h"
#include "tools/builders/ModuleFiles.h"
#include "tools/builders/PeImage.h"

namespace {

using zarn::builders::Bytes;

Bytes readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read");
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error(path + ": cannot write");
}

}  // namespace

int main(int argc, char **argv) {
  using namespace zarn::builders;
  const std::string dir = argc > 1 ? argv[1] : "";
  const bool pe32 = argc > 2 && std::string(argv[2]) == "--pe32";
  if (dir.empty() || dir[0] == '-' || argc > 3 || (argc == 3 && !pe32)) {
    std::fprintf(stderr, "usage: zarn-image DIR [--pe32]\n");
    return 2;
  }
  try {
    // The shipped volume of the deliverables, and the emulator platform's volume of its own PEIMs, whose
    // images only read the board cell, a fixed address: no fixup.
    const auto write = [&](const auto &modules, const std::string &volumeName, uint32_t address, bool fixups) {
      std::vector<PeimDesc> files;
      for (const ModuleFile &m : modules) {
        const std::string base = dir + "/" + m.name;
        const Bytes image = pe32FromElf(readFile(base + ".elf"), base + ".elf", fixups);
        writeFile(base + ".efi", image);
        writeFile(base + ".te", teFromPe32(image, base + ".efi"));
        files.push_back({m.name, m.guid, m.dependency, image, pe32 ? ImageForm::Pe32 : ImageForm::Te});
      }
      const Bytes volume = buildVolume(files, address, 0);
      writeFile(dir + "/" + volumeName, volume);
      for (const PeimDesc &f : files) writeFile(dir + "/" + f.name + ".ffs", fileOf(volume, f.guid));
    };
    write(moduleFiles(), "ZarnPeims.fv", kDefaultVolumeAddress, true);
    write(platformFiles(), "ZarnPlatform.fv", kPlatformVolumeAddress, false);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zarn-image: %s\n", e.what());
    return 1;
  }
  return 0;
}
