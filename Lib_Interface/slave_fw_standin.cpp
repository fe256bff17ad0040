// Stand-in of the slave firmware versions: keeps the master's build version.
#include "startup_deps.h"
#include "tick_standins.h"

uint32_t master_build_version_standin;

void store_master_build_version(uint32_t version) { master_build_version_standin = version; }
