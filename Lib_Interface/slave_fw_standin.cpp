// Stand-in of the slave firmware download: no downloader (idle, nothing
// requested); a download is never started or needed (-1).
#include "board_devices.h"
#include "slave_fw.h"
#include "spi_comm_master.h"

// No downloader yet: nothing is ever requested, the downloader is idle.
uint8_t is_download_active(void) { return 0; }
uint8_t slave_download_active(void) { return 0; }
uint8_t check_if_dl_ready(uint8_t) { return 1; }
void slave_download_func(uint8_t, spi_slave_data_u*) { spi_request_clear(SPI_DOWNLOAD_BIT); }
void up_slave_download_direct(uint8_t) {}

int32_t download_slave_fw(uint8_t, uint32_t, uint32_t, uint32_t, uint32_t) { return -1; }
