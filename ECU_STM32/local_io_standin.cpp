// Stand-ins of the operations the local I/O drivers call in modules that do
// not exist yet: the slave processor's I/O over the link (answered as for a
// slave that has not reported yet) and the half-bridge outputs (none
// initialised).
#include "local_io_deps.h"
#include "local_io_standin.h"

uint16_t slave_latch_standin[10];
uint8_t slave_uni_config_standin[16];

void local_io_standin_clear(void) {
  for (uint16_t& w : slave_latch_standin) w = 0;
  for (uint8_t& c : slave_uni_config_standin) c = 0xFF;
}

[[maybe_unused]] static const bool s_initial_state = (local_io_standin_clear(), true);

int32_t init_dio_slave(uint32_t, uint8_t, uint8_t) { return -1; }
int32_t set_dio_slave(uint32_t, uint8_t) { return -2; }
int32_t get_dio_slave(uint32_t) { return -1; }
int32_t init_ad_slave(uint8_t, uint32_t) { return -1; }
void init_disable_slave_ad(void) {}
int32_t check_current_universal_input(void) { return 0; }
int32_t check_current_hs_switch_vnd7020(void) { return -1; }
int32_t init_timer_slave(uint32_t, uint32_t, uint32_t) { return -1; }
int32_t get_timer_freq_slave(uint32_t) { return -1; }
int32_t get_timer_res_slave(uint32_t) { return -1; }
int32_t init_pwm_slave(uint32_t, uint16_t, uint32_t) { return -1; }
int32_t set_pwm_slave(uint32_t, uint32_t value) { return value == 0 ? 0 : -1; }
int32_t get_pwm_slave(uint32_t) { return -1; }
int32_t deinit_pwm_slave(uint32_t) { return -1; }
int32_t init_freq_slave(uint32_t, uint16_t, uint16_t, uint8_t) { return -1; }
int32_t get_freq_slave(uint32_t) { return -1; }
int32_t get_impulses_slave(uint32_t, uint32_t) { return -1; }
int32_t get_ldi_slave(uint32_t) { return -1; }
int32_t set_config_freq_measurement_slave(uint8_t) { return 0; }
int32_t set_slave_output_latch(uint32_t channel, uint8_t value) {
  uint32_t port = (channel >> 4) & 0xFFFu, pin = channel & 0xFu;
  if (port >= 10) return -1;
  if (value)
    slave_latch_standin[port] = static_cast<uint16_t>(slave_latch_standin[port] | (1u << pin));
  else
    slave_latch_standin[port] = static_cast<uint16_t>(slave_latch_standin[port] & ~(1u << pin));
  return 0;
}
void slave_uni_config_changed(uint8_t uni_channel, uint8_t config) {
  if (uni_channel < 16) slave_uni_config_standin[uni_channel] = config;
}

int32_t hb_pin_owned(uint32_t) { return 0; }
void hb_release_pin(uint32_t) {}
int32_t hb_channel_owned(uint32_t) { return 0; }
void hb_deinit_by_tc(uint32_t) {}

// CAN channel 2 on the slave: answered as for a slave without a CAN controller.
int32_t init_can_slave(uint8_t no, uint8_t) { return no == 2 ? -1 : -10; }
