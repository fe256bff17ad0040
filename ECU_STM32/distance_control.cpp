// Ultrasonic distance measurement: the slot table of up to four sensors,
// their set-up on a trigger PWM output and an echo capture input, the
// shared trigger bursts and the echo state machine of master channels
// (copy start/end, reflection start/end, cycle and pause) run by the capture
// and overflow interrupts of the echo timer and the update and compare
// interrupts of the trigger timer. Echo channels on the slave are served
// through the link's frames (pending and acknowledged event bytes).
// Guard: the state is shared between the timer interrupts and the service
// task; the task side changes it with interrupts masked (PRIMASK), and the
// result and new_data are word-sized values written once per cycle.
#include "distance_control.h"

#include "board_callbacks.h"
#include "connector.h"
#include "freq.h"
#include "hw_init.h"
#include "interrupts.h"
#include "pwm.h"
#include "spi_comm_frames.h"
#include "spi_comm_master.h"

#define DC_FREE 0xFFFFFFFFu
#define DC_NOT_COUNTING 0xFFFFFFFFu
#define DC_MASTER_CHANNELS 56u

dc_sensor_channel_t dc_sensor[DC_SLOTS];
uint8_t dc_initialized_mask;
uss_var_type uss_var[DC_SLOTS];
uss_data_type uss_data[DC_SLOTS];
uint8_t uss_sensor_pos_by_freq[56];
uint32_t dc_send_pulse_max = 2200;
uint32_t dc_pulse_reflection_min = 65;

const dc_module_port_t dc_module_port = {{
    {1, 2, 1, 36, 26, 540, 1},
    {1, 1, 1, 35, 26, 540, 1},
}};

namespace {

// Callbacks the set-up installs (the echo side reports through them).
void (*cb_set_new_data)(uint8_t) = nullptr;
void (*cb_start_pwm)(uint8_t) = nullptr;
void (*cb_stop_pwm)(uint8_t) = nullptr;
void (*cb_trigger_overflow)(uint8_t) = nullptr;

// Slave sensors: the last frame's distance per sensor, the requests pending
// towards the slave and the slave events acknowledged.
int32_t slave_distance[DC_SLOTS];
uint8_t slave_pending[DC_SLOTS];
uint8_t slave_ack[DC_SLOTS];

struct IrqMask {
  uint32_t primask = __get_PRIMASK();
  IrqMask() { __disable_irq(); }
  ~IrqMask() { __set_PRIMASK(primask); }
};

bool on_slave(uint32_t channel) { return ((channel >> 16) & 0xFFFFu) != 0u || channel >= DC_MASTER_CHANNELS; }

void free_slot(uint8_t s) {
  dc_sensor[s].pwm_pulse_channel = DC_FREE;
  dc_sensor[s].echo_channel = DC_FREE;
  dc_sensor[s].pulse_time = 0;
  dc_sensor[s].condition = 0;
  dc_sensor[s].new_data = 0;
  dc_sensor[s].echo_transistor = 0;
  dc_sensor[s].allow_pwm_start = 0;
}

// ---- master echo channels
TIM_TypeDef* echo_timer(uint32_t ch) { return TIM[ch >> 2]; }

bool rising_type(uint8_t type) { return type == 1u || type == 5u; }

void set_polarity(uint32_t ch, bool falling) {
  TIM_TypeDef* tim = echo_timer(ch);
  const uint32_t c = ch & 3u;
  uint32_t ccer = static_cast<uint32_t>(tim->CCER) & ~(TIM_CCER_CCP(c) | TIM_CCER_CCNP(c));
  if (falling) ccer |= TIM_CCER_CCP(c);
  tim->CCER = ccer;
}
void flip_polarity(uint32_t ch) {
  set_polarity(ch, (static_cast<uint32_t>(echo_timer(ch)->CCER) & TIM_CCER_CCP(ch & 3u)) == 0u);
}
// The capture channel armed with the type's polarity (its interrupt on).
void arm_capture(uint32_t ch, uint8_t type) {
  TIM_TypeDef* tim = echo_timer(ch);
  const uint32_t c = ch & 3u;
  set_polarity(ch, !rising_type(type));
  tim->SR = ~(TIM_SR_CCIF(c) | TIM_SR_CCOF(c));
  tim->CCER = static_cast<uint32_t>(tim->CCER) | TIM_CCER_CCE(c);
  tim->DIER = static_cast<uint32_t>(tim->DIER) | TIM_DIER_CCIE(c) | TIM_DIER_UIE;
}
// No more captures. The channel's interrupt stays on: the timer's overflow
// reaches the channel's state machine only through it.
void disable_capture(uint32_t ch) {
  TIM_TypeDef* tim = echo_timer(ch);
  tim->CCER = static_cast<uint32_t>(tim->CCER) & ~TIM_CCER_CCE(ch & 3u);
}

uint8_t slot_of(uint32_t ch) {
  if (ch >= DC_MASTER_CHANNELS || uss_sensor_pos_by_freq[ch] == 0u) return 0xFFu;
  return static_cast<uint8_t>(uss_sensor_pos_by_freq[ch] - 1u);
}

void result(uint8_t s, int32_t value) {
  uss_data[s].distance = value;
  dc_event_from_echo(s, DC_EV_NEW_DATA);
}

uint32_t double_span(const uss_var_type& v) { return 2u * v.cycle_duration; }

} // namespace

