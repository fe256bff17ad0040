// dd_builder: writes the device description's template and strings into a
// serial-flash image (dd_builder.h).
//   dd_builder --template FILE.ddop --strings FILE.ddstrings --into IMAGE
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "dd_builder.h"
#include "image_file.h"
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
    struct stat st {};
    if (stat(image.c_str(), &st) == 0 && uint64_t(st.st_size) > pool::kFlashChipSize)
      throw pool::PoolError(image + " is larger than the serial-flash chip");
    const std::string template_text = pool::read_text_file(tmpl), strings_text = pool::read_text_file(strings);
    // In place: only the sector of the containers is touched.
    image_file::MappedImage img;
    if (!img.open(image, pool::kFlashChipSize, 0xFF)) throw pool::PoolError("cannot read " + image);
    dd::write_into(img.bytes(), template_text, tmpl, strings_text, strings);
    if (!img.close()) throw pool::PoolError("cannot write " + image);
  } catch (const pool::PoolError& e) {
    std::fprintf(stderr, "dd_builder: %s\n", e.what());
    return 1;
  }
  return 0;
}
