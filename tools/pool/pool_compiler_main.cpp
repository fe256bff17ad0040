// pool_compiler: compiles the description of one object-pool part into its
// Object Pool Transfer body.
//   pool_compiler DESCRIPTION.pool -o PART.part [--also OTHER.pool ...]
//   pool_compiler --names HEADER.h DESCRIPTION.pool ...
// --also names descriptions of other parts whose objects this part may
// reference (they are checked, not written). --names writes the C header of
// the symbols of the descriptions (the names the firmware's code uses).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "iop_container.h"
#include "pool_compiler.h"

namespace {
int usage() {
  std::fprintf(stderr, "usage: pool_compiler DESCRIPTION.pool -o PART.part [--also OTHER.pool ...]\n"
                       "       pool_compiler --names HEADER.h DESCRIPTION.pool ...\n");
  return 2;
}

int names(int argc, char** argv) {
  if (argc < 4) return usage();
  try {
    std::vector<pool::PoolPart> parts;
    std::string sources;
    for (int i = 3; i < argc; ++i) {
      parts.push_back(pool::parse_description(pool::read_text_file(argv[i]), argv[i]));
      const std::string path = argv[i];
      sources += (i > 3 ? ", " : "") + path.substr(path.find_last_of('/') + 1);
    }
    std::vector<const pool::PoolPart*> refs;
    for (const auto& p : parts) refs.push_back(&p);
    const std::string header = pool::names_header(refs, sources);
    try { // an unchanged header is left as it is (nothing to compile again)
      if (pool::read_text_file(argv[2]) == header) return 0;
    } catch (const pool::PoolError&) {
    }
    pool::write_binary_file(argv[2], std::vector<uint8_t>(header.begin(), header.end()));
  } catch (const pool::PoolError& e) {
    std::fprintf(stderr, "pool_compiler: %s\n", e.what());
    return 1;
  }
  return 0;
}
} // namespace

int main(int argc, char** argv) {
  std::string in, out;
  std::vector<std::string> also;
  if (argc > 1 && !std::strcmp(argv[1], "--names")) return names(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-o") && i + 1 < argc) {
      out = argv[++i];
    } else if (!std::strcmp(argv[i], "--also") && i + 1 < argc) {
      also.push_back(argv[++i]);
    } else if (!std::strcmp(argv[i], "--help")) {
      usage();
      return 0;
    } else if (argv[i][0] != '-' && in.empty()) {
      in = argv[i];
    } else {
      return usage();
    }
  }
  if (in.empty() || out.empty()) return usage();
  try {
    pool::PoolPart part = pool::parse_description(pool::read_text_file(in), in);
    std::vector<pool::PoolPart> others;
    for (const auto& a : also) others.push_back(pool::parse_description(pool::read_text_file(a), a));
    std::vector<const pool::PoolPart*> refs;
    for (const auto& o : others) refs.push_back(&o);
    pool::check_references(part, refs);
    pool::write_binary_file(out, pool::transfer_bytes(part));
  } catch (const pool::PoolError& e) {
    std::fprintf(stderr, "pool_compiler: %s\n", e.what());
    return 1;
  }
  return 0;
}