void dc_reset_state(void) {
  for (uint8_t s = 0; s < DC_SLOTS; ++s) {
    free_slot(s);
    uss_var[s] = uss_var_type{};
    uss_var[s].state = measure_stopped;
    uss_var[s].cycle_position = DC_NOT_COUNTING;
    uss_data[s] = uss_data_type{};
    uss_data[s].distance = DC_RESULT_NONE;
    slave_distance[s] = DC_RESULT_NONE;
    slave_pending[s] = slave_ack[s] = 0;
  }
  for (uint8_t& p : uss_sensor_pos_by_freq) p = 0;
  dc_initialized_mask = 0;
  dc_send_pulse_max = 2200;
  dc_pulse_reflection_min = 65;
  cb_set_new_data = cb_start_pwm = cb_stop_pwm = cb_trigger_overflow = nullptr;
}

[[maybe_unused]] static const bool s_dc_state = (dc_reset_state(), true);

// ------------------------------------------------------------ echo dispatch
int32_t dc_init_echo(uint32_t channel, uint16_t pulse_pause, uint8_t transistor, uint32_t max_send_pulse,
                     uint32_t min_pulse_reflection, uint8_t position) {
  if (on_slave(channel))
    return init_dc_echo_slave(channel, pulse_pause, transistor, max_send_pulse, min_pulse_reflection, position);
  return dc_init_echo_master(channel, pulse_pause, transistor, max_send_pulse, min_pulse_reflection, position);
}

void dc_event_to_echo(uint32_t channel, uint8_t event, uint8_t position) {
  if (on_slave(channel))
    dc_event_to_echo_slave(channel, event, position);
  else
    dc_event_to_echo_master(channel, event, position);
}

int32_t dc_get_echo_result(uint32_t channel, uint8_t position) {
  if (on_slave(channel)) return get_dc_echo_result_slave(channel, position);
  return dc_get_echo_result_master(channel, position);
}

void dc_event_from_echo(uint8_t position, uint8_t event) {
  if (position >= DC_SLOTS) return;
  if ((event & DC_EV_NEW_DATA) && cb_set_new_data) cb_set_new_data(position);
  if ((event & DC_EV_START_PWM) && !(event & DC_EV_STOP_PWM) && cb_start_pwm) cb_start_pwm(position);
  if ((event & DC_EV_STOP_PWM) && cb_stop_pwm) cb_stop_pwm(position);
}

