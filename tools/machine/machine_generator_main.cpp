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
#include <cstdio>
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
  std::fprintf(stderr, "usage: machine_generator --machine FILE [--alone] (--into DIR | --check)\n");
  return 2;
}
} // namespace

int main(int argc, char** argv) {
  std::string file, dir;
  bool check = false, alone = false;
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
    else if (a == "--help")
      return usage(), 0;
    else
      return usage();
  }
  if (file.empty() || (dir.empty() == !check)) return usage();
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "machine_generator: cannot read %s\n", file.c_str());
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
  if (!machine::write_into(dir, d, &error) || !machine::write_parameter_blocks_into(dir, &error)) {
    std::fprintf(stderr, "machine_generator: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
