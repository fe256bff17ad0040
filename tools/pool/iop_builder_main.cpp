// iop_builder: packs compiled pool parts into "$IOP" containers and places
// them at their serial-flash addresses, as the flash manifest says.
//   iop_builder --manifest FILE --parts DIR --out IMAGE    new image (erased elsewhere)
//   iop_builder --manifest FILE --parts DIR --into IMAGE   update an existing image in place
// The image is the first serial-flash chip (8 MiB from 0x0C000000), the
// file the simulator keeps as serial_flash0.bin in a board's nv folder.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "iop_container.h"

namespace {
int usage() {
  std::fprintf(stderr, "usage: iop_builder --manifest FILE --parts DIR (--out IMAGE | --into IMAGE)\n");
  return 2;
}
} // namespace

int main(int argc, char** argv) {
  std::string manifest, parts, out;
  bool update = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      usage();
      return 0;
    }
    if (i + 1 >= argc) return usage();
    if (a == "--manifest") {
      manifest = argv[++i];
    } else if (a == "--parts") {
      parts = argv[++i];
    } else if (a == "--out" || a == "--into") {
      if (!out.empty()) return usage();
      update = a == "--into";
      out = argv[++i];
    } else {
      return usage();
    }
  }
  if (manifest.empty() || parts.empty() || out.empty()) return usage();
  try {
    pool::Manifest m = pool::parse_manifest(pool::read_text_file(manifest), manifest);
    std::vector<uint8_t> image;
    struct stat st {};
    if (update && stat(out.c_str(), &st) == 0) image = pool::read_binary_file(out);
    if (image.size() > pool::kFlashChipSize) throw pool::PoolError(out + " is larger than the serial-flash chip");
    image.resize(pool::kFlashChipSize, 0xFF);
    pool::build_image(m, parts, image);
    pool::write_binary_file(out, image);
  } catch (const pool::PoolError& e) {
    std::fprintf(stderr, "iop_builder: %s\n", e.what());
    return 1;
  }
  return 0;
}
