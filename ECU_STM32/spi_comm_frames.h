// Frames of the master/slave SPI link: the 20-byte header every frame
// starts with and the layouts that follow it, in both directions (all
// fields little-endian, 308 bytes a frame). The master sends the
// spi_master_data_u layouts, the slave answers with the spi_slave_data_u ones
// in the same exchange.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define SPI_FRAME_BYTES 308u
#define SPI_FRAME_ITEMS 154u
#define SIZE_HEADER 20u
#define SPI_CONN_CHUNK 282u

// Frame types.
#define SPI_SLAVE_IO_INIT 0x01u
#define SPI_MASTER_STARTFRAME 0x02u
#define SPI_CONFIGFRAME_TIMER 0x11u
#define SPI_CONFIGFRAME_FREQ 0x12u
#define SPI_CONFIGFRAME_IO 0x13u
#define SPI_CONFIGFRAME_CONN 0x14u
#define SPI_CALIBRATEFRAME_AD 0x15u
#define SPI_CALIBRATE_REQUEST 0x16u
#define SPI_DATA_TRANSFERE 0x17u
#define SPI_CONFIGFRAME_PWM 0x18u
#define SPI_CONFIGFRAME_DC 0x19u
#define SPI_DATAFRAME 0x21u
#define SPI_DOWNLOAD 0x31u
#define SPI_VERSION_REQUEST 0x41u
#define SPI_SLAVE_STACK_USAGE 0x42u
#define SPI_PHASESHIFT_TIMER 0x43u
#define SPI_RESET_TEST 0x55u
#define SEND_DUMMY_FRAME 0xF0u
#define SPI_EMPTY_FRAME 0x00u
#define SPI_CORRUPT_FRAME 0xFFu

// Block kinds of the 0x14 / 0x17 chunks (data_type).
#define IO_DATA_TYPE 0u
#define CALIBRATION_DATA_TYPE 2u
#define PROC_ID_DATA_TYPE 3u
#define PWM_IO_CONNECTION 4u
#define DEV_ID_DATA_TYPE 5u
#define ASSEMBLE_DATA_TYPE 6u
#define VW_DATA_TYPE 7u
#define PARAMETER_DATA_TYPE 8u
#define MANU_LIB_DATA_TYPE 9u

// Structure version of the frames both sides must agree on.
#define SPI_STRUCT_VERSION 6u

typedef struct {
  uint8_t frametype;
  uint8_t counter;
  uint16_t errorcount;
  uint32_t msectime;
  uint16_t ad_int_temp;
  uint16_t ad_int_ref;
  uint32_t errorstatus;
  uint32_t errorcount_spi;
} SPI_HEAD;
static_assert(sizeof(SPI_HEAD) == SIZE_HEADER);

#include "freq.h" // freq_data_t: the 12-byte measurement of a frequency channel

typedef struct {
  uint16_t in[10];  // inputs of ports 0..9, bit n = pin n
  uint16_t out[10]; // output latches of ports 0..9
} io_data_t;

typedef struct {
  SPI_HEAD head;
  uint8_t io_changed;
  uint8_t pwm_changed;
  uint16_t pwm_value[56];
  uint16_t output_value[10];
  uint8_t can_lin_message;
  uint8_t can_receive_free;
  uint8_t lin_receive_free;
  uint8_t can_lin_driver;
  uint8_t reserved_158[2];
  uint8_t can_lin_msg[4][24];
  uint8_t timerfilter;
  uint8_t dc_event[4];
  uint8_t reserved_261;
  uint16_t ad_5v_m, ad_7vl_m, ad_gndl_m;
} spi_master_data_t;

