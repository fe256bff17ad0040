// Parameter blocks: the board's identity and factory data as records with a
// common 12-byte header and CRC, kept together in internal-flash sector 1
// (0x08004000), mirrored in the first 16 KiB of the serial flash, and held
// in RAM while the system runs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "memory_map_board.h"
#include "ser_flash.h"

#define PARA_SECTOR_FLASH PARAM_SECTOR_ADDR
#define PARA_SECTOR_SIZE 0x4000u
// Unsigned 32-bit arithmetic, so the sum is right even if the difference wraps. The same offset
// serves any address in the sector: PARA_TABLE_FLASH + PARA_MIRROR_OFFSET gives SER_FLASH_BASE +
// 0x200.
#define PARA_MIRROR_OFFSET (SER_FLASH_BASE - PARA_SECTOR_FLASH) // internal sector address + this = mirror address
// Starts 512 bytes into the sector: 0x08004000 + 0x200 = 0x08004200.
#define PARA_TABLE_FLASH (PARA_SECTOR_FLASH + 0x200u)
// Leaves exactly 8 bytes at the end of the sector, room for the two 32-bit marker words: 0x3FF8 +
// 8 = 0x4000. Block data must end below this offset.
#define PARA_MARKER_OFFSET 0x3FF8u
#define PARA_MARKER_1 0x5041524Du
#define PARA_MARKER_2 0x424C4B21u

#define DEVICE_TYPE_ECU_QUBO_3_0_MASTER 12u
#define DEVICE_TYPE_ECU_QUBO_3_0_SLAVE 13u
#define KWP_CAN_ID_DEFAULT 22u
#define VERSION_SERIAL_DATA_STRUCT_V2 2u
#define LIB_PARAM_CAN_AVAIL 0u

// Values 0 to 10 match the eleven entries of parameterdata. 0x81 fits the one-byte struct_type but
// lies far outside that table, so it must not be used as an index into it.
enum : uint8_t {
  PARA_TYPE_HEADER = 0,
  PARA_TYPE_MANUFACTURER = 1,
  PARA_TYPE_POINTERBLOCK = 2,
  PARA_TYPE_PROJECT_LIB = 3,
  PARA_TYPE_ASSEMBLE = 4,
  PARA_TYPE_AD_CONVERTER = 5,
  PARA_TYPE_ISO_DATA = 6,
  PARA_TYPE_PROJECT_APPLICATION = 7,
  PARA_TYPE_SPI_FLASH_IDENT = 8,
  PARA_TYPE_SAVE_SLAVE = 9,
  PARA_TYPE_MARKER = 10,
  PARA_TYPE_MANUFACTURER_V3 = 0x81,
};

// Must stay the first member of every block, because the admin_struct functions receive only a
// uint32_t pointer to the block's start. From there para_cs is word 0, para_size word 1,
// version_struct byte 8 and struct_type byte 11.
typedef struct {
  uint32_t para_cs;
  uint32_t para_size;
  uint8_t version_struct;
  uint8_t device_type;
  uint8_t tessy;
  uint8_t struct_type;
} PARA_HEAD;
static_assert(sizeof(PARA_HEAD) == 12);

// Stored byte for byte, so field order and widths are a storage format. The members happen to fall
// on their natural alignment (LaufendeNummer at 14, ISOID at 28), so no padding appears. The
// character arrays have fixed widths: text that fills one, such as 20 characters in display_name,
// leaves no room for a terminating zero.
typedef struct {
  uint8_t VersKennung;
  uint8_t Laenge;
  char ArtikelNummer[10];
  char JahresKennung;
  uint8_t Wochennummer;
  uint16_t LaufendeNummer;
  uint8_t HWVersionInitialByte[4];
  char HWVersionInitialChar[2];
  uint8_t SWVersionInitialByte[4];
  char SWVersionInitialChar[2];
  uint32_t ISOID;
  uint8_t SWVersionAktuellByte[4];
  char SWVersionAktuellChar[2];
  uint8_t CustomerString[10];
  uint8_t MAC[6];
  char display_name[20];
  // Fills bytes 74 to 127. A new field should take its space from here, so that the record stays
  // at 128 bytes and the fields before it keep their offsets.
  uint8_t Reserve[54];
} VIN_struct;
static_assert(sizeof(VIN_struct) == 128 && offsetof(VIN_struct, ISOID) == 28 && offsetof(VIN_struct, MAC) == 48 &&
              offsetof(VIN_struct, display_name) == 54 && offsetof(VIN_struct, Reserve) == 74);

