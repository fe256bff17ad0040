// Timers and PWM outputs: TIM1..TIM14 set up by frequency and resolution,
// master/slave chains with counter offsets, periodic update interrupts,
// hardware PWM on the timer pins and software PWM on port pins set and
// reset from the timer interrupts. Registers: RCC APB1ENR/APB2ENR, TIMx
// CR1, CR2, SMCR, DIER, SR, EGR, CCMR1/2, CCER, CNT, PSC, ARR, RCR, CCR1..4,
// BDTR; GPIO pins of the PWM channels.
#include "pwm.h"

#include "digital_io.h"
#include "local_io_deps.h"

TIM_TypeDef* const TIM[TIMER_COUNT] = {TIM1, TIM2, TIM3,  TIM4,  TIM5,  TIM6,  TIM7,
                                       TIM8, TIM9, TIM10, TIM11, TIM12, TIM13, TIM14};
uint16_t timer_init_u16;
uint32_t pwm_init_u32[2];
uint8_t g_max_channel = TIMER_CHANNELS;
const uint8_t timer_irq[TIMER_COUNT] = {27, 28, 29, 30, 50, 54, 255, 46, 24, 25, 26, 43, 44, 45};

#define NO_PIN 255
#define P(port, pin) ((port) << 4 | (pin))
const uint8_t pwm_channel[TIMER_CHANNELS] = {NO_PIN,   P(0, 9),  P(0, 10), NO_PIN,   // TIM1
                                             NO_PIN,   NO_PIN,   P(1, 10), P(1, 11), // TIM2
                                             NO_PIN,   NO_PIN,   NO_PIN,   NO_PIN,   // TIM3
                                             P(3, 12), P(3, 13), P(1, 8),  P(1, 9),  // TIM4
                                             NO_PIN,   NO_PIN,   NO_PIN,   NO_PIN,   // TIM5
                                             NO_PIN,   NO_PIN,   NO_PIN,   NO_PIN,   // TIM6
                                             NO_PIN,   NO_PIN,   NO_PIN,   NO_PIN,   // TIM7
                                             NO_PIN,   NO_PIN,   P(2, 8),  P(2, 9),  // TIM8
                                             NO_PIN,   NO_PIN,   NO_PIN,   NO_PIN,   // TIM9
                                             NO_PIN,   NO_PIN,   NO_PIN,   NO_PIN,   // TIM10
                                             NO_PIN,   NO_PIN,   NO_PIN,   NO_PIN,   // TIM11
                                             P(7, 6),  P(7, 9),  NO_PIN,   NO_PIN,   // TIM12
                                             NO_PIN,   NO_PIN,   NO_PIN,   NO_PIN,   // TIM13
                                             NO_PIN,   NO_PIN,   NO_PIN,   NO_PIN};  // TIM14
const uint8_t sw_pwm_channel[TIMER_CHANNELS] = {
    NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN,  NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN,
    NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN,  NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN,
    NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN,  NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN,
    NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN, P(6, 6), NO_PIN, NO_PIN, NO_PIN, NO_PIN, NO_PIN};

