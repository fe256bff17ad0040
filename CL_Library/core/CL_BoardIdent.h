// Board services the descriptors read: the manufacturer items of the board's
// identification service (article and serial number, versions, ISO identity
// number, customer string, display name) and the synchronous non-volatile
// reads and writes of the PROM service (CL_Prom.h).
#pragma once

#include <stdint.h>

#include "CL_Prom.h"
#include "board_devices.h" // get_data_number (manufacturer items fw_type_l2)
