// Stand-ins of the address manager's neighbours whose modules come later
// (CL_AddressManagerDeps.h): foreign-ECU data and the programming lock take what they are given and do nothing.
// Weak, so that each module's own definitions replace them. No kernel
// objects.
#include <string.h>

#include "CL_AddressManagerDeps.h"
#include "CL_Fault.h"
#include "CL_Message.h"
#include "CL_Service.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "stm32f427.h" // CALLER_ADDRESS

#define WEAK __attribute__((weak))

WEAK void EECU_DisconnectPartner(uint8_t) {}
