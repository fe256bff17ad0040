// Slave firmware download and versions: the download of the slave's image
// from serial flash through the 1 ms exchange (its state machine), the
// version text of the stored image and its version word, the versions the
// slave and this processor run, their comparison, and the identification
// items (`get_version_number`) of both processors for the runtime and the
// diagnostic server.
//
// Guard: the stored image's version (save_slave_fw, slave_sw_version) is
// written by the link task at its start and by the diagnostic server when
// it re-reads the text; readers take whole 32-bit words. The slave's
// running version and init data are written by the link task only.
// slave_version_asked (one byte) is set by the exchange when it sends a
// version request and cleared by the link task when the answer comes.
#include "slave_fw.h"

#include <stddef.h>
#include <string.h>

#include "board_callbacks.h"
#include "board_devices.h"
#include "cmx_kernel.h"
#include "connector.h"
#include "crc_unit.h"
#include "memory_map_board.h"
#include "mem_wait.h"
#include "parameter_block.h"
#include "selftest.h"
#include "ser_flash.h"
#include "spi.h"
#include "spi_comm_master.h"
#include "spi_comm_task.h"
#include "startup_deps.h"
#include "watchdog.h"

uint32_t save_slave_fw[2] = {SLAVE_BOOT_VERSION, SLAVE_BOOT_VERSION};
volatile uint8_t slave_version_asked;
char slave_sw_version[10];