// ------------------------------------------------------------ master echo
int32_t dc_init_echo_master(uint32_t channel, uint16_t pulse_pause, uint8_t transistor, uint32_t max_send_pulse,
                            uint32_t min_pulse_reflection, uint8_t position) {
  const uint32_t t = channel >> 2;
  if (channel >= DC_MASTER_CHANNELS || t > 13u || position >= DC_SLOTS) return -1;
  TIM_TypeDef* tim = TIM[t];
  const uint32_t per_ms = timer_clock_hz(t) / (static_cast<uint32_t>(tim->PSC) + 1u) / 1000u;
  if (per_ms == 0u) return -1;
  IrqMask guard;
  uss_sensor_pos_by_freq[channel] = static_cast<uint8_t>(position + 1u);
  uss_var_type& v = uss_var[position];
  v = uss_var_type{};
  v.state = measure_stopped;
  v.cycle_duration = pulse_pause;
  v.sensor_output = static_cast<uint8_t>(transistor & 3u);
  v.allow_double_cycle = (transistor & 8u) ? 0u : 1u;
  v.cycle_position = DC_NOT_COUNTING;
  v.freq_mul = 10000.0f / static_cast<float>(per_ms);
  uss_data[position].distance = DC_RESULT_NONE;
  dc_send_pulse_max = max_send_pulse <= 300u ? 300u : max_send_pulse > 10000u ? 10000u : max_send_pulse;
  dc_pulse_reflection_min = min_pulse_reflection == 0u      ? 1u
                            : min_pulse_reflection > 10000u ? 10000u
                                                            : min_pulse_reflection;
  // Strongest input filter, interrupt off until the start, polarity by type.
  config_tim_ic(channel, 0, 1, 0xF, 0);
  disable_capture(channel);
  tim->DIER = static_cast<uint32_t>(tim->DIER) & ~TIM_DIER_CCIE(channel & 3u);
  set_polarity(channel, !rising_type(v.sensor_output));
  return 0;
}

void dc_event_to_echo_master(uint32_t channel, uint8_t event, uint8_t position) {
  const uint8_t s = slot_of(channel);
  if (s == 0xFFu || s != position) return;
  uss_var_type& v = uss_var[s];
  IrqMask guard;
  if (event & DC_EV_START) {
    arm_capture(channel, v.sensor_output);
    v.state = wait_for_cycle_end;
    v.double_cycle = 0;
    v.ticks_since_start = 0;
    dc_event_from_echo(s, DC_EV_START_PWM);
  }
  if (event & DC_EV_STOP) {
    v.state = measure_stopped;
    v.overflow_counter = 0;
    v.ticks_since_start = 0;
    v.wait_ende = 0;
    dc_event_from_echo(s, DC_EV_STOP_PWM);
  }
  if (event & DC_EV_TOGGLE_POLARITY) {
    static constexpr uint8_t kToggled[7] = {0, 2, 1, 3, 4, 6, 5};
    if (v.sensor_output < 7u) v.sensor_output = kToggled[v.sensor_output];
  }
  if (event & DC_EV_DEINIT) {
    v.state = measure_stopped;
    v.overflow_counter = 0;
    v.ticks_since_start = 0;
    v.cycle_position = 0;
    uss_sensor_pos_by_freq[channel] = 0;
    disable_capture(channel);
    TIM[channel >> 2]->DIER = static_cast<uint32_t>(TIM[channel >> 2]->DIER) & ~TIM_DIER_CCIE(channel & 3u);
  }
  if (event & DC_EV_TRIGGER_OVERFLOW) {
    const uint32_t span = v.double_cycle ? double_span(v) : v.cycle_duration;
    if (v.state != measure_stopped && v.cycle_position >= span) {
      v.cycle_position = 0;
      dc_event_from_echo(s, DC_EV_START_PWM);
    }
  }
}

int32_t dc_get_echo_result_master(uint32_t channel, uint8_t position) {
  const uint8_t s = slot_of(channel);
  if (s == 0xFFu || s != position) return DC_RESULT_NONE;
  const int32_t d = uss_data[s].distance;
  if (d < 0) return d;
  const float t = static_cast<float>(d) * uss_var[s].freq_mul;
  if (t >= 2147483647.0f) return 0x7FFFFFFF;
  return static_cast<int32_t>(t);
}

