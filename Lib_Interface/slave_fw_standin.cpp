// Stand-in of the slave firmware download and versions: no downloader (idle,
// nothing requested, no stored image version known); keeps the master's build version and answers the identification
// items of this processor from the parameter blocks and the build; the
// slave's items, downloads and version comparisons answer as for a board
// without a slave (-1).
#include <string.h>

#include "connector.h"
#include "board_devices.h"
#include "parameter_block.h"
#include "ser_flash.h"
#include "slave_fw.h"
#include "spi_comm_master.h"
#include "startup_deps.h"
#include "tick_standins.h"

uint32_t master_build_version_standin;
uint32_t save_slave_fw[2] = {0xFFFFFFFFu, 0xFFFFFFFFu}; // no stored image known

// No downloader yet: nothing is ever requested, the downloader is idle.
uint8_t is_download_active(void) { return 0; }
uint8_t slave_download_active(void) { return 0; }
uint8_t check_if_dl_ready(uint8_t) { return 1; }
void slave_download_func(uint8_t, spi_slave_data_u*) { spi_request_clear(SPI_DOWNLOAD_BIT); }
uint8_t read_spi_fw_vers_slave(uint8_t) { return 1; }
void up_slave_download_direct(uint8_t) {}

void store_master_build_version(uint32_t version) { master_build_version_standin = version; }

namespace {

constexpr uint32_t kNoVersion = 0x424F4F54u; // "BOOT": no version stored yet

void be32(uint8_t* d, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[i] = uint8_t(v >> (24 - 8 * i));
}
uint32_t header_word(const void* block) {
  uint32_t w;
  memcpy(&w, static_cast<const uint8_t*>(block) + 8, 4);
  return w;
}

} // namespace

int32_t get_version_number(uint8_t type, uint8_t processor, uint8_t size, uint8_t* dest) {
  if (processor != 0 || !dest) return -1;
  const uint32_t build = master_build_version_standin;
  uint8_t item[21] = {};
  uint8_t n = 4;
  switch (type) {
  case 0:
    if (size != 4) {
      memset(dest, 0xFF, size);
      return 0;
    }
    item[0] = 0, item[1] = uint8_t(build >> 16), item[2] = uint8_t((build >> 24) & 0x0Fu),
    item[3] = uint8_t(build >> 28);
    break;
  case 1:
    item[0] = 93, item[1] = 0, item[2] = 1, item[3] = 0x31;
    break;
  case 4:
    be32(item, header_word(&manufacturerdata));
    break;
  case 5:
    be32(item, header_word(&assemb_data_u));
    break;
  case 6:
    be32(item, 0x00020002u);
    break;
  case 9:
    be32(item, manufacturerdata.head.para_cs);
    break;
  case 11: {
    static const char kDate[12] = __DATE__, kTime[9] = __TIME__;
    memcpy(item, kDate, 12);
    memcpy(item + 12, kTime, 9);
    n = 21;
    break;
  }
  case 12:
    if (build == kNoVersion)
      memset(item, 0xFF, 4);
    else
      be32(item, build);
    break;
  case 13:
    item[0] = 6, n = 1;
    break;
  case 15:
    item[0] = get_ps_variant(), n = 1;
    break;
  case 16:
    be32(item, header_word(&ad_converter_field_u));
    break;
  case 17:
    be32(item, header_word(&project_data_lib_u));
    break;
  case 18:
  case 19: {
    const t_parameter_struct& e = parameterdata[type == 18 ? PARA_TYPE_ISO_DATA : PARA_TYPE_PROJECT_APPLICATION];
    if (e.ram_address == 0xFFFFFFFFu) return -1;
    be32(item, header_word(reinterpret_cast<const void*>(uintptr_t(e.ram_address))));
    break;
  }
  case 20:
    be32(item, spi_flash_ident_u.head.para_cs);
    break;
  case 21:
    for (int chip = 0; chip < 2; ++chip) memcpy(item + 4 * chip, flash_id[chip], 3);
    n = 8;
    break;
  default:
    return -1; // processor identity and boot-loader text are not modelled
  }
  memcpy(dest, item, size < n ? size : n);
  return 0;
}

int32_t download_slave_fw(uint8_t, uint32_t, uint32_t, uint32_t, uint32_t) { return -1; }
int32_t cmp_version_number(uint8_t processor) { return processor == 0 ? 0 : -1; }