// The identity record begins at byte 32, so its fields sit 32 bytes further on here: ISOID at 32 +
// 28 = 60 and MAC at 32 + 48 = 80.
typedef struct {
  PARA_HEAD head;
  uint8_t Can_id, Can_aid, free_id2, free_id3, Can_baud, Can0_out_on, spi_comm_struct, hw_logic_version;
  uint32_t free3;
  uint32_t parameter_block_size;
  uint32_t parameter_block_flash_address;
  VIN_struct data;
} T_ManufacturerDataStruct;
static_assert(sizeof(T_ManufacturerDataStruct) == 160 && offsetof(T_ManufacturerDataStruct, Can_baud) == 16 &&
              offsetof(T_ManufacturerDataStruct, data) == 32);

typedef struct {
  PARA_HEAD head;
  uint8_t i2c_pe_avail, can_avail, lin_avail, slave_avail, fram_size, fram_clock, calibration_valid, fram_number,
      eeprom_size, eeprom_number, shutdown_temp, hyst_temp;
  uint8_t can_subbus[3];
  // Spare bytes 27 to 41. They keep add_device_subtype at 42 and can_error_int at 43, so using one
  // must shorten this array by the same amount.
  uint8_t free[15];
  uint8_t add_device_subtype;
  uint8_t can_error_int;
} t_project_data_lib_struct;
static_assert(sizeof(t_project_data_lib_struct) == 44 && offsetof(t_project_data_lib_struct, fram_number) == 19 &&
              offsetof(t_project_data_lib_struct, can_error_int) == 43);

typedef struct {
  PARA_HEAD head;
  // 42 rows of two 16-bit values take 168 bytes, which puts proc_m at 12 + 168 = 180.
  uint16_t assemb_io[42][2];
  uint8_t proc_m, free_1;
  uint16_t no_change_contact;
  uint8_t change_contact[2][42];
  uint8_t proc_a, free_2;
  uint16_t no_change_contact_a;
  // Same shape as change_contact, but the index order is the reverse of assemb_io: here the pair
  // comes first and the 42 second.
  uint8_t change_contact_a[2][42];
} assemb_data_t;
static_assert(sizeof(assemb_data_t) == 356 && offsetof(assemb_data_t, proc_m) == 180 &&
              offsetof(assemb_data_t, change_contact_a) == 272);

// Four bytes per entry. The first coefficient is unsigned and the second signed, so only b_koef
// can be negative.
typedef struct {
  uint16_t m_koef;
  int16_t b_koef;
} calib_data_t;

// Each table is followed by its own CRC word, in addition to para_cs in the header. The first
// table ends at 16 + 76 * 4 = 320 and the second at 324 + 320 * 4 = 1604, where their CRCs sit.
// Changing an element count moves everything behind it.
typedef struct {
  PARA_HEAD head;
  uint8_t free[3];
  uint8_t converterblock_error;
  calib_data_t calibra_field[76];
  uint32_t calibra_field_crc;
  calib_data_t calibra_field_1[320];
  uint32_t calibra_field_1_crc;
} converter_field_t;
static_assert(sizeof(converter_field_t) == 1608 && offsetof(converter_field_t, calibra_field_crc) == 320 &&
              offsetof(converter_field_t, calibra_field_1_crc) == 1604);