void dc_calc_freq(uint8_t ch) {
  const uint8_t s = slot_of(ch);
  if (s == 0xFFu) return;
  uss_var_type& v = uss_var[s];
  const uint32_t t = ch >> 2u;
  const uint32_t capture = freq_t[ch].ticks;
  const uint32_t period = static_cast<uint32_t>(TIM[t]->ARR) + 1u;
  // An overflow handled in this interrupt after the capture belongs to the next span.
  uint32_t overflows = v.overflow_counter;
  if (overflow_current[t] && cnt_current[t] < capture && overflows) --overflows;
  uint32_t since = capture + overflows * period - v.ticks_at_start;
  if (overflows == 0u && capture < v.ticks_at_start) since += period;
  v.ticks_since_start = since;
  switch (v.state) {
  case wait_for_copy_start:
    flip_polarity(ch);
    v.ticks_at_start = capture;
    v.overflow_counter = 0;
    v.state = wait_for_copy_end;
    break;
  case wait_for_copy_end:
    dc_event_from_echo(s, DC_EV_STOP_PWM);
    v.double_cycle = v.allow_double_cycle;
    if (since > 5u * dc_send_pulse_max && since < 10u * dc_send_pulse_max) {
      flip_polarity(ch);
      v.state = wait_for_reflex_start;
    } else {
      v.wait_ende = 10;
      disable_capture(ch);
      v.state = wait_pause_puls_trigger;
      result(s, DC_RESULT_COPY_OR_LATE);
    }
    break;
  case wait_for_reflex_start:
    v.ticks_at_echo = since;
    flip_polarity(ch);
    v.state = wait_for_reflex_end;
    break;
  case wait_for_reflex_end:
    if (since - v.ticks_at_echo < 10u * dc_pulse_reflection_min) {
      flip_polarity(ch);
      v.state = wait_for_reflex_start;
      break;
    }
    v.wait_ende = 10;
    disable_capture(ch);
    v.state = wait_pause_puls_trigger;
    result(s, v.overflow_counter >= v.cycle_position + 2u ? DC_RESULT_COPY_OR_LATE
                                                          : static_cast<int32_t>(v.ticks_at_echo));
    break;
  default:
    disable_capture(ch);
    v.state = measure_stopped;
    break;
  }
}

void dc_tim_overflow(uint8_t ch) {
  const uint8_t s = slot_of(ch);
  if (s == 0xFFu) return;
  uss_var_type& v = uss_var[s];
  ++v.overflow_counter;
  if (v.cycle_position != DC_NOT_COUNTING) ++v.cycle_position;
  const uint32_t k = v.overflow_counter + 2u;
  switch (v.state) {
  case wait_for_copy_start:
    if (k >= double_span(v)) {
      v.state = wait_for_cycle_end;
      result(s, DC_RESULT_NO_COPY);
    }
    break;
  case wait_for_copy_end:
    if (k >= double_span(v)) {
      v.state = wait_for_cycle_end;
      result(s, DC_RESULT_COPY_NOT_ENDED);
    }
    break;
  case wait_for_reflex_start:
  case wait_for_reflex_end:
    if (k == double_span(v)) {
      v.state = wait_for_cycle_end;
      result(s, DC_RESULT_NO_REFLECTION);
    }
    break;
  case wait_for_cycle_end:
    // Armed 4 ms before the next trigger.
    if (v.cycle_position + 4u == v.cycle_duration || v.cycle_position >= double_span(v)) {
      arm_capture(ch, v.sensor_output);
      v.overflow_counter = 0;
      v.ticks_since_start = 0;
      v.double_cycle = v.allow_double_cycle;
      v.state = wait_for_copy_start;
      dc_event_from_echo(s, DC_EV_START_PWM);
    }
    break;
  case wait_pause_puls_trigger:
    if (v.wait_ende) --v.wait_ende;
    if (v.wait_ende == 0u) v.state = wait_for_cycle_end;
    break;
  default:
    break;
  }
}

// ------------------------------------------------------------ slave echo
int32_t init_dc_echo_slave(uint32_t channel, uint16_t pulse_pause, uint8_t transistor, uint32_t max_send_pulse,
                           uint32_t min_pulse_reflection, uint8_t position) {
  const uint32_t c = channel & 0xFFFFu;
  if (c >= DC_MASTER_CHANNELS || position >= DC_SLOTS) return -1;
  dc_init_data_t& d = target_dc_init_data;
  d.dc_init[c / 32u] |= 1u << (c % 32u);
  d.dc_time_zero[c] = pulse_pause;
  d.dc_transistor[c] = transistor;
  d.dc_max_send_pulse = max_send_pulse;
  d.dc_min_pulse_reflection = min_pulse_reflection;
  d.dc_position[c] = position;
  slave_distance[position] = DC_RESULT_NONE;
  slave_pending[position] = slave_ack[position] = 0;
  spi_request(SPI_DC_INIT_BIT);
  return 0;
}

void dc_event_to_echo_slave(uint32_t, uint8_t event, uint8_t position) {
  if (position >= DC_SLOTS) return;
  IrqMask guard;
  slave_pending[position] = static_cast<uint8_t>(slave_pending[position] | event);
  spi_tx_buffer.master_data_t.dc_event[position] = static_cast<uint8_t>(slave_pending[position] | slave_ack[position]);
}

