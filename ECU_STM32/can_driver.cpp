// CAN driver: channels 0 and 1 on the bxCAN controllers (registers of
// BXCAN1 / BXCAN2: MCR, MSR, TSR, RF0R, RF1R, IER, ESR, BTR, the transmit
// and receive mailboxes, the filter banks), channel 2 on the slave processor
// through the master/slave link. Owns the 128-frame receive and transmit
// rings of the three channels, the bus-load counts, the bus-off pause of
// channel 0 (checked by the 1 ms tick) and the termination relays (PI6,
// PD6, PC13, PC12). Interrupt lines 19/20/21/22 (channel 0) and 63/64/65/66
// (channel 1). Received frames are announced with callback_can_rec.
#include "can_driver.h"

#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "interrupts.h"
#include "parameter_block.h"
#include "stm32f427.h"
#include "stm32f4/can.h"
#include "stm32f4/dbgmcu.h"
#include "stm32f4/gpio.h"
#include "time_base.h"
#include "isobus_names.h"

// ---------------------------------------------------------------- tables and state
const uint16_t baudrate_kbaud[MAX_NR_BAUDRATE] = {50, 100, 125, 250, 500, 1000};

// Bit timing for the 42 MHz controller clock: 1 + 16 + 4 = 21 quanta a bit,
// sample point at 17 of 21.
const CAN_Init_Type can_init_t[MAX_NR_BAUDRATE] = {
    {0, 15, 3, 40}, {0, 15, 3, 20}, {0, 15, 3, 16}, {0, 15, 3, 8}, {0, 15, 3, 4}, {0, 15, 3, 2},
};

// Every ring empty from the start (init_can empties them again).
volatile _send_buffer_ tx_buffer[CAN_CHANNELS] = {
    {{}, 0, CAN_RING_FRAMES}, {{}, 0, CAN_RING_FRAMES}, {{}, 0, CAN_RING_FRAMES}};
volatile _receive_buffer_ rx_buffer[CAN_CHANNELS] = {
    {{}, 0, CAN_RING_FRAMES}, {{}, 0, CAN_RING_FRAMES}, {{}, 0, CAN_RING_FRAMES}};
static_assert(CAN_CHANNELS == 3, "one initialiser per channel");
uint8_t internal_baud_buffer[CAN_CHANNELS];
uint16_t bits_per_ms[CAN_CHANNELS];
uint32_t last_ticks[CAN_CHANNELS];
volatile uint8_t receive_can_overflow_hw_buffer[2];
uint8_t can_filter_active;
volatile uint32_t can_sce_counter;
volatile uint32_t bus_timeout_iso;
uint8_t init_can_term_done;

