// iop_builder: packs compiled pool parts into "$IOP" containers and places
// them at their serial-flash addresses, as the flash manifest says.
//   iop_builder --manifest FILE --parts DIR --out IMAGE    new image (erased elsewhere)
//   iop_builder --manifest FILE --parts DIR --into IMAGE   update an existing image in place
//   iop_builder --manifest FILE --parts DIR --source FILE.cpp --symbol NAME
//                                       the one `container image` of the manifest as a
//                                       C++ array NAME for the program image
// The image is the first serial-flash chip (8 MiB from 0x0C000000), the
// file the simulator keeps as serial_flash0.bin in a board's nv folder.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "image_file.h"
#include "iop_container.h"

namespace {
int usage() {
  std::fprintf(stderr, "usage: iop_builder --manifest FILE --parts DIR (--out IMAGE | --into IMAGE |\n"
                       "                   --source FILE.cpp --symbol NAME)\n");
  return 2;
}
} // namespace

int main(int argc, char** argv) {
  std::string manifest, parts, out, source, symbol;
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
    } else if (a == "--source") {
      source = argv[++i];
    } else if (a == "--symbol") {
      symbol = argv[++i];
    } else if (a == "--out" || a == "--into") {
      if (!out.empty()) return usage();
      update = a == "--into";
      out = argv[++i];
    } else {
      return usage();
    }
  }
  if (manifest.empty() || parts.empty() || out.empty() == source.empty() || source.empty() != symbol.empty())
    return usage();
  try {
    pool::Manifest m = pool::parse_manifest(pool::read_text_file(manifest), manifest);
    if (!source.empty()) {
      const size_t slash = manifest.find_last_of('/');
      pool::write_text_file(
          source,
          pool::build_source(m, parts, symbol, slash == std::string::npos ? manifest : manifest.substr(slash + 1)));
      return 0;
    }
    struct stat st {};
    if (update) { // in place: only the sectors of the containers are touched
      if (stat(out.c_str(), &st) == 0 && uint64_t(st.st_size) > pool::kFlashChipSize)
        throw pool::PoolError(out + " is larger than the serial-flash chip");
      image_file::MappedImage image;
      if (!image.open(out, pool::kFlashChipSize, 0xFF)) throw pool::PoolError("cannot read " + out);
      pool::build_image(m, parts, image.bytes());
      if (!image.close()) throw pool::PoolError("cannot write " + out);
      return 0;
    }
    std::vector<uint8_t> image(pool::kFlashChipSize, 0xFF);
    pool::build_image(m, parts, image);
    pool::write_binary_file(out, image);
  } catch (const pool::PoolError& e) {
    std::fprintf(stderr, "iop_builder: %s\n", e.what());
    return 1;
  }
  return 0;
}
