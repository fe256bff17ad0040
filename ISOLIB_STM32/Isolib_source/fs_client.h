// The stack's file-server client (fs_client.cpp): its state in our ECU and
// its entry points. In this system it is created disabled
// (`fs_enable_communication` 0) and every entry point does nothing; the
// runtime's own file-server client does that work.
#pragma once

#include <stdint.h>

#include "isobus.h"

#define FS_DEVICE_CLASS 0u
#define FS_FUNCTION 61u

// Fills the client's state (status and version 255: not known) and its switch.
void fs_FS_init(ECU* ecu, cbool enabled);
// A file-server message (PGN 0xAB00) from the bound server.
void fs_decode_FS_to_Client(ECU* ecu, const ISOBUS_PDU* pdu);
// A file server claimed: bound when none is.
void fs_set_unit(ECU* ecu, nlx_ECU_Bus* server);
// Status watch, client maintenance and command time-out.
void fs_time_cycle(ECU* ecu, int32_t elapsed_ms);
