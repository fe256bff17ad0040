// CAN driver: three CAN channels with one interface. Channels 0 and 1 are
// the processor's bxCAN controllers CAN1 and CAN2, channel 2 the CAN
// controller of the slave processor reached over the master/slave link.
// Every channel has a 128-frame receive ring and a 128-frame transmit ring;
// interrupts fill the receive rings and drain the transmit rings, tasks take
// and put frames with interrupts locked. Also: bus load, status word,
// bus-off and acknowledgement-error handling of channel 0, termination relays.
#pragma once

#include <stdint.h>
#include "spi_comm_master.h"

// ---------------------------------------------------------------- frames
typedef struct {
  uint32_t error_warning_flag : 1;          // 0
  uint32_t error_passive_flag : 1;          // 1
  uint32_t buss_off_flag : 1;               // 2
  uint32_t reserved_3 : 1;                  // 3
  uint32_t last_error_code : 3;             // 4..6
  uint32_t reserved_7 : 7;                  // 7..13
  uint32_t transmit_overflow_sw_buffer : 1; // 14
  uint32_t receive_overflow_sw_buffer : 1;  // 15
  uint32_t transmit_error_counter : 8;      // 16..23 (bit 18 also: receive FIFO overrun)
  uint32_t receive_error_counter : 8;       // 24..31
} can_status_bits_t;
static_assert(sizeof(can_status_bits_t) == 4);

typedef union {
  uint32_t status_u32;
  can_status_bits_t status_t; // the bit record
} CAN_Status;

#define CAN_STATUS_TRANSMIT_OVERFLOW_SW (1u << 14)
#define CAN_STATUS_RECEIVE_OVERFLOW_SW (1u << 15)
#define CAN_STATUS_RECEIVE_OVERFLOW_HW (1u << 18) /* receive_overflow_hw_buffer */

typedef struct {
  uint32_t id;   // 11-bit standard or 29-bit extended identifier
  uint8_t len;   // data length code 0..8
  uint8_t rtr;   // 1 = remote frame
  uint8_t b29;   // 1 = extended identifier
  uint8_t dummy; // 0 in received frames
  uint8_t data[8];
  CAN_Status status; // received: the controller's error status register
  uint32_t time_ms;  // received: time_ms() at reception
} CANMsg;
static_assert(sizeof(CANMsg) == 24);
static_assert(__builtin_offsetof(CANMsg, data) == 8 && __builtin_offsetof(CANMsg, status) == 16);

typedef union {
  CANMsg msg;
  uint32_t u32[6];
  uint16_t u16[12];
  uint8_t u8[24];
} canframe;
static_assert(sizeof(canframe) == 24);

// ---------------------------------------------------------------- rings
#define CAN_CHANNELS 3u
#define CAN_RING_FRAMES 128u

struct _send_buffer_ {
  canframe buf[CAN_RING_FRAMES];
  uint32_t bit_count; // bits taken since the last bus-load reading
  uint8_t free_buf;   // 128 empty, 0 full
  uint8_t overrun;    // a frame was refused because the ring was full
  uint8_t in_ptr;
  uint8_t out_ptr;
};
struct _receive_buffer_ {
  canframe buf[CAN_RING_FRAMES];
  uint32_t bit_count;
  uint8_t free_buf;
  uint8_t overrun;
  uint8_t in_ptr;
  uint8_t out_ptr;
};
static_assert(sizeof(_send_buffer_) == 128 * 24 + 8 && sizeof(_receive_buffer_) == 128 * 24 + 8);

extern volatile _send_buffer_ tx_buffer[CAN_CHANNELS];
extern volatile _receive_buffer_ rx_buffer[CAN_CHANNELS];

// ---------------------------------------------------------------- constants
enum : uint8_t { CAN0 = 0, CAN1 = 1, CAN2 = 2, CAN_CHANNEL_ISOBUS = CAN0 };

enum : uint8_t {
  CAN_50_KBAUD = 0,
  CAN_100_KBAUD = 1,
  CAN_125_KBAUD = 2,
  CAN_250_KBAUD = 3,
  CAN_500_KBAUD = 4,
  CAN_1000_KBAUD = 5,
  CAN_1_MBAUD = 5,
  MAX_NR_BAUDRATE = 6,
};
constexpr uint8_t kCanBaud250k = CAN_250_KBAUD;

typedef struct {
  uint8_t sjw;
  uint8_t bs1;
  uint8_t bs2;
  uint16_t prescaler;
} CAN_Init_Type;

extern const uint16_t baudrate_kbaud[MAX_NR_BAUDRATE];
extern const CAN_Init_Type can_init_t[MAX_NR_BAUDRATE];

typedef int32_t CAN_RETURN_CODE;
enum : int32_t {
  RETURN_CAN_OK = 0,
  RETURN_CAN_NOT_INIT = -1,
  RETURN_CAN_PARAMETER_INVALID = -2,
  RETURN_CAN_FAILURE = -3,
  RETURN_CAN_NO_DATA = -4,
  RETURN_CAN_NO_BUFFER = -5,
};

