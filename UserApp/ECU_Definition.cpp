// The sprayer's working mode: the master of its working set, with its own
// pages on a virtual terminal (terminal version 3). The bus mode follows the
// stored CAN bus topology (0 both buses, 1 the buses joined, 2 the implement
// bus only). The sprayer's partner list comes with the operator interface.
// Runs once in the bridge task at start; no kernel objects.
#include "CL_BoardIdent.h"
#include "CL_BridgeDeps.h"

namespace {
constexpr uint32_t kBusTopologyAddress = 0xFF000C2Bu; // stored CAN bus topology byte
} // namespace

void ECU_DefineWorkingModeAndPartners(void) {
  uint8_t topology = 0;
  if (PROM_ReadNVData(kBusTopologyAddress, 1, &topology) < 0 || topology > 2u) topology = 0;
  const uint8_t bus_mode = topology == 1u ? 3u : topology == 2u ? 2u : 0u;
  ADRMG_SetWorkingMode(1, 1, 0, 1, 3, bus_mode);
}