namespace {

constexpr uint32_t kStdIdLimit = 0x800u;
constexpr uint16_t kInitAckPolls = 0xFFFFu;
constexpr uint8_t kMaxFramesPerInterrupt = 240;
constexpr uint32_t kBusoffCheckPeriodMs = 50;
constexpr uint32_t kBusyLoopRoundsPerMs = 10000;
constexpr uint8_t kCanIrqPriority = 3;
constexpr uint8_t kCanIrqSubPriority = 1;

// Ports by number (A = 0).
constexpr unsigned PORT_A = 0, PORT_B = 1, PORT_C = 2, PORT_D = 3, PORT_H = 7, PORT_I = 8;
constexpr uint32_t kGpioAfCan = 9;
constexpr unsigned kCan0RxPin = 11; // PA11

struct ChannelHw {
  CAN_TypeDef* regs;
  uint32_t rcc_bit;
  uint8_t irq_tx, irq_rx0, irq_sce;
  uint32_t ier;
};
const ChannelHw kHw[2] = {
    {BXCAN1, RCC_APB1_CAN1, CAN1_TX_IRQn, CAN1_RX0_IRQn, CAN1_SCE_IRQn, CAN_IER_CHANNEL0},
    {BXCAN2, RCC_APB1_CAN2, CAN2_TX_IRQn, CAN2_RX0_IRQn, CAN2_SCE_IRQn, CAN_IER_CHANNEL1},
};

// Interrupt lock by saving and restoring the interrupt mask.
struct IrqLock {
  uint32_t saved;
  IrqLock() : saved(__get_PRIMASK()) { __disable_irq(); }
  ~IrqLock() { __set_PRIMASK(saved); }
  IrqLock(const IrqLock&) = delete;
  IrqLock& operator=(const IrqLock&) = delete;
};

void copy_in(volatile canframe* dst, const canframe* src) {
  for (unsigned i = 0; i < 6; ++i) dst->u32[i] = src->u32[i];
}
void copy_out(canframe* dst, const volatile canframe* src) {
  for (unsigned i = 0; i < 6; ++i) dst->u32[i] = src->u32[i];
}

uint8_t next_slot(uint8_t p) { return uint8_t((p + 1u) % CAN_RING_FRAMES); }

GPIO_TypeDef* port_regs(unsigned port) { return (GPIO_TypeDef*)(uintptr_t)GPIO_PORT_BASE(port); }

void pin_mode(unsigned port, unsigned pin, uint32_t mode) {
  GPIO_TypeDef* g = port_regs(port);
  g->MODER = (g->MODER & ~(3u << (2 * pin))) | (mode << (2 * pin));
}

void pin_af(unsigned port, unsigned pin, uint32_t af) {
  GPIO_TypeDef* g = port_regs(port);
  unsigned r = pin / 8, sh = 4 * (pin % 8);
  g->AFR[r] = (g->AFR[r] & ~(0xFu << sh)) | (af << sh);
  pin_mode(port, pin, GPIO_MODE_AF);
}

void pin_set(unsigned port, unsigned pin) { port_regs(port)->BSRR = 1u << pin; }
void pin_reset(unsigned port, unsigned pin) { port_regs(port)->BSRR = 1u << (pin + 16); }

void activate_can0_clock() { RCC->AHB1ENR |= RCC_AHB1ENR_GPIOEN(PORT_A) | RCC_AHB1ENR_GPIOEN(PORT_H); }
void activate_can1_clock() { RCC->AHB1ENR |= RCC_AHB1ENR_GPIOEN(PORT_B); }

void channel_irqs(uint8_t no, uint8_t command) {
  init_interrupt(kHw[no].irq_tx, kCanIrqPriority, kCanIrqSubPriority, command);
  init_interrupt(kHw[no].irq_rx0, kCanIrqPriority, kCanIrqSubPriority, command);
  init_interrupt(kHw[no].irq_sce, kCanIrqPriority, kCanIrqSubPriority, command);
}

// The error-handling byte of the board project data and the termination
// byte of the manufacturer data (parameter blocks).
uint8_t& error_mask_byte();
uint8_t termination_byte();

// Channel 0 stops taking part: interrupts off, automatic bus-off management
// off, and the pause of BUSOFF_TIMEOUT starts.
void shut_off_channel0() {
  CAN_TypeDef* c = BXCAN1;
  c->MCR |= CAN_MCR_INRQ;
  c->MCR &= ~CAN_MCR_ABOM;
  c->IER = 0;
  c->MCR &= ~CAN_MCR_INRQ;
  if (bus_timeout_iso == 0) {
    uint32_t end = time_ms() + BUSOFF_TIMEOUT;
    bus_timeout_iso = end ? end : 1u; // 0 means "no pause"
  }
}

void rx_fifo(uint8_t no, uint8_t fifo) {
  CAN_TypeDef* c = kHw[no].regs;
  reg32& rfr = fifo ? c->RF1R : c->RF0R;
  uint8_t taken = 0;
  while ((rfr & CAN_RFR_FMP_Msk) && taken < kMaxFramesPerInterrupt) {
    put_next_rx_can_frame(no, fifo);
    rfr = CAN_RFR_RFOM;
    ++taken;
  }
  rfr = CAN_RFR_FULL;
  if (rfr & CAN_RFR_FOVR) {
    rfr = CAN_RFR_FOVR;
    receive_can_overflow_hw_buffer[no] = 1;
  }
  if (taken) callback_can_rec(no);
}

void wait_ms(uint16_t ms) {
  if (CMX_KernelRunning() && K_OS_Task_Slot_Get() != 0) {
    K_Task_Wait(ms);
    return;
  }
  for (uint32_t i = 0; i < uint32_t(ms) * kBusyLoopRoundsPerMs; ++i) __NOP();
}

} // namespace

