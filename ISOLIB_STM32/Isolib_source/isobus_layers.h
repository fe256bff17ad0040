// The stack's time and date, language command and identification layer
// (isobus_layers.cpp): records, decoders, and the runtime's getters and
// observers it calls.
#pragma once

#include <stdint.h>

#include "isobus.h"

#define ISOBUS_STACK_NAME "ISOLIB"
#define ISOBUS_STACK_VERSION_MAJOR 3
#define ISOBUS_STACK_VERSION_MINOR 2
#define ISOBUS_STACK_VERSION_PATCH 0

typedef struct Date_struct {
  uint8_t day, hour, minute, month, second;
  uint16_t year;
  cbool is_utc;
  int8_t local_hour_offset, local_minute_offset;
  cbool local_offsets_are_valid;
} Date;

typedef struct Language_struct {
  char code[3];
  uint8_t date_format, measure_units_0, measure_units_1, number_format;
} Language;

// Time and date message (PGN 0xFEE6) into a record.
void Date_read_message_data(Date* d, const uint8_t* data);
// Language command (PGN 0xFE0F): to the observer unless from a task controller.
void ecu_decode_language_command(ECU* ecu, const ISOBUS_PDU* pdu);

// ---- the runtime's side
// Copies of the identification texts on the guarded heap (the caller frees
// them); 1 done, 0 an output missing.
cbool ecu_getSoftwareIdentification(ECU* ecu, char** text);
cbool ecu_getECUIdentificationInformation(ECU* ecu, char** part_number, char** serial_number, char** location,
                                          char** type, char** manufacturer, char** hardware_id);
cbool ecu_getComponentIdentification(ECU* ecu, char** model, char** serial_number, char** unit);
cbool ecu_get_product_identification(ECU* ecu, char** brand, char** model, char** code);
// The control-function functionalities we report, copied into `out` (at
// most `room`); their number.
typedef struct ecu_cf_functionality_struct {
  uint8_t functionality, generation, option_byte_count;
  uint32_t option; // option bytes, low byte first
} ecu_cf_functionality;
uint32_t ecu_get_cf_functionalities(ECU* ecu, ecu_cf_functionality* out, uint32_t room);
void ECU_observer_time_date(nlx_ECU_Bus* sender, uint8_t address, const Date* date);
void ECU_observer_language_command(ECU* ecu, nlx_ECU_Bus* sender, const Language* language, const uint8_t* data);
