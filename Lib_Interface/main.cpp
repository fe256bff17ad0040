// Start-up sequence: main's fixed steps from the run-time entry to the
// kernel start (kernel data, board system, ignition-supply wait, brown-out
// option, parameter blocks, runtime descriptors and managed memory, board
// I/O, heap and pools, board tasks and timers, FIFOs, fault memory, the ROM
// task table, the tracker, K_OS_Start), the board system initialisation,
// the supply wait, parameter loading and the boot-loader self-update.
// Registers: FLASH option bytes (brown-out level, through the peripheral
// library), SysTick (through config_systick). Backup register 0 (crash
// record, read). Internal flash sector 0 (boot-loader update).
#include "CL_Debug.h"
#include "CL_FaultMemory.h"
#include "CL_Memory.h"
#include "CL_Process.h"
#include "CL_RoomHooks.h"
#include "CL_Service.h"
#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "interrupts.h"
#include "memory_map_board.h"
#include "periph/flash.h"
#include "ptr32.h"
#include "startup.h"
#include "startup_deps.h"
#include "stm32f427.h"
#include "time_base.h"
#include "isobus_names.h"

volatile uint8_t main_step_trace[MAIN_STEP_TRACE_SIZE];
volatile uint8_t main_step_count;
uint8_t bs_adc_12ve_init = 0xFFu;

static void main_step(uint8_t step) {
  uint8_t n = main_step_count;
  if (n < MAIN_STEP_TRACE_SIZE) {
    main_step_trace[n] = step;
    main_step_count = (uint8_t)(n + 1u);
  }
}

// ---------------------------------------------------------------- board system

static const uint32_t kCodeWatchdogTest = 498u;
static const uint32_t kCodeHardFaultRecord = 463u;
static const uint32_t kCodeBootloaderUpdate = 499u;
static const uint32_t kCodeSerialFlash = 497u;

int32_t bs_init_system(uint32_t bootloader_location) {
  uint32_t word = (uint32_t)ramtest_result();
  int32_t code = 0;
  if (word & ~0x8000u) code = STARTUP_STOP_RAM_4000;
  if (word & ~0x4000u) code = STARTUP_STOP_RAM_OTHER;
  if (code) return code;

  write_error_array(kCodeWatchdogTest, check_if_set_wtd_test() ? 164u : 0u);

  uint32_t crash = (uint32_t)read_backup_register(0);
  if ((crash & 0xFFFFu) == CRASH_EXC_HARDFAULT_CODE) write_error_array(kCodeHardFaultRecord, crash);

  config_systick();
  uint8_t sem = init_cmx_sema(MAX_SEMAPHORES);

  if (crash == 0u && sem == 0u)
    write_error_array(kCodeBootloaderUpdate, (uint32_t)check_bootloader(bootloader_location));

  get_func_stl_ext_ram_check(hw_ram_area, 1);
  get_func_stl_hw_flash_check(hw_flash_area, 1);

  int32_t result = init_ser_flash();
  write_error_array(kCodeSerialFlash, (uint32_t)result);
  return result;
}

// ---------------------------------------------------------------- supply wait

static const uint32_t kIgnitionChannel = 13u; // POW_12V_E
static const uint16_t kIgnitionSlope = 44596u;

int32_t bs_wait_12VE(uint32_t start_voltage_mv) {
  int32_t r = init_adc(0);
  if (r) return r;
  bs_adc_12ve_init = 0;
  r = init_adc_channel(kIgnitionChannel);
  if (r) return r;
  // Calibration of channel 13 until the parameter blocks are read.
  ad_converter_field_u.calibra_field[kIgnitionChannel].m_koef = kIgnitionSlope;
  ad_converter_field_u.calibra_field[kIgnitionChannel].b_koef = 0;

  int32_t reading = 0;
  for (int i = 0; i < 10; ++i) {
    do {
      start_wait_adc(0);
      if (CMX_KernelRunning())
        K_Task_Wait(1);
      else
        for (uint32_t k = 0; k < 10000u; ++k) __NOP();
      reading = get_adc(kIgnitionChannel);
    } while (reading < 0 || (uint32_t)reading < start_voltage_mv);
  }
  return reading < 0 ? -1 : 0;
}

// ---------------------------------------------------------------- parameters

// Board library version "1.3.1.93": digits in bits 28-31, 24-27, 16-19, the
// build number in bits 0-7.
static constexpr uint32_t pack_build_version(const char* s) {
  uint32_t digit[3] = {0, 0, 0};
  uint32_t build = 0;
  int field = 0;
  for (; *s; ++s) {
    if (*s == '.') {
      ++field;
      continue;
    }
    uint32_t d = (uint32_t)(*s - '0');
    if (field < 3)
      digit[field] = d;
    else
      build = build * 10u + d;
  }
  return (digit[0] << 28) | (digit[1] << 24) | (digit[2] << 16) | (build & 0xFFu);
}
static constexpr const char* kBoardLibraryVersion = "1.3.1.93";
static_assert(pack_build_version("1.3.1.93") == 0x1301005Du);

int32_t bs_init_get_parameter(uint32_t project_data_address, uint32_t project_data_size, uint32_t iso_data_address,
                              uint32_t iso_data_size, uint8_t can_baud) {
  int32_t proj = set_param_proj_data_app(project_data_address, project_data_size);
  int32_t iso = set_param_iso_data(iso_data_address, iso_data_size);
  if (proj < 0 || iso < 0) return 210;
  if (can_baud >= 6u) can_baud = bs_can_init[0].baud;
  return rw_parameterblock(can_baud);
}