typedef struct {
  PARA_HEAD head;
  uint8_t max_spi_number;
  uint8_t free[3];
  t_spi_flash_ident_struct flash_id[MAX_SPI_FLASH_ENTRIES];
} t_spi_flash_struct;
// Ties this block to the serial-flash header: the entries must fill exactly 96 - 16 = 80 bytes, so
// a change to MAX_SPI_FLASH_ENTRIES or to the entry's size stops the build instead of shifting
// stored data.
static_assert(sizeof(t_spi_flash_struct) == 96);

typedef struct {
  T_ManufacturerDataStruct s_m_s;
  t_project_data_lib_struct s_l_s;
} t_slave_sublib_t;

// Nests two complete blocks that keep their own headers, so the record holds three: the outer at
// byte 0, s_m_s at 12 and s_l_s at 12 + 160 = 172. Growing either inner type also grows this one.
typedef struct {
  PARA_HEAD head;
  t_slave_sublib_t slaves_m_l;
} t_slave_lib_t;
static_assert(sizeof(t_slave_lib_t) == 216);

typedef struct {
  PARA_HEAD head;
  uint32_t free;
} t_application_data_struct;
static_assert(sizeof(t_application_data_struct) == 16);

// Addresses are held as plain 32-bit integers, which suits the 32-bit target; they need a cast
// before use as pointers.
typedef struct {
  uint32_t ram_address;
  uint32_t size;
  uint32_t flash_address;
} t_parameter_struct;

// Field selector for the serial_struct functions. Its numbering differs from fw_type_l2, so a
// value must never be cast between them: 6 is the ISO id here but CUSTOMER_STRING there.
typedef enum : uint8_t {
  MANUFACT_SERIAL_VERSION = 0,
  MANUFACT_SERIAL_SIZE,
  MANUFACT_SERIAL_ITEM_NUMBER,
  MANUFACT_SERIAL_SERIAL_NUMBER,
  MANUFACT_SERIAL_HW_VERSION_INITIAL,
  MANUFACT_SERIAL_SW_VERSION_INITIAL,
  MANUFACT_SERIAL_ISO_ID,
  MANUFACT_SERIAL_SW_VERSION_UPDATED_BYTE,
  MANUFACT_SERIAL_CUSTOMER_STRING,
  MANUFACT_SERIAL_MAC_ADDRESS,
  MANUFACT_SERIAL_DISPLAY_NAME,
  MANUFACT_WHOLE_SERIAL_STRUCT,
} e_serial_value;

typedef enum : uint8_t {
  ARTICLE_NUMBER = 0,
  SERIAL_NUMBER = 1,
  HARDWARE_VERSION_NUMBER = 2,
  SOFTWARE_INITIAL_VERSION_NUMBER = 3,
  ISO_ID = 4,
  SOFTWARE_VERSION_NUMBER = 5,
  CUSTOMER_STRING = 6,
  HW_AVAILABLE = 7,
  CAN0_OUT_ON = 8,
  CAN_ID = 9,
  CAN_AID = 10,
  DISPLAY_NAME = 11,
  MAC_ID = 12,
  CAN_BAUD = 13,
  PARA_DEVICE_TYPE = 14,
} fw_type_l2;

extern t_parameter_struct parameterdata[11];
extern T_ManufacturerDataStruct manufacturerdata;
extern t_project_data_lib_struct project_data_lib_u;
extern assemb_data_t assemb_data_u;
extern converter_field_t ad_converter_field_u;
extern t_spi_flash_struct spi_flash_ident_u;
extern t_slave_lib_t slave_lib_u;
extern uint8_t parameterblock_initialized;
extern uint16_t non_valid_parameter_data;

int32_t set_param_iso_data(uint32_t address, uint32_t size);
int32_t set_param_proj_data_app(uint32_t address, uint32_t size);
int32_t rw_parameterblock(uint8_t can_baud);
int32_t update_parameterblock(uint8_t can_baud);
int32_t write_parameterblock(void);
int32_t force_write_parameterblock(void);
int32_t write_parameterblock_sicherung(void);
int32_t write_new_parameterblock(uint32_t* image);
int32_t check_param_content_changed_and_valid(void);
int32_t check_crc_of_parameterblock(uint32_t* block);
int32_t is_parameterblock_initialized(void);
int32_t check_and_restore_from_spi_copy(uint32_t org_checksum, uint32_t para_size, uint32_t destination,
                                        uint32_t source);