// ---------------------------------------------------------------- channel interface
int32_t init_can(uint8_t no, uint8_t nr_baudrate) {
  if (no >= CAN_CHANNELS || nr_baudrate >= MAX_NR_BAUDRATE) return RETURN_CAN_PARAMETER_INVALID;
  internal_baud_buffer[no] = nr_baudrate;
  int32_t rings = buffer_init(no);
  int32_t hw = no < 2 ? can_hw_init(no, nr_baudrate) : init_can_slave(no, nr_baudrate);
  bits_per_ms[no] = baudrate_kbaud[nr_baudrate];
  return hw != 0 ? hw : rings;
}

int32_t receive_can(uint8_t no, CANMsg* msg) { return get_next_rx_can_frame(no, msg); }

int32_t send_can(uint8_t no, CANMsg* msg) { return put_next_tx_can_frame(no, msg); }

uint32_t can_status(uint8_t no) {
  if (no >= 2) return 0;
  uint32_t s = kHw[no].regs->ESR;
  if (receive_can_overflow_hw_buffer[no]) s |= CAN_STATUS_RECEIVE_OVERFLOW_HW;
  return s;
}

int32_t status_can(uint8_t no, uint32_t* status) {
  if (no >= CAN_CHANNELS || !status) return RETURN_CAN_PARAMETER_INVALID;
  uint32_t s = 0;
  if (no < 2) {
    s = can_status(no);
  } else {
    const int32_t slave = get_can_status(no); // negative: the slave has no status to give
    s = slave < 0 ? 0u : uint32_t(slave);
  }
  *status = s | (uint32_t(can_buffer_status(no)) << 14);
  return RETURN_CAN_OK;
}

int32_t receive_msg_can_available(uint8_t no) {
  if (no >= CAN_CHANNELS) return RETURN_CAN_PARAMETER_INVALID;
  return int32_t(CAN_RING_FRAMES) - rx_buffer[no].free_buf;
}

int32_t send_can_free_buffer(uint8_t no) {
  if (no >= CAN_CHANNELS) return RETURN_CAN_PARAMETER_INVALID;
  return tx_buffer[no].free_buf;
}

int32_t send_can_pending(uint8_t no) {
  if (no >= CAN_CHANNELS) return RETURN_CAN_PARAMETER_INVALID;
  int32_t n = int32_t(CAN_RING_FRAMES) - tx_buffer[no].free_buf;
  if (no < 2) {
    const uint32_t tsr = kHw[no].regs->TSR;
    for (uint8_t m = 0; m < 3; ++m) n += (tsr & CAN_TSR_TME(m)) ? 0 : 1;
  }
  return n;
}

int32_t can_busload(uint8_t no) {
  if (no >= CAN_CHANNELS) return RETURN_CAN_PARAMETER_INVALID;
  uint32_t bits, now;
  {
    IrqLock lock;
    bits = rx_buffer[no].bit_count + tx_buffer[no].bit_count;
    rx_buffer[no].bit_count = 0;
    tx_buffer[no].bit_count = 0;
    now = time_ms();
  }
  int32_t elapsed = int32_t(now - last_ticks[no]);
  if (elapsed < 0) elapsed = ~elapsed;
  last_ticks[no] = now;
  uint64_t capacity = uint64_t(bits_per_ms[no]) * uint32_t(elapsed);
  if (capacity == 0) return RETURN_CAN_PARAMETER_INVALID;
  if (bits > capacity) return MAX_BUSLOAD;
  return int32_t(uint64_t(bits) * 100u / capacity);
}

