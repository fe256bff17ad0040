// Self-tests: the processor start-up test (supply-voltage detector set-up,
// condition flags, registers, process stack pointer, control flow; board
// error 480) and the runtime self-test task "SELFTEST" (stl_runtime_task,
// priority 254): every pass of its loop takes the ground references, proves
// that the lowest priority runs (set_lopri_task_time: the 1 ms tick reloads
// the independent watchdog only while it does), tests a block of the
// internal and the external RAM (489), checks the temperature and reference
// (460) and the supplies (488), runs the current supervision, the processor
// register test (484), the stacks (487, 492..494) and the heap (486), the
// task watchdog (455), a step of the flash checksum (483), the supply-voltage
// detector (482) and its control-flow counter pair (481). The loop never
// waits: on the board it takes all the idle time; the simulator makes one
// pass per idle stretch (__background_pass, docs/platform.md).
// Registers: PWR CR/CSR (the detector), EXTI line 16, NVIC (its line), SCB
// AIRCR (the reset request). Kernel objects: resource 3 (the CRC unit, in
// the flash checksum); the task's state is its own (the interrupt-side
// counter pair is kept by the RAM test blocks, which mask interrupts).
#include "selftest.h"

#include "adc.h"
#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_tasks.h"
#include "crc_unit.h"
#include "hw_init.h"
#include "interrupts.h"
#include "local_io_deps.h"
#include "ptr32.h"
#include "stm32f427.h"
#include "time_base.h"
#include "watchdog.h"

uint32_t ctrl_flow_cnt = 0, ctrl_flow_cnt_inv = 0xFFFFFFFFu;
uint32_t self_task_error;

namespace {

constexpr uint32_t kFlowOk = 0xFFFFFFFFu;
constexpr uint32_t kStatusWordExpected = 0xB8000000u;
constexpr uint32_t kPvdLevel = 7u;
constexpr uint32_t kPvdIrq = 1u;
constexpr uint32_t kSupplyQuietMs = 5000u;
constexpr uint32_t kGroundSamples = 32u;

// Step numbers of the control-flow counters.
enum : uint32_t {
  kStepStartup = 2,
  kStepCpu = 3,
  kStepRuntimeCpu = 2,
  kStepInternalRam = 89,
  kStepInternalRamIsr = 7,
  kStepExternalRam = 97,
  kStepExternalRamIsr = 13,
  kStepSupply = 83,
  kStepCurrents = 103,
  kStepStacks = 53,
  kStepHeap = 79,
  kStepTaskWatchdog = 5,
  kStepFlash = 73,
};

bool isr_flow_ok() { return (isr_ctrl_flow_cnt ^ isr_ctrl_flow_cnt_inv) == kFlowOk; }

} // namespace

// ---------------------------------------------------------------- start-up

void init_voltage_detection(void) {
  RCC->APB1ENR |= RCC_APB1ENR_PWREN;
  PWR->CR = (uint32_t(PWR->CR) & ~PWR_CR_PLS_Msk) | (kPvdLevel << PWR_CR_PLS_Pos) | PWR_CR_PVDE;
  EXTI->IMR |= 1u << EXTI_LINE_PVD;
  EXTI->RTSR |= 1u << EXTI_LINE_PVD;
  NVIC->IP[kPvdIrq] = uint8_t((1u << 7) | (1u << 4)); // pre-emption 1, sub-priority 1
  NVIC->ISER[0] = 1u << kPvdIrq;
}

void FailSafePOR(void) {
  SCB->AIRCR = SCB_AIRCR_VECTKEY | (uint32_t(SCB->AIRCR) & SCB_AIRCR_PRIGROUP_Msk) | SCB_AIRCR_SYSRESETREQ;
  for (;;) { // the reset takes the core
    uint32_t v = SCB->AIRCR;
    (void)v;
  }
}

uint32_t get_actual_stackpointer(void) { return uint32_t(uintptr_t(__builtin_frame_address(0))); }

static bool registers_sound(uint32_t with_lr) {
  return __cpu_reg_pattern_test(0xAAAAAAAAu, with_lr) == 0u && __cpu_reg_pattern_test(0x55555555u, with_lr) == 0u &&
         __cpu_reg_coupling_test(with_lr) == 0u;
}

uint32_t stl_startup_cpu_test(void) {
  ctrl_flow_cnt += kStepCpu;
  if (__cpu_flags_test() != kStatusWordExpected) FailSafePOR();
  if (!registers_sound(1u)) FailSafePOR();
  if (__cpu_psp_test(0xAAAAAAA8u) != 0xAAAAAAA8u || __cpu_psp_test(0x55555554u) != 0x55555554u) FailSafePOR();
  ctrl_flow_cnt_inv -= kStepCpu;
  return 1;
}