typedef struct {
  SPI_HEAD head;
  uint8_t freq_channel;
  uint8_t ad_mux_slave;
  uint16_t adc_x[32];
  uint8_t reserved_86[2];
  io_data_t io_value;
  freq_data_t freq_value;
  uint8_t can_lin_message;
  uint8_t can_receive_free;
  uint8_t lin_receive_free;
  uint8_t can_lin_driver;
  uint8_t can_lin_msg[4][24];
  uint32_t pwm_freq;
  uint16_t pwm_phase;
  uint8_t pwm_channel_s;
  uint8_t dc_event_1;
  uint32_t actual_can_status;
  uint8_t can_receive_buffer_no, lin_receive_buffer_no;
  uint8_t reserved_254[2];
  uint32_t spi_message_counter;
  uint32_t actual_lin_status;
  uint32_t errorcounter_timing;
  uint16_t ad_mux_s[8];
  uint8_t calib_pos, ad_raw_channel;
  uint16_t ad_raw_uio;
  uint32_t lopri_task_time;
  uint16_t spi_timeout;
  uint8_t ad_cs_select;
  uint8_t dc_sensor_pos;
  uint16_t error_type;
  uint8_t dc_event_2, dc_event_3;
  uint8_t can1_receive_free;
  uint8_t dc_event_0;
  uint16_t abs_sensor_temp;
  int32_t dc_distance;
} spi_slave_data_t;

typedef struct {
  uint32_t CRL[9];
  uint32_t CRH[9];
  uint16_t ODR[9];
} io_init_t;

typedef struct {
  SPI_HEAD head;
  uint8_t version_comumunication_structs;
  uint8_t flash_size_slave;
  uint8_t bootloader_size_slave;
  uint8_t slave_in_debugmode;
  uint32_t sw_version_slave;
  uint8_t i2c_pe_slave, can_slave, lin_slave, reserved_31;
  uint16_t timer_mask;
  uint8_t reserved_34[2];
  uint32_t pwm_mask[2];
  uint32_t freq_mask[2];
  io_init_t io_init;
  io_data_t io_mask;
  uint32_t result_ramtest;
  uint32_t boot_string_version;
  uint16_t rev_id, dev_id;
  uint32_t manufacturer_checksum;
  uint32_t manufacturer_id;
  uint32_t configuration_id;
  uint32_t assembled_io_id;
  uint32_t freq_init_error_mask[2];
  uint32_t cpuid;
  uint32_t data_lib_id;
  uint32_t converter_id;
  uint32_t free_init[8];
  uint8_t slave_mux_channel[12];
} slave_init_data_t;

typedef struct {
  SPI_HEAD head;
  uint8_t can_init_count;
  uint8_t can_baud;
  uint8_t i2c_port_assemble;
  uint8_t lin_init_count;
  uint32_t lin_baud;
  uint8_t version_comumunication_structs;
  uint8_t can_baud2, com_number, com_number2;
  uint16_t debug_timeout;
  uint8_t reserved_34[2];
  uint8_t io_master_init[10][16];
  uint32_t ad_init[3];
  uint8_t uni_transfer[15];
  uint8_t freq_method;
} master_init_data_t;

typedef struct {
  SPI_HEAD head;
  uint16_t timer_init;
  uint8_t reserved_22[2];
  uint32_t timer_resolution[14];
  uint32_t timer_freq[14];
  uint16_t new_timer;
} timer_init_data_t;

typedef struct {
  SPI_HEAD head;
  uint32_t pwm_init[2];
  uint32_t pwm_mode[2];
  uint16_t pwm_value[56];
} pwm_init_data_t;

typedef struct {
  SPI_HEAD head;
  uint32_t freq_init[2];
  uint16_t freq_time[56];
  uint16_t freq_time_zero[56];
  uint8_t freq_hw_prescaler[56];
} freq_init_data_t;

typedef struct {
  SPI_HEAD head;
  uint32_t dc_init[2];
  uint16_t dc_time_zero[56];
  uint8_t dc_transistor[56];
  uint32_t dc_max_send_pulse;
  uint32_t dc_min_pulse_reflection;
  uint8_t dc_position[56];
} dc_init_data_t;

typedef struct {
  uint8_t timer;
  uint32_t freq;
  uint32_t res;
  uint32_t offset;
  uint8_t ms_mode;
  uint8_t trigger;
} slave_ps_timer_t;

typedef struct {
  SPI_HEAD head;
  uint8_t length;
  slave_ps_timer_t slave_ps_timer[5];
} spi_phaseshift_timer_t;

