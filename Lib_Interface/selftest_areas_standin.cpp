// Stand-in of the self-test area registration: the external RAM and flash
// checksum areas are accepted and not tested.
#include "startup_deps.h"

void get_func_stl_ext_ram_check(const hw_ram_area_struct*, uint8_t) {}
void get_func_stl_hw_flash_check(const hw_flash_area_struct*, uint8_t) {}

// The flash checksum test does not run: no area has passed.
#include "board_devices.h"
uint32_t flashtest_result;