uint8_t get_can_on_proc(void) { return 2; }
uint8_t get_can_on_module(void) { return 3; }

uint8_t can_subbusses(void) {
  if (get_can_term() == CAN0_TERM_OFF_CAN1_TERM_OFF_CONNECT) return 0;
  return uint8_t(get_can_on_proc() + can_on_slave() - 1);
}

uint32_t is_can0_initialised(void) {
  if (!(RCC->APB1ENR & RCC_APB1_CAN1)) return 1;
  return BXCAN1->IER == 0 ? 1u : 0u;
}

void set_can_error_detect(uint8_t mask) {
  error_mask_byte() =
      uint8_t(((mask & HANDLE_CAN_BUS_OFF) ? 0x04u : 0u) | ((mask & HANDLE_CAN_ACK_ERROR) ? 0x30u : 0u));
}

uint8_t get_can_error_detect(void) {
  uint8_t b = error_mask_byte();
  return uint8_t(((b & 0x04u) ? HANDLE_CAN_BUS_OFF : 0u) | ((b & 0x30u) ? HANDLE_CAN_ACK_ERROR : 0u));
}

void set_can_error_mask(uint8_t mask) { set_can_error_detect(mask); }
uint8_t get_can_error_mask(void) { return get_can_error_detect(); }

uint8_t can_error_detect(void) {
  uint8_t b = error_mask_byte();
  return b == 0xFFu ? 0x36u : uint8_t(b & 0x77u);
}

// ---------------------------------------------------------------- rings
uint32_t can_frame_bits(const CANMsg* msg) {
  uint32_t len = msg->len > 8 ? 8u : msg->len;
  return 8u * len + (msg->b29 ? 76u : 56u);
}

int32_t buffer_init(uint8_t no) {
  if (no >= CAN_CHANNELS) return RETURN_CAN_PARAMETER_INVALID;
  IrqLock lock;
  tx_buffer[no].free_buf = CAN_RING_FRAMES;
  tx_buffer[no].overrun = 0;
  tx_buffer[no].in_ptr = 0;
  tx_buffer[no].out_ptr = 0;
  tx_buffer[no].bit_count = 0;
  rx_buffer[no].free_buf = CAN_RING_FRAMES;
  rx_buffer[no].overrun = 0;
  rx_buffer[no].in_ptr = 0;
  rx_buffer[no].out_ptr = 0;
  rx_buffer[no].bit_count = 0;
  return RETURN_CAN_OK;
}

int32_t get_next_rx_can_frame(uint8_t no, CANMsg* msg) {
  if (no >= CAN_CHANNELS || !msg) return RETURN_CAN_PARAMETER_INVALID;
  IrqLock lock;
  volatile _receive_buffer_& r = rx_buffer[no];
  if (r.free_buf >= CAN_RING_FRAMES) return RETURN_CAN_NO_DATA;
  canframe f;
  copy_out(&f, &r.buf[r.out_ptr]);
  *msg = f.msg;
  r.out_ptr = next_slot(r.out_ptr);
  r.free_buf = uint8_t(r.free_buf + 1);
  return RETURN_CAN_OK;
}

int32_t put_next_tx_can_frame(uint8_t no, CANMsg* msg) {
  if (no >= CAN_CHANNELS || !msg) return RETURN_CAN_PARAMETER_INVALID;
  IrqLock lock;
  volatile _send_buffer_& t = tx_buffer[no];
  if (t.free_buf == 0) {
    t.overrun = 1;
    return RETURN_CAN_NO_BUFFER;
  }
  canframe f;
  f.msg = *msg;
  copy_in(&t.buf[t.in_ptr], &f);
  t.in_ptr = next_slot(t.in_ptr);
  t.free_buf = uint8_t(t.free_buf - 1);
  if (no < 2) can_tx(no); // still locked: a mailbox is never loaded twice
  return RETURN_CAN_OK;
}

