// UART driver: a byte-stream serial port for service use. Logical channels
// 0..2 map to the processor's serial ports (usart_hw_number); on this board
// only channel 2 has one, USART3 on pins PC10 (send) and PC11 (receive).
// Bytes travel in frames of up to 24 bytes, kept in a 16-frame transmit and
// a 16-frame receive ring per channel; a received frame closes when it is
// full or when the line has been quiet for time_wait ms (50,000 / bit rate,
// at least 25). USART1 and USART2 have no use: an interrupt from them is a
// fault that puts the outputs into their safe state.
#pragma once

#include <stdint.h>

#define UART_MAX_CHANNEL 3u
#define UART_MAX_BUFFER 16u
#define UART_FRAME_BYTES 24u
#define UART_SPEED_BAUDRATE 1800000u
#define GET_UART_INIT 0x80u // channel bit: only ask whether the channel has a port

#define RETURN_UART_OK 0
#define RETURN_UART_NOT_INIT (-1)
#define RETURN_UART_PARAMETER_INVALID (-2)
#define RETURN_UART_FAILURE (-3)
#define RETURN_UART_NO_DATA (-4)
#define RETURN_UART_NO_BUFFER (-5)
#define RETURN_UART_NOT_TRANSMITTED (-6)

// Error bits of a receive ring, reported with the next taken frame.
#define UART_ERROR_OVERRUN 0x02u
#define UART_ERROR_FRAMING 0x04u
#define UART_ERROR_PARITY 0x08u
#define UART_ERROR_RING_OVERFLOW 0x20u

typedef struct {
  uint8_t bytes_in; // number of data bytes
  uint8_t data[UART_FRAME_BYTES];
} UARTMsg;
static_assert(sizeof(UARTMsg) == 25);

typedef union {
  UARTMsg msg;
  uint32_t u32[7];
} uart_frame;
static_assert(sizeof(uart_frame) == 28);

typedef struct {
  uart_frame buf[UART_MAX_BUFFER];
  uint8_t free_buf; // UART_MAX_BUFFER = empty
  uint8_t in_ptr, out_ptr;
  uint8_t bytes_out; // bytes of the current frame sent
  uint8_t flag;      // bit 0: sending
} _uart_send_buffer_;

typedef struct {
  uart_frame buf[UART_MAX_BUFFER]; // the frame at in_ptr is being filled
  uint32_t start_time;             // time_ms of the last received byte
  uint32_t time_wait;              // ms of silence that close a frame
  uint8_t free_buf;                // slots not holding a complete frame
  uint8_t in_ptr, out_ptr;
  uint8_t flag; // UART_ERROR_ bits
  uint8_t error_char, eof_char, evt_char;
} _uart_receive_buffer_;

typedef struct {
  uint8_t channel;     // bit 7 = GET_UART_INIT
  uint32_t baud;       // bit rate; an unlisted one is taken as 115,200
  uint8_t word_length; // 9 for 9 data bits, else 8
  uint8_t stop_bits;   // 1: 1.5, 2: 2, else 1
  uint8_t parity_bit;  // 1 odd, 2 even, else none
  uint8_t mode;        // bit 0 receiver, bit 1 transmitter
  uint8_t error_char;  // stored in place of a byte lost by overrun
  uint8_t eof_char, evt_char;
} uart_init_struct;

extern volatile _uart_send_buffer_ uart_tx_buffer[UART_MAX_CHANNEL];
extern volatile _uart_receive_buffer_ uart_rx_buffer[UART_MAX_CHANNEL];
extern uart_init_struct uart_init_v[6];

int32_t init_uart(const uart_init_struct* init);
// The set-up of the board's bus routine: `settings` holds the word length,
// stop bits, parity and mode in its bytes 0..3.
int32_t init_uart_rate(uint8_t no, uint32_t baudrate, uint32_t settings);
int32_t uart_put_next_tx_frame(uint8_t no, const UARTMsg* msg);
int32_t uart_get_next_rx_frame(uint8_t no, UARTMsg* msg, uint16_t* flags);
int32_t uart_get_next_rx_str(uint8_t no, uint8_t* str, uint16_t* flags);
uint8_t get_c(void);
uint8_t put_c(uint8_t c);
int32_t status_uart(uint8_t no, uint32_t* status);
void uart_buffer_init(uint8_t no, uint32_t time_wait, uint8_t error_char, uint8_t eof_char, uint8_t evt_char);
// 1 when serial port index `port` is set up as a UART (the LIN driver
// refuses it then).
uint8_t uart_port_in_use(uint8_t port);

void USART_IRQHandler(uint8_t port);
void USART1_IRQ_callback(uint32_t irq_number);
void USART2_IRQ_callback(uint32_t irq_number);
void USART3_IRQ_callback(uint32_t irq_number);
