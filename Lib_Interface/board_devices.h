// Operations of board modules that the board's diagnostic routines and the
// hardware-channel layer call: the owners' headers, and the operations of
// the identification service and the slave link that their modules'
// headers do not declare.
#pragma once

#include <stdint.h>

#include "distance_control.h" // the ultrasonic distance channels
#include "parameter_block.h"  // fw_type_l2
#include "spi_comm_master.h"

// ---- board identification service: copies manufacturer item `type` into
// dest (at most usedsize bytes) and returns the number of bytes copied;
// usedsize 0 returns the item's size; 0 for an unknown item.
int32_t get_data_number(fw_type_l2 type, uint8_t* dest, uint32_t usedsize);

// ---- supplies (hw_init.h: power_handling, the rails) and slave processors
#include "hw_init.h"
#include "slave_fw.h" // check_processor, get_lib_version, get_spi_version
// get_can_availability: parameter_block.h

// ---- half-bridge outputs
#include "halfbridge.h"

// ---- temperature sensors
#include "temperature.h"

// ---- LIN and serial ports: their drivers (ECU_STM32/lin_driver.h, uart_driver.h)
#include "lin_driver.h"
#include "uart_driver.h"

// ---- slave link and slave firmware
extern uint8_t assembled_slaves;    // bit per slave detected at start
extern uint8_t slave_not_connected; // bit per slave whose ready line is low
extern uint16_t slave_iap_flash_size_kb[3];
extern uint8_t global_timer_filter;
// Identification item `type` of processor 0 (this one) or 1 (slave) into
// `dest` (`return_size` bytes): 0, or -1 for an unknown item or processor.
int32_t get_version_number(uint8_t type, uint8_t processor, uint8_t return_size, uint8_t* dest);
// 0 when slave `processor` runs its stored firmware, -2 when they differ, -1 unknown.
int32_t cmp_version_number(uint8_t processor);
// Sends a staged parameter block to a slave: 0, or negative.
int32_t call_parameterload_to_slave(uint8_t* block, uint8_t slave, uint8_t area, uint8_t item);

// ---- self-tests: flashtest_result (selftest.h)