uint32_t stl_runtime_cpu_test(void) {
  ctrl_flow_cnt += kStepCpu;
  if (!registers_sound(0u)) FailSafePOR();
  ctrl_flow_cnt_inv -= kStepCpu;
  return 1;
}

int32_t stl_startup(void) {
  ctrl_flow_cnt = kStepStartup;
  ctrl_flow_cnt_inv = kFlowOk;
  init_voltage_detection();
  if (stl_startup_cpu_test() == 1u) ctrl_flow_cnt_inv -= kStepStartup;
  if ((ctrl_flow_cnt ^ ctrl_flow_cnt_inv) != kFlowOk) {
    write_error_array(BOARD_ERROR_STARTUP_FLOW, ctrl_flow_cnt);
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------- runtime task

namespace {

struct TaskState {
  uint32_t supply_quiet_until;
  uint32_t ground_sums[2];
  uint32_t ground_count;
  uint32_t ram_flags;
  uint32_t last_supply_mask;
  uint32_t reported_supply_mask;
};

void ground_references(TaskState& s) {
  const int32_t gndl = get_adc(special_io_ad_ch[POW_GNDL]);
  const int32_t bts = get_adc(special_io_ad_ch[POW_GND_BTS]);
  s.ground_sums[0] += uint32_t(gndl);
  s.ground_sums[1] += uint32_t(bts);
  if (++s.ground_count == kGroundSamples) {
    v_middle_gndl = uint16_t(s.ground_sums[0] / kGroundSamples);
    v_middle_bts = uint16_t(s.ground_sums[1] / kGroundSamples);
    s.ground_sums[0] = s.ground_sums[1] = 0;
    s.ground_count = 0;
  }
}

// The RAM tests' step: one block of each memory; the flags of a failure
// stay until the internal test passes a block again.
void ram_tests(TaskState& s) {
  ++self_task_error;
  ctrl_flow_cnt += kStepInternalRam;
  isr_ctrl_flow_cnt += kStepInternalRamIsr;
  const uint32_t internal = stl_transp_marchc();
  isr_ctrl_flow_cnt_inv -= kStepInternalRamIsr;
  if (internal == STL_STEP_PASSED || internal == STL_RUN_FINISHED) {
    s.ram_flags = 0;
    if (internal == STL_RUN_FINISHED) {
      isr_ctrl_flow_cnt = 0;
      isr_ctrl_flow_cnt_inv = kFlowOk;
    }
  } else {
    s.ram_flags |= (internal == STL_STATE_CORRUPT || internal == STL_CELL_FAILED) ? 0x01u : 0x02u;
  }
  if (!isr_flow_ok()) s.ram_flags |= 0x04u;
  ctrl_flow_cnt_inv -= kStepInternalRam;

  uint8_t count = 0;
  const hw_ram_area_struct* areas = stl_ext_ram_areas(&count);
  if (areas) {
    ctrl_flow_cnt += kStepExternalRam;
    if (!stl_ext_ram_init_started) {
      stl_ext_ram_init(areas, count);
      stl_ext_ram_init_started = 1;
    }
    isr_ctrl_flow_cnt += kStepExternalRamIsr;
    const uint32_t external = stl_transp_ext_ram_marchc();
    isr_ctrl_flow_cnt_inv -= kStepExternalRamIsr;
    if (external == STL_STATE_CORRUPT || external == STL_CELL_FAILED)
      s.ram_flags |= 0x10u;
    else if (external != STL_STEP_PASSED && external != STL_RUN_FINISHED)
      s.ram_flags |= 0x20u;
    if (external != STL_STEP_PASSED) stl_ext_ram_init_started = 0; // the next pass, or again after a failure
    if (!isr_flow_ok()) s.ram_flags |= 0x40u;
    ctrl_flow_cnt_inv -= kStepExternalRam;
  }
  write_error_array(BOARD_ERROR_RAM_TEST, s.ram_flags);
}

// A failing supply row is reported only when the same rows failed in the
// loop before (after the first 5 s); the first loop without a failure
// after a report clears it.
void supply_checks(TaskState& s) {
  ctrl_flow_cnt += kStepSupply;
  check_int_value();
  const uint32_t mask = check_power_supply_run() >> 16;
  if (slave_download_active()) s.last_supply_mask = 0;
  if (int32_t(time_ms() - s.supply_quiet_until) >= 0) {
    if (mask != 0 && mask == s.last_supply_mask) {
      write_error_array(BOARD_ERROR_SUPPLY, mask);
      s.reported_supply_mask = mask;
    } else if (mask == 0 && s.reported_supply_mask != 0) {
      write_error_array(BOARD_ERROR_SUPPLY, 0);
      s.reported_supply_mask = 0;
    }
  }
  s.last_supply_mask = mask;
  ctrl_flow_cnt_inv -= kStepSupply;
}

void stack_and_heap_checks(void) {
  ctrl_flow_cnt += kStepStacks;
  write_error_array(BOARD_ERROR_STACK, stl_check_stack());
  uint32_t where = 0;
  const int32_t verdict = stl_get_stack_check_result(&where);
  if (verdict >= 1 && verdict <= 3) write_error_array(uint16_t(491 + verdict), where);
  ctrl_flow_cnt_inv -= kStepStacks;
  ctrl_flow_cnt += kStepHeap;
  write_error_array(BOARD_ERROR_HEAP, stl_check_heap());
  ctrl_flow_cnt_inv -= kStepHeap;
}

void task_watchdog_check(void) {
  ctrl_flow_cnt += kStepTaskWatchdog;
  const uint16_t active = get_used_tasks_in_watchdog();
  const uint16_t alerts = uint16_t(get_task_alert_in_watchdog() & active);
  if (alerts && !slave_download_active())
    write_error_array(BOARD_ERROR_TASK_WATCHDOG, uint32_t(alerts) | uint32_t(active) << 16);
  ctrl_flow_cnt_inv -= kStepTaskWatchdog;
}

void flash_checksum_step(void) {
  ctrl_flow_cnt += kStepFlash;
  if (crc32_use_by_spi_com_task) {
    K_Resource_Release(RESOURCE_CRC);
  } else {
    if (!stl_flash_crc32_started) {
      stl_flash_crc32_init();
      stl_flash_crc32_started = 1;
    }
    const uint32_t r = stl_crc32_run();
    switch (r) {
    case STL_STEP_PASSED:
      write_error_array(BOARD_ERROR_FLASH_CHECKSUM, 0);
      break;
    case STL_RUN_FINISHED:
      flashtest_result = stl_flash_area_start();
      write_error_array(BOARD_ERROR_FLASH_CHECKSUM, 0);
      stl_flash_crc32_started = 0;
      break;
    case STL_CRC_UNIT_BUSY:
    case STL_CRC_UNIT_CHANGED:
      stl_flash_crc32_started = 0;
      flashtest_result = 0;
      write_error_array(BOARD_ERROR_FLASH_CHECKSUM, 0);
      break;
    default:
      flashtest_result = 0; // no valid run before the fault is reported
      stl_flash_crc32_started = 0;
      write_error_array(BOARD_ERROR_FLASH_CHECKSUM, r << 8 | 0x91u);
      break;
    }
  }
  ctrl_flow_cnt_inv -= kStepFlash;
}

void supply_detector_check(void) {
  const uint32_t status = PWR->CSR;
  if (status & PWR_CSR_PVDO) write_error_array(BOARD_ERROR_SUPPLY_DETECTOR, status & ~(1u << 14));
}

} // namespace

void stl_runtime_task(void) {
  stl_init_runtime_checks();
  TaskState s{};
  s.supply_quiet_until = time_ms() + kSupplyQuietMs;
  for (;;) {
    ground_references(s);
    set_lopri_task_time();
    if (!get_dma_active()) ram_tests(s);
    supply_checks(s);
    ctrl_flow_cnt += kStepCurrents;
    check_current_universal_input();
    check_current_hs_switch_vnd7020();
    ctrl_flow_cnt_inv -= kStepCurrents;
    ctrl_flow_cnt += kStepRuntimeCpu;
    if (stl_runtime_cpu_test() != 1u) write_error_array(BOARD_ERROR_CPU_TEST, 0x71u);
    ctrl_flow_cnt_inv -= kStepRuntimeCpu;
    stack_and_heap_checks();
    task_watchdog_check();
    flash_checksum_step();
    supply_detector_check();
    if ((ctrl_flow_cnt ^ ctrl_flow_cnt_inv) != kFlowOk) {
      write_error_array(BOARD_ERROR_CONTROL_FLOW, ctrl_flow_cnt);
      ctrl_flow_cnt = 0;
      ctrl_flow_cnt_inv = kFlowOk;
    }
    __background_pass(STL_PASS_CYCLES);
  }
}