namespace {

constexpr uint32_t kVersionTextAddr = 0x0C010016u; // + slave << 17
constexpr uint32_t kSlaveWindowShift = 17;
constexpr uint32_t kVersionWaitMs = 100;
constexpr uint32_t kVersionWaitSpins = 100000;
constexpr uint32_t kNoImage = 0xFFFFFFFFu;

void be32(uint8_t* d, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[i] = uint8_t(v >> (24 - 8 * i));
}
uint32_t header_word(const void* block) {
  uint32_t w;
  memcpy(&w, static_cast<const uint8_t*>(block) + 8, 4);
  return w;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The slave's answer to a version request may still be on its way.
void wait_for_version_answer() { mem_wait_ms(kVersionWaitMs, kVersionWaitSpins); }

} // namespace

// The version word of a version text: major digit << 28 | minor << 24 |
// third number << 16 | build number; a leading '"' reads as 'V' and the
// third number's digit is converted in place.
uint32_t slave_version_word(char* text) {
  if (text[0] == '"') text[0] = 'V';
  if (is_digit(text[5])) text[5] = char(text[5] - '0');
  const auto v = [&](int i) { return uint32_t(text[i] & 0xF); }; // '0' to '?' count with their low bits
  uint32_t build;
  if (is_digit(text[9]))
    build = v(7) * 100u + v(8) * 10u + v(9);
  else if (is_digit(text[8]))
    build = v(7) * 10u + v(8);
  else
    build = v(7);
  return uint32_t(uint8_t(text[1])) << 28 | uint32_t(text[3] & 0xF) << 24 | uint32_t(uint8_t(text[5])) << 16 | build;
}

uint8_t read_spi_fw_vers_slave(uint8_t mask) {
  if (mask & 1u) {
    char text[10];
    if (read_ser_flash(kVersionTextAddr, sizeof text, reinterpret_cast<uint8_t*>(text)) == 0) {
      // An erased text: no image stored, no valid version known.
      save_slave_fw[0] = text[0] == char(0xFF) ? kNoImage : slave_version_word(text);
      memcpy(slave_sw_version, text, sizeof slave_sw_version);
    }
  }
  return 1;
}

const char* get_spi_fw_vers_slave(uint8_t slave_number) { return slave_number == 1 ? slave_sw_version : nullptr; }

void store_master_build_version(uint32_t version) { installed_slave_fw[1] = version; }

// ---- the version service the bridge reads at its start

// The processor's index in the version tables: 2 for this processor, 1 for
// a fitted slave (asked for its version once more), 255 for a slave that is
// not fitted or an unknown processor. A slave the detection did not find is
// not asked: its request would wait for an exchange that never runs.
uint8_t check_processor(uint8_t processor) {
  if (processor == 0) return 2;
  if (processor != 1 || !(assembled_slaves & 1u)) return 255;
  (void)get_slave_fw_version(1);
  return 1;
}

// The firmware version word this processor (the board library's build
// version) or slave 1 runs (its init frame's or its boot loader's word).
uint32_t get_lib_version(uint8_t processor) {
  if (processor == 0) return installed_slave_fw[1];
  return processor == 1 ? installed_slave_fw[0] : 0u;
}

// The link structure version of this processor or of slave 1 (0 before its
// init frame, 255 for an unknown slave).
uint8_t get_spi_version(uint8_t processor) {
  return processor == 0 ? uint8_t(SPI_STRUCT_VERSION) : get_spi_communication_typ(uint8_t(processor - 1));
}

int32_t cmp_version_number(uint8_t processor) {
  uint8_t i;
  if (processor == 0) {
    i = 1;
  } else if (processor == 1) {
    i = 0;
    wait_for_version_answer();
  } else {
    return -1;
  }
  return installed_slave_fw[i] == save_slave_fw[i] ? 0 : -2;
}

// ---- manufacturer items (get_data_number)

namespace {
// Where each manufacturer item lies: an offset into manufacturerdata and
// its size (HW_AVAILABLE, the slaves' counts, comes from their init frames).
struct Item {
  int16_t offset; // -1: not in the block
  uint8_t size;
};
constexpr int16_t kData = int16_t(offsetof(T_ManufacturerDataStruct, data));
constexpr Item kItems[] = {
    {kData + 2, 10},                                               // ARTICLE_NUMBER
    {kData + 12, 4},                                               // SERIAL_NUMBER
    {kData + 16, 6},                                               // HARDWARE_VERSION_NUMBER
    {kData + 22, 6},                                               // SOFTWARE_INITIAL_VERSION_NUMBER
    {kData + 28, 4},                                               // ISO_ID
    {kData + 32, 6},                                               // SOFTWARE_VERSION_NUMBER
    {kData + 38, 10},                                              // CUSTOMER_STRING
    {-1, 9},                                                       // HW_AVAILABLE
    {int16_t(offsetof(T_ManufacturerDataStruct, Can0_out_on)), 1}, // CAN0_OUT_ON
    {int16_t(offsetof(T_ManufacturerDataStruct, Can_id)), 1},      // CAN_ID
    {int16_t(offsetof(T_ManufacturerDataStruct, Can_aid)), 1},     // CAN_AID
    {kData + 54, 20},                                              // DISPLAY_NAME
    {kData + 48, 6},                                               // MAC_ID
    {int16_t(offsetof(T_ManufacturerDataStruct, Can_baud)), 1},    // CAN_BAUD
    {int16_t(offsetof(PARA_HEAD, device_type)), 1},                // PARA_DEVICE_TYPE
};
constexpr uint8_t kItemCount = sizeof kItems / sizeof kItems[0];
} // namespace

uint8_t* manufacturer_item(uint8_t type, uint8_t* size) {
  if (type >= kItemCount || kItems[type].offset < 0) return nullptr;
  if (size) *size = kItems[type].size;
  return reinterpret_cast<uint8_t*>(&manufacturerdata) + kItems[type].offset;
}

int32_t get_data_number(fw_type_l2 type, uint8_t* dest, uint32_t usedsize) {
  if (uint32_t(type) >= kItemCount) return 0;
  const uint32_t size = kItems[type].size;
  if (usedsize == 0u) return int32_t(size);
  if (!dest) return 0;
  const uint32_t n = usedsize < size ? usedsize : size;
  if (kItems[type].offset >= 0) {
    memcpy(dest, reinterpret_cast<const uint8_t*>(&manufacturerdata) + kItems[type].offset, n);
  } else { // HW_AVAILABLE: port expanders, CAN and LIN channels of slaves A, B, C
    uint8_t counts[9];
    memcpy(counts, actual_i2c_on_slave, 3);
    memcpy(counts + 3, actual_can_on_slave, 3);
    memcpy(counts + 6, actual_lin_on_slave, 3);
    memcpy(dest, counts, n);
  }
  return int32_t(n);
}

int32_t get_version_number(uint8_t type, uint8_t processor, uint8_t size, uint8_t* dest) {
  if (processor > 1 || !dest) return -1;
  const bool slave = processor == 1;
  const slave_init_data_t& s = slave_init_info;
  if (slave && (type == 0 || type == 12)) wait_for_version_answer();
  const uint32_t running = installed_slave_fw[slave ? 0 : 1];
  uint8_t item[21] = {};
  uint8_t n = 4;
  switch (type) {
  case 0: // ACTIVE_FW
    if (size != 4) {
      memset(dest, 0xFF, size);
      return 0;
    }
    item[0] = slave ? 1 : 0;
    item[1] = uint8_t(running >> 16);
    item[2] = uint8_t((running >> 24) & 0x0Fu);
    item[3] = uint8_t(running >> 28);
    if (slave && running == SLAVE_BOOT_VERSION) {
      item[2] = uint8_t(slave_sw_version[2]);
      item[3] = uint8_t(slave_sw_version[3]);
    }
    break;
  case 1: // MASTER_LIB_VERSION
    if (slave) return -1;
    item[0] = 93, item[1] = 0, item[2] = 1, item[3] = 0x31;
    break;
  case 3: // READ_COPY_FW_VERSION
    if (!slave) return -1;
    read_spi_fw_vers_slave(1);
    memcpy(item, slave_sw_version, sizeof slave_sw_version);
    n = 10;
    break;
  case 4: // MANUFACTURER_ID
    be32(item, slave ? s.manufacturer_id : header_word(&manufacturerdata));
    break;
  case 5: // ASSEMBLE_ID
    be32(item, slave ? s.assembled_io_id : header_word(&assemb_data_u));
    break;
  case 6: // CONFIGURATION_ID
    be32(item, slave ? s.configuration_id : 0x00020002u);
    break;
  case 7:                  // PROCESSOR_ID
    if (!slave) return -1; // this processor's unique id is not modelled
    memcpy(item, slave_proc_id, sizeof slave_proc_id);
    n = 12;
    break;
  case 8: // DEVICE_REV_ID
    if (!slave) return -1;
    be32(item, s.cpuid);
    item[4] = uint8_t(s.rev_id >> 8), item[5] = uint8_t(s.rev_id);
    item[6] = uint8_t(s.dev_id >> 8), item[7] = uint8_t(s.dev_id);
    n = 8;
    break;
  case 9: // MANUFACTURER_CS
    be32(item, slave ? s.manufacturer_checksum : manufacturerdata.head.para_cs);
    break;
  case 10:                 // BOOTLOADER_VERSION
    if (!slave) return -1; // the boot loader's text is not modelled
    memcpy(item, &s.boot_string_version, 4);
    break;
  case 11: { // MODULE_DATE
    if (slave) return -1;
    static const char kDate[12] = __DATE__, kTime[9] = __TIME__;
    memcpy(item, kDate, 12);
    memcpy(item + 12, kTime, 9);
    n = 21;
    break;
  }
  case 12: // READ_BUILD
    if (running == SLAVE_BOOT_VERSION)
      memset(item, 0xFF, 4);
    else
      be32(item, running);
    break;
  case 13: // READ_SPI_VERS
    item[0] = slave ? get_spi_communication_typ(0) : SPI_STRUCT_VERSION, n = 1;
    break;
  case 15: // HW_LOGIC_VERSION
    item[0] = get_ps_variant(), n = 1;
    break;
  case 16: // CALIBRATION_ID
    be32(item, slave ? s.converter_id : header_word(&ad_converter_field_u));
    break;
  case 17: // PROJECT_DATA_ID
    be32(item, slave ? s.data_lib_id : header_word(&project_data_lib_u));
    break;
  case 18:
  case 19: { // ISO_DATA_ID, APPLICATION_DATA_ID
    if (slave) return -1;
    const t_parameter_struct& e = parameterdata[type == 18 ? PARA_TYPE_ISO_DATA : PARA_TYPE_PROJECT_APPLICATION];
    if (e.ram_address == 0xFFFFFFFFu) return -1;
    be32(item, header_word(reinterpret_cast<const void*>(uintptr_t(e.ram_address))));
    break;
  }
  case 20: // SPI_FLASH_TYPE_ID
    if (slave) return -1;
    be32(item, spi_flash_ident_u.head.para_cs);
    break;
  case 21: // SPI_FLASH_CHIP_ID
    if (slave) return -1;
    for (int chip = 0; chip < 2; ++chip) memcpy(item + 4 * chip, flash_id[chip], 3);
    n = 8;
    break;
  default: // 2 HW_IO_VERSION, 14 READ_SERIAL_DATA and unknown items
    return -1;
  }
  memcpy(dest, item, size < n ? size : n);
  return 0;
}

// ---- download of the slave's firmware through the 1 ms exchange
//
// Guard: download_slave_fw runs in a task (link task or diagnostic server)
// and hands the work to the exchange through the request bit
// SPI_DOWNLOAD_BIT; from then on only the exchange (interrupt level) runs
// the machine below, and it gives the save-sector semaphore back through
// the kernel's interrupt pipe.

uint8_t slave_communication = DL_STATE_IDLE;
uint8_t slave_action;
uint16_t wait_for_slave_ready;
const uint8_t* download_source;
uint32_t download_size;
uint8_t store_running_slave_dl;

namespace {

constexpr uint32_t kDefaultImage = 0x0C018000u; // + slave << 17
constexpr uint32_t kDefaultSize = 0x18000u;
constexpr uint32_t kParameterArea = 0x08004000u;
constexpr uint8_t kBlockBytes = sizeof t_dl_b.blockdata; // 228
constexpr uint16_t kBootFrameItems = 128;
constexpr uint16_t kSwitchWaitTicks = 241, kEraseWaitTicks = 60;
// Longest wait for the slave's ready line in any state before the download
// is given up (a dead slave must not hold the save sector for ever).
constexpr uint16_t kReadyTimeoutTicks = 5000;
constexpr uint8_t kCrcOffset = 28;
constexpr uint32_t kResetSteps = 1000000, kShortResetSteps = 1400;

spi_target_download_t spacer; // the spacer frame between two blocks

bool slave_is_ready() { return slave_ready(0) == SLAVE_READY; }

void report_491(uint32_t value) { write_error_array(491, value); }

void give_back_save_sector_from_interrupt() { K_I_Intrp_Pipe_In(K_PIPE_SEMAPHORE_POST, SEMAPHORE_SAVE_SECTOR, 0); }

// The machine ends: the slave restarts, the save sector is free again. The
// machine runs inside the 1 ms tick, so the slave gets the short reset
// pulse (the long one would hold every interrupt for milliseconds).
void end_download(uint8_t action) {
  reset_slave(3);
  slave_action = action;
  give_back_save_sector_from_interrupt();
  spi_request_clear(SPI_DOWNLOAD_BIT);
  slave_communication = DL_STATE_IDLE;
  wait_for_slave_ready = 0;
}

uint16_t first_frame_items() { return (message_id_ok & 1u) ? uint16_t(SPI_FRAME_ITEMS) : kBootFrameItems; }

void send_download_frame(uint16_t items) { spi_send_link_frame(&t_dl_b, sizeof t_dl_b, items); }

// A waiting state that lasts too long ends the download with 'E'.
bool waited_too_long(uint8_t slave) {
  if (++wait_for_slave_ready <= kReadyTimeoutTicks) return false;
  report_491(uint32_t(slave) << 16 | uint32_t(slave_communication) << 8 | 0x54u);
  end_download('E');
  return true;
}

} // namespace

void reset_slave(uint8_t mode) {
  if (mode != 0 && mode != 3) {
    write_error_array(432, uint32_t(mode) << 8);
    return;
  }
  deactivate_slaves();
  const uint32_t steps = mode == 0 ? kResetSteps : kShortResetSteps;
  for (uint32_t i = 0; i < steps; ++i) __NOP();
  activate_slaves();
}

uint8_t is_download_active(void) { return uint8_t((spi_com_mask >> SPI_DOWNLOAD_BIT) & 1u); }

uint8_t slave_download_active(void) { return store_running_slave_dl; }
uint8_t get_info_dl_run(void) { return store_running_slave_dl; }

uint8_t check_if_dl_ready(uint8_t slave_number) {
  if (slave_number == 1 && slave_communication == DL_STATE_IDLE && !is_download_active()) {
    check_and_stop_stl_flash_crc32_check(1);
    return 1;
  }
  return 2;
}

void start_target_erase(uint8_t command) {
  t_dl_b.cmdtype = command;
  t_dl_b.blocksize = kBlockBytes;
  t_dl_b.number_of_blocks = uint16_t((download_size + kBlockBytes - 1u) / kBlockBytes);
  for (int i = 0; i < 4; ++i) t_dl_b.blockdata[1 + i] = uint8_t(download_size >> (24 - 8 * i));
}

void start_target_download(void) {
  t_dl_b.cmdtype = t_dl_b.target_address == kParameterArea ? DL_F_WRITE_P : DL_F_WRITE;
}

const uint8_t* copy_load_block(const uint8_t* source) {
  memcpy(t_dl_b.blockdata, source, t_dl_b.blocksize);
  ++t_dl_b.number_of_blocks;
  return source + t_dl_b.blocksize;
}

int32_t prepare_slave_download(uint8_t slave, uint8_t action, uint8_t bit, uint32_t target_address, uint32_t source,
                               uint32_t size) {
  t_dl_b.head.frametype = SPI_DOWNLOAD;
  t_dl_b.blockdata[0] = action;
  int32_t r = 0;
  if (size == 0 || size > SAVE_SECTOR_SIZE || read_ser_flash(source, size, save_sector) != 0) {
    r = -6;
  } else {
    // The image is checked before anything reaches the slave: its length
    // must lie inside what is sent and its CRC-32 must match.
    uint32_t length;
    memcpy(&length, save_sector + kCrcOffset + 4, 4);
    if (length == 0 || length > size || check_crc32(uint32_t(uintptr_t(save_sector)), kCrcOffset) != 0) r = -3;
  }
  report_491(uint32_t(r));
  if (r != 0) return r;
  (void)slave;
  t_dl_b.target_address = target_address;
  download_source = save_sector;
  download_size = size;
  wait_for_slave_ready = 0;
  slave_communication = DL_STATE_IDLE;
  spi_request(bit);
  return 0;
}

int32_t download_slave_fw(uint8_t slave_number, uint32_t actual_version, uint32_t source, uint32_t size,
                          uint32_t target_address) {
  if (slave_number != 1 || slave_communication != DL_STATE_IDLE || is_download_active()) return -2;
  if (K_I_Semaphore_Get_Common(SEMAPHORE_SAVE_SECTOR, 0, K_NO_WAIT) != K_OK) return -2;
  if (actual_version != 0 && actual_version == installed_slave_fw[0]) {
    K_Semaphore_Post(SEMAPHORE_SAVE_SECTOR);
    return -1;
  }
  const uint8_t n = uint8_t(slave_number - 1u);
  check_and_stop_stl_flash_crc32_check(1);
  store_running_slave_dl = 1;
  callback_spi_ready(SLAVEBOOT);
  slave_action = 'B';
  if (source == 0 || size == 0) {
    source = kDefaultImage + (uint32_t(n) << kSlaveWindowShift);
    size = kDefaultSize;
  }
  const uint32_t flash_kb = slave_iap_flash_size_kb[n] ? slave_iap_flash_size_kb[n] : 128u;
  if (size > flash_kb * 1024u) {
    uint32_t boot_kb = slave_iap_boot_size_kb[n];
    if (boot_kb == 0 || boot_kb > flash_kb / 2u) boot_kb = 32;
    size = boot_kb >= flash_kb ? boot_kb * 1024u : 0xE800u;
  }
  const int32_t r = prepare_slave_download(n, 'B', SPI_DOWNLOAD_BIT, target_address, source, size);
  if (r != 0) {
    slave_action = 'E';
    K_Semaphore_Post(SEMAPHORE_SAVE_SECTOR);
  }
  return r;
}

void up_slave_download_direct(uint8_t slave) {
  if (slave != 0 || (sign_for_application & 1u)) return;
  sign_for_application = uint8_t(sign_for_application | 1u);
  download_slave_fw(1, 0, kDefaultImage, kDefaultSize, 0x08000000u);
}

uint8_t get_slave_fw_version(uint8_t slave_number) {
  if (slave_number != 1 || slave_communication != DL_STATE_IDLE || is_download_active()) return 1;
  t_dl_b.head.frametype = SPI_DOWNLOAD;
  t_dl_b.blockdata[0] = 'V';
  spi_request(SPI_DOWNLOAD_BIT);
  return 0;
}

void slave_download_func(uint8_t slave, spi_slave_data_u*) {
  t_dl_b.head.frametype = SPI_DOWNLOAD;
  t_dl_b.head.counter = spi_tx_buffer.master_data_t.head.counter;
  t_dl_b.head.msectime = spi_tx_buffer.master_data_t.head.msectime;
  // A download keeps the flash checksum test stopped; a version request
  // (asked at every start) leaves it running.
  if (slave_communication != DL_STATE_IDLE || t_dl_b.blockdata[0] != 'V') check_and_stop_stl_flash_crc32_check(1);
  const bool ready = slave_is_ready();
  uint32_t code = 0;
  switch (slave_communication) {
  case DL_STATE_IDLE:
    if (!ready) {
      waited_too_long(slave);
      return;
    }
    if (t_dl_b.blockdata[0] == 'V') {
      t_dl_b.cmdtype = DL_F_VERSION;
      send_download_frame(first_frame_items());
      slave_version_asked = 1;
      t_dl_b.blockdata[0] = 0;
      slave_action = 0;
      spi_request_clear(SPI_DOWNLOAD_BIT);
      wait_for_slave_ready = 0;
    } else {
      t_dl_b.cmdtype = DL_F_SWITCH;
      send_download_frame(first_frame_items());
      slave_communication = DL_STATE_SWITCH;
      wait_for_slave_ready = 0;
    }
    break;
  case DL_STATE_SWITCH:
    if (!ready) {
      slave_communication = DL_STATE_RESTARTING;
      wait_for_slave_ready = 0;
    } else if (++wait_for_slave_ready >= kSwitchWaitTicks) {
      slave_communication = DL_STATE_BOOTED;
      wait_for_slave_ready = 0;
    }
    break;
  case DL_STATE_RESTARTING:
    if (ready) {
      slave_communication = DL_STATE_BOOTED;
      wait_for_slave_ready = 0;
    } else if (waited_too_long(slave)) {
      return;
    }
    break;
  case DL_STATE_BOOTED:
    if (++wait_for_slave_ready > kEraseWaitTicks && ready) {
      start_target_erase(t_dl_b.target_address == kParameterArea ? DL_F_ERASE_P : DL_F_DELETE);
      send_download_frame(kBootFrameItems);
      slave_communication = DL_STATE_ERASING;
      wait_for_slave_ready = 0;
    } else if (!ready && waited_too_long(slave)) {
      return;
    }
    break;
  case DL_STATE_ERASING:
    if (!ready || (++wait_for_slave_ready > kEraseWaitTicks && ready)) {
      t_dl_b.number_of_blocks = 0;
      slave_communication = DL_STATE_WAIT_BLOCK;
      wait_for_slave_ready = 0;
    }
    break;
  case DL_STATE_WAIT_BLOCK:
    if (ready) {
      slave_communication = DL_STATE_SPACER;
      wait_for_slave_ready = 0;
    } else if (waited_too_long(slave)) {
      return;
    }
    break;
  case DL_STATE_SPACER:
    spacer.head.frametype = SPI_DOWNLOAD;
    spacer.head.counter = t_dl_b.head.counter;
    spacer.head.errorcount = errorcounter;
    spacer.head.msectime = t_dl_b.head.msectime;
    spacer.head.errorcount_spi = spi_tx_buffer.master_data_t.head.errorcount_spi;
    spacer.cmdtype = DL_F_VERSION;
    spi_send_link_frame(&spacer, sizeof spacer, kBootFrameItems);
    slave_communication = DL_STATE_BLOCK;
    break;
  case DL_STATE_BLOCK: {
    if (t_dl_b.number_of_blocks == 0) {
      start_target_download();
      if (t_dl_b.blocksize == 0) {
        t_dl_b.blocksize = kBlockBytes;
        code = uint32_t(slave) << 16 | uint32_t(DL_STATE_BLOCK) << 8 | 0x4Au;
      }
    }
    const uint32_t full = t_dl_b.blocksize ? download_size / t_dl_b.blocksize : 0;
    if (t_dl_b.blocksize == 0) {
      code = uint32_t(slave) << 16 | uint32_t(DL_STATE_BLOCK) << 8 | 0x3Bu;
      slave_communication = DL_STATE_DONE;
    } else if (t_dl_b.number_of_blocks < full) {
      download_source = copy_load_block(download_source);
      send_download_frame(kBootFrameItems);
      slave_communication = DL_STATE_WAIT_BLOCK;
    } else if (t_dl_b.number_of_blocks == full && download_size % t_dl_b.blocksize) {
      t_dl_b.blocksize = uint8_t(download_size % t_dl_b.blocksize);
      download_source = copy_load_block(download_source);
      download_size = 0;
      send_download_frame(kBootFrameItems);
      slave_communication = DL_STATE_WAIT_BLOCK;
    } else {
      slave_communication = DL_STATE_DONE;
    }
    break;
  }
  case DL_STATE_DONE:
    if (ready) {
      end_download(0);
    } else if (waited_too_long(slave)) {
      return;
    }
    break;
  default:
    code = uint32_t(slave) << 16 | uint32_t(slave_communication) << 8 | 0x45u;
    end_download('E');
    break;
  }
  report_491(code);
}