#define HANDLE_CAN_BUS_OFF 1u
#define HANDLE_CAN_ACK_ERROR 2u
#define BUSOFF_TIMEOUT 500u /* ms of silence after a bus-off of channel 0 */
#define MAX_BUSLOAD 100
#define CAN_TERMINATION_PULSE_TIME 100u /* ms */
#define CAN_IER_CHANNEL0 0x867Fu
#define CAN_IER_CHANNEL1 0x807Fu

typedef enum : uint8_t {
  CAN0_TERM_ON_CAN1_TERM_ON_NO_CONNECT = 0,
  CAN0_TERM_ON_CAN1_TERM_OFF_NO_CONNECT = 1,
  CAN0_TERM_OFF_CAN1_TERM_ON_NO_CONNECT = 2,
  CAN0_TERM_OFF_CAN1_TERM_OFF_CONNECT = 3,
} id_can_term_connect;

// ---------------------------------------------------------------- state
extern uint8_t internal_baud_buffer[CAN_CHANNELS];
extern uint16_t bits_per_ms[CAN_CHANNELS];
extern uint32_t last_ticks[CAN_CHANNELS];
extern volatile uint8_t receive_can_overflow_hw_buffer[2];
extern uint8_t can_filter_active;
extern volatile uint32_t can_sce_counter;
extern volatile uint32_t bus_timeout_iso;
extern uint8_t init_can_term_done;

// ---------------------------------------------------------------- channel interface
int32_t init_can(uint8_t no, uint8_t nr_baudrate);
int32_t receive_can(uint8_t no, CANMsg* msg);
int32_t send_can(uint8_t no, CANMsg* msg);
int32_t status_can(uint8_t no, uint32_t* status);
int32_t receive_msg_can_available(uint8_t no);
int32_t send_can_free_buffer(uint8_t no);
// Frames handed to the channel that are not yet on the bus: those in the
// transmit ring and in the controller's transmit mailboxes. 0 once every
// frame handed over has been sent (its transmission confirmed).
int32_t send_can_pending(uint8_t no);
int32_t can_busload(uint8_t no);
uint8_t get_can_on_proc(void);
uint8_t get_can_on_module(void);
uint8_t can_subbusses(void);
uint32_t is_can0_initialised(void);
void set_can_error_mask(uint8_t mask);
uint8_t get_can_error_mask(void);
void set_can_error_detect(uint8_t mask);
uint8_t get_can_error_detect(void);
uint8_t can_error_detect(void);
uint32_t can_status(uint8_t no);

// ---------------------------------------------------------------- ring interface
int32_t buffer_init(uint8_t no);
int32_t get_next_rx_can_frame(uint8_t no, CANMsg* msg);
int32_t put_next_tx_can_frame(uint8_t no, CANMsg* msg);
void put_next_rx_can_frame(uint8_t no, uint8_t fifo);
void get_next_tx_can_frame(uint8_t no, uint8_t mailbox);
void put_next_can_rx_frame_spi(uint8_t no, CANMsg* msg);
int32_t get_next_can_tx_frame_spi(uint8_t no, CANMsg* msg);
uint8_t rx_free_can_buffer(uint8_t no);
int32_t rx_used_can_buffer(uint8_t no);
uint8_t tx_free_can_buffer(uint8_t no);
uint8_t can_buffer_status(uint8_t no);
uint32_t rx_bit_count(uint8_t no);
uint32_t tx_bit_count(uint8_t no);
// Bits a frame counts for the bus load: 8 a data byte plus 76 (extended) or 56 (standard).
uint32_t can_frame_bits(const CANMsg* msg);

// ---------------------------------------------------------------- controller
int32_t can_hw_init(uint8_t no, uint8_t nr_baudrate);
void init_filter(uint8_t no);
void can1_hw_deinit(void);
void can_tx(uint8_t no);
void can_rx0(uint8_t no);
void can_rx1(uint8_t no);
void can_sce_handler(uint8_t no);
void check_can_busoff(void);

// ---------------------------------------------------------------- termination
uint8_t init_can_term(void);
void switch_on_can_term(id_can_term_connect connection_type, uint16_t sleeptime);
void switch_off_can_term_bits(void);
uint8_t get_can_term(void);

// ---------------------------------------------------------------- interrupt entries
void CAN1_TX_IRQ_callback(uint32_t irq_number);
void CAN1_RX0_IRQ_callback(uint32_t irq_number);
void CAN1_RX1_IRQ_callback(uint32_t irq_number);
void CAN1_SCE_IRQ_callback(uint32_t irq_number);
void CAN2_TX_IRQ_callback(uint32_t irq_number);
void CAN2_RX0_IRQ_callback(uint32_t irq_number);
void CAN2_RX1_IRQ_callback(uint32_t irq_number);
void CAN2_SCE_IRQ_callback(uint32_t irq_number);

// ---------------------------------------------------------------- slave channel (slave I/O over the link)
int32_t init_can_slave(uint8_t no, uint8_t baudrate);
