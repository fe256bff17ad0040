// ISO 11783-5 NAME: the 64-bit identity of a control function, stored as a
// union of three views of the same 8 bytes: bit fields, one 64-bit value
// and the bytes in bus order (byte 0 is sent first). Used by the ECU
// descriptor and the ISOBUS stack (address claim, partner tables).
#pragma once

#include <stdint.h>

typedef struct {
  uint64_t IdentityNumber : 21;     // bits 0-20
  uint64_t ManufacturerCode : 11;   // bits 21-31
  uint64_t ECU_instance : 3;        // bits 32-34
  uint64_t FunctionInstance : 5;    // bits 35-39
  uint64_t Function : 8;            // bits 40-47
  uint64_t reserved_1 : 1;          // bit 48
  uint64_t DeviceClass : 7;         // bits 49-55
  uint64_t DeviceClassInstance : 4; // bits 56-59
  uint64_t IndustryGroup : 3;       // bits 60-62
  uint64_t SelfConfAddress : 1;     // bit 63
} _NAMEFields;

typedef union {
  _NAMEFields _All_Fields;
  uint64_t _Identifier;
  uint8_t _Array[8];
} _NAME;

static_assert(sizeof(_NAMEFields) == 8 && sizeof(_NAME) == 8, "NAME is 8 bytes");

// Bit positions of the fields in the 64-bit value (little-endian bus order).
#define NAME_IDENTITY_SHIFT 0u
#define NAME_MANUFACTURER_SHIFT 21u
#define NAME_ECU_INSTANCE_SHIFT 32u
#define NAME_FUNCTION_INSTANCE_SHIFT 35u
#define NAME_FUNCTION_SHIFT 40u
#define NAME_DEVICE_CLASS_SHIFT 49u
#define NAME_DEVICE_CLASS_INSTANCE_SHIFT 56u
#define NAME_INDUSTRY_GROUP_SHIFT 60u
#define NAME_SELF_CONF_SHIFT 63u

#if !defined(__clang__) // clang cannot evaluate a bit_cast of bit-fields at compile time
namespace cl_name_layout {
// Compile-time check of the bit-field layout against the shifts above (the
// NAME tests check it at run time with every compiler).
constexpr bool fields_at(uint64_t id, uint64_t man, uint64_t inst, uint64_t finst, uint64_t fn, uint64_t dc,
                         uint64_t dci, uint64_t ig, uint64_t sc) {
  return __builtin_bit_cast(uint64_t, (_NAMEFields{id, man, inst, finst, fn, 0, dc, dci, ig, sc})) ==
         ((id << NAME_IDENTITY_SHIFT) | (man << NAME_MANUFACTURER_SHIFT) | (inst << NAME_ECU_INSTANCE_SHIFT) |
          (finst << NAME_FUNCTION_INSTANCE_SHIFT) | (fn << NAME_FUNCTION_SHIFT) | (dc << NAME_DEVICE_CLASS_SHIFT) |
          (dci << NAME_DEVICE_CLASS_INSTANCE_SHIFT) | (ig << NAME_INDUSTRY_GROUP_SHIFT) | (sc << NAME_SELF_CONF_SHIFT));
}
static_assert(fields_at(0x1FFFFF, 0, 0, 0, 0, 0, 0, 0, 0) && fields_at(0, 0x7FF, 0, 0, 0, 0, 0, 0, 0) &&
                  fields_at(0, 0, 7, 0, 0, 0, 0, 0, 0) && fields_at(0, 0, 0, 0x1F, 0, 0, 0, 0, 0) &&
                  fields_at(0, 0, 0, 0, 0xFF, 0, 0, 0, 0) && fields_at(0, 0, 0, 0, 0, 0x7F, 0, 0, 0) &&
                  fields_at(0, 0, 0, 0, 0, 0, 0xF, 0, 0) && fields_at(0, 0, 0, 0, 0, 0, 0, 7, 0) &&
                  fields_at(0, 0, 0, 0, 0, 0, 0, 0, 1) && fields_at(0x12345, 0x456, 2, 0x13, 0x8A, 0x21, 0x5, 2, 1),
              "_NAMEFields bit layout (ISO 11783-5)");
} // namespace cl_name_layout
#endif