void put_next_rx_can_frame(uint8_t no, uint8_t fifo) {
  volatile _receive_buffer_& r = rx_buffer[no];
  if (r.free_buf == 0) {
    r.overrun = 1;
    return;
  }
  CAN_TypeDef* c = kHw[no].regs;
  CAN_FIFOMailBox_TypeDef& m = c->sFIFOMailBox[fifo & 1u];
  uint32_t rir = m.RIR, rdtr = m.RDTR, lo = m.RDLR, hi = m.RDHR;
  canframe f;
  if (rir & CAN_RIR_IDE) {
    f.msg.id = (rir >> CAN_TIR_EXID_Pos) & 0x1FFFFFFFu;
    f.msg.b29 = 1;
  } else {
    f.msg.id = (rir >> CAN_TIR_STID_Pos) & 0x7FFu;
    f.msg.b29 = 0;
  }
  f.msg.dummy = 0;
  f.msg.rtr = (rir & CAN_RIR_RTR) ? 1 : 0;
  f.msg.len = uint8_t(rdtr & 0xFu);
  for (unsigned b = 0; b < 4; ++b) {
    f.msg.data[b] = uint8_t(lo >> (8 * b));
    f.msg.data[4 + b] = uint8_t(hi >> (8 * b));
  }
  f.msg.status.status_u32 = c->ESR;
  f.msg.time_ms = time_ms();
  r.bit_count = r.bit_count + can_frame_bits(&f.msg);
  if (f.msg.len > 8) return; // not kept
  copy_in(&r.buf[r.in_ptr], &f);
  r.in_ptr = next_slot(r.in_ptr);
  r.free_buf = uint8_t(r.free_buf - 1);
}

void get_next_tx_can_frame(uint8_t no, uint8_t mailbox) {
  volatile _send_buffer_& t = tx_buffer[no];
  if (t.free_buf >= CAN_RING_FRAMES) return;
  canframe f;
  copy_out(&f, &t.buf[t.out_ptr]);
  CAN_TxMailBox_TypeDef& mb = kHw[no].regs->sTxMailBox[mailbox];
  uint8_t len = f.msg.len > 8 ? 8 : f.msg.len;
  mb.TDTR = len;
  mb.TDLR = uint32_t(f.msg.data[0]) | uint32_t(f.msg.data[1]) << 8 | uint32_t(f.msg.data[2]) << 16 |
            uint32_t(f.msg.data[3]) << 24;
  mb.TDHR = uint32_t(f.msg.data[4]) | uint32_t(f.msg.data[5]) << 8 | uint32_t(f.msg.data[6]) << 16 |
            uint32_t(f.msg.data[7]) << 24;
  uint32_t tir;
  if (f.msg.id < kStdIdLimit && !f.msg.b29)
    tir = f.msg.id << CAN_TIR_STID_Pos;
  else
    tir = ((f.msg.id & 0x1FFFFFFFu) << CAN_TIR_EXID_Pos) | CAN_TIR_IDE;
  if (f.msg.rtr) tir |= CAN_TIR_RTR;
  mb.TIR = tir;
  mb.TIR = tir | CAN_TIR_TXRQ;
  t.bit_count = t.bit_count + can_frame_bits(&f.msg);
  t.out_ptr = next_slot(t.out_ptr);
  t.free_buf = uint8_t(t.free_buf + 1);
}

void put_next_can_rx_frame_spi(uint8_t no, CANMsg* msg) {
  if (no >= CAN_CHANNELS || !msg) return;
  volatile _receive_buffer_& r = rx_buffer[no];
  if (r.free_buf == 0) return; // the slave channel loses it without a flag
  canframe f;
  f.msg = *msg;
  copy_in(&r.buf[r.in_ptr], &f);
  r.in_ptr = next_slot(r.in_ptr);
  r.free_buf = uint8_t(r.free_buf - 1);
  r.bit_count = r.bit_count + can_frame_bits(msg);
  callback_can_rec(no);
}

