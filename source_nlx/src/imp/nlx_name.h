// Decoded ISO 11783-5 NAME of the ISOBUS stack: the 8 bytes as sent on the
// bus with every field decoded, and the NAME operations (encode, decode,
// compare). Owns no kernel object; touches no register or message.
#pragma once

#include <stdint.h>

typedef int32_t cbool; // the stack's 32-bit boolean

typedef struct nlx_Name_struct {
  uint8_t data[8];
  uint8_t device_class;
  uint8_t device_class_instance;
  uint8_t ecu_instance;
  uint8_t function;
  uint8_t function_instance;
  uint32_t id; // 21-bit identity number
  uint8_t industry_group;
  uint16_t manufacturer_code;
  cbool self_configurable_address;
  uint16_t nlx_device_type;   // identity bits 12-20
  uint32_t nlx_serial_number; // identity bits 0-11
} nlx_Name;

// The values that mean "not known" (all 8 bytes 0xFF).
void nlx_Name_Name_constructor(nlx_Name* name);
// Copies the 8 bytes and decodes every field.
void nlx_Name_set(nlx_Name* name, const uint8_t* bytes);
// 0: a has priority (numerically smaller), 1: equal (or a null argument),
// 2: b has priority. Compared from byte 7 down to byte 0, unsigned.
uint8_t nlx_Name_compare(const uint8_t* a, const uint8_t* b);
// 1 when the record's 8 bytes equal `bytes`.
cbool nlx_Name_is_equal(const nlx_Name* name, const uint8_t* bytes);
// Encodes a NAME into 8 bytes (device type into identity bits 12-20, serial
// number into bits 0-11; the reserved bit 0). No lock: the stack's
// isobusi_getName wraps it in its lock.
void nlx_Name_encode(uint8_t* out, uint16_t manufacturer_code, uint16_t device_type, uint16_t serial_number,
                     uint8_t industry_group, uint8_t device_class, uint8_t device_class_instance, uint8_t function,
                     uint8_t function_instance, uint8_t ecu_instance, cbool self_configurable);