int32_t check_calibration(void);
int32_t get_non_valid_parameter_data(void);
int32_t set_non_valid_parameter_data(uint8_t type, uint8_t value);
int32_t up_default_set_parameterblock(uint8_t type, uint8_t can_baud);

int32_t get_device_type(void);
uint8_t get_can_id(void);
uint8_t get_can_aid(void);
uint8_t get_can_baud(void);
uint8_t get_can_out(void);
uint8_t get_sw_com_struct(void);
uint8_t get_hw_logic_version(void);
uint32_t get_isoid(void);
uint8_t get_fram_size(void);
uint8_t get_fram_clock(void);
uint8_t get_fram_number(void);
uint32_t man_data_get_addr(void);
uint32_t man_data_get_serial_addr(void);
// The value comes back through the pointer, apart from the int32_t return. The uint8_t getters
// above have no such separate channel for a status.
int32_t lib_data_get_value(uint8_t id, uint32_t* value);
// The board's CAN channels as its library parameters set them (0..3; more reads as 3).
uint8_t get_can_availability(void);
uint32_t get_adr_calib_sich_slave(uint8_t processor);
int32_t calibrafield_is_uncalibrated(uint8_t processor);
uint32_t get_build_version_u32(void);

int32_t write_data_number(fw_type_l2 type, uint8_t* source, uint32_t size);
int32_t set_can_out(uint8_t value);
int32_t set_can_id(uint8_t value);
int32_t set_can_aid(uint8_t value);
int32_t set_can_baud(uint8_t value);
// The caller names the record by address, whereas write_data_number takes no target. Field widths
// differ, for example 6 bytes for MAC and 10 for CustomerString, so size has to suit the chosen
// id.
int32_t serial_struct_set_value(uint32_t address, e_serial_value id, uint8_t* value, uint32_t size);
int32_t serial_struct_get_value(uint32_t address, e_serial_value id, uint8_t* value, uint32_t size);
int32_t get_new_isoid(uint32_t value);

int32_t spi_flash_ident_init(uint8_t device_type, uint8_t version_struct);
int32_t spi_flash_ident_add(t_spi_flash_ident_struct* entry);
int32_t bs_calibration(uint8_t* data, uint16_t size);

int32_t admin_struct_calc_crc(uint32_t* block, uint32_t* crc);
// Belongs after the last change to a block's contents, since a CRC computed earlier describes the
// old bytes.
int32_t admin_struct_set_crc(uint32_t* block);
int32_t admin_struct_check(uint32_t* block);
uint32_t admin_struct_get_crc(uint32_t* block);
uint32_t admin_struct_get_size(uint32_t* block);
void admin_struct_set_size(uint32_t* block, uint32_t size);
uint8_t admin_struct_get_version(uint32_t* block);
void admin_struct_set_version(uint32_t* block, uint8_t version);
uint8_t admin_struct_get_type(uint32_t* block);
void admin_struct_set_type(uint32_t* block, uint8_t type);
int32_t admin_struct_read(uint32_t* dest, uint32_t* src, uint32_t max_size);
// Takes no length, unlike admin_struct_read with its max_size limit; para_size in the source
// header is the only length that travels with the block.
int32_t admin_struct_write(uint32_t dest_flash, uint32_t* src);

// Hooks of the board-hook file.
int32_t callback_default_project_ISO_data_u(uint8_t device_type);
int32_t callback_default_project_data_application_u(uint8_t device_type);
int32_t callback_application_parameter(uint8_t session_id, uint32_t offset, uint32_t size, uint8_t* source);
int32_t bs_callback_default_assemb_data_u(void);
int32_t bs_callback_default_ad_converter_field_u(void);

// Connector tables: rw_config_slave_data (connector.h) builds them after loading.
// Random source of the start-up (used for a new ISOBUS identity number).
uint32_t get_random_number(void);
