// Master GPIO layer: the board's pin mode codes applied to the ports,
// digital inputs and outputs by channel code (slave channels forwarded to
// the link), alternate-function remapping, and the status LED (PD2) blinked
// from the system tick. Registers: RCC AHB1ENR, GPIOA..GPIOI MODER, OTYPER,
// OSPEEDR, PUPDR, IDR, ODR, BSRR, AFR.
#include "digital_io.h"

#include "local_io_deps.h"
#include "stm32f427.h"

// Inputs (ports A..I) then outputs (ports A..I).
const uint16_t io_mask[18] = {0x00EF, 0x0003, 0,      0x0080, 0, 0x01C0, 0,      0,      0x00B0,
                              0x1620, 0xFF04, 0xF300, 0x38FC, 0, 0,      0x06C8, 0xDFD0, 0x0F60};

namespace {

struct gpio_mode_t {
  uint8_t moder, otype, pull, reserved;
};
// Index = mode code / 4 (codes 0x00 .. 0x58).
constexpr gpio_mode_t gpio_f2xx[23] = {
    {GPIO_MODE_ANALOG, 0, GPIO_PULL_NONE, 0}, // 0x00 analog
    {GPIO_MODE_INPUT, 0, GPIO_PULL_NONE, 0},  // 0x04 input floating
    {GPIO_MODE_INPUT, 0, GPIO_PULL_NONE, 0},  // 0x08
    {GPIO_MODE_INPUT, 0, GPIO_PULL_NONE, 0},  // 0x0C
    {GPIO_MODE_OUTPUT, 0, GPIO_PULL_NONE, 0}, // 0x10 push-pull output
    {GPIO_MODE_OUTPUT, 1, GPIO_PULL_NONE, 0}, // 0x14 open-drain output
    {GPIO_MODE_AF, 0, GPIO_PULL_NONE, 0},     // 0x18 alternate push-pull
    {GPIO_MODE_AF, 1, GPIO_PULL_NONE, 0},     // 0x1C alternate open-drain
    {GPIO_MODE_INPUT, 0, GPIO_PULL_NONE, 0},  // 0x20
    {GPIO_MODE_INPUT, 0, GPIO_PULL_NONE, 0},  // 0x24
    {GPIO_MODE_INPUT, 0, GPIO_PULL_DOWN, 0},  // 0x28 input pull-down
    {GPIO_MODE_INPUT, 0, GPIO_PULL_NONE, 0},  // 0x2C
    {GPIO_MODE_INPUT, 0, GPIO_PULL_NONE, 0},  // 0x30
    {GPIO_MODE_INPUT, 0, GPIO_PULL_NONE, 0},  // 0x34
    {GPIO_MODE_AF, 0, GPIO_PULL_DOWN, 0},     // 0x38 alternate with pull-down
    {GPIO_MODE_INPUT, 0, GPIO_PULL_NONE, 0},  // 0x3C
    {GPIO_MODE_INPUT, 0, GPIO_PULL_NONE, 0},  // 0x40
    {GPIO_MODE_INPUT, 0, GPIO_PULL_NONE, 0},  // 0x44
    {GPIO_MODE_INPUT, 0, GPIO_PULL_UP, 0},    // 0x48 input pull-up
    {GPIO_MODE_INPUT, 0, GPIO_PULL_NONE, 0},  // 0x4C
    {GPIO_MODE_INPUT, 0, GPIO_PULL_NONE, 0},  // 0x50
    {GPIO_MODE_INPUT, 0, GPIO_PULL_NONE, 0},  // 0x54
    {GPIO_MODE_AF, 0, GPIO_PULL_UP, 0},       // 0x58 alternate with pull-up
};
static_assert(sizeof(gpio_mode_t) == 4);

uint32_t g_led_channel = LED_PIN_CHANNEL;
bool g_led_ready = false;

uint32_t processor_of(uint32_t channel) { return (channel >> 16) & 0xFFFFu; }
bool input_capable(uint32_t port, uint32_t pin) { return port < MAX_PORT_PROC && (io_mask[port] >> pin) & 1u; }
bool output_capable(uint32_t port, uint32_t pin) { return port < MAX_PORT_PROC && (io_mask[9 + port] >> pin) & 1u; }

void write_field(reg32& r, uint32_t shift, uint32_t width_mask, uint32_t value) {
  r = (static_cast<uint32_t>(r) & ~(width_mask << shift)) | ((value & width_mask) << shift);
}

void led_pin(bool on) { // the LED lights with the pin low
  uint32_t port = (g_led_channel >> 4) & 0xFu, pin = g_led_channel & 0xFu;
  GPIO_PORT(port)->BSRR = on ? (1u << (pin + 16)) : (1u << pin);
}

} // namespace

