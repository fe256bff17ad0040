// pool_compiler: compiles the description of one object-pool part into its
// Object Pool Transfer body.
//   pool_compiler DESCRIPTION.pool -o PART.part [--also OTHER.pool ...]
// --also names descriptions of other parts whose objects this part may
// reference (they are checked, not written).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "iop_container.h"
#include "pool_compiler.h"

namespace {
int usage() {
  std::fprintf(stderr, "usage: pool_compiler DESCRIPTION.pool -o PART.part [--also OTHER.pool ...]\n");
  return 2;
}
} // namespace

int main(int argc, char** argv) {
  std::string in, out;
  std::vector<std::string> also;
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
