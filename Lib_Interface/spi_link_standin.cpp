// Stand-in of the master/slave SPI link's 1 ms step: no exchange.
#include "startup_deps.h"
#include "tick_standins.h"

void start_spi_communication(void) { tick_standin_note(TICK_STANDIN_SPI_LINK); }
