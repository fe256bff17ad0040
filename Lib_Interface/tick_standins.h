// Observation point of the slave firmware module's stand-in
// (slave_fw_standin.cpp): the build version the start-up handed to it.
// Firmware never includes this header.
#pragma once

#include <stdint.h>

// Build version handed to the slave firmware module.
extern uint32_t master_build_version_standin;