namespace {

constexpr uint8_t GPIO_AF_TIMER[TIMER_COUNT] = {1, 1, 2, 2, 2, 0, 0, 3, 3, 3, 3, 9, 9, 9};

struct tim_pin_t {
  uint8_t pin; // port << 4 | pin
  uint8_t af;
};
struct tim_pins_t {
  tim_pin_t pins[4];
  uint8_t count;
};
// remap_timN_pins: the alternate function of each timer's pins.
constexpr tim_pins_t kTimerPins[TIMER_COUNT] = {
    {{{P(0, 9), 1}, {P(0, 10), 1}}, 2},                              // TIM1
    {{{P(1, 10), 1}, {P(1, 11), 1}}, 2},                             // TIM2
    {{{P(0, 6), 2}, {P(0, 7), 2}, {P(1, 0), 2}, {P(1, 1), 2}}, 4},   // TIM3
    {{{P(3, 12), 2}, {P(3, 13), 2}, {P(1, 8), 2}, {P(1, 9), 2}}, 4}, // TIM4
    {{{P(0, 0), 2}, {P(0, 1), 2}, {P(0, 2), 2}, {P(0, 3), 2}}, 4},   // TIM5
    {{}, 0},                                                         // TIM6
    {{}, 0},                                                         // TIM7
    {{{P(2, 8), 3}, {P(2, 9), 3}}, 2},                               // TIM8
    {{}, 0},                                                         // TIM9
    {{{P(5, 6), 3}}, 1},                                             // TIM10
    {{{P(5, 7), 3}}, 1},                                             // TIM11
    {{{P(7, 6), 9}, {P(7, 9), 9}}, 2},                               // TIM12
    {{{P(5, 8), 9}}, 1},                                             // TIM13
    {{}, 0},                                                         // TIM14
};

struct clock_bit_t {
  bool apb2;
  uint32_t bit;
};
constexpr clock_bit_t kClockBit[TIMER_COUNT] = {
    {true, RCC_APB2ENR_TIM1EN},   {false, RCC_APB1ENR_TIM2EN}, {false, RCC_APB1ENR_TIM3EN},
    {false, RCC_APB1ENR_TIM4EN},  {false, RCC_APB1ENR_TIM5EN}, {false, RCC_APB1ENR_TIM6EN},
    {false, RCC_APB1ENR_TIM7EN},  {true, RCC_APB2ENR_TIM8EN},  {true, RCC_APB2ENR_TIM9EN},
    {true, RCC_APB2ENR_TIM10EN},  {true, RCC_APB2ENR_TIM11EN}, {false, RCC_APB1ENR_TIM12EN},
    {false, RCC_APB1ENR_TIM13EN}, {false, RCC_APB1ENR_TIM14EN}};

bool advanced(uint32_t t) { return t == 0 || t == 7; }
uint32_t processor_of(uint32_t channel) { return (channel >> 16) & 0xFFFFu; }
uint32_t timer_of(uint32_t channel) { return (channel >> 2) & 0x1Fu; }
bool timer_ready(uint32_t t) { return t < TIMER_COUNT && (timer_init_u16 & (1u << t)); }
bool is_pwm(uint32_t ch) { return ch < TIMER_CHANNELS && (pwm_init_u32[ch / 32] & (1u << (ch % 32))); }

reg32& ccmr_of(TIM_TypeDef* tim, uint32_t c) { return c < 2 ? tim->CCMR1 : tim->CCMR2; }

void pin_level(uint8_t pin, bool high) {
  GPIO_PORT(pin >> 4)->BSRR = high ? (1u << (pin & 0xFu)) : (1u << ((pin & 0xFu) + 16));
}

void sw_pwm_irq_lines(uint32_t t) {
  init_interrupt(timer_irq[t], 5, 1, 1);
  if (t == 0) init_interrupt(25, 5, 0, 1);
  if (t == 7) init_interrupt(44, 5, 0, 1);
}

} // namespace

uint32_t timer_clock_hz(uint32_t t) { return (t == 0 || (t >= 7 && t <= 10)) ? 168000000u : 84000000u; }

int32_t enable_timer_clocks_and_ports(uint32_t t) {
  if (t >= TIMER_COUNT) return -1;
  if (kClockBit[t].apb2)
    RCC->APB2ENR |= kClockBit[t].bit;
  else
    RCC->APB1ENR |= kClockBit[t].bit;
  for (uint8_t i = 0; i < kTimerPins[t].count; ++i) {
    const tim_pin_t& p = kTimerPins[t].pins[i];
    remap_f2xx_pin(p.pin >> 4, p.pin & 0xFu, p.af, 1);
  }
  return 0;
}

int32_t init_timer_disable_float(uint32_t t, float freq, uint32_t resolution) {
  if (t >= TIMER_COUNT || enable_timer_clocks_and_ports(t) != 0) return -1;
  if (!(freq > 0.0f) || resolution == 0 || resolution > 65536u) return -1;
  double p = static_cast<double>(timer_clock_hz(t)) / static_cast<double>(freq) / resolution;
  if (p > 4294967295.0) return -1;
  uint32_t prescaler = static_cast<uint32_t>(p + 0.5);
  if (prescaler < 1) prescaler = 1;
  // The clock-division field only divides the filter and dead-time clock,
  // never the counter: a prescaler beyond 16 bits cannot be reached.
  if (prescaler > 65536u) return -1;
  TIM_TypeDef* tim = TIM[t];
  tim->CR1 = static_cast<uint32_t>(tim->CR1) & ~0x3FFu;
  tim->ARR = resolution - 1;
  tim->PSC = prescaler - 1;
  if (advanced(t)) tim->RCR = 0;
  tim->EGR = TIM_EGR_UG;
  tim->CR1 = static_cast<uint32_t>(tim->CR1) | TIM_CR1_ARPE;
  timer_init_u16 |= static_cast<uint16_t>(1u << t);
  return 0;
}

