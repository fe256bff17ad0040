// The runtime's binding of the ISOBUS stack: the stack lock's nesting
// counter, the creation record of our ECU and the preferred-address choice.
// Kernel objects: resource 8.
#pragma once

#include <stdint.h>

#include "isobus.h"
#include "CL_VtSelection.h"

#define ISOLIB_RESOURCE 8u

extern uint16_t ISOLIB_Mutex;             // nesting depth of the stack lock
extern nlx_ECU_Properties ECU_Properties; // record our ECU is built from

// Resets the lock counter and the creation record.
void ISOLIB_InitializeBinding(void);
// The stored address when self-configurable and within source_address ..
// source_address + 5 (8-bit sum), else source_address.
uint8_t ISOLIB_ChoosePreferredAddress(uint8_t stored, uint8_t source_address, uint8_t self_configurable);
