// Slave firmware download and versions: what the link and its task call of
// the download module.
#pragma once

#include <stdint.h>

#include "spi_comm_frames.h"

// [0] the slave's stored image, [1] the master (0x424F4F54 until read;
// 0xFFFFFFFF: no slave image stored).
extern uint32_t save_slave_fw[2];
// Set while a version request of get_slave_fw_version is out: the
// boot-loader frame that answers it starts no download.
extern volatile uint8_t slave_version_asked;
// The stored slave image's version text as read (10 characters).
extern char slave_sw_version[10];

// The version word of a 10-character version text (converted in place).
uint32_t slave_version_word(char* text);
// The version text of slave 1's stored image, else null.
const char* get_spi_fw_vers_slave(uint8_t slave_number);

// Download commands of the slave's boot loader.
enum : uint8_t {
  DL_F_DELETE = 178, // erase the program area
  DL_F_READ = 179,
  DL_F_WRITE = 180,   // write a block of the program area
  DL_F_WRITE_P = 181, // write a block of the parameter area
  DL_F_SWITCH = 182,  // the application switches to its boot loader
  DL_F_READ_P = 183,
  DL_F_VERSION = 184, // version request; also the spacer between blocks
  DL_F_ERASE = 185,
  DL_F_RESTART = 186,
  DL_F_ERASE_P = 187, // erase the parameter area
};

// States of the download machine (slave_communication).
enum : uint8_t {
  DL_STATE_IDLE = 1,
  DL_STATE_SWITCH = 6,        // switch command sent, waiting for the restart
  DL_STATE_RESTARTING = 0x0B, // ready line low: the slave restarts
  DL_STATE_BOOTED = 5,        // boot loader up, the erase command follows
  DL_STATE_ERASING = 0x0D,
  DL_STATE_WAIT_BLOCK = 9,
  DL_STATE_SPACER = 0x55,
  DL_STATE_BLOCK = 8,
  DL_STATE_DONE = 0x0F,
};

extern uint8_t slave_communication; // state of the download machine
extern uint8_t slave_action;        // 'B' running, 'E' aborted, 0 otherwise
extern uint16_t wait_for_slave_ready;
extern uint32_t download_size;         // bytes still to send
extern uint8_t store_running_slave_dl; // a download was started since the power-up

// Starts slave `slave_number`'s (1) download of `size` bytes of serial flash
// from `source` (0: the slave's default image) to `target_address` on the
// slave: 0 started, -1 not needed (it runs `actual_version`), -2 refused
// (busy), -3 image CRC wrong, -6 image not readable.
int32_t download_slave_fw(uint8_t slave_number, uint32_t actual_version, uint32_t source, uint32_t size,
                          uint32_t target_address);
int32_t prepare_slave_download(uint8_t slave, uint8_t action, uint8_t bit, uint32_t target_address, uint32_t source,
                               uint32_t size);
// The version service the bridge reads at its start: the processor's index
// in the version tables (0 -> 2, a fitted slave 1 -> 1 after asking it for
// its version again, else 255), and the firmware version word and link
// structure version of processor 0 (this one) or slave 1.
uint8_t check_processor(uint8_t processor);
uint32_t get_lib_version(uint8_t processor);
uint8_t get_spi_version(uint8_t processor);
// Asks the slave for its version (answered in a boot-loader frame): 0, or 1 when busy.
uint8_t get_slave_fw_version(uint8_t slave_number);
void start_target_erase(uint8_t command);
void start_target_download(void);
const uint8_t* copy_load_block(const uint8_t* source);
// Slave-run line: mode 0 a long, mode 3 a short reset pulse; others 432.
void reset_slave(uint8_t mode);
uint8_t get_info_dl_run(void);

// The bytes of manufacturer item `type` in the manufacturer block and their
// size; null for HW_AVAILABLE (the slaves' counts) and unknown items.
uint8_t* manufacturer_item(uint8_t type, uint8_t* size);

// Bit mask of the slaves whose download is requested.
uint8_t is_download_active(void);
// 1 when slave 1's downloader is idle and no download is requested, else 2.
uint8_t check_if_dl_ready(uint8_t slave_number);
// One step of the download state machine, run by the 1 ms exchange.
void slave_download_func(uint8_t slave, spi_slave_data_u* receive_buffer);
// The version of the stored slave image into save_slave_fw (mask: slaves).
uint8_t read_spi_fw_vers_slave(uint8_t mask);
// The slave answers from its boot loader: start its download once.
void up_slave_download_direct(uint8_t slave);