led_t led;

void enable_gpio(void) { RCC->AHB1ENR |= 0x7FFu; } // ports A..K

int32_t config_io(uint32_t channel, uint8_t mode, uint8_t speed) {
  uint32_t port = (channel >> 4) & 0xFu, pin = channel & 0xFu;
  if (port >= GPIO_PORT_COUNT || mode >= 0x5C || speed > 3) return -1;
  const gpio_mode_t& m = gpio_f2xx[mode >> 2];
  GPIO_TypeDef* g = GPIO_PORT(port);
  if (mode == GPIO_CODE_IN_PD) g->BSRR = 1u << (pin + 16); // pull direction memory in the latch
  if (mode == GPIO_CODE_IN_PU) g->BSRR = 1u << pin;
  write_field(g->OSPEEDR, 2 * pin, 3u, speed);
  write_field(g->OTYPER, pin, 1u, m.otype);
  write_field(g->PUPDR, 2 * pin, 3u, m.pull);
  write_field(g->MODER, 2 * pin, 3u, m.moder);
  return static_cast<int32_t>(port);
}

int32_t remap_f2xx_pin(uint8_t port, uint8_t pin_source, uint8_t af, uint8_t state) {
  if (pin_source > 15 || port >= GPIO_PORT_COUNT) return -1;
  GPIO_TypeDef* g = GPIO_PORT(port);
  write_field(g->AFR[pin_source / 8], 4u * (pin_source % 8), 0xFu, 0);
  if (state == 1) write_field(g->AFR[pin_source / 8], 4u * (pin_source % 8), 0xFu, af);
  return 0;
}

int32_t config_io_af(uint32_t channel, uint8_t mode, uint8_t speed, uint8_t alt_func) {
  uint32_t port = (channel >> 4) & 0xFu, pin = channel & 0xFu;
  if (port >= GPIO_PORT_COUNT) return -1;
  remap_f2xx_pin(static_cast<uint8_t>(port), static_cast<uint8_t>(pin), alt_func, 1); // AF first: no glitch
  return config_io(channel, mode, speed);
}

int32_t init_dio(uint8_t input_pull_mode) {
  for (uint32_t port = 0; port < MAX_PORT_PROC; ++port) {
    for (uint32_t pin = 0; pin < 16; ++pin) {
      if (port == 4 && pin >= 2 && pin <= 6) continue; // E2..E6 stay as they are
      uint32_t ch = port << 4 | pin;
      if (input_capable(port, pin)) config_io(ch, input_pull_mode, 0);
      if (output_capable(port, pin)) {
        GPIO_PORT(port)->BSRR = 1u << (pin + 16);
        config_io(ch, GPIO_CODE_OUT_PP, 0);
      }
    }
  }
  return 0;
}

int32_t mcu_init_dio_channel(uint32_t channel, uint8_t config, uint8_t value) {
  uint32_t port = (channel >> 4) & 0xFu, pin = channel & 0xFu;
  if (port >= MAX_PORT_PROC || (channel & 0xFF00u)) return -1;
  if (config == 0) {
    if (!input_capable(port, pin)) return -1;
    static constexpr uint8_t kPull[3] = {GPIO_CODE_IN_FLOATING, GPIO_CODE_IN_PU, GPIO_CODE_IN_PD};
    if (value > 2) return -1;
    return config_io(channel, kPull[value], 0) < 0 ? -1 : 0;
  }
  if (config == 1) {
    if (!output_capable(port, pin)) return -1;
    GPIO_PORT(port)->BSRR = value ? (1u << pin) : (1u << (pin + 16));
    return config_io(channel, GPIO_CODE_OUT_PP, 0) < 0 ? -1 : 0;
  }
  return -1;
}

