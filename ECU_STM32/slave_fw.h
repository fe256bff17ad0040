// Slave firmware download and versions: what the link and its task call of
// the download module.
#pragma once

#include <stdint.h>

#include "spi_comm_frames.h"

// [0] the slave's stored image, [1] the master (0x424F4F54 until read;
// 0xFFFFFFFF: no slave image stored).
extern uint32_t save_slave_fw[2];
// The stored slave image's version text as read (10 characters).
extern char slave_sw_version[10];

// The version word of a 10-character version text (converted in place).
uint32_t slave_version_word(char* text);
// The version text of slave 1's stored image, else null.
const char* get_spi_fw_vers_slave(uint8_t slave_number);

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
