// Test controls of the board's analog front end and signal sources: the
// voltage at a processor pin or converter input, the board supplies, and
// square-wave sources at frequency-input pins. Firmware never includes this.
#pragma once

#include <cstdint>

namespace board {

enum class Supply : uint8_t {
  POW_12V_E, // ignition supply, converter 0 channel 13 (PC3)
  POW_12V_L, // switched 12 V output VL, converter 0 channel 12 (PC2)
  POW_5V,    // the sensors' 5 V supply, converter 0 channel 14 (PC4)
  POW_8V5,   // the 8.5 V supply, converter 0 channel 10 (PC0)
};
// Divider of the supply inputs: counts of 4096 per supply millivolt such
// that the start-up calibration gain 44596 reads supply millivolts.
constexpr double kSupplyGain = 44596.0;
constexpr double kSupplyDefaultMv = 13800.0;
// The board's own rails at power-on (their nominal voltages).
constexpr double kSupply5VDefaultMv = 5000.0, kSupply8V5DefaultMv = 8500.0;

void set_supply_mv(Supply s, double mv);
double supply_mv(Supply s);

// Millivolts at a processor pin (an analog input as the converter sees it).
void set_pin_mv(unsigned port, unsigned pin, double mv);
// A current input: `ma` through a shunt of `shunt_ohm` to ground (4-20 mA
// sensors, NAMUR); the pin sees mA x ohm, clamped to the converter range.
void set_pin_current_ma(unsigned port, unsigned pin, double ma, double shunt_ohm);
// A resistance input: `ohm` to ground with a pull-up of `pullup_ohm` to
// `pullup_mv` (NTC, potentiometer). set_pin_mv makes the pin a voltage again.
void set_pin_resistance(unsigned port, unsigned pin, double ohm, double pullup_ohm, double pullup_mv);
// A load of `load_ohm` on output pin out_port/out_pin fed from the ignition
// supply: while the pin is high, the current-sense pin shows the load
// current in mA x `sense_mv_per_ma`; while it is low, 0 mV. On a pin its
// timer drives with PWM the load is a coil: the sense pin shows the mean
// current, the duty times the full current.
void attach_output_load(unsigned out_port, unsigned out_pin, double load_ohm, unsigned sense_port, unsigned sense_pin,
                        double sense_mv_per_ma);
// Millivolts a converter input at the pin sees now (whatever drives it).
double pin_input_mv(unsigned port, unsigned pin);
// Millivolts at converter channel `channel` of converter 0 (ADC1) or 2 (ADC3).
void set_adc_input_mv(unsigned converter, unsigned channel, double mv);

// A square wave at a pin: rising edges at `hz`, high for `duty` of the
// period, starting with a rising edge after `phase_ns`. hz 0 stops the
// source and leaves the pin at `level_after_stop`.
void set_pin_frequency(unsigned port, unsigned pin, double hz, double duty = 0.5, uint64_t phase_ns = 0);
void stop_pin_signal(unsigned port, unsigned pin, int level_after_stop = 0);
uint64_t pin_edges(unsigned port, unsigned pin); // rising edges produced so far

} // namespace board
