// Test controls of the slave processor model on the master/slave SPI link
// (platform/board/slave_cpu.cpp): faults to inject and what the slave did.
// Firmware never includes this.
#pragma once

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
// A frame (308 bytes, header and layout as the slave sends them) the slave
// sends as its next answer; the slave fills in the header's counter and
// CRC-error count.
void slave_queue_answer(const std::vector<uint8_t>& frame);
// The error the slave reports in its data frames: board code and status (0 = none).
void slave_set_error(uint16_t code, uint32_t status);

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
};
SlaveStats slave_stats();

} // namespace board