typedef struct {
  SPI_HEAD head;
  uint8_t connect;
  uint8_t type;
  uint32_t iref1, iref2, vsense1, vsense2;
  uint8_t config;
  uint8_t reference_no;
  uint16_t koef_M;
  uint16_t koef_b;
  uint16_t data[71];
  uint32_t crc;
} io_calibrate_t;

typedef struct {
  SPI_HEAD head;
  uint16_t pos;
  uint16_t size;
  uint16_t data_type;
  uint8_t data[SPI_CONN_CHUNK];
} slave_packet_data_t;

typedef struct {
  SPI_HEAD head;
  uint8_t cmdtype;
  uint8_t blocksize;
  uint16_t number_of_blocks;
  uint32_t target_address;
  uint8_t blockdata[228];
} spi_target_download_t;

typedef union {
  spi_master_data_t master_data_t;
  master_init_data_t master_init;
  slave_packet_data_t master_packet_data;
  timer_init_data_t timer_data;
  pwm_init_data_t pwm_data;
  freq_init_data_t freq_data;
  spi_target_download_t slave_download;
  io_calibrate_t master_calibrate;
  spi_phaseshift_timer_t slave_phaseshift_timer;
  dc_init_data_t dc_init_data;
  uint16_t data_u16[SPI_FRAME_ITEMS];
  uint32_t data_u32[SPI_FRAME_ITEMS / 2];
} spi_master_data_u;

typedef union {
  spi_slave_data_t slave_data_t;
  slave_init_data_t slave_init;
  slave_packet_data_t slave_packet_data;
  spi_target_download_t slave_download;
  io_calibrate_t slave_calibrate;
  uint16_t data_u16[SPI_FRAME_ITEMS];
  uint32_t data_u32[SPI_FRAME_ITEMS / 2];
} spi_slave_data_u;

static_assert(sizeof(spi_master_data_u) == SPI_FRAME_BYTES && sizeof(spi_slave_data_u) == SPI_FRAME_BYTES);
static_assert(offsetof(spi_master_data_t, output_value) == 134 && offsetof(spi_master_data_t, can_lin_msg) == 160 &&
              offsetof(spi_master_data_t, timerfilter) == 256 && offsetof(spi_master_data_t, ad_5v_m) == 262);
static_assert(offsetof(spi_slave_data_t, io_value) == 88 && offsetof(spi_slave_data_t, freq_value) == 128 &&
              offsetof(spi_slave_data_t, can_lin_msg) == 144 && offsetof(spi_slave_data_t, pwm_freq) == 240 &&
              offsetof(spi_slave_data_t, spi_message_counter) == 256 && offsetof(spi_slave_data_t, ad_mux_s) == 268 &&
              offsetof(spi_slave_data_t, error_type) == 296 && offsetof(spi_slave_data_t, dc_distance) == 304 &&
              sizeof(spi_slave_data_t) == 308);
static_assert(offsetof(slave_init_data_t, io_init) == 52 && offsetof(slave_init_data_t, io_mask) == 144 &&
              offsetof(slave_init_data_t, result_ramtest) == 184 && offsetof(slave_init_data_t, cpuid) == 220 &&
              offsetof(slave_init_data_t, slave_mux_channel) == 264);
static_assert(offsetof(master_init_data_t, debug_timeout) == 32 && offsetof(master_init_data_t, io_master_init) == 36 &&
              offsetof(master_init_data_t, ad_init) == 196 && offsetof(master_init_data_t, freq_method) == 223);
static_assert(offsetof(timer_init_data_t, new_timer) == 136 && sizeof(pwm_init_data_t) == 148 &&
              sizeof(freq_init_data_t) == 308 && offsetof(dc_init_data_t, dc_position) == 204);
static_assert(sizeof(slave_ps_timer_t) == 20 && offsetof(spi_phaseshift_timer_t, slave_ps_timer) == 24);
static_assert(offsetof(io_calibrate_t, koef_M) == 42 && offsetof(io_calibrate_t, crc) == 188);
static_assert(offsetof(slave_packet_data_t, data) == 26 && offsetof(spi_target_download_t, blockdata) == 28);