int32_t get_dc_echo_result_slave(uint32_t, uint8_t position) {
  if (position >= DC_SLOTS) return DC_RESULT_NONE;
  return slave_distance[position];
}

void call_start_dc_event_function(const void* slave_frame) {
  const spi_slave_data_t& f = *static_cast<const spi_slave_data_t*>(slave_frame);
  if (f.dc_sensor_pos < DC_SLOTS) slave_distance[f.dc_sensor_pos] = f.dc_distance;
  const uint8_t events[DC_SLOTS] = {f.dc_event_0, f.dc_event_1, f.dc_event_2, f.dc_event_3};
  for (uint8_t s = 0; s < DC_SLOTS; ++s) {
    const uint8_t in = events[s];
    const uint8_t fresh =
        static_cast<uint8_t>(in & ~slave_ack[s] & (DC_EV_NEW_DATA | DC_EV_STOP_PWM | DC_EV_START_PWM));
    uint8_t run = fresh;
    if (run & DC_EV_STOP_PWM) run = static_cast<uint8_t>(run & ~DC_EV_START_PWM);
    if (run) dc_event_from_echo(s, run);
    // Acknowledge what the slave set, forget what it cleared.
    slave_ack[s] = static_cast<uint8_t>((slave_ack[s] | fresh) & in);
    // Requests the slave reports back are withdrawn (the overflow request stays).
    slave_pending[s] = static_cast<uint8_t>(slave_pending[s] &
                                            ~(in & (DC_EV_START | DC_EV_STOP | DC_EV_TOGGLE_POLARITY | DC_EV_DEINIT)));
    spi_tx_buffer.master_data_t.dc_event[s] = static_cast<uint8_t>(slave_pending[s] | slave_ack[s]);
  }
}

// ------------------------------------------------------------ trigger timer
void dc_tim_irq_callback(uint32_t irq_no) {
  uint32_t t;
  if (irq_no == 28u)
    t = 1;
  else if (irq_no == 30u)
    t = 3;
  else
    return;
  TIM_TypeDef* tim = TIM[t];
  const uint32_t sr = tim->SR, dier = tim->DIER;
  if ((sr & TIM_SR_UIF) && (dier & TIM_DIER_UIE)) {
    tim->SR = ~TIM_SR_UIF;
    if (cb_trigger_overflow) cb_trigger_overflow(static_cast<uint8_t>(t));
  }
  for (uint32_t c = 0; c < 4u; ++c) {
    if (!((sr & TIM_SR_CCIF(c)) && (dier & TIM_DIER_CCIE(c)))) continue;
    tim->SR = ~TIM_SR_CCIF(c);
    (void)set_pwm(t * 4u + c, 0); // one burst per period
  }
}

int32_t dc_enable_trigger_timer_interrupt(uint32_t ch) {
  const uint32_t t = (ch >> 2) & 0x1Fu;
  if (t > 13u || timer_irq[t] == 255u) return -1;
  TIM_TypeDef* tim = TIM[t];
  tim->CR1 = (static_cast<uint32_t>(tim->CR1) & ~TIM_CR1_CMS_Msk) | (1u << TIM_CR1_CMS_Pos);
  tim->SR = ~(TIM_SR_UIF | TIM_SR_CCIF(ch & 3u));
  tim->DIER = static_cast<uint32_t>(tim->DIER) | TIM_DIER_UIE | TIM_DIER_CCIE(ch & 3u);
  if (register_irq_callback(timer_irq[t], dc_tim_irq_callback, 1) < 0) return -2;
  return init_interrupt(timer_irq[t], 5, 0, 1) < 0 ? -3 : 0;
}

// ------------------------------------------------------------ callbacks
void dc_callback_trigger_overflow(uint8_t timer) {
  for (uint8_t s = 0; s < DC_SLOTS; ++s)
    if (dc_sensor[s].pwm_pulse_channel != DC_FREE && (dc_sensor[s].pwm_pulse_channel >> 2) == timer)
      dc_event_to_echo(dc_sensor[s].echo_channel, DC_EV_TRIGGER_OVERFLOW, s);
}

