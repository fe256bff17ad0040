// LIN driver: the board's LIN channel 0 as LIN master on USART6 in LIN
// mode. Frames to send and frames received wait in two 32-frame rings; a
// frame is a complete master frame (break, sync, protected identifier, the
// bytes to send, then the bytes expected back), run byte by byte by the
// port's interrupt. A received frame holds the echo of the identifier and
// of every sent byte followed by the slave's answer. A frame whose answer
// does not come within its response time is ended by the channel's next
// operation, counted and reported as board error BOARD_ERROR_LIN_TIMEOUT.
#pragma once

#include <stdint.h>

#define LIN_MAX_BUFFER 32u
#define LIN_MAX_CHANNEL 1u
#define LIN_SYNC 0x55u
#define LIN_TIMEOUT_TIME 10u // ms, the least response time of a frame
#define BOARD_ERROR_LIN_TIMEOUT 384u

#define RETURN_LIN_OK 0
#define RETURN_LIN_NOT_INIT (-1)
#define RETURN_LIN_PARAMETER_INVALID (-2)
#define RETURN_LIN_FAILURE (-3)
#define RETURN_LIN_NO_DATA (-4)
#define RETURN_LIN_NO_BUFFER (-5)
#define RETURN_LIN_NOT_TRANSMITTED (-6)
#define RETURN_LIN_NOT_INIT_WHILE_UART (-7)
#define RETURN_LIN_NOT_AVAILABLE (-8)
#define RETURN_LIN_BUSY (-9)
#define RETURN_LIN_TIMEOUT (-10)

typedef struct {
  uint32_t lin_id;          // caller's identifier of the frame (carried unchanged)
  uint8_t lin_tx_len;       // bytes sent after the sync, the identifier byte included (1..8)
  uint8_t lin_rx_len;       // bytes collected after the sync, the echoes included (lin_tx_len..8)
  uint8_t free;             // -
  uint8_t sign_messagetype; // caller's kind of message (carried unchanged)
  uint8_t lin_data[8];      // to send: [0] the 6-bit frame identifier, then the bytes; received: the collected bytes
} linmsg;
static_assert(sizeof(linmsg) == 16);

typedef union {
  linmsg msg;
  uint32_t u32[4];
} lin_frame;

typedef struct {
  lin_frame buf[LIN_MAX_BUFFER];
  uint8_t free_buf; // LIN_MAX_BUFFER = empty
  uint8_t overrun;
  uint8_t in_ptr, out_ptr;
} _tx_linbuffer_t_;
typedef _tx_linbuffer_t_ _rx_linbuffer_t_;

typedef struct {
  uint8_t flag;  // bit 0: a frame is on the bus
  uint8_t state; // 0 idle, 1 sync sent, 2 identifier sent, 3 data phase
  uint8_t wrdata_offset, bytes_out, rxdata_offset, bytes_in, bytes_wanted, reserve;
  uint8_t in_buffer, out_buffer;
  uint32_t deadline; // time_ms at which the frame under way is given up
  linmsg data;       // the frame under way
} _work_lin_;

extern volatile _tx_linbuffer_t_ tx_linbuffer[LIN_MAX_CHANNEL];
extern volatile _rx_linbuffer_t_ rx_linbuffer[LIN_MAX_CHANNEL];
extern volatile _work_lin_ work_with_lin[LIN_MAX_CHANNEL];
extern volatile uint32_t lin_timeout_count; // frames given up for want of an answer

int32_t init_lin(uint8_t no, uint32_t baudrate);
int32_t lin_hw_init(uint8_t port, uint32_t baudrate);
int32_t send_lin(uint8_t no, const linmsg* msg);
int32_t receive_lin(uint8_t no, linmsg* msg);
int32_t receive_msg_lin_available(uint8_t no);
int32_t send_lin_free_buffer(uint8_t no);
int32_t status_lin(uint8_t no, uint32_t* status);
uint8_t get_lin_on_proc(void);
uint8_t get_lin_on_module(void);
int32_t lin_buffer_init(uint8_t no);
void start_lin_transmission(uint8_t no);
void start_wait_time_lin(uint32_t time);
int32_t put_next_lin_rx_frame_spi(uint8_t no, const linmsg* msg);
int32_t get_next_lin_rx_frame_spi(uint8_t no, linmsg* msg);
int32_t put_next_rx_lin_frame(uint8_t no, const linmsg* msg);
int32_t get_next_rx_lin_frame(uint8_t no, linmsg* msg);
int32_t put_next_tx_lin_frame(uint8_t no, const linmsg* msg);
int32_t get_next_tx_lin_frame(uint8_t no, linmsg* msg);
uint8_t get_tx_linbuffer_no(uint8_t no);
uint8_t get_rx_linbuffer_no(uint8_t no);
uint8_t rx_free_lin_buffer(uint8_t no);
uint8_t tx_free_lin_buffer(uint8_t no);
uint8_t lin_buffer_status(uint8_t no);
void lin_irqhandler(uint8_t port);
void USART6_IRQ_callback(uint32_t irq_number);
