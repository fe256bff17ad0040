// aux_functions: writes the auxiliary functions' pool description and the
// rows of the firmware's table from their list (aux_functions.h).
//   aux_functions LIST --pool DESCRIPTION.pool ... --description OUT.pool --table OUT.inc
// --pool names the descriptions of the keys and designators (the main
// part). An output whose text is unchanged is left as it is.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aux_functions.h"
#include "iop_container.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: aux_functions LIST --pool DESCRIPTION.pool ... --description OUT.pool --table OUT.inc\n");
  return 2;
}

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

void write_if_changed(const std::string& path, const std::string& text) {
  try {
    if (pool::read_text_file(path) == text) return;
  } catch (const pool::PoolError&) {
  }
  pool::write_binary_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

} // namespace

int main(int argc, char** argv) {
  std::string list, description, table;
  std::vector<std::string> pools;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--pool") && i + 1 < argc) {
      pools.push_back(argv[++i]);
    } else if (!std::strcmp(argv[i], "--description") && i + 1 < argc) {
      description = argv[++i];
    } else if (!std::strcmp(argv[i], "--table") && i + 1 < argc) {
      table = argv[++i];
    } else if (!std::strcmp(argv[i], "--help")) {
      usage();
      return 0;
    } else if (argv[i][0] != '-' && list.empty()) {
      list = argv[i];
    } else {
      return usage();
    }
  }
  if (list.empty() || pools.empty() || description.empty() || table.empty()) return usage();
  try {
    std::vector<pool::PoolPart> parts;
    for (const std::string& p : pools) parts.push_back(pool::parse_description(pool::read_text_file(p), p));
    std::vector<const pool::PoolPart*> refs;
    for (const auto& p : parts) refs.push_back(&p);
    const std::vector<pool::AuxRow> rows = pool::parse_aux_list(pool::read_text_file(list), list, refs);
    write_if_changed(description, pool::aux_description(rows, base_name(list)));
    write_if_changed(table, pool::aux_table(rows, base_name(list)));
  } catch (const pool::PoolError& e) {
    std::fprintf(stderr, "aux_functions: %s\n", e.what());
    return 1;
  }
  return 0;
}
