// Stand-ins of the runtime's terminal-client callbacks whose modules come
// later (terminal selection, pool upload and versions, technical data).
// Least behaviour: the first terminal that connects becomes the terminal in
// use (ISOLIB_EcuVT) until it is lost; `MVT_RequestGetVersion` is only
// data; pool bytes for a transfer are copied from the given address
// without scaling (1); every other report is dropped. Weak, so that the callbacks' own modules
// replace them. Runs in the bridge task; owns no kernel object.
#include <string.h>

#include "CL_Bridge.h"
#include "CL_VtCallbacks.h"
#include "vt_client.h"

__attribute__((weak)) uint8_t MVT_RequestGetVersion;

__attribute__((weak)) void vt_client_observer_connection_established(VT_client* client) {
  if (!ISOLIB_EcuVT) ISOLIB_EcuVT = client;
}
__attribute__((weak)) void vt_client_observer_connection_lost(VT_client* client) {
  if (ISOLIB_EcuVT == client) ISOLIB_EcuVT = nullptr;
}
__attribute__((weak)) cbool vt_client_manager_properties_get_pool_data(VT_client*, const uint8_t* pool,
                                                                       uint32_t position, uint8_t* buffer,
                                                                       uint32_t count) {
  if (!pool || !buffer) return 0;
  memcpy(buffer, pool + position, count);
  return 1;
}

__attribute__((weak)) void vt_client_observer_end_of_object_pool_response(VT_client*, cbool, uint8_t, uint8_t,
                                                                          uint16_t, uint16_t) {}
__attribute__((weak)) void vt_client_observer_load_version_response(VT_client*, cbool, uint8_t) {}
__attribute__((weak)) void vt_client_observer_store_version_response(VT_client*, cbool, uint8_t) {}
__attribute__((weak)) void vt_client_observer_get_memory_response(VT_client*, cbool) {}
__attribute__((weak)) void vt_client_observer_get_versions_response(VT_client*, uint8_t, const uint8_t* const*) {}
__attribute__((weak)) void vt_client_observer_object_pool_transferred(VT_client*, const uint8_t*, uint32_t, cbool) {}