int32_t init_timer_disable(uint32_t t, uint32_t freq, uint32_t resolution) {
  return init_timer_disable_float(t, static_cast<float>(freq), resolution);
}

int32_t init_timer_master(uint32_t t, uint32_t freq, uint32_t resolution) {
  if (init_timer_disable(t, freq, resolution) != 0) return -1;
  TIM[t]->CR1 = static_cast<uint32_t>(TIM[t]->CR1) | TIM_CR1_CEN;
  return 0;
}

int32_t init_timer(uint32_t timer, uint32_t freq, uint32_t resolution) {
  uint32_t proc = processor_of(timer), t = timer_of(timer);
  if (proc == 0) return init_timer_master(t, freq, resolution);
  if (proc == 1 && t < TIMER_COUNT && freq > 0 && resolution > 0 && resolution <= 65536u)
    return init_timer_slave(timer, freq, resolution);
  return -1;
}

void set_master_timer(uint32_t t, uint16_t master_mode) {
  if (t >= TIMER_COUNT) return;
  TIM_TypeDef* tim = TIM[t];
  tim->CR2 = (static_cast<uint32_t>(tim->CR2) & ~TIM_CR2_MMS_Msk) | (master_mode & TIM_CR2_MMS_Msk);
  tim->SMCR = (static_cast<uint32_t>(tim->SMCR) & ~TIM_SMCR_MSM) | (master_mode & TIM_SMCR_MSM);
}

void set_slave_timer(uint32_t t, uint16_t itr, uint16_t tr_mode) {
  if (t >= TIMER_COUNT) return;
  TIM[t]->SMCR = static_cast<uint32_t>(TIM[t]->SMCR) | (static_cast<uint32_t>(itr) << TIM_SMCR_TS_Pos) | tr_mode;
}

void set_timer_offset(uint32_t t, uint32_t timer_offset) {
  if (t < TIMER_COUNT) TIM[t]->CNT = timer_offset;
}

int32_t init_phaseshift_timer(s_phaseshift_timer_t* set, uint8_t size) {
  if (!set) return -1;
  int32_t result = 0;
  for (uint8_t i = 0; i < size; ++i) {
    if (set[i].timer >= TIMER_COUNT)
      result = -1;
    else
      TIM[set[i].timer]->CR1 = static_cast<uint32_t>(TIM[set[i].timer]->CR1) & ~TIM_CR1_CEN;
  }
  for (uint8_t i = 0; i < size; ++i) {
    uint32_t t = set[i].timer;
    if (enable_timer_clocks_and_ports(t) != 0) {
      result = -1;
      continue;
    }
    if (set[i].ms_mode == 1)
      set_master_timer(t, 0x10);
    else
      set_slave_timer(t, set[i].trigger, 5);
    if (init_timer_disable(t, set[i].freq, set[i].res) != 0) result = -1;
    TIM[t]->CNT = set[i].offset;
    if (result == 0) TIM[t]->CR1 = static_cast<uint32_t>(TIM[t]->CR1) | TIM_CR1_CEN;
  }
  return result;
}

