// machine_generator: writes the non-volatile memories of a seeded sprayer
// from a machine description (machine_description.h), as the firmware
// keeps them (nv_images.h).
//   machine_generator --machine FILE --into DIR   place it into DIR's memory files
//                                                 (created erased when missing; the
//                                                 rest of each memory is kept)
//   machine_generator --machine FILE --check      only read the description
//   --alone                                       every function on the sprayer's own
//                                                 pins (the description's moves to the
//                                                 I/O modules left out: machine::alone_copy)
//   machine_generator --board IMAGE --into DIR    only the parameter blocks of that image's
//                                                 board (sprayer_app, io_module_app_1,
//                                                 io_module_app_3), as production leaves them
//   --device-word WORD                            the manufacturer block's device word that
//                                                 production sets (default: not set)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "machine_description.h"
#include "nv_images.h"
#include "parameter_images.h"
#include "plant_block.h"

namespace {
int usage() {
  std::fprintf(stderr, "usage: machine_generator --machine FILE [--alone] [--device-word WORD] (--into DIR | --check)\n"
                       "       machine_generator --board IMAGE [--device-word WORD] --into DIR\n");
  return 2;
}
} // namespace

int main(int argc, char** argv) {
  std::string file, dir, board;
  bool check = false, alone = false;
  uint32_t device_word = machine::kDeviceWordUnset;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--machine" && i + 1 < argc)
      file = argv[++i];
    else if (a == "--into" && i + 1 < argc)
      dir = argv[++i];
    else if (a == "--check")
      check = true;
    else if (a == "--alone")
      alone = true;
    else if (a == "--board" && i + 1 < argc)
      board = argv[++i];
    else if (a == "--device-word" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long w = std::strtoull(argv[++i], &end, 0);
      if (*end != '\0' || w > 0xFFFFFFFFull) return usage();
      device_word = uint32_t(w);
    } else if (a == "--help")
      return usage(), 0;
    else
      return usage();
  }
  if (!board.empty()) { // a board alone: its parameter blocks
    const machine::BoardIdentity* b = machine::board_identity(board);
    if (!b) {
      std::fprintf(stderr, "machine_generator: --board %s: give sprayer_app, io_module_app_1 or io_module_app_3\n",
                   board.c_str());
      return 2;
    }
    if (!file.empty() || check || alone || dir.empty()) return usage();
    mkdir(dir.c_str(), 0755);
    std::string error;
    if (!machine::write_parameter_blocks_into(dir, &error, b, device_word)) {
      std::fprintf(stderr, "machine_generator: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (file.empty() || (dir.empty() == !check)) return usage();
  // A folder, a device or a pipe is refused before it is read (a device
  // such as /dev/zero never ends).
  struct stat st;
  std::ifstream in;
  if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) in.open(file);
  if (!in.is_open()) {
    std::fprintf(stderr, "machine_generator: cannot read %s (give a machine description file)\n", file.c_str());
    return 1;
  }
  std::stringstream read;
  read << in.rdbuf();
  std::stringstream text(alone ? machine::alone_copy(read.str()) : read.str());
  static _diag d;
  std::string error;
  if (!machine::parse(text.str(), d, &error)) {
    std::fprintf(stderr, "machine_generator: %s: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  machine::PlantBlock plant;
  if (!machine::parse_plant_block(text.str(), plant, &error)) {
    std::fprintf(stderr, "machine_generator: %s: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  if (check) return 0;
  mkdir(dir.c_str(), 0755);
  // The settings, then the parameter blocks a production tool leaves in
  // the internal sector and its mirror.
  if (!machine::write_into(dir, d, &error, device_word) ||
      !machine::write_parameter_blocks_into(dir, &error, nullptr, device_word)) {
    std::fprintf(stderr, "machine_generator: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
