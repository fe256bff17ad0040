// Stand-in of the runtime's terminal-client callbacks until they are built:
// only the VT version of ISO 11783-6 that the working set follows, taken
// from the working-mode flag `ECU_VTCompliance` (2 when that is below 3 or
// 255, not set). Weak, so that the callbacks' own module replaces it. Owns
// no kernel object.
#include "CL_BridgeDeps.h"
#include "vt_client.h"

__attribute__((weak)) uint8_t vt_client_manager_properties_get_part_6_version_number(void) {
  return ECU_VTCompliance < 3u || ECU_VTCompliance == 255u ? 2u : ECU_VTCompliance;
}