int32_t get_next_can_tx_frame_spi(uint8_t no, CANMsg* msg) {
  if (no >= CAN_CHANNELS || !msg) return RETURN_CAN_NO_BUFFER;
  volatile _send_buffer_& t = tx_buffer[no];
  if (t.free_buf >= CAN_RING_FRAMES) return RETURN_CAN_NO_BUFFER;
  canframe f;
  copy_out(&f, &t.buf[t.out_ptr]);
  *msg = f.msg;
  t.out_ptr = next_slot(t.out_ptr);
  t.free_buf = uint8_t(t.free_buf + 1);
  t.bit_count = t.bit_count + can_frame_bits(msg);
  return RETURN_CAN_OK;
}

uint8_t rx_free_can_buffer(uint8_t no) { return no < CAN_CHANNELS ? rx_buffer[no].free_buf : 0; }

int32_t rx_used_can_buffer(uint8_t no) {
  if (no >= CAN_CHANNELS) return RETURN_CAN_PARAMETER_INVALID;
  return int32_t(CAN_RING_FRAMES) - rx_buffer[no].free_buf;
}

uint8_t tx_free_can_buffer(uint8_t no) { return no < CAN_CHANNELS ? tx_buffer[no].free_buf : 0; }

uint8_t can_buffer_status(uint8_t no) {
  if (no >= CAN_CHANNELS) return 0;
  return uint8_t((tx_buffer[no].overrun ? 1u : 0u) | (rx_buffer[no].overrun ? 2u : 0u));
}

uint32_t rx_bit_count(uint8_t no) {
  if (no >= CAN_CHANNELS) return 0;
  IrqLock lock;
  uint32_t b = rx_buffer[no].bit_count;
  rx_buffer[no].bit_count = 0;
  return b;
}

uint32_t tx_bit_count(uint8_t no) {
  if (no >= CAN_CHANNELS) return 0;
  IrqLock lock;
  uint32_t b = tx_buffer[no].bit_count;
  tx_buffer[no].bit_count = 0;
  return b;
}

// ---------------------------------------------------------------- controller
int32_t can_hw_init(uint8_t no, uint8_t nr_baudrate) {
  if (no >= 2) return 0;
  if (nr_baudrate >= MAX_NR_BAUDRATE) return RETURN_CAN_PARAMETER_INVALID;
  const ChannelHw& hw = kHw[no];
  CAN_TypeDef* c = hw.regs;
  channel_irqs(no, 0);
  RCC->APB1RSTR |= hw.rcc_bit;
  RCC->APB1RSTR &= ~hw.rcc_bit;
  // The second controller reaches the filter banks through the first one's clock.
  RCC->APB1ENR |= hw.rcc_bit | RCC_APB1_CAN1;
  if (no == 0) {
    activate_can0_clock();
    pin_af(PORT_A, 11, kGpioAfCan);
    pin_af(PORT_H, 13, kGpioAfCan);
  } else {
    activate_can1_clock();
    pin_af(PORT_B, 5, kGpioAfCan);
    pin_af(PORT_B, 6, kGpioAfCan);
  }

  const CAN_Init_Type& t = can_init_t[nr_baudrate];
  if (t.sjw > 3 || t.bs1 > 15 || t.bs2 > 7 || t.prescaler < 1 || t.prescaler > 1024) return RETURN_CAN_NOT_INIT;

  c->MCR = CAN_MCR_INRQ; // initialisation only; leaves sleep mode
  uint32_t polls = 0;
  while (!(c->MSR & CAN_MSR_INAK)) {
    if (polls++ >= kInitAckPolls) return RETURN_CAN_NOT_INIT;
  }
  // No time-triggered mode, automatic bus-off management, no automatic
  // wake-up, automatic retransmission, FIFOs not locked, request-order priority.
  c->MCR = CAN_MCR_INRQ | CAN_MCR_ABOM | CAN_MCR_TXFP;
  c->BTR = uint32_t(t.sjw) << CAN_BTR_SJW_Pos | uint32_t(t.bs1) << CAN_BTR_TS1_Pos |
           uint32_t(t.bs2) << CAN_BTR_TS2_Pos | uint32_t(t.prescaler - 1u);
  c->MCR &= ~CAN_MCR_INRQ;
  init_filter(no);
  channel_irqs(no, 1);
  c->IER = hw.ier;
  receive_can_overflow_hw_buffer[no] = 0;
  // Both controllers stop while the core is halted by a debugger.
  DBGMCU->APB1_FZ |= DBGMCU_APB1_FZ_CAN1_STOP | DBGMCU_APB1_FZ_CAN2_STOP;
  BXCAN1->MCR |= CAN_MCR_DBF;
  if (RCC->APB1ENR & RCC_APB1_CAN2) BXCAN2->MCR |= CAN_MCR_DBF;
  return 0;
}

