// Stand-in of the master/slave SPI link's 1 ms step: no exchange.
#include "startup_deps.h"
#include "tick_standins.h"

void start_spi_communication(void) { tick_standin_note(TICK_STANDIN_SPI_LINK); }

// Link state the diagnostic routines read: no slave detected, none connected.
#include "board_devices.h"

uint8_t assembled_slaves;
uint8_t slave_not_connected = 0x07u;
uint16_t slave_iap_flash_size_kb[3];
uint8_t global_timer_filter;

void get_slave_link_counters(uint8_t* dest12) {
  for (int i = 0; i < 12; ++i) dest12[i] = 0;
}
