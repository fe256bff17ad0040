// dd_builder: writes the device description's template and strings into a
// serial-flash image (dd_builder.h).
//   dd_builder --template FILE.ddop --strings FILE.ddstrings --into IMAGE
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "dd_builder.h"
#include "iop_container.h"

int main(int argc, char** argv) {
  std::string tmpl, strings, image;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--template")
      tmpl = argv[i + 1];
    else if (a == "--strings")
      strings = argv[i + 1];
    else if (a == "--into")
      image = argv[i + 1];
  }
  if (tmpl.empty() || strings.empty() || image.empty()) {
    std::fprintf(stderr, "usage: dd_builder --template FILE.ddop --strings FILE.ddstrings --into IMAGE\n");
    return 2;
  }
  try {
    std::vector<uint8_t> img;
    struct stat st {};
    if (stat(image.c_str(), &st) == 0) img = pool::read_binary_file(image);
    if (img.size() > pool::kFlashChipSize) throw pool::PoolError(image + " is larger than the serial-flash chip");
    img.resize(pool::kFlashChipSize, 0xFF);
    dd::write_into(img, pool::read_text_file(tmpl), tmpl, pool::read_text_file(strings), strings);
    pool::write_binary_file(image, img);
  } catch (const pool::PoolError& e) {
    std::fprintf(stderr, "dd_builder: %s\n", e.what());
    return 1;
  }
  return 0;
}
