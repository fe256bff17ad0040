// Test controls of the slave processor model on the master/slave SPI link
// (platform/board/slave_cpu.cpp): faults to inject and what the slave did.
// Firmware never includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace board {

// Whether a slave processor is fitted (default: yes). Without one the ready
// line is tied low on the board. Call after the power-on, before the start.
void slave_set_fitted(bool fitted);

// The next n answers of the slave leave with a wrong CRC word.
void slave_corrupt_answers(unsigned n);
// The next n frames of the master arrive damaged at the slave (as if their
// CRC had failed): the slave raises the error-sync line to ask for a repeat.
void slave_corrupt_master_frames(unsigned n);
// A hung slave: its ready line stays high, it answers nothing (the input
// line reads all ones).
void slave_set_silent(bool silent);
// The slave restarts on its own (its watchdog): it answers nothing for a
// few milliseconds and then starts like after power-up.
void slave_restart();

// The slave's connector table (1260 bytes) it sends at start-up (default:
// every entry 0xFFFF, no function on any contact).
void slave_set_connector_table(const std::vector<uint8_t>& table);
// An entry of that table: contact 0..41 of connector B, column 0..14 (the
// link's layout: input, frequency, low-side switch, analog, high-side
// switch, high- and low-side PWM, internal and external current sense, ...);
// 0xFFFF for none.
uint16_t slave_connector_entry(unsigned contact, unsigned column);
// A frame (308 bytes, header and layout as the slave sends them) the slave
// sends as its next answer; the slave fills in the header's counter and
// CRC-error count.
void slave_queue_answer(const std::vector<uint8_t>& frame);
// The error the slave reports in its data frames: board code and status (0 = none).
void slave_set_error(uint16_t code, uint32_t status);

// Its pins: the level the plant drives on an input pin (an ultrasonic
// echo channel the master set up and started times the edges on its
// contact's input pin: a transducer on the board drives them,
// board/ultrasonic_testctl.h), the raw value of a
// direct converter input (0..31; 0xFFFF invalid), the frequency on a
// frequency channel (0..55), the level it drives on an output pin (0 unless
// the master set the pin up as an output and its latch bit is set).
void slave_set_input(unsigned port, unsigned pin, bool high);
void slave_set_analog(unsigned channel, uint16_t raw);
void slave_set_frequency(unsigned channel, double hz);
int slave_pin_level(unsigned port, unsigned pin);
// Its analog multiplexer (8 inputs on direct converter inputs 0..7, 8
// positions, and the current-sense selector 0..3 where the master's image
// keeps one): the raw value of input `input` at `position`. Once a value is
// set the slave scans one position a frame (and the selector every 8
// frames), and its direct inputs 0..7 carry the multiplexer's values.
void slave_set_mux_analog(unsigned input, unsigned position, uint16_t raw, unsigned selector = 0);
// Listeners of its output pins: called with the new level whenever one
// changes (a data frame's latch, a configuration, its link time-out, a
// reset). Cleared at every power-on.
using SlavePinListener = void (*)(unsigned port, unsigned pin, int level);
void slave_add_pin_listener(SlavePinListener fn);
// Its PWM channel map (port << 4 | pin per channel, 0xFF none; default none)
// and the PWM value the master gives a channel it set up.
void slave_set_pwm_map(const std::vector<uint8_t>& map);
uint16_t slave_pwm_value(unsigned channel);
// The share of the period its PWM channel drives its pin active: the value
// over the resolution of the channel's timer (its timer configuration), the
// rest for an inverted channel; 0 for a channel not set up.
double slave_pwm_duty(unsigned channel);

// Its firmware: the version its application runs (default 0x13010040,
// 1.3.1.64), and a
// boot loader whose ready line stays low after the erase command (a failed
// download step).
void slave_set_firmware_version(uint32_t version);
void slave_fail_download_after_erase(bool fail);
// An application of an older link structure (version 5) that runs `version`:
// it answers every frame with its init frame, whose CRC the master cannot
// check, until a downloaded image replaces it.
void slave_set_old_firmware(uint32_t version);

// Its application's flash (128 KiB from 0x08000000) as the master's memory
// commands see it, and the last whole parameter block the master sent.
std::vector<uint8_t> slave_flash(uint32_t address, size_t n);
void slave_set_flash(uint32_t address, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> slave_parameter_block();
// Memory commands go unanswered (a slave whose firmware does not take them).
void slave_ignore_memory_commands(bool ignore);

struct SlaveStats {
  bool running;              // out of reset and started
  uint32_t boots;            // starts out of reset
  uint32_t frames;           // frames exchanged while running
  uint32_t crc_errors;       // master frames it found damaged
  uint32_t repeats_sent;     // answers sent again on the master's request
  uint32_t corrupted_sent;   // answers sent with a wrong CRC (slave_corrupt_answers)
  uint32_t init_frames_sent; // init frames (0x01) sent
  uint32_t io_config_frames; // IO configuration frames (0x13) taken
  uint32_t data_frames;      // master data frames (0x21) taken
  uint16_t debug_timeout;    // link time-out of the last IO configuration frame
  uint16_t output_latch[10]; // output latches of ports 0..9 of the last data frame
  uint8_t last_master_counter;
  bool in_boot_loader;       // runs its boot loader
  uint32_t version;          // the version it reports (0x424F4F54 from its boot loader)
  uint32_t erases;           // erase commands taken by the boot loader
  uint32_t blocks_written;   // write commands taken by the boot loader
  uint32_t images_taken;     // downloaded images started
  uint32_t images_refused;   // downloaded images refused (incomplete or CRC wrong)
  uint32_t can_kbit;         // its CAN channel's bit rate on bus 2 (0: off)
  uint32_t can_sent;         // frames it sent on bus 2
  uint32_t can_received;     // frames it heard on bus 2
  uint32_t can_lost;         // frames dropped: a queue full or the channel off
  uint32_t memory_commands;  // memory commands answered (data-transfer frames)
  uint32_t parameter_blocks; // whole parameter blocks taken
};
SlaveStats slave_stats();

} // namespace board
