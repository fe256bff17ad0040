// The rules every numeric entry follows (UI_VTChange.cpp), shared by the
// entry families of UI_VTChangeRates.cpp (rates, densities, calibrations,
// tanks) and UI_VTChangeLayout.cpp (boom layout, configuration, access):
// conversion through the entry's units row, refusal with the stored value
// shown again, the locked parameter groups (alarm 41), storing a float of
// the packed settings record by copy (under resource 20 when the spraying
// task reads it), the restart alarm of the option bits, the section message
// to the spraying task. Process task only.
#pragma once

#include <stdint.h>

namespace vtentry {

constexpr uint8_t kAlarmRestart = 22;

// `field` is a float of the packed settings record, perhaps unaligned: it
// is written by copy, never through a float reference; saved at once.
void save_float(void* field, float v, bool locked);
float stored_float(const void* field);
void log_float(const char* format, float v);
// The value of a number input converted through its units row; false when
// the row refuses it (or the id has no row).
bool convert(uint16_t id, uint32_t raw, float* out);
// The stored base value written back into the entry's field in the
// operator's unit.
void show_again(uint16_t id, float stored);
// As convert; a refused value is replaced in the field by `stored`.
bool take(uint16_t id, uint32_t raw, float* out, float stored);
// True (and the stored value shown again, alarm 41) while the parameter
// group `mask` is locked for the access level.
bool protected_group(uint16_t mask, uint16_t id, float stored);
// Sets or clears `bit` of an option byte of the record; true when it
// changed (then saved and the restart alarm raised).
bool option_bit(uint8_t& byte, uint8_t bit, bool on);
// A section message to the spraying task (opcode, byte at 4, word at 6-7).
void section_message(uint8_t opcode, uint8_t byte_arg, uint16_t word_arg);

} // namespace vtentry

// The entry families: 1 when `id` is one of theirs (whether or not the
// value was taken), else 0.
uint8_t UI_HandleRateEntry(uint16_t id, uint32_t raw, uint8_t skip_unit_conversion);
uint8_t UI_HandleLayoutEntry(uint16_t id, uint32_t raw);
uint8_t UI_HandleNozzleEntry(uint16_t id, uint32_t raw);

// The calibration pressure of the standard nozzles (bar x 100); a nozzle
// picture's colour by nozzle type: Standard_Nozzle_colors (SPR_Nozzles.h).
extern float NozzleISOCalPoint1_Pres_f;
