// Start-up of the image: the reset road (RAM tests, clock tree, run-time
// entry), main's fixed start-up sequence up to the kernel start, the board
// system initialisation, the ignition-supply wait, parameter loading, the
// boot-loader self-update and the 1 ms system tick set-up.
#pragma once

#include <stdint.h>
#include "ramtest.h"

extern "C" void Reset_Handler(void);
extern "C" void test_iram(void);
void init_stm32(void);
void init_ext_ram(void);

int32_t bs_init_system(uint32_t bootloader_location);
int32_t bs_wait_12VE(uint32_t start_voltage_mv);
int32_t get_parameter(void);
int32_t bs_init_get_parameter(uint32_t project_data_address, uint32_t project_data_size, uint32_t iso_data_address,
                              uint32_t iso_data_size, uint8_t can_baud);
int32_t check_bootloader(uint32_t image_location);
void config_systick(void);

// System clock that init_stm32 sets up (PLL from the 25 MHz crystal).
#define SYSTEM_CLOCK_HZ 168000000u

// Outcome of the crystal oscillator start in init_stm32: 1 running, 0 failed.
extern volatile uint8_t hse_startup_status;
// Converter that bs_wait_12VE has already set up (0: converter 0); 0xFF none.
extern uint8_t bs_adc_12ve_init;

// Boot-loader self-update results.
#define BOOT_UPDATE_CHECK_FAILED 0xB000
#define BOOT_UPDATE_WRITE_FAILED 0xB001
#define BOOT_UPDATE_RETRY_CHECK_FAILED 0xB002
#define BOOT_UPDATE_RETRY_WRITE_FAILED 0xB003
#define BOOT_UPDATE_BAD_LOCATION 0xB005

// bs_init_system results that stop the start-up.
#define STARTUP_STOP_RAM_4000 241
#define STARTUP_STOP_RAM_OTHER 244

// Area of the flash checksum self-test: the image, its extent word and its
// stored checksum (vector slots 8 and 7).
typedef struct hw_flash_area_struct {
  uint32_t start_adr;
  const uint32_t* end_adr;
  const uint32_t* crc32_adr;
} hw_flash_area_struct;
// Area of the external RAM self-test.
typedef struct hw_ram_area_struct {
  uint32_t start_adr;
  uint32_t end_adr;
} hw_ram_area_struct;
extern const hw_flash_area_struct hw_flash_area[1];
extern const hw_ram_area_struct hw_ram_area[1];

// Trace of main's start-up steps: main_step_trace[i] is the number (1..22)
// of the i-th step begun, main_step_count the number of entries. A stopped
// start-up ends its trace at the step that stopped it.
#define MAIN_STEP_TRACE_SIZE 32u
extern volatile uint8_t main_step_trace[MAIN_STEP_TRACE_SIZE];
extern volatile uint8_t main_step_count;
