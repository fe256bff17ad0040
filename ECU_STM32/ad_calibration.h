// Converter calibration of analog values: the calibration position of a
// channel (universal-input configuration aware), the {gain, offset}
// correction from the converter calibration block `ad_converter_field_u`,
// and the universal channel of a master A/D channel. No registers.
#pragma once

#include <stdint.h>

// Calibrated results of the two supervised positions (220 and 4).
extern int32_t ad_calibrated_values[2];

// Universal channel of a master A/D channel code, 255 when it has none.
uint16_t get_uni_channel(uint32_t code);
// Calibration index of a channel code with its universal channel.
uint32_t get_calib_pos_channel(uint32_t code, uint16_t uni);
// Raw value corrected by the calibration entry `index` (master entries
// 0..75 of `calibra_field`, the slave's 0..319 of `calibra_field_1` when
// `processor` is 1); -10 uncalibrated, -1 bad marker or index.
int32_t do_calibration_proc(uint16_t raw, uint32_t index, uint8_t processor);
int32_t do_calibration(uint16_t raw, uint32_t index);
// Calibrated value of a converter reading: -1 for a position above 319 or a
// value above 4095.
int32_t get_ad_calibrated(uint16_t value, uint32_t channel, uint16_t uni_input);
int32_t offsetcheck_ad_value(void);