int32_t init_periodic_timer(uint32_t t, uint32_t time_base, uint32_t period) {
  if (t >= TIMER_COUNT || period == 0) return -1;
  uint32_t tick_us;
  if (time_base == 1) {
    tick_us = 1;
  } else if (time_base == 2) {
    if (period >= 429496729u) return -1;
    period *= 10; // counted in 100 us
    tick_us = 100;
  } else {
    return -1;
  }
  if (period > 65535u && t != 1 && t != 4) return -1; // only TIM2 and TIM5 count 32 bits
  uint32_t prescaler = timer_clock_hz(t) / 1000000u * tick_us - 1;
  if (prescaler > 0xFFFFu || enable_timer_clocks_and_ports(t) != 0) return -1;
  TIM_TypeDef* tim = TIM[t];
  tim->CR1 = TIM_CR1_DIR | TIM_CR1_URS;
  tim->PSC = prescaler;
  tim->ARR = period - 1;
  tim->EGR = TIM_EGR_UG;
  tim->CNT = 0;
  tim->SR = ~TIM_SR_UIF;
  tim->DIER = static_cast<uint32_t>(tim->DIER) | TIM_DIER_UIE;
  tim->CR1 = static_cast<uint32_t>(tim->CR1) | TIM_CR1_CEN;
  timer_init_u16 |= static_cast<uint16_t>(1u << t);
  return 0;
}

int32_t get_timer_freq_master(uint32_t channel) {
  uint32_t t = timer_of(channel);
  if (!timer_ready(t)) return -1;
  uint64_t div = (static_cast<uint64_t>(TIM[t]->PSC) + 1) * (static_cast<uint64_t>(TIM[t]->ARR) + 1);
  return static_cast<int32_t>(timer_clock_hz(t) / div);
}

int32_t get_timer_freq(uint32_t channel) {
  uint32_t proc = processor_of(channel);
  if (proc == 0) return get_timer_freq_master(channel);
  if (proc == 1) return get_timer_freq_slave(channel);
  return -1;
}

int32_t get_timer_res_master(uint32_t channel) {
  uint32_t t = timer_of(channel);
  if (!timer_ready(t)) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(TIM[t]->ARR) + 1);
}

int32_t get_timer_res(uint32_t channel) {
  uint32_t proc = processor_of(channel);
  if (proc == 0) return get_timer_res_master(channel);
  if (proc == 1) return get_timer_res_slave(channel);
  return -1;
}

int32_t enable_tim_channel(uint32_t channel) {
  if (channel >= TIMER_CHANNELS) return -1;
  TIM_TypeDef* tim = TIM[channel >> 2];
  tim->CCER = static_cast<uint32_t>(tim->CCER) | TIM_CCER_CCE(channel & 3u);
  return 0;
}

int32_t disable_tim_channel(uint32_t channel) {
  if (channel >= TIMER_CHANNELS) return -1;
  TIM_TypeDef* tim = TIM[channel >> 2];
  tim->CCER = static_cast<uint32_t>(tim->CCER) & ~TIM_CCER_CCE(channel & 3u);
  return 0;
}

int32_t init_oc_timer(uint32_t channel, uint16_t mode, uint32_t value) {
  if (channel >= TIMER_CHANNELS || mode > 3) return -1;
  uint32_t t = channel >> 2, c = channel & 3u;
  TIM_TypeDef* tim = TIM[t];
  tim->CCER = static_cast<uint32_t>(tim->CCER) & ~TIM_CCER_CCE(c);
  uint32_t ocm = (mode == 0 || mode == 2) ? TIM_OCM_PWM1 : TIM_OCM_PWM2;
  uint32_t shift = 8u * (c & 1u);
  reg32& ccmr = ccmr_of(tim, c);
  ccmr = (static_cast<uint32_t>(ccmr) & ~(0xFFu << shift)) | ((ocm << TIM_CCMR_OCM_Pos | TIM_CCMR_OCPE) << shift);
  uint32_t ccer = static_cast<uint32_t>(tim->CCER) & ~(TIM_CCER_CCP(c) | TIM_CCER_CCNP(c));
  if (mode == 1) ccer |= TIM_CCER_CCP(c);
  tim->CCER = ccer;
  if (advanced(t)) {
    tim->CR2 = static_cast<uint32_t>(tim->CR2) & ~(TIM_CR2_OIS(c) | (TIM_CR2_OIS(c) << 1));
    tim->BDTR = static_cast<uint32_t>(tim->BDTR) | TIM_BDTR_MOE;
  }
  tim->CCR[c] = value;
  tim->CCER = static_cast<uint32_t>(tim->CCER) | TIM_CCER_CCE(c);
  return 0;
}