int32_t init_dio_direct(uint32_t channel, uint8_t config, uint8_t value) {
  if (config == 1 && value > 1) value = value == 238 ? 1 : 0;
  uint32_t proc = processor_of(channel);
  if (proc == 1) return init_dio_slave(channel, config, value);
  if (proc != 0) return -1;
  return mcu_init_dio_channel(channel, config, value);
}

int32_t init_dio_channel(uint32_t channel, uint8_t config, uint8_t value) {
  hb_deinit_by_pp(channel);
  return init_dio_direct(channel, config, value);
}

int32_t mcu_set_do(uint32_t channel, uint8_t value) {
  uint32_t port = (channel >> 4) & 0xFu, pin = channel & 0xFu;
  if ((channel & 0xFF00u) || !output_capable(port, pin) || value > 1) return -1;
  GPIO_PORT(port)->BSRR = value ? (1u << pin) : (1u << (pin + 16));
  return 0;
}

int32_t set_do_direct(uint32_t channel, uint8_t value) {
  if (value > 1) return -1;
  uint32_t proc = processor_of(channel);
  if (proc == 1) return set_dio_slave(channel, value);
  if (proc != 0) return -1;
  return mcu_set_do(channel, value);
}

int32_t set_do(uint32_t channel, uint8_t value) {
  if (get_init_hb_from_ppp(channel) != 0) return -1;
  return set_do_direct(channel, value);
}

int32_t mcu_get_dio(uint32_t channel) {
  uint32_t port = (channel >> 4) & 0xFu, pin = channel & 0xFu;
  if (port >= MAX_PORT_PROC || (channel & 0xFF00u)) return -1;
  GPIO_TypeDef* g = GPIO_PORT(port);
  uint32_t mode = (static_cast<uint32_t>(g->MODER) >> (2 * pin)) & 3u;
  if (mode == GPIO_MODE_INPUT) return (static_cast<uint32_t>(g->IDR) >> pin) & 1u;
  if (mode == GPIO_MODE_OUTPUT) return (static_cast<uint32_t>(g->ODR) >> pin) & 1u;
  bool debug_pin = (port == 0 && pin >= 13) || (port == 1 && (pin == 3 || pin == 4));
  if (debug_pin) return (static_cast<uint32_t>(g->IDR) >> pin) & 1u;
  return -1;
}

int32_t get_dio(uint32_t channel) {
  uint32_t proc = processor_of(channel);
  if (proc == 1) return get_dio_slave(channel);
  if (proc != 0) return -1;
  return mcu_get_dio(channel);
}

uint32_t get_max_port_proc(void) { return MAX_PORT_PROC; }

void init_led(uint32_t channel) {
  uint32_t port = (channel >> 4) & 0xFu;
  if (port >= MAX_PORT_PROC) return;
  g_led_channel = channel & 0xFFu;
  RCC->AHB1ENR |= RCC_AHB1ENR_GPIOEN(port);
  led_pin(true);
  config_io(g_led_channel, GPIO_CODE_OUT_PP, 0);
  led.state_on |= 1u;
  g_led_ready = true;
}

void led_signal(uint8_t led_no, uint16_t on_time, uint16_t off_time) {
  if (led_no > 1) return;
  led.on_time = on_time;
  led.off_time = off_time;
  led.act_time = (led.state_on & (1u << led_no)) ? on_time : off_time;
  led.led_select |= static_cast<uint8_t>(1u << led_no);
}

void led_flash(void) {
  if (!g_led_ready || !(led.led_select & 1u)) return; // also safe before init_led
  if (led.act_time) --led.act_time;
  if (led.act_time) return;
  if (led.state_on & 1u) {
    led_pin(false);
    led.state_on &= static_cast<uint8_t>(~1u);
    led.act_time = led.off_time;
  } else {
    led_pin(true);
    led.state_on |= 1u;
    led.act_time = led.on_time;
  }
}

void invers_led(uint8_t led_no) {
  if (led_no > 1 || !(led.led_select & (1u << led_no))) return;
  led.state_on ^= static_cast<uint8_t>(1u << led_no);
  if (led_no == 0 && g_led_ready) led_pin((led.state_on & 1u) != 0);
}
