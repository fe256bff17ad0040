// Board services the descriptors read: the manufacturer items of the board's
// identification service (article and serial number, versions, ISO identity
// number, customer string, display name). The synchronous non-volatile reads
// and writes of the PROM service are the storage room's (CL_Prom.h).
#pragma once

#include <stdint.h>

#include "board_devices.h" // get_data_number (manufacturer items fw_type_l2)