int32_t init_sw_pwm(uint32_t channel) {
  if (channel >= TIMER_CHANNELS || sw_pwm_channel[channel] == NO_PIN) return -1;
  uint32_t t = channel >> 2;
  uint8_t pin = sw_pwm_channel[channel];
  RCC->AHB1ENR |= RCC_AHB1ENR_GPIOEN(pin >> 4);
  pin_level(pin, false);
  config_io(pin, GPIO_CODE_OUT_PP, 2);
  if (timer_irq[t] != 255) sw_pwm_irq_lines(t);
  TIM[t]->DIER = static_cast<uint32_t>(TIM[t]->DIER) | TIM_DIER_CCIE(channel & 3u) | TIM_DIER_UIE;
  return 0;
}

int32_t mcu_init_pwm_channel(uint32_t channel, uint16_t mode, uint32_t value) {
  if (channel >= TIMER_CHANNELS || mode >= 4) return -1;
  uint32_t t = channel >> 2;
  if (!timer_ready(t)) return -1;
  if (pwm_channel[channel] != NO_PIN) {
    RCC->AHB1ENR |= RCC_AHB1ENR_GPIOEN(pwm_channel[channel] >> 4);
    config_io_af(pwm_channel[channel], GPIO_CODE_AF_PP, 2, GPIO_AF_TIMER[t]);
  } else if (sw_pwm_channel[channel] != NO_PIN) {
    if (init_sw_pwm(channel) != 0) return -1;
  } else {
    return -1;
  }
  if (init_oc_timer(channel, mode, value) != 0) return -1;
  pwm_init_u32[channel / 32] |= 1u << (channel % 32);
  return 0;
}

int32_t init_pwm_direct(uint32_t channel, uint16_t mode, uint32_t value) {
  uint32_t proc = processor_of(channel);
  if (proc == 0) return mcu_init_pwm_channel(channel, mode, value);
  if (proc == 1) return init_pwm_slave(channel, mode, value);
  return -1;
}

int32_t init_pwm_channel(uint32_t channel, uint16_t mode, uint32_t value) {
  hb_deinit_by_tc(channel);
  return init_pwm_direct(channel, mode, value);
}

int32_t mcu_set_pwm(uint32_t channel, uint32_t value) {
  if (!is_pwm(channel) || !timer_ready(channel >> 2)) return -1;
  TIM_TypeDef* tim = TIM[channel >> 2];
  if (value != 0) tim->CCER = static_cast<uint32_t>(tim->CCER) | TIM_CCER_CCE(channel & 3u);
  tim->CCR[channel & 3u] = value & 0xFFFFu;
  return 0;
}

int32_t set_pwm_direct(uint32_t channel, uint32_t value) {
  uint32_t proc = processor_of(channel);
  if (proc == 0) return mcu_set_pwm(channel, value);
  if (proc == 1) return set_pwm_slave(channel, value);
  return -1;
}

int32_t set_pwm(uint32_t channel, uint32_t value) {
  if (get_init_hb_from_tc(channel) != 0) return -1;
  return set_pwm_direct(channel, value);
}

int32_t mcu_get_pwm(uint32_t channel) {
  if (!is_pwm(channel)) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(TIM[channel >> 2]->CCR[channel & 3u]));
}

int32_t get_pwm(uint32_t channel) {
  uint32_t proc = processor_of(channel);
  if (proc == 0) return mcu_get_pwm(channel);
  if (proc == 1) return get_pwm_slave(channel);
  return -1;
}

int32_t mcu_deinit_pwm_channel(uint32_t channel) {
  if (!is_pwm(channel)) return -1;
  uint32_t t = channel >> 2, c = channel & 3u;
  TIM_TypeDef* tim = TIM[t];
  uint8_t hw = pwm_channel[channel], sw = sw_pwm_channel[channel];
  if (hw != NO_PIN) {
    GPIO_TypeDef* g = GPIO_PORT(hw >> 4);
    if (((static_cast<uint32_t>(g->MODER) >> (2 * (hw & 0xFu))) & 3u) == GPIO_MODE_AF) {
      pin_level(hw, false);
      config_io(hw, GPIO_CODE_OUT_PP, 2);
    }
  } else if (sw != NO_PIN) {
    pin_level(sw, false);
    uint32_t dier = static_cast<uint32_t>(tim->DIER) & ~TIM_DIER_CCIE(c);
    if (!(dier & 0x1Eu)) dier &= ~TIM_DIER_UIE;
    tim->DIER = dier;
  }
  pwm_init_u32[channel / 32] &= ~(1u << (channel % 32));
  return 0;
}

