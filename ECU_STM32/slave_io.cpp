// Slave I/O over the link: the slave's analog image (slave_adc) filled from
// its data frames, the raw analog reads of slave channels, and the
// frequency and PWM measurements the data frames carry.
//
// Guard: the receive interrupt writes the image and the measurements; task
// readers take single 16/32-bit words, and the frame they come from is the
// last complete receive buffer, which the interrupt does not touch until
// the next frame has completed.
#include "slave_io.h"

#include <string.h>

#include "board_callbacks.h"
#include "local_io_deps.h"
#include "spi_comm_master.h"

uint16_t slave_adc[SLAVE_ADC_ENTRIES];
uint8_t ad_mux_ch[8];
freq_data_t actual_freq_value[56];
uint32_t actual_pwm[56][2];
int32_t disabled_slave_ad_channel[15] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

namespace {
const spi_slave_data_t& last_frame() { return spi_rx_buffer[(slave_buf + 1u) & 1u].slave_data_t; }

bool over_current_listed(uint32_t channel) {
  for (int32_t c : disabled_slave_ad_channel)
    if (c >= 0 && uint32_t(c & 0xFFFF) == channel) return true;
  return false;
}

bool current_sense_entry(uint32_t i) {
  static const uint16_t kEntries[] = {240, 241, 256, 257, 260, 261, 264, 265, 268,
                                      269, 272, 273, 276, 277, 280, 281, 284, 285};
  for (uint16_t e : kEntries)
    if (e == i) return true;
  return false;
}
} // namespace

void clear_slave_adc(void) { memset(slave_adc, 0xFF, sizeof slave_adc); }

void load_mux_channel(const uint8_t* list) {
  if (list && list[0] == 8) memcpy(ad_mux_ch, list + 1, sizeof ad_mux_ch);
}

void store_adc_values(const spi_slave_data_t* f) {
  if (f->ad_cs_select < 4 && f->ad_mux_slave < 8) {
    for (uint32_t i = 0; i < 8; ++i) {
      uint32_t index = i * 32u + f->ad_mux_slave * 4u;
      if (index == 208 || index >= 224) index += f->ad_cs_select;
      const uint8_t ch = ad_mux_ch[i];
      if (ch < 32 && index < SLAVE_ADC_ENTRIES) slave_adc[index] = f->adc_x[ch];
    }
  }
  slave_adc[285] = f->head.ad_int_temp;
  slave_adc[286] = f->head.ad_int_ref;
  slave_adc[287] = f->abs_sensor_temp;
}

void slave_values_received(const spi_slave_data_t* f) {
  if (f->freq_channel < 56) {
    freq_data_t& v = actual_freq_value[f->freq_channel];
    const bool changed = v.impulses != f->freq_value.impulses || f->freq_value.ldi != 0;
    v = f->freq_value;
    if (changed) {
      callback_new_freq(uint8_t(f->freq_channel));
      callback_new_ldi(uint8_t(f->freq_channel));
    }
  }
  if (f->pwm_channel_s < 56) {
    actual_pwm[f->pwm_channel_s][0] = f->pwm_freq;
    actual_pwm[f->pwm_channel_s][1] = f->pwm_phase;
  }
}

int32_t get_ad_slave(uint32_t, uint32_t channel) {
  if (channel < 32) {
    const uint16_t v = last_frame().adc_x[channel];
    return (v == 0xFFFF || over_current_listed(channel)) ? -1 : int32_t(v);
  }
  if (channel <= 350) {
    const uint32_t i = channel - 32u;
    if (i >= SLAVE_ADC_ENTRIES) return -1;
    const uint16_t v = slave_adc[i];
    if (v == 0xFFFF) return -1;
    if (current_sense_entry(i) && v > 6000) return -16;
    return v;
  }
  return -10;
}

int32_t erase_ad_slave(uint32_t, uint32_t code) {
  const uint32_t channel = code & 0xFFFFu;
  if (channel < 32) {
    spi_rx_buffer[(slave_buf + 1u) & 1u].slave_data_t.adc_x[channel] = 0xFFFF;
  } else if (channel <= 350 && channel - 32u < SLAVE_ADC_ENTRIES) {
    slave_adc[channel - 32u] = 0xFFFF;
  } else {
    return -1;
  }
  return 0;
}
