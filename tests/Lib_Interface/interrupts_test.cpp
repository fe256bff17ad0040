// Interrupt dispatch and crash record: a vector without callback and an
// injected hard fault write the crash record (task slot, control-block
// fields, tick counter, fault registers, EXC_RETURN, LR/PC of the frame)
// and put the outputs into their safe state; the record survives the power
// cycle and is reported at the next start. Callback registration, interrupt
// configuration, external lines and the DMA helpers.
#include <gtest/gtest.h>

#include "adc.h"
#include "digital_io.h"
#include "image_boot.h"
#include "interrupts.h"
#include "mcu/core_model.h"
#include "mcu/exti_testctl.h"
#include "startup.h"
#include "support/test_board.h"
#include "time_base.h"

namespace {

uint8_t g_slot;
uint32_t g_tick_at_crash;
uint32_t g_calls;
uint32_t g_last_irq;

void count_callback(uint32_t n) {
  ++g_calls;
  g_last_irq = n;
}

class CrashRecord : public ::testing::Test {
protected:
  void SetUp() override {
    g_slot = 0;
    g_tick_at_crash = 0;
  }
  void TearDown() override { sim::power_off(); }
  static test::BoardOptions nv(const std::string& dir) {
    test::BoardOptions o;
    o.nv_dir = dir;
    return o;
  }
  // Boots the real image on the same non-volatile folder.
  static void next_start_reports(const std::string& dir, uint32_t expected_463) {
    test::boot_image(dir);
    ASSERT_EQ(sim::run_until(sim::now() + 2 * sim::kSecond, test::kernel_started), sim::Stop::Condition);
    EXPECT_EQ(test::board_error(463), expected_463);
  }
};

// A task that enables TAMPER (interrupt 2, no callback) and raises it.
// Status LED output PD2 driven high; the safe state must switch it off.
constexpr uint32_t kOutputChannel = 0x32u;
bool output_is_high() { return (GPIOD->ODR >> 2) & 1u; }

void task_raises_unhandled_irq() {
  init_dio_channel(kOutputChannel, 1, 1);
  init_interrupt(2, 0, 0, 1);
  K_Event_Wait(0x0001, 5, K_EVENT_CLEAR_MATCH); // e_match 1 for the record, time-out 5 ticks
  g_tick_at_crash = K_OS_Tick_Get_Ctr();
  mcu::irq_pend(2);
  K_Task_Wait(0); // the interrupt is taken at this kernel call
}

TEST_F(CrashRecord, UnhandledInterruptInTaskRecordsTaskAndStops) {
  std::string dir = test::fresh_nv_dir("crash_irq");
  {
    test::KernelBoard board(
        [] {
          K_Task_Create_Stack(30, &g_slot, task_raises_unhandled_irq, nullptr);
          K_Task_Start(g_slot);
        },
        nv(dir));
    board.run_ms(50);
    ASSERT_NE(g_slot, 0u);
    EXPECT_EQ(test::backup_reg(CRASH_REG_EXCEPTION), 2u | (uint32_t(g_slot) << 16));
    EXPECT_EQ(test::backup_reg(CRASH_REG_TASK_STATE), uint32_t(K_TS_READY) | (30u << 24));
    EXPECT_EQ(test::backup_reg(CRASH_REG_TASK_ENTRY), uint32_t(uintptr_t(&task_raises_unhandled_irq)));
    EXPECT_EQ(test::backup_reg(CRASH_REG_TASK_EVENTS), 0x0001u << 16);
    EXPECT_EQ(test::backup_reg(CRASH_REG_TICK), g_tick_at_crash);
    EXPECT_EQ(test::backup_reg(CRASH_REG_EXC_RETURN), 0xFFFFFFFDu); // thread mode, process stack
    EXPECT_NE(test::backup_reg(CRASH_REG_PC), 0u);
    EXPECT_FALSE(output_is_high()); // deactivate_all_functions switched every output off
    // The handler stays in deactivate_ecu: the tick no longer runs.
    uint32_t t = time_ms();
    board.run_ms(20);
    EXPECT_EQ(time_ms(), t);
  }
  next_start_reports(dir, 0u); // not a hard fault: no 463
}

void task_hard_faults() {
  init_dio_channel(kOutputChannel, 1, 1);
  mcu::inject_fault(mcu::EXC_HARDFAULT, 0x00000100u, 0x40000000u, 0, 0x12345678u);
  K_Task_Wait(0);
}

TEST_F(CrashRecord, HardFaultInTaskIsRecordedAndReportedAtNextStart) {
  std::string dir = test::fresh_nv_dir("crash_hf");
  uint32_t record = 0;
  {
    test::KernelBoard board(
        [] {
          K_Task_Create_Stack(40, &g_slot, task_hard_faults, nullptr);
          K_Task_Start(g_slot);
        },
        nv(dir));
    board.run_ms(20);
    record = test::backup_reg(CRASH_REG_EXCEPTION);
    EXPECT_EQ(record, CRASH_EXC_HARDFAULT_CODE | (uint32_t(g_slot) << 16));
    EXPECT_EQ(test::backup_reg(CRASH_REG_HFSR), 0x40000000u);
    EXPECT_EQ(test::backup_reg(CRASH_REG_CFSR), 0x00000100u);
    EXPECT_EQ(test::backup_reg(CRASH_REG_BFAR), 0x12345678u);
    EXPECT_EQ(test::backup_reg(CRASH_REG_TASK_STATE) >> 24, 40u);
    EXPECT_EQ(test::backup_reg(CRASH_REG_TASK_ENTRY), uint32_t(uintptr_t(&task_hard_faults)));
    EXPECT_FALSE(output_is_high());
  }
  next_start_reports(dir, record);
}

TEST_F(CrashRecord, CrashWithoutTaskRecordsZeroTaskFields) {
  test::KernelBoard board(
      [] {
        init_interrupt(2, 0, 0, 1);
        mcu::irq_pend(2);
        (void)uint32_t(SCB->ICSR); // taken here, on the main stack, before the kernel starts
      },
      nv(test::fresh_nv_dir("crash_notask")));
  board.run_ms(5);
  EXPECT_EQ(test::backup_reg(CRASH_REG_EXCEPTION), 2u);
  EXPECT_EQ(test::backup_reg(CRASH_REG_TASK_STATE), 0u);
  EXPECT_EQ(test::backup_reg(CRASH_REG_TASK_ENTRY), 0u);
  EXPECT_EQ(test::backup_reg(CRASH_REG_TASK_EVENTS), 0u);
  EXPECT_EQ(test::backup_reg(CRASH_REG_EXC_RETURN), 0xFFFFFFF9u); // main stack
  EXPECT_FALSE(test::kernel_started());
}

// ------------------------------------------------------------ configuration

class IrqConfig : public ::testing::Test {
protected:
  void SetUp() override {
    g_calls = 0;
    g_last_irq = 0;
  }
  void TearDown() override { sim::power_off(); }
};

TEST_F(IrqConfig, RegisterCallbackAnswersPerEntryState) {
  EXPECT_EQ(register_irq_callback(89, count_callback, 1), -1);
  EXPECT_EQ(register_irq_callback(3, nullptr, 1), -1);
  EXPECT_EQ(register_irq_callback(3, count_callback, 0), 0);
  irq_callback_t other = [](uint32_t) {};
  EXPECT_EQ(register_irq_callback(3, other, 0), -2);
  EXPECT_EQ(register_irq_callback(3, other, 2), -2);
  EXPECT_EQ(irq_handler_callback[3].fcn_ptr, count_callback);
  EXPECT_EQ(register_irq_callback(3, other, 1), 1);
  EXPECT_EQ(irq_handler_callback[3].fcn_ptr, other);
  EXPECT_EQ(register_irq_callback(88, count_callback, 0), 0); // entry without vector
  // The image's initial content: the converter's DMA completion on DMA2 stream 0.
  EXPECT_EQ(irq_handler_callback[56].fcn_ptr, call_adc_dma_result_adc3);
  EXPECT_EQ(irq_handler_callback[5].fcn_ptr, nullptr);
}

TEST_F(IrqConfig, InitInterruptWritesSubPriorityOnlyAndEnables) {
  test::KernelBoard board([] {});
  EXPECT_EQ(init_interrupt(5, 1, 9, 1), 0);
  EXPECT_EQ(NVIC->IP[5], 0x70u);
  EXPECT_TRUE(NVIC->ISER[0] & (1u << 5));
  EXPECT_EQ(init_interrupt(37, 0, 2, 1), 0);
  EXPECT_EQ(NVIC->IP[37], 0x20u);
  EXPECT_EQ(init_interrupt(5, 0, 0, 0), 0);
  EXPECT_FALSE(NVIC->ISER[0] & (1u << 5));
  EXPECT_EQ(init_interrupt(5, 0, 0, 2), -1);
  EXPECT_EQ(init_interrupt(89, 0, 0, 1), -1);
  EXPECT_EQ(init_interrupt(88, 0, 0, 1), 0);
}

TEST_F(IrqConfig, DeinitDisablesClearsAndZeroesPriorities) {
  test::KernelBoard board([] {});
  __disable_irq();
  init_interrupt(40, 0, 3, 1);
  mcu::irq_pend(40);
  deinit_all_interrupt();
  __enable_irq();
  EXPECT_EQ(NVIC->ISER[1], 0u);
  EXPECT_EQ(NVIC->ISPR[1], 0u);
  EXPECT_EQ(NVIC->IP[40], 0u);
}

TEST_F(IrqConfig, CallbackRunsWithItsNumberAndDmaVectorClearsItsMark) {
  test::KernelBoard board([] {
    register_irq_callback(11, count_callback, 0); // DMA1 stream 0
    set_dma_active(1);
    set_dma_active(2);
    init_interrupt(11, 0, 0, 1);
    mcu::irq_pend(11);
  });
  board.run_ms(1);
  EXPECT_EQ(g_calls, 1u);
  EXPECT_EQ(g_last_irq, 11u);
  EXPECT_EQ(get_dma_active(), 1u << 2);
  EXPECT_EQ(test::backup_reg(CRASH_REG_EXCEPTION), 0u); // no crash record
}

TEST_F(IrqConfig, ExternalLineRoutedAndRaisesItsVector) {
  test::KernelBoard board([] {});
  board.run_ms(1); // vector table in place
  EXPECT_EQ(config_external_interrupt(144, 1), -1);
  ASSERT_EQ(config_external_interrupt(0x85, 2), 0); // port I pin 5, falling edge
  EXPECT_TRUE(RCC->APB2ENR & RCC_APB2ENR_SYSCFGEN);
  EXPECT_TRUE(SYSCFG->CMPCR & SYSCFG_CMPCR_READY);
  EXPECT_EQ(mcu::exti_port_of_line(5), 8u);
  EXPECT_EQ(EXTI->IMR & (1u << 5), 1u << 5);
  EXPECT_EQ(EXTI->EMR & (1u << 5), 0u);
  EXPECT_EQ(EXTI->FTSR & (1u << 5), 1u << 5);
  EXPECT_EQ(EXTI->RTSR & (1u << 5), 0u);
  EXPECT_EQ(config_external_interrupt(0x03, 3), 0);
  EXPECT_EQ(EXTI->RTSR & EXTI->FTSR & (1u << 3), 1u << 3);
  EXPECT_EQ(config_external_interrupt(0x04, 7), -1);
  EXPECT_EQ(EXTI->IMR & (1u << 4), 1u << 4); // left unmasked

  // EXTI9_5 is kernel-wrapped and dispatches to the callback of entry 23.
  static uint8_t nesting_in_callback;
  irq_callback_t probe = [](uint32_t n) {
    count_callback(n);
    nesting_in_callback = int_count;
    EXTI->PR = 1u << 5;
  };
  register_irq_callback(23, probe, 1);
  init_interrupt(23, 0, 0, 1);
  mcu::exti_edge(5, false);
  board.run_ms(1);
  EXPECT_EQ(g_calls, 1u);
  EXPECT_EQ(g_last_irq, 23u);
  EXPECT_EQ(nesting_in_callback, 1u); // inside the kernel's interrupt entry
  EXPECT_EQ(int_count, 0u);           // and left through its exit
}

TEST_F(IrqConfig, PriorityGroupingSixWithKey) {
  test::KernelBoard board([] {});
  set_interrupt_priority_group();
  EXPECT_EQ((SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos, 6u);
}

TEST_F(IrqConfig, DmaActiveMarks) {
  EXPECT_EQ(set_dma_active(32), 255u);
  EXPECT_EQ(set_dma_active(9), 9u);
  EXPECT_EQ(get_dma_active(), 1u << 9);
  EXPECT_EQ(clear_dma_active(4), 255u); // not set
  EXPECT_EQ(clear_dma_active(40), 255u);
  EXPECT_EQ(clear_dma_active(9), 9u);
  EXPECT_EQ(get_dma_active(), 0u);
  set_dma_active(31);
  EXPECT_EQ(clear_dma_active(4), 4u); // bit 31 permits it
  EXPECT_EQ(get_dma_active(), 1u << 31);
}

TEST_F(IrqConfig, DmaStreamHelpers) {
  test::KernelBoard board([] {});
  RCC->AHB1ENR |= RCC_AHB1ENR_DMA1EN | RCC_AHB1ENR_DMA2EN;
  EXPECT_EQ(reset_dma_stream_int_flags(nullptr), -13);
  EXPECT_EQ(reset_dma_stream_int_flags(reinterpret_cast<DMA_Stream_TypeDef*>(uintptr_t(DMA1_BASE + 0x14u))), -12);
  EXPECT_EQ(reset_dma_stream_int_flags(reinterpret_cast<DMA_Stream_TypeDef*>(uintptr_t(GPIOA_BASE))), -12);
  EXPECT_EQ(reset_dma_stream_int_flags(DMA1_Stream0), 0);
  EXPECT_EQ(reset_dma_stream_int_flags(DMA2_Stream7), 0);
  EXPECT_EQ(check_dma(DMA2_Stream3), 0u);
}

} // namespace