int32_t deinit_pwm_channel(uint32_t channel) {
  if (channel == 0xFFFFFFFFu) return 0;
  uint32_t proc = processor_of(channel);
  if (proc == 0) return mcu_deinit_pwm_channel(channel);
  if (proc == 1) return deinit_pwm_slave(channel);
  return -1;
}

void pwm_TIM1_to_TIM14_IRQ_callback(uint32_t t) {
  if (t >= TIMER_COUNT) return;
  TIM_TypeDef* tim = TIM[t];
  uint32_t sr = tim->SR, dier = tim->DIER;
  if ((sr & TIM_SR_UIF) && (dier & TIM_DIER_UIE)) {
    tim->SR = ~TIM_SR_UIF;
    for (uint32_t c = 0; c < 4; ++c) {
      uint8_t pin = sw_pwm_channel[t * 4 + c];
      if (pin != NO_PIN && (dier & TIM_DIER_CCIE(c)) && tim->CCR[c] != 0u) pin_level(pin, true);
    }
  }
  for (uint32_t c = 0; c < 4; ++c) {
    if (!((sr & TIM_SR_CCIF(c)) && (dier & TIM_DIER_CCIE(c)))) continue;
    tim->SR = ~TIM_SR_CCIF(c);
    uint8_t pin = sw_pwm_channel[t * 4 + c];
    if (pin != NO_PIN && static_cast<uint32_t>(tim->CNT) >= static_cast<uint32_t>(tim->CCR[c])) pin_level(pin, false);
  }
}

namespace {
bool shared_second(uint32_t t) { // TIM10 / TIM13 raised update or compare 1
  return (static_cast<uint32_t>(TIM[t]->SR) & (TIM_SR_UIF | TIM_SR_CCIF(0))) != 0;
}
} // namespace

void pwm_TIM1_CC_IRQ_callback(uint32_t) { pwm_TIM1_to_TIM14_IRQ_callback(0); }
void pwm_TIM1_UP_TIM10_IRQ_callback(uint32_t) {
  if (TIM1->SR & TIM_SR_UIF) pwm_TIM1_to_TIM14_IRQ_callback(0);
  if (shared_second(9)) pwm_TIM1_to_TIM14_IRQ_callback(9);
}
void pwm_TIM2_IRQ_callback(uint32_t) { pwm_TIM1_to_TIM14_IRQ_callback(1); }
void pwm_TIM3_IRQ_callback(uint32_t) { pwm_TIM1_to_TIM14_IRQ_callback(2); }
void pwm_TIM4_IRQ_callback(uint32_t) { pwm_TIM1_to_TIM14_IRQ_callback(3); }
void pwm_TIM5_IRQ_callback(uint32_t) { pwm_TIM1_to_TIM14_IRQ_callback(4); }
void pwm_TIM8_CC_IRQ_callback(uint32_t) { pwm_TIM1_to_TIM14_IRQ_callback(7); }
void pwm_TIM8_UP_TIM13_IRQ_callback(uint32_t) {
  if (TIM8->SR & TIM_SR_UIF) pwm_TIM1_to_TIM14_IRQ_callback(7);
  if (shared_second(12)) pwm_TIM1_to_TIM14_IRQ_callback(12);
}
void pwm_TIM1_BRK_TIM9_IRQ_callback(uint32_t) { pwm_TIM1_to_TIM14_IRQ_callback(8); }
void pwm_TIM1_TRG_COM_TIM11_IRQ_callback(uint32_t) { pwm_TIM1_to_TIM14_IRQ_callback(10); }
void pwm_TIM8_BRK_TIM12_IRQ_callback(uint32_t) { pwm_TIM1_to_TIM14_IRQ_callback(11); }
void pwm_TIM8_TRG_COM_TIM14_IRQ_callback(uint32_t) { pwm_TIM1_to_TIM14_IRQ_callback(13); }
