// Fresh firmware RAM at a power-on in one process (see fresh_ram_host.cpp).
#pragma once

namespace sim {

// The firmware's data back to its initial values, its zero-initialised data
// zeroed, its constructors run again.
void fresh_firmware_ram();

} // namespace sim