void dc_callback_start_pwm(uint8_t slot) {
  if (slot >= DC_SLOTS || !dc_sensor[slot].condition) return;
  dc_sensor[slot].allow_pwm_start = 1;
  const uint32_t trig = dc_sensor[slot].pwm_pulse_channel;
  for (uint8_t s = 0; s < DC_SLOTS; ++s)
    if (dc_sensor[s].pwm_pulse_channel == trig && dc_sensor[s].condition && !dc_sensor[s].allow_pwm_start) return;
  (void)set_pwm(trig, dc_sensor[slot].pulse_time);
  for (uint8_t s = 0; s < DC_SLOTS; ++s)
    if (dc_sensor[s].pwm_pulse_channel == trig) dc_sensor[s].allow_pwm_start = 0;
}

void dc_callback_stop_pwm(uint8_t slot) {
  if (slot >= DC_SLOTS) return;
  const uint32_t trig = dc_sensor[slot].pwm_pulse_channel;
  if (trig == DC_FREE) return;
  (void)set_pwm(trig, 0);
  for (uint8_t s = 0; s < DC_SLOTS; ++s)
    if (dc_sensor[s].pwm_pulse_channel == trig) dc_sensor[s].allow_pwm_start = 0;
}

void dc_callback_set_new_data(uint8_t slot) {
  if (slot >= DC_SLOTS || !dc_sensor[slot].condition) return;
  dc_sensor[slot].new_data = 1;
  callback_distance_control_new_data(slot);
}

// ------------------------------------------------------------ service interface
int32_t init_distance_control_ex(uint8_t connector_trigger, uint8_t contact_trigger, uint8_t connector_echo,
                                 uint8_t contact_echo, uint16_t pulse_pause, uint32_t pulse_time, uint32_t trigger_max,
                                 uint32_t reflex_min, uint8_t allow_double_cycle, uint8_t mode) {
  if (pulse_pause == 0u || pulse_time == 0u) return -10;
  const float frequency = 1000.0f / static_cast<float>(pulse_pause);
  cb_set_new_data = dc_callback_set_new_data;
  cb_start_pwm = dc_callback_start_pwm;
  cb_stop_pwm = dc_callback_stop_pwm;
  cb_trigger_overflow = dc_callback_trigger_overflow;
  uint8_t s = 0;
  while (s < DC_SLOTS && (dc_initialized_mask & (1u << s))) ++s;
  // A full table is a failure (not slot 0).
  if (s == DC_SLOTS) return -1;
  auto fail = [s]() -> int32_t {
    for (uint8_t& p : uss_sensor_pos_by_freq)
      if (p == s + 1u) p = 0;
    free_slot(s);
    return -1;
  };
  const uint8_t type = static_cast<uint8_t>(mode & 0x07u);
  if (type == 2u) {
    if (config_module_contact(connector_echo, contact_echo, e_input_config_freq) < 0) return fail();
  } else if (type == 1u) {
    if (config_module_contact(connector_echo, contact_echo, e_input_config_freq_pd) < 0) return fail();
  } else if (type != 5u && type != 6u) {
    return fail();
  }
  const uint32_t echo = convert_contact2portpin(connector_echo, contact_echo, e_connector_func_freq);
  const uint32_t trig = convert_contact2portpin(connector_trigger, contact_trigger, e_connector_func_ls_pwm);
  if (echo == 0xFFFFFFFFu || (echo & 0xFFFFu) >= DC_MASTER_CHANNELS) return fail();
  if (trig == 0xFFFFFFFFu || trig >= DC_MASTER_CHANNELS) return fail();
  // Echo timer: one overflow per ms, 0.1 us per tick.
  if (!on_slave(echo)) {
    if (init_timer(echo, 1000, 10000) != 0 || init_freq_channel(echo, 10, 1000, 0) != 0) return fail();
  }
  const uint8_t transistor = static_cast<uint8_t>(type | (allow_double_cycle ? 0u : 8u));
  if (dc_init_echo(echo, pulse_pause, transistor, trigger_max, reflex_min, s) != 0) return fail();
  {
    IrqMask guard;
    dc_sensor[s].echo_transistor = transistor;
    dc_sensor[s].echo_channel = echo;
    dc_sensor[s].pwm_pulse_channel = trig;
    dc_sensor[s].pulse_time = pulse_time * 10000u / (static_cast<uint32_t>(pulse_pause) * 1000u);
    dc_sensor[s].condition = 0;
    dc_sensor[s].new_data = 0;
    dc_sensor[s].allow_pwm_start = 1;
  }
  // Trigger timer and its PWM (inverted with 0x10).
  if (init_timer_disable_float(trig >> 2, frequency, 10000) != 0) return fail();
  TIM[trig >> 2]->CR1 = static_cast<uint32_t>(TIM[trig >> 2]->CR1) | TIM_CR1_CEN;
  if (init_pwm_channel(trig, (mode & 0x10u) ? 3u : 0u, 0) != 0) return fail();
  (void)power_handling(POW_INIT, POW_12V_S);
  (void)power_handling(SET_OFF, POW_12V_S);
  if (dc_enable_trigger_timer_interrupt(trig) != 0) return fail();
  (void)power_handling(SET_ON, POW_12V_S);
  dc_initialized_mask = static_cast<uint8_t>(dc_initialized_mask | (1u << s));
  return s;
}