void init_filter(uint8_t no) {
  CAN_TypeDef* f = BXCAN1;
  uint32_t bank = 1u << no;
  f->FMR |= CAN_FMR_FINIT;
  f->FA1R &= ~bank;
  can_filter_active = uint8_t(can_filter_active | bank);
  uint32_t active = can_filter_active;
  f->FS1R |= active;   // 32-bit scale
  f->FM1R &= ~active;  // identifier/mask mode
  f->FFA1R &= ~active; // FIFO 0
  f->sFilterRegister[no].FR1 = 0;
  f->sFilterRegister[no].FR2 = 0; // mask 0: every frame passes
  f->FA1R |= bank;
  f->FMR = (f->FMR & ~CAN_FMR_CAN2SB_Msk) | (1u << CAN_FMR_CAN2SB_Pos);
  f->FMR &= ~CAN_FMR_FINIT;
}

void can1_hw_deinit(void) {
  channel_irqs(1, 0);
  RCC->APB1RSTR |= RCC_APB1_CAN2;
  RCC->APB1RSTR &= ~RCC_APB1_CAN2;
}

void can_tx(uint8_t no) {
  if (no >= 2) return;
  CAN_TypeDef* c = kHw[no].regs;
  bool handled = false;
  for (uint8_t m = 0; m < 3; ++m) {
    if (!(c->TSR & CAN_TSR_TME(m))) continue;
    c->TSR = CAN_TSR_RQCP(m);
    get_next_tx_can_frame(no, m);
    handled = true;
  }
  if (handled) callback_can_send(no);
}

void can_rx0(uint8_t no) {
  if (no < 2) rx_fifo(no, 0);
}

void can_rx1(uint8_t no) {
  if (no < 2) rx_fifo(no, 1);
}

void can_sce_handler(uint8_t no) {
  if (no >= 2) return;
  CAN_TypeDef* c = kHw[no].regs;
  can_sce_counter = can_sce_counter + 1;
  uint32_t esr = c->ESR;
  uint8_t mask = can_error_detect();
  bool shut = false;
  if ((esr & CAN_ESR_BOFF) && no == 0 && (mask & 0x04u)) {
    shut_off_channel0();
    shut = true;
  }
  if (((esr & CAN_ESR_LEC_Msk) >> CAN_ESR_LEC_Pos) == 3u) {
    uint8_t ack = mask & 0x70u;
    if (no == 0 && (ack == 0x70u || ack == 0x30u)) {
      if (!shut) shut_off_channel0();
    } else {
      c->ESR = 0; // last error code back to 0
    }
  }
  c->MSR = CAN_MSR_ERRI;
}