// The application's parameter records that the start-up registers with the
// parameter blocks: the 16-byte project-data record and the 1536-byte
// ISOBUS record, word-aligned RAM areas.
alignas(4) static uint8_t project_data_application_u[16];
alignas(4) static uint8_t ISO_data_u[1536];

int32_t get_parameter(void) {
  store_master_build_version(pack_build_version(kBoardLibraryVersion));
  return bs_init_get_parameter(ptr_to_u32(project_data_application_u), sizeof project_data_application_u,
                               ptr_to_u32(ISO_data_u), sizeof ISO_data_u, can_init[0].baud);
}

// ---------------------------------------------------------------- boot loader

// Erases sector 0, writes the copy and checks it: 0, 1 erase or write
// failed, 2 the installed image fails its check.
static int32_t install_bootloader(uint32_t copy) {
  if (erase_flash(BOOTLOADER_ADDR, BOOTLOADER_SIZE) != 0) return 1;
  if (write_flash(BOOTLOADER_ADDR, BOOTLOADER_SIZE, u32_to_ptr<uint8_t>(copy)) != 0) return 1;
  if (check_crc32(BOOTLOADER_ADDR, IMAGE_CRC_OFFSET) != 0) return 2;
  return 0;
}

int32_t check_bootloader(uint32_t image_location) {
  if (image_location == 0u || (image_location & 3u)) return BOOT_UPDATE_BAD_LOCATION;
  if (check_crc32(image_location, IMAGE_CRC_OFFSET) != 0) return 0;
  const volatile uint32_t* copy = u32_to_ptr<const volatile uint32_t>(image_location);
  const volatile uint32_t* installed = u32_to_ptr<const volatile uint32_t>(BOOTLOADER_ADDR);
  bool same = true;
  for (uint32_t i = 0; i < BOOTLOADER_SIZE / 4u; ++i) {
    if (copy[i] != installed[i]) {
      same = false;
      break;
    }
  }
  if (same) return 0;
  // A failed first attempt (0xB001 erase/write, 0xB000 check) is retried once.
  if (install_bootloader(image_location) == 0) return 0;
  int32_t retry = install_bootloader(image_location);
  if (retry == 0) return 0;
  return retry == 1 ? BOOT_UPDATE_RETRY_WRITE_FAILED : BOOT_UPDATE_RETRY_CHECK_FAILED;
}

// ---------------------------------------------------------------- main

static void set_brown_out_level(void) {
  uint8_t level = FLASH_OB_GetBOR();
  if (level == OB_BOR_OFF || level == OB_BOR_LEVEL1) {
    FLASH_OB_Unlock();
    FLASH_OB_BORConfig(OB_BOR_LEVEL2);
    FLASH_OB_Launch();
    FLASH_OB_Lock();
  }
}

int main(void) {
  main_step_count = 0;

  main_step(1);
  CL_RegisterRoomHooks();
  cmx_flag1 = 0;
  ISO_Application.Request_OpMode = OP_MODE_UNDEFINED;
  ISO_Application.Active_OpMode = OP_MODE_UNDEFINED;
  ISO_Application.Active_SafeFault = nullptr;

  main_step(2);
  K_OS_Init();

  main_step(3);
  int32_t r = bs_init_system(BOOTLOADER_COPY_ADDR);
  if (r == STARTUP_STOP_RAM_4000 || r == STARTUP_STOP_RAM_OTHER) {
    // RAM test failed: stay here, no watchdog, no output driven.
    for (;;) __WFI();
  }

  main_step(4);
  bs_wait_12VE(8000u);

  main_step(5);
  set_brown_out_level();

  main_step(6);
  int32_t param = get_parameter();

  main_step(7);
  call_active_error_messages(1);

  main_step(8);
  SERVICE_InitializeServiceDescriptor();

  main_step(9);
  MEM_InitializeMemory(BRIDGE_Buffer, BRIDGE_BAT, BRIDGE_Descriptor, 2048u, 128u, 32u);

  main_step(10);
  SERVICE_InitializeISOApplicationDescriptor();

  main_step(11);
  if (param != 0) error_handler(208, (uint32_t)param & 0xFFu);

  main_step(12);
  hw_init_p2();

  main_step(13);
  bs_init_mem_allocation();

  main_step(14);
  init_cmx_memory_alloc(cmx_mem_address_rooms, 4);

  main_step(15);
  uint8_t kernel_results = bs_init_cmx_tasks(); // the timers signal the tasks' slots
  kernel_results = (uint8_t)(kernel_results | bs_init_cmx_timer());

  main_step(16);
  hw_init_p3();

  main_step(17);
  BRIDGE_InitializeFifo();

  main_step(18);
  Fault_InitFaultMemory();

  main_step(19);
  kernel_results = (uint8_t)(kernel_results | init_cmx_tasks(cmx_task_init_t, CMX_TASKS));

  main_step(20);
  if (kernel_results != 0u) error_handler(192, kernel_results);

  main_step(21);
  TRACK_Initialize(35, 45, 4, 3, 50, 20, 20);

  main_step(22);
  K_OS_Start();
  return 0;
}