int32_t init_distance_control(uint8_t connector_trigger, uint8_t contact_trigger, uint8_t connector_echo,
                              uint8_t contact_echo, uint16_t pulse_pause, uint32_t pulse_time, uint8_t mode) {
  return init_distance_control_ex(connector_trigger, contact_trigger, connector_echo, contact_echo, pulse_pause,
                                  pulse_time, 2200, 65, 1, mode);
}

namespace {
bool known(uint8_t slot) { return slot < DC_SLOTS && (dc_initialized_mask & (1u << slot)); }
} // namespace

int32_t set_distance_control(uint8_t slot, uint8_t condition) {
  if (!known(slot) || condition > 1u) return -1;
  dc_sensor[slot].condition = condition;
  if (condition) {
    dc_sensor[slot].allow_pwm_start = 1;
    dc_event_to_echo(dc_sensor[slot].echo_channel, DC_EV_START, slot);
  } else {
    dc_event_to_echo(dc_sensor[slot].echo_channel, DC_EV_STOP, slot);
  }
  return 0;
}

int32_t set_distance_control_transistor(uint8_t slot, uint8_t transistor) {
  if (!known(slot) || dc_sensor[slot].condition) return -1;
  if (dc_sensor[slot].echo_transistor == transistor) return 1;
  dc_event_to_echo(dc_sensor[slot].echo_channel, DC_EV_TOGGLE_POLARITY, slot);
  dc_sensor[slot].echo_transistor = transistor;
  return 0;
}

int32_t get_distance_control(uint8_t slot) {
  if (!known(slot)) return -1;
  if (!dc_sensor[slot].condition) return DC_RESULT_STOPPED;
  if (!dc_sensor[slot].new_data) return DC_RESULT_NO_NEW_VALUE;
  const int32_t t = dc_get_echo_result(dc_sensor[slot].echo_channel, slot);
  dc_sensor[slot].new_data = 0;
  if (t < 0) return t;
  if (t < 10000) return DC_RESULT_COPY_OR_LATE;
  // 171 mm per ms of echo time (half of 343 mm/ms); the product stays in 31 bits.
  if (t > 12558383) return (t / 10000) * 171;
  return t * 171 / 10000;
}

int32_t de_init_distance_control(uint8_t slot) {
  if (!known(slot)) return -1;
  (void)set_pwm(dc_sensor[slot].pwm_pulse_channel, 0);
  dc_event_to_echo(dc_sensor[slot].echo_channel, DC_EV_DEINIT, slot);
  IrqMask guard;
  free_slot(slot);
  dc_initialized_mask = static_cast<uint8_t>(dc_initialized_mask & ~(1u << slot));
  return 0;
}

int32_t read_distance_control_config(uint8_t slot, uint8_t* data) {
  if (!data) return -1;
  if (slot >= DC_SLOTS) {
    data[0] = 0;
    return -1;
  }
  const dc_sensor_channel_t& d = dc_sensor[slot];
  auto put32 = [data](unsigned at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, d.pwm_pulse_channel);
  put32(4, d.pulse_time);
  put32(8, d.echo_channel);
  data[12] = d.condition;
  data[13] = d.new_data;
  data[14] = d.echo_transistor;
  data[15] = d.allow_pwm_start;
  return 0;
}

uint8_t get_max_distance_control_sensors(void) { return DC_SLOTS; }