void check_can_busoff(void) {
  uint32_t pause_end = bus_timeout_iso;
  if (pause_end == 0) return;
  uint32_t now = time_ms();
  if (now % kBusoffCheckPeriodMs != 0 || int32_t(now - pause_end) < 0) return;
  CAN_TypeDef* c = BXCAN1;
  if (GPIOA->IDR & (1u << kCan0RxPin)) { // receive pin recessive
    c->IER = CAN_IER_CHANNEL0;
    c->MCR |= CAN_MCR_INRQ;
    c->MCR &= ~CAN_MCR_INRQ; // the controller now waits for 128 x 11 recessive bits
    bus_timeout_iso = 0;
  } else if (((c->ESR >> CAN_ESR_REC_Pos) & 0xFFu) == 0) {
    // The controller is set up again; the rings keep the frames queued
    // during the pause, and the waiting ones are handed to it at once.
    can_hw_init(0, internal_baud_buffer[0]);
    {
      IrqLock lock;
      can_tx(0);
    }
    bus_timeout_iso = 0;
  } else if (c->IER == 0) {
    c->IER = CAN_IER_CHANNEL0;
    bus_timeout_iso = now + BUSOFF_TIMEOUT;
  }
}

// ---------------------------------------------------------------- termination
uint8_t init_can_term(void) {
  if (!init_can_term_done) {
    RCC->AHB1ENR |= RCC_AHB1ENR_GPIOEN(PORT_C) | RCC_AHB1ENR_GPIOEN(PORT_D) | RCC_AHB1ENR_GPIOEN(PORT_I);
    switch_off_can_term_bits();
    pin_mode(PORT_I, 6, GPIO_MODE_OUTPUT);
    pin_mode(PORT_D, 6, GPIO_MODE_OUTPUT);
    pin_mode(PORT_C, 13, GPIO_MODE_OUTPUT);
    pin_mode(PORT_C, 12, GPIO_MODE_OUTPUT);
    init_can_term_done = 1;
  }
  return 1;
}

void switch_off_can_term_bits(void) {
  pin_reset(PORT_I, 6);
  pin_reset(PORT_D, 6);
  pin_reset(PORT_C, 13);
  pin_reset(PORT_C, 12);
}

void switch_on_can_term(id_can_term_connect connection_type, uint16_t sleeptime) {
  init_can_term();
  switch (connection_type) {
  case CAN0_TERM_ON_CAN1_TERM_ON_NO_CONNECT:
    pin_set(PORT_I, 6);
    pin_set(PORT_C, 13);
    break;
  case CAN0_TERM_ON_CAN1_TERM_OFF_NO_CONNECT:
    pin_set(PORT_I, 6);
    pin_set(PORT_C, 12);
    break;
  case CAN0_TERM_OFF_CAN1_TERM_ON_NO_CONNECT:
    pin_set(PORT_D, 6);
    pin_set(PORT_C, 13);
    break;
  case CAN0_TERM_OFF_CAN1_TERM_OFF_CONNECT:
    can1_hw_deinit();
    pin_set(PORT_C, 12);
    pin_set(PORT_D, 6);
    break;
  default:
    break;
  }
  if (sleeptime > 0) {
    wait_ms(sleeptime);
    switch_off_can_term_bits();
  }
}

uint8_t get_can_term(void) {
  uint8_t v = termination_byte();
  if (v < 4) return v;
  return v == 0xFFu ? 0 : 255;
}

// ---------------------------------------------------------------- interrupt entries
void CAN1_TX_IRQ_callback(uint32_t) { can_tx(0); }
void CAN1_RX0_IRQ_callback(uint32_t) { can_rx0(0); }
void CAN1_RX1_IRQ_callback(uint32_t) { can_rx1(0); }
void CAN1_SCE_IRQ_callback(uint32_t) { can_sce_handler(0); }
void CAN2_TX_IRQ_callback(uint32_t) { can_tx(1); }
void CAN2_RX0_IRQ_callback(uint32_t) { can_rx0(1); }
void CAN2_RX1_IRQ_callback(uint32_t) { can_rx1(1); }
void CAN2_SCE_IRQ_callback(uint32_t) { can_sce_handler(1); }

// ---------------------------------------------------------------- parameter bytes
namespace {
uint8_t& error_mask_byte() { return project_data_lib_u.can_error_int; }
uint8_t termination_byte() { return manufacturerdata.Can0_out_on; }
} // namespace
