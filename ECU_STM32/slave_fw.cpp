// Slave firmware versions and the board's identification items: the version
// text of the slave image stored in serial flash and its version word, the
// versions the slave and this processor run, their comparison, and the
// identification items (`get_version_number`) of both processors for the
// runtime and the diagnostic server.
//
// Guard: the stored image's version (save_slave_fw, slave_sw_version) is
// written by the link task at its start and by the diagnostic server when
// it re-reads the text; readers take whole 32-bit words. The slave's
// running version and init data are written by the link task only.
#include "slave_fw.h"

#include <string.h>

#include "board_devices.h"
#include "cmx_kernel.h"
#include "connector.h"
#include "parameter_block.h"
#include "ser_flash.h"
#include "spi_comm_master.h"
#include "spi_comm_task.h"
#include "startup_deps.h"

uint32_t save_slave_fw[2] = {SLAVE_BOOT_VERSION, SLAVE_BOOT_VERSION};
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
void wait_for_version_answer() {
  if (cmx_flag1 & 0x80u) // the kernel runs
    K_Task_Wait(kVersionWaitMs);
  else
    for (uint32_t i = 0; i < kVersionWaitSpins; ++i) __NOP();
}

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
