// Converter calibration: turns a raw 12-bit converter reading into the
// calibrated value of its channel with the {gain, offset} entry of the
// converter calibration block (`ad_converter_field_u`: 76 entries of the
// master's inputs, 320 of the slave's). Universal inputs use one entry per
// input configuration. No registers, no kernel objects.
#include "ad_calibration.h"

#include "adc.h"
#include "connector.h"
#include "parameter_block.h"

int32_t ad_calibrated_values[2];

static const uint32_t kMasterEntries = 76u;
static const uint32_t kSlaveEntries = 320u;
static const uint16_t kGainUncalibrated = 0xFFFFu;
static const uint16_t kGainMarker = 0xFEDCu;
static const int16_t kMarkerRaw = 0x7777;
static const int16_t kMarkerPinMv = 0x7778;

uint16_t get_uni_channel(uint32_t code) {
  uint32_t low = code & 0xFFFFu, top = code >> 24;
  if (low <= 16 && top == 0) {
    static const uint8_t kUni[10] = {0, 1, 2, 3, 255, 255, 4, 5, 6, 7};
    return low < 10 ? kUni[low] : 255;
  }
  if ((low > 16 || top == 2) && low >= 20 && low <= 22) return static_cast<uint16_t>(8 + low - 20);
  return 255;
}

uint32_t get_calib_pos_channel(uint32_t code, uint16_t uni) {
  uint32_t low = code & 0xFFu;
  if (low > 75) return code;
  uint32_t proc = code >> 24;
  if (uni <= 10 && proc < 2) {
    uint8_t config = uni_channel_parameter[proc][uni];
    if (config < 4) return 32u + uni * 4u + config;
  }
  return low;
}

int32_t do_calibration_proc(uint16_t raw, uint32_t index, uint8_t processor) {
  const calib_data_t* entry;
  if (processor == 0 && index < kMasterEntries)
    entry = &ad_converter_field_u.calibra_field[index];
  else if (processor == 1 && index < kSlaveEntries)
    entry = &ad_converter_field_u.calibra_field_1[index];
  else
    return -1;
  uint16_t gain = entry->m_koef;
  int16_t offset = entry->b_koef;
  if (gain == kGainUncalibrated) return -10;
  if (gain == kGainMarker) {
    if (offset == kMarkerRaw) return raw;
    if (offset == kMarkerPinMv) return static_cast<int32_t>(static_cast<uint32_t>(raw) * 3360u / 4095u);
    return -1;
  }
  uint32_t v = (static_cast<uint32_t>(raw) + static_cast<uint32_t>(static_cast<int32_t>(offset))) & 0xFFFFu;
  if (offset != 0 && v >= 0x8000u) v = 0;
  // 64-bit product: gain x 65535 x 1000 does not fit 32 bits.
  uint64_t r = gain < 150u ? (static_cast<uint64_t>(gain) * v * 1000u) >> 12 : (static_cast<uint64_t>(gain) * v) >> 12;
  const uint8_t* block = reinterpret_cast<const uint8_t*>(&ad_converter_field_u);
  // Reference correction; a reference not measured yet (0) leaves the value as it is.
  if (project_data_lib_u.calibration_valid != 1 && (block[10] & 0x80u) && reference_value != 0)
    r = r * 1210u / reference_value;
  int32_t result = static_cast<int32_t>(r);
  if (index == 220) {
    ad_calibrated_values[0] = result;
    return result + 2000;
  }
  if (index == 4) {
    ad_calibrated_values[1] = result;
    return result + 2000;
  }
  return result;
}

int32_t do_calibration(uint16_t raw, uint32_t index) { return do_calibration_proc(raw, index, 0); }

int32_t get_ad_calibrated(uint16_t value, uint32_t channel, uint16_t uni_input) {
  uint32_t pos = get_calib_pos_channel(channel, uni_input);
  if (pos > 319u || value > 4095u) return -1;
  uint8_t proc = static_cast<uint8_t>((channel >> 16) & 0xFFu);
  return do_calibration_proc(value, pos, proc);
}

int32_t offsetcheck_ad_value(void) { return 0; }
