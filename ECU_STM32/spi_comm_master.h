// Master side of the master/slave SPI link: link state, the 1 ms exchange,
// the receive interrupt, the error-sync handshake and the link's accessors.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "spi_comm_frames.h"

// Request bits of spi_com_mask.
#define SPI_TIMER_INIT_BIT 0u
#define SPI_IO_INIT_BIT 1u
#define SPI_FREQ_INIT_BIT 2u
#define SPI_DOWNLOAD_BIT 3u
#define SPI_CALIBRATE_BIT 4u
#define SPI_DATA_TRANSFERE_BIT 5u
#define SPI_ASSEMBLE_DATA_BIT 7u
#define SPI_GET_STACK_BIT 8u
#define SPI_PHASESHIFT_TIMER_BIT 9u
#define SPI_PWM_INIT_BIT 10u
#define SPI_DC_INIT_BIT 11u
#define SPI_LIB_DATA_BIT 12u
#define SPI_COMM_BUSY 15u
// Bit of spi_receive_mask: the next 0x17 answer goes to the stored address.
#define SPI_DATA_ANSWER_BIT 0u

#define SLAVE_READY 0
#define SLAVE_NOT_READY 1
#define SLAVE_BOOT_VERSION 0x424F4F54u // "BOOT": the slave has not told its version
#define SLAVE_STARTUP_QUIET_MS 1000u
#define MSEC_DIFFERENCE 5
#define STARTTIME 3000u
#define SPI_LINK_DMA_MARK 0x11u
#define SLAVE_CALIBRATION_BYTES 1284u

// Error-sync line of a slave: port, pin, repeat pending, frame to repeat.
typedef struct {
  uint8_t port;
  uint8_t pin;
  volatile uint8_t flag;
  const uint16_t* last_frame;
} spi_error_sync_t;

extern volatile uint32_t spi_com_mask;
extern volatile uint32_t spi_receive_mask;
extern spi_slave_data_u spi_rx_buffer[2];
extern volatile uint8_t slave_buf;
extern spi_master_data_u spi_tx_buffer;
extern spi_master_data_u spi_tx_conn; // 0x14 chunks, the assembly data, the data-transfer request
extern spi_target_download_t t_dl_b;  // shared download / data-transfer answer frame
extern master_init_data_t target_io_init_data;
extern timer_init_data_t target_timer_init_data;
extern pwm_init_data_t target_pwm_init_data;
extern freq_init_data_t target_freq_init_data;
extern dc_init_data_t target_dc_init_data;
extern spi_phaseshift_timer_t slave_phaseshift_timer;
extern uint16_t slave_timer_init_new;
extern uint32_t sent_timer_res[14];

extern uint8_t acs;
extern uint8_t assembled_slaves;
extern uint8_t slave_not_connected;
extern volatile uint8_t message_id_ok;
extern volatile uint8_t conn_data_transfere;
extern volatile uint8_t sign_for_application;
extern volatile uint8_t slave_download_during_start;
extern volatile uint8_t task_2_slave_active;
extern uint8_t detect_slave;
extern uint8_t master_debug_active;
extern uint8_t slave_debug_active;
extern uint16_t slave_timeout;
extern uint8_t spi_communication_typ;
extern uint32_t starttime_slaves;
extern uint32_t installed_slave_fw[2];
extern uint16_t slave_iap_flash_size_kb[3];
extern uint16_t slave_iap_boot_size_kb[3];
extern uint8_t global_timer_filter;
extern uint8_t can_number_on_slave[3];
extern const uint8_t CAN_CONNECT[2];

extern uint16_t errorcounter;
extern uint32_t errorcounter_spicrc_slave;
extern uint32_t spi_message_counter_slave;
extern uint32_t spi_message_errorstatus;
extern volatile uint8_t test_int;
extern uint8_t spi_communication_follow_error;
extern uint32_t com_busy_error_count;
extern spi_error_sync_t spi_error_sync[1];

// Atomic single-bit changes of the request words (bit-band stores on the board).
void spi_request(uint32_t bit);
// Starts a frame of `items` 16-bit items (the download's frames) from the
// record of `bytes` at `frame` (a shorter record goes out padded with zeros):
// 0 started, -1 when one is in flight or `items` exceed a frame.
int32_t spi_send_link_frame(const void* frame, size_t bytes, uint16_t items);
void spi_request_clear(uint32_t bit);

void start_spi_communication(void);
void spi_comm_m_rx_dma_callback(uint32_t irq);
void spi_comm_m_error_callback(uint32_t irq);
void spi_comm_m_error_a_callback(uint32_t irq);
void transfere_master_adc(SPI_HEAD* frame);
int32_t slave_ready(uint8_t slave);
void select_slave_channel(uint8_t slave);
void trigger_slave_channel(uint8_t slave);
void deactivate_slaves(void);
void activate_slaves(void);
uint8_t check_slave_available(uint8_t slave_mask);
uint8_t check_debug_active(void);
int32_t get_slave_resets(uint8_t slave);
uint8_t get_spi_communication_typ(uint8_t slave);
uint32_t get_spi_message_counter_slave(uint8_t n);
uint32_t get_spi_message_errorcounter_slave(uint8_t n);
uint8_t can_on_slave(void);
int32_t get_can_status(uint8_t no);
int32_t get_lin_status(uint8_t no);
int32_t prepare_spi_message(uint32_t target_address, uint16_t size, const uint8_t* data, uint8_t cmd);
int32_t prepare_tx_configframe_conn(uint8_t slave, const uint8_t* data, uint16_t size, uint16_t data_type);
void store_target_address(uint8_t index, uint8_t* address);
uint8_t* get_target_address(uint8_t n);
// Error-sync handshake.
int32_t set_spi_crc_error(uint8_t slave);
int32_t check_spi_send_error(uint8_t slave);
void clr_error_sync(uint8_t slave);
void init_error_sync(uint8_t slave);
void store_transmit_address(uint8_t slave, const uint16_t* frame);
// The link's counters for the diagnostic routines (12 bytes: the slave's
// CRC errors, its frame count, the master's deviation count).
void get_slave_link_counters(uint8_t* dest12);
