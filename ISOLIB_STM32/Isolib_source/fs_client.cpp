// The stack's file-server client in its switched-off form: the state is
// kept in our ECU (filled at creation with the switch) and every entry
// point returns at once while the client is disabled, so a file server's
// frames are ignored and the client never sends its maintenance (PGN
// 0xAA00). Nothing switches it on after creation.
// Runs in the bridge task (receive dispatch and time cycle); no lock.
#include "fs_client.h"

#include <string.h>

void fs_FS_init(ECU* ecu, cbool enabled) {
  if (!ecu) return;
  FS& fs = ecu->mFS;
  memset(&fs, 0, sizeof fs);
  fs.enabled = enabled ? 1 : 0;
  fs.mFS_Status = 255;
  fs.mFS_properties.mFS_Version = 255;
}

void fs_decode_FS_to_Client(ECU* ecu, const ISOBUS_PDU* pdu) {
  if (!ecu || !pdu || !ecu->mFS.enabled) return;
  // The enabled client's protocol is not part of this system.
}

void fs_set_unit(ECU* ecu, nlx_ECU_Bus* server) {
  if (!ecu || !server || !ecu->mFS.enabled || ecu->mFS.unit) return;
  ecu->mFS.unit = server;
}

void fs_time_cycle(ECU* ecu, int32_t) {
  if (!ecu || !ecu->mFS.enabled) return;
}
