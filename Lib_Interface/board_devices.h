// Operations of board modules that the board's diagnostic routines and the
// hardware-channel layer call and whose own headers do not exist yet:
// half-bridges, ultrasonic distance channels, temperature sensors, the LIN
// and serial ports, the slave link and its firmware versions, the flash
// self-test. Each group names its module; a module that gains its header
// replaces its lines here by an include. Until then the stand-ins
// (docs/stand-ins.md) answer as for a board without the device.
#pragma once

#include <stdint.h>

#include "distance_control.h" // the ultrasonic distance channels
#include "parameter_block.h"  // fw_type_l2

// ---- board identification service: copies manufacturer item `type` into
// dest (at most usedsize bytes) and returns the number of bytes copied;
// usedsize 0 returns the item's size; 0 for an unknown item.
int32_t get_data_number(fw_type_l2 type, uint8_t* dest, uint32_t usedsize);

// ---- supplies (hw_init.h: power_handling, the rails) and slave processors
#include "hw_init.h"
uint8_t check_processor(uint8_t slave); // 1 present

// ---- half-bridge outputs (board driver): connector 1, contact 0..41;
// types 0 switch, 1 PWM; value > 0 high side, < 0 low side, 0 off.
int32_t init_halfbridge(uint8_t connector, uint8_t contact, uint8_t type_ls, uint8_t type_hs);
int32_t set_halfbridge(uint8_t connector, uint8_t contact, int32_t value);
// ---- half-bridge outputs (connector 1, contact 0..41)
int32_t get_halfbridge(uint8_t connector, uint8_t contact);
uint8_t get_halfbridge_type(uint8_t connector, uint8_t contact);
// Fills `data` with the bridge's configuration record (at most 14 bytes).
int32_t get_halfbridge_config_data(uint8_t connector, uint8_t contact, uint8_t* data);

// ---- temperature sensors: degrees Celsius, -273 for a sensor not fitted
int16_t get_temperature(uint8_t type);
// Sets up the I2C temperature sensors: 0, or the driver's error.
int32_t init_i2c_temp_sensor(void);

// ---- LIN port
int32_t init_lin(uint8_t no, uint32_t baudrate);
int32_t status_lin(uint8_t no, uint32_t* status);
// ---- serial port
int32_t init_uart_rate(uint8_t no, uint32_t baudrate, uint32_t settings);
int32_t status_uart(uint8_t no, uint32_t* status);
// Loopback tests of the ports: 1 passed, 0 failed.
uint8_t diag_lin_test(uint8_t no);
uint8_t diag_v24_test(uint8_t no);

// ---- slave link and slave firmware
extern uint8_t assembled_slaves;    // bit per slave detected at start
extern uint8_t slave_not_connected; // bit per slave whose ready line is low
extern uint16_t slave_iap_flash_size_kb[3];
extern uint8_t global_timer_filter;
// Identification item `type` of processor 0 (this one) or 1 (slave) into
// `dest` (`return_size` bytes): 0, or -1 for an unknown item or processor.
int32_t get_version_number(uint8_t type, uint8_t processor, uint8_t return_size, uint8_t* dest);
// Link error and message counters of slave 1 (12 bytes).
void get_slave_link_counters(uint8_t* dest12);
// Firmware download of slave `slave` (1..3) from the serial flash; 0 done,
// -2 a download error.
int32_t download_slave_fw(uint8_t slave, uint32_t version, uint32_t flash_address, uint32_t size, uint32_t target);
// 0 when slave `processor` runs its stored firmware, -2 when they differ, -1 unknown.
int32_t cmp_version_number(uint8_t processor);
// Sends a staged parameter block to a slave: 0, or negative.
int32_t call_parameterload_to_slave(uint8_t* block, uint8_t slave, uint8_t area, uint8_t item);

// ---- self-tests: flashtest_result (selftest.h)
