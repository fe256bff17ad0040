// Parameter blocks: the block table, the RAM records, loading at start
// (internal flash sector 1, else the serial-flash mirror, else defaults),
// writing the sector back, the accessors and setters of single values, and
// the generic header operations. Every stored block is judged by its own
// header and CRC (the marker words at the sector's end only note a sector
// written whole); before the internal sector is erased the mirror is brought
// up to date with its valid blocks, a block never replacing a valid mirror
// copy with an invalid one, and the mirror's serial-flash sector is
// rewritten through a save copy (ser_flash.h), so that one valid copy of
// every block, and the other contents of that sector, exist after a power
// cut at any step.
// A block invalid in both copies starts from its defaults (from the erased
// state, as on a new board), with board error 451, and stays out of every
// sector write while it holds what the defaults and the setters made of it:
// it comes from its defaults, with its fault, at every start until a block is
// written into it whole (a tester's block write). A copy found damaged
// anywhere (the whole block is compared) is repaired from the other one and
// reported as board error 454 with the block's flag.
// Uses: CRC unit (resource 3), internal flash and serial flash (semaphore 5).
// Board error 451 (block from defaults).
#include "parameter_block.h"

#include <string.h>

#include "board_callbacks.h"
#include "connector.h"
#include "crc_unit.h"
#include "iflash.h"
#include "parameter_defaults.h"
#include "ptr32.h"
#include "stm32f427.h"

t_parameter_struct parameterdata[11];
T_ManufacturerDataStruct manufacturerdata;
t_project_data_lib_struct project_data_lib_u;
assemb_data_t assemb_data_u;
converter_field_t ad_converter_field_u;
t_spi_flash_struct spi_flash_ident_u;
t_slave_lib_t slave_lib_u;
uint8_t parameterblock_initialized;
uint16_t non_valid_parameter_data;

// The application's records are registered with set_param_iso_data /
// set_param_proj_data_app; these hold the headers the default hooks shape.
static PARA_HEAD* iso_record() { return u32_to_ptr<PARA_HEAD>(parameterdata[PARA_TYPE_ISO_DATA].ram_address); }
static PARA_HEAD* app_record() {
  return u32_to_ptr<PARA_HEAD>(parameterdata[PARA_TYPE_PROJECT_APPLICATION].ram_address);
}

static uint32_t fa(uint32_t off) { return PARA_SECTOR_FLASH + off; }

// The table and the RAM records as the image starts with them (initialised
// data; a constructor, since the table holds addresses).
static void init_parameter_table(void) {
  memset(&manufacturerdata, 0, sizeof manufacturerdata);
  memset(&project_data_lib_u, 0, sizeof project_data_lib_u);
  memset(&assemb_data_u, 0, sizeof assemb_data_u);
  memset(&ad_converter_field_u, 0, sizeof ad_converter_field_u);
  memset(&spi_flash_ident_u, 0, sizeof spi_flash_ident_u);
  memset(&slave_lib_u, 0, sizeof slave_lib_u);
  parameterdata[0] = {ptr_to_u32(parameterdata), PARA_TABLE_HEAD_SIZE, PARA_TABLE_FLASH};
  parameterdata[1] = {ptr_to_u32(&manufacturerdata), 160, fa(PARA_OFF_MANUFACTURER)};
  parameterdata[2] = {ptr_to_u32(&parameterdata[1]), PARA_POINTERBLOCK_SIZE, fa(PARA_OFF_POINTERBLOCK)};
  parameterdata[3] = {ptr_to_u32(&project_data_lib_u), 44, fa(PARA_OFF_PROJECT_LIB)};
  parameterdata[4] = {ptr_to_u32(&assemb_data_u), 356, fa(PARA_OFF_ASSEMBLE)};
  parameterdata[5] = {ptr_to_u32(&ad_converter_field_u), 1608, fa(PARA_OFF_AD_CONVERTER)};
  parameterdata[6] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  parameterdata[7] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  parameterdata[8] = {ptr_to_u32(&spi_flash_ident_u), 96, fa(PARA_OFF_SPI_FLASH_IDENT)};
  parameterdata[9] = {ptr_to_u32(&slave_lib_u), 216, fa(PARA_OFF_SAVE_SLAVE)};
  parameterdata[10] = {PARA_MARKER_1, PARA_MARKER_2, 0};
  slave_lib_u.head.para_size = 216;
  memcpy(&slave_lib_u.head.version_struct, "\x00\x0C\xFF\x09", 4); // version word 0x09FF0C00
  parameterblock_initialized = 0;
  non_valid_parameter_data = 0;
}

// The table is initialised data of the image (the language run-time sets it
// up before main); the init function above also serves test fixtures.
[[maybe_unused]] static const bool s_parameter_table_initialised = (init_parameter_table(), true);

static int32_t set_app_entry(uint8_t idx, uint32_t address, uint32_t size, uint32_t limit, uint32_t off) {
  if (address == 0 || (address & 3u) || (size & 3u) || size < 12 || size >= limit) {
    parameterdata[idx] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    return -1;
  }
  parameterdata[idx] = {address, size, fa(off)};
  return 0;
}
int32_t set_param_iso_data(uint32_t a, uint32_t s) { return set_app_entry(6, a, s, 4096, PARA_OFF_ISO_DATA); }
int32_t set_param_proj_data_app(uint32_t a, uint32_t s) {
  return set_app_entry(7, a, s, 1024, PARA_OFF_PROJECT_APPLICATION);
}

// ------------------------------------------------------------ header operations
static bool block_in_flash(uint32_t a) { return a >= FLASH_BASE_ADDR && a < FLASH_BASE_ADDR + FLASH_SIZE_BYTES; }

int32_t admin_struct_calc_crc(uint32_t* block, uint32_t* crc) {
  uint32_t a = ptr_to_u32(block);
  if (!block || !crc || (a & 3u)) return -2;
  uint32_t size = block[1];
  if (size < 12 || (size & 3u) || size > 0x10000u) return -2;
  // a record in flash must end inside it; a record in RAM is aligned with a whole number of words
  if (block_in_flash(a) && uint64_t(a) + size > FLASH_BASE_ADDR + uint64_t(get_iap_flash_size()) * 1024u) return -2;
  return calc_crc32_record(block + 2, size / 4 - 2, crc) == 0 ? 0 : -2;
}

int32_t admin_struct_set_crc(uint32_t* block) {
  uint32_t crc;
  int32_t r = admin_struct_calc_crc(block, &crc);
  if (r == 0) block[0] = crc;
  return r;
}

int32_t admin_struct_check(uint32_t* block) {
  uint32_t crc;
  int32_t r = admin_struct_calc_crc(block, &crc);
  if (r) return r;
  return crc == block[0] ? 0 : -3;
}

uint32_t admin_struct_get_crc(uint32_t* b) { return b[0]; }
uint32_t admin_struct_get_size(uint32_t* b) { return b[1]; }
void admin_struct_set_size(uint32_t* b, uint32_t s) { b[1] = s; }
uint8_t admin_struct_get_version(uint32_t* b) { return reinterpret_cast<uint8_t*>(b)[8]; }
void admin_struct_set_version(uint32_t* b, uint8_t v) { reinterpret_cast<uint8_t*>(b)[8] = v; }
uint8_t admin_struct_get_type(uint32_t* b) { return reinterpret_cast<uint8_t*>(b)[11]; }
void admin_struct_set_type(uint32_t* b, uint8_t t) { reinterpret_cast<uint8_t*>(b)[11] = t; }

int32_t admin_struct_read(uint32_t* dest, uint32_t* src, uint32_t max_size) {
  if (!dest || !src || admin_struct_check(src) != 0) return -2;
  uint32_t size = src[1];
  if (size > max_size) {
    memcpy(dest, src, max_size);
    return -4;
  }
  memcpy(dest, src, size);
  return 0;
}

int32_t admin_struct_write(uint32_t dest_flash, uint32_t* src) {
  if (!src || admin_struct_set_crc(src) != 0) return -2;
  return write_flash(dest_flash, src[1], reinterpret_cast<uint8_t*>(src));
}

int32_t check_crc_of_parameterblock(uint32_t* block) {
  uint32_t crc;
  if (admin_struct_calc_crc(block, &crc) != 0) return -1;
  return crc == block[0] ? 0 : -2;
}

// ------------------------------------------------------------ loading
static uint8_t expected_type(uint8_t idx) { return idx == 1 ? uint8_t(PARA_TYPE_MANUFACTURER_V3) : idx; }

// A stored copy is usable when its header names the block's type and size and its CRC matches.
static bool copy_valid(uint8_t idx, uint32_t* block) {
  const PARA_HEAD* h = reinterpret_cast<const PARA_HEAD*>(block);
  if (h->para_size != parameterdata[idx].size || h->struct_type != expected_type(idx)) return false;
  return check_crc_of_parameterblock(block) == 0;
}

// The blocks both sector copies hold, in loading order.
static const uint8_t kStoredBlocks[] = {1, 3, 4, 5, 6, 7, 8};

// Block idx inside a 16 KiB sector image (the internal sector or a buffer).
static uint32_t* block_in_image(uint8_t idx, uint32_t* image) {
  return image + (parameterdata[idx].flash_address - PARA_SECTOR_FLASH) / 4u;
}

// The CRC each block had when its defaults were applied (kept by the
// setters): a block marked in non_valid_parameter_data whose CRC still is
// this one holds only defaults and is not stored.
static uint32_t g_default_cs[11];

static bool on_defaults(uint8_t idx) {
  if (!(non_valid_parameter_data & (1u << idx))) return false;
  return u32_to_ptr<uint32_t>(parameterdata[idx].ram_address)[0] == g_default_cs[idx];
}

// Renews the manufacturer block's CRC after a setter's change; a block on
// its defaults stays on them (the setters shape defaults, they do not
// repair a block).
static void renew_manufacturer_crc(void) {
  const bool kept = on_defaults(PARA_TYPE_MANUFACTURER);
  admin_struct_set_crc(reinterpret_cast<uint32_t*>(&manufacturerdata));
  if (kept) g_default_cs[PARA_TYPE_MANUFACTURER] = manufacturerdata.head.para_cs;
}

static uint32_t calib_crc(const void* field, uint32_t bytes) {
  uint32_t crc = 0;
  calc_crc32_record(field, bytes / 4, &crc);
  return crc;
}

int32_t up_default_set_parameterblock(uint8_t type, uint8_t can_baud) {
  uint16_t flag = 0;
  switch (type) {
  case PARA_TYPE_MANUFACTURER: {
    T_ManufacturerDataStruct& m = manufacturerdata;
    para_default_manufacturer(m, can_baud, parameterdata[0].size + parameterdata[2].size,
                              parameterdata[2].flash_address);
    admin_struct_set_crc(reinterpret_cast<uint32_t*>(&m));
    flag = 0x02;
    break;
  }
  case PARA_TYPE_PROJECT_LIB: {
    t_project_data_lib_struct& p = project_data_lib_u;
    para_default_project_lib(p);
    admin_struct_set_crc(reinterpret_cast<uint32_t*>(&p));
    flag = 0x08;
    break;
  }
  case PARA_TYPE_ASSEMBLE: {
    assemb_data_t& a = assemb_data_u;
    para_default_assemble(a);
    bs_callback_default_assemb_data_u();
    admin_struct_set_crc(reinterpret_cast<uint32_t*>(&a));
    flag = 0x10;
    break;
  }
  case PARA_TYPE_AD_CONVERTER: {
    converter_field_t& c = ad_converter_field_u;
    if (para_default_converter_head(c)) flag = 0x20;
    if (c.calibra_field_crc == 0xFFFFFFFFu ||
        calib_crc(c.calibra_field, sizeof c.calibra_field) != c.calibra_field_crc) {
      c.converterblock_error |= 1u;
      flag = 0x20;
    } else {
      c.converterblock_error &= uint8_t(~1u);
    }
    if (calib_crc(c.calibra_field_1, sizeof c.calibra_field_1) != c.calibra_field_1_crc) {
      c.converterblock_error |= 2u;
      flag = 0x20;
    } else {
      c.converterblock_error &= uint8_t(~2u);
    }
    bs_callback_default_ad_converter_field_u();
    admin_struct_set_crc(reinterpret_cast<uint32_t*>(&c));
    break;
  }
  case PARA_TYPE_ISO_DATA:
    if (callback_default_project_ISO_data_u(DEVICE_TYPE_ECU_QUBO_3_0_MASTER) >= 0) flag = 0x40;
    if (iso_record() && parameterdata[6].ram_address != 0xFFFFFFFFu)
      admin_struct_set_crc(u32_to_ptr<uint32_t>(parameterdata[6].ram_address));
    break;
  case PARA_TYPE_PROJECT_APPLICATION:
    if (callback_default_project_data_application_u(DEVICE_TYPE_ECU_QUBO_3_0_MASTER) >= 0) flag = 0x80;
    if (app_record() && parameterdata[7].ram_address != 0xFFFFFFFFu)
      admin_struct_set_crc(u32_to_ptr<uint32_t>(parameterdata[7].ram_address));
    break;
  case PARA_TYPE_SPI_FLASH_IDENT:
    spi_flash_ident_init(DEVICE_TYPE_ECU_QUBO_3_0_MASTER, 1);
    return 0;
  default:
    return -1;
  }
  if (flag) write_error_array(451, flag);
  return flag;
}

static int32_t refresh_mirror(void);

// A copy that is neither valid nor erased (never written, or written before
// the other copy was brought up to date) is damaged.
static bool damaged(uint8_t idx, const uint32_t* copy) {
  if (copy_valid(idx, const_cast<uint32_t*>(copy))) return false;
  for (uint32_t i = 0; i < parameterdata[idx].size / 4u; ++i)
    if (copy[i] != 0xFFFFFFFFu) return true;
  return false;
}

// Scratch for a block's other copy (the largest block is the ISOBUS record).
static uint32_t g_other_copy[4096 / 4];

int32_t update_parameterblock(uint8_t can_baud) {
  bool internal_outdated = false, mirror_outdated = false;
  uint16_t flags = 0, repaired = 0;
  int32_t err = 0;
  for (uint8_t idx : kStoredBlocks) {
    t_parameter_struct& e = parameterdata[idx];
    if (e.ram_address == 0xFFFFFFFFu || e.size == 0xFFFFFFFFu || e.size > sizeof g_other_copy) {
      err = -1;
      continue;
    }
    uint32_t* ram = u32_to_ptr<uint32_t>(e.ram_address);
    uint32_t* internal = u32_to_ptr<uint32_t>(e.flash_address);
    // A block whose header and CRC hold is taken, with or without the
    // sector's marker words (a sector written by a tool has none).
    if (copy_valid(idx, internal)) {
      memcpy(ram, internal, e.size);
      // The mirror copy is compared whole: damage outside its CRC word counts.
      const bool read =
          read_flash(e.flash_address + PARA_MIRROR_OFFSET, e.size, reinterpret_cast<uint8_t*>(g_other_copy)) == 0;
      if (!read || memcmp(g_other_copy, ram, e.size) != 0) {
        mirror_outdated = true;
        if (read && damaged(idx, g_other_copy)) repaired = uint16_t(repaired | (1u << idx));
      }
      continue;
    }
    int32_t r = read_flash(e.flash_address + PARA_MIRROR_OFFSET, e.size, reinterpret_cast<uint8_t*>(ram));
    if (r == 0 && copy_valid(idx, ram)) {
      internal_outdated = true;
      if (damaged(idx, internal)) repaired = uint16_t(repaired | (1u << idx));
      continue;
    }
    // Invalid in both copies: the defaults start from the erased state, never
    // from the damaged bytes.
    memset(ram, 0xFF, e.size);
    int32_t f = up_default_set_parameterblock(idx, can_baud);
    if (f > 0) flags = uint16_t(flags | f);
    g_default_cs[idx] = ram[0];
    if (idx == PARA_TYPE_SPI_FLASH_IDENT) internal_outdated = true;
  }
  memset(g_other_copy, 0, sizeof g_other_copy); // it held a block and so the device word
  if (err) return err;
  if (repaired) write_error_array(454, repaired);
  if (flags) {
    non_valid_parameter_data = flags;
    return 0;
  }
  // Every block is loaded: bringing a copy up to date is not part of the
  // load, so a serial flash that cannot be read or written fails nothing.
  if (internal_outdated)
    (void)write_parameterblock();
  else if (mirror_outdated)
    (void)refresh_mirror();
  return 0;
}

int32_t rw_parameterblock(uint8_t can_baud) {
  if (can_baud > 5) can_baud = 3;
  // A rewrite of the mirror's serial-flash sector cut by a power loss is
  // completed first (the mirror and the connector tables live there).
  (void)restore_ser_flash_save_copy();
  int32_t r = update_parameterblock(can_baud);
  if (r >= 0) parameterblock_initialized = 1;
  calc_size_ser_flash(); // unknown chips settle once the identification block is loaded
  return r | rw_config_slave_data();
}

int32_t is_parameterblock_initialized(void) { return parameterblock_initialized ? 0 : -1; }

// ------------------------------------------------------------ writing
int32_t check_param_content_changed_and_valid(void) {
  for (uint8_t i = 1; i <= 9; ++i) {
    uint32_t f = parameterdata[i].flash_address;
    if (f == 0 || f == 0xFFFFFFFFu || (f & 3u)) return -1;
  }
  int32_t mask = 0;
  for (uint8_t i : kStoredBlocks) {
    uint32_t* ram = u32_to_ptr<uint32_t>(parameterdata[i].ram_address);
    uint32_t crc;
    if (admin_struct_calc_crc(ram, &crc) != 0) return -2;
    if (crc != ram[0]) return -3;
    if (on_defaults(i)) continue; // never stored while it holds only defaults
    if (memcmp(ram, u32_to_ptr<const void>(parameterdata[i].flash_address), parameterdata[i].size) != 0) mask |= 1 << i;
  }
  return mask;
}

int32_t write_parameterblock(void) {
  int32_t r = check_param_content_changed_and_valid();
  if (r <= 0) return r;
  return force_write_parameterblock();
}

// Brings the mirror up to date with the internal sector: every block valid
// there is copied; a block that is not keeps the mirror's copy, so a valid
// mirror block is never replaced by an invalid one. Nothing is written when
// the mirror already holds that image.
static uint32_t g_mirror_image[PARA_SECTOR_SIZE / 4];
static uint32_t g_mirror_now[PARA_SECTOR_SIZE / 4];

static int32_t refresh_mirror(void) {
  if (!flash_init) return -1;
  const bool have_mirror = read_flash(SER_FLASH_BASE, PARA_SECTOR_SIZE, reinterpret_cast<uint8_t*>(g_mirror_now)) == 0;
  memcpy(g_mirror_image, u32_to_ptr<const void>(PARA_SECTOR_FLASH), PARA_SECTOR_SIZE);
  for (uint8_t idx : kStoredBlocks) {
    if (copy_valid(idx, block_in_image(idx, g_mirror_image))) continue;
    if (have_mirror && copy_valid(idx, block_in_image(idx, g_mirror_now)))
      memcpy(block_in_image(idx, g_mirror_image), block_in_image(idx, g_mirror_now), parameterdata[idx].size);
  }
  memcpy(reinterpret_cast<uint8_t*>(g_mirror_image) + (PARA_TABLE_FLASH - PARA_SECTOR_FLASH), parameterdata, 128);
  g_mirror_image[PARA_MARKER_OFFSET / 4] = PARA_MARKER_1;
  g_mirror_image[PARA_MARKER_OFFSET / 4 + 1] = PARA_MARKER_2;
  int32_t r = 0;
  if (!have_mirror || memcmp(g_mirror_image, g_mirror_now, PARA_SECTOR_SIZE) != 0)
    r = modify_ser_flash_safe(SER_FLASH_BASE, PARA_SECTOR_SIZE, reinterpret_cast<uint8_t*>(g_mirror_image));
  // Work copies of the sector (the device word among the blocks): not kept.
  memset(g_mirror_image, 0, sizeof g_mirror_image);
  memset(g_mirror_now, 0, sizeof g_mirror_now);
  return r;
}

int32_t force_write_parameterblock(void) {
  // One valid copy must survive every step: the mirror first holds every
  // valid block of the sector about to be erased.
  int32_t r = refresh_mirror();
  if (r < 0) return r;
  r = erase_flash(PARA_SECTOR_FLASH, PARA_SECTOR_SIZE);
  if (r < 0) return r;
  uint16_t stored = 0;
  for (uint8_t i : kStoredBlocks) {
    // A block on its defaults stays erased here: it comes from its defaults,
    // with its fault, at the next start as well.
    if (on_defaults(i)) continue;
    r |= write_flash(parameterdata[i].flash_address, parameterdata[i].size,
                     u32_to_ptr<uint8_t>(parameterdata[i].ram_address));
    stored = uint16_t(stored | (1u << i));
  }
  r |= write_flash(PARA_TABLE_FLASH, 128, reinterpret_cast<uint8_t*>(parameterdata));
  if (r < 0) return r; // no markers: a torn block fails its CRC and comes from the mirror
  uint32_t markers[2] = {PARA_MARKER_1, PARA_MARKER_2};
  r |= write_flash(PARA_SECTOR_FLASH + PARA_MARKER_OFFSET, 8, reinterpret_cast<uint8_t*>(markers));
  if (r >= 0) non_valid_parameter_data = uint16_t(non_valid_parameter_data & ~stored); // written whole: valid now
  return r;
}

int32_t write_parameterblock_sicherung(void) { return refresh_mirror(); }

int32_t write_new_parameterblock(uint32_t* image) {
  if (!image) return -1;
  int32_t r = refresh_mirror();
  if (r < 0) return r;
  r = erase_flash(PARA_SECTOR_FLASH, PARA_SECTOR_SIZE);
  if (r < 0) return r;
  return write_flash(PARA_SECTOR_FLASH, PARA_SECTOR_SIZE, reinterpret_cast<uint8_t*>(image));
}

int32_t check_and_restore_from_spi_copy(uint32_t, uint32_t para_size, uint32_t destination, uint32_t source) {
  return read_flash(source, para_size, u32_to_ptr<uint8_t>(destination));
}

int32_t get_non_valid_parameter_data(void) { return non_valid_parameter_data; }
int32_t set_non_valid_parameter_data(uint8_t type, uint8_t value) {
  if (type > 15 || value > 1) return -1;
  if (value)
    non_valid_parameter_data = uint16_t(non_valid_parameter_data | (1u << type));
  else
    non_valid_parameter_data = uint16_t(non_valid_parameter_data & ~(1u << type));
  return 0;
}

// ------------------------------------------------------------ accessors
// The board's device type from the manufacturer block's header (12 for
// this board's main processor); -1 while the blocks are not loaded or when
// the block's CRC does not hold (the runtime reads type 255 then).
int32_t get_device_type(void) {
  if (!parameterblock_initialized || check_crc_of_parameterblock(reinterpret_cast<uint32_t*>(&manufacturerdata)) != 0)
    return -1;
  return manufacturerdata.head.device_type;
}
uint8_t get_can_id(void) { return manufacturerdata.Can_id; }
uint8_t get_can_aid(void) { return manufacturerdata.Can_aid; }
uint8_t get_can_baud(void) { return manufacturerdata.Can_baud; }
uint8_t get_can_out(void) { return manufacturerdata.Can0_out_on; }
uint8_t get_sw_com_struct(void) { return manufacturerdata.spi_comm_struct; }
uint8_t get_hw_logic_version(void) { return manufacturerdata.hw_logic_version; }
uint32_t get_isoid(void) { return manufacturerdata.data.ISOID; }
uint8_t get_fram_size(void) { return parameterblock_initialized ? project_data_lib_u.fram_size : 255; }
uint8_t get_fram_clock(void) { return parameterblock_initialized ? project_data_lib_u.fram_clock : 255; }
uint8_t get_fram_number(void) { return parameterblock_initialized ? project_data_lib_u.fram_number : 255; }
uint32_t man_data_get_addr(void) { return ptr_to_u32(&manufacturerdata); }
uint32_t man_data_get_serial_addr(void) { return ptr_to_u32(&manufacturerdata.data); }

int32_t lib_data_get_value(uint8_t id, uint32_t* value) {
  if (!value) return -3;
  if (id == LIB_PARAM_CAN_AVAIL) {
    *value = project_data_lib_u.can_avail;
    return 0;
  }
  if (id > 3) {
    *value = 3;
    return -16;
  }
  *value = 0xFFFFFFFFu;
  return -10;
}

// The board's CAN channels as its library parameters set them (0..3, more
// reads as 3).
uint8_t get_can_availability(void) {
  uint32_t value = 0;
  if (lib_data_get_value(LIB_PARAM_CAN_AVAIL, &value) != 0) return 0;
  return value > 3u ? 3u : uint8_t(value);
}

uint32_t get_adr_calib_sich_slave(uint8_t processor) {
  if (processor == 0) return ptr_to_u32(ad_converter_field_u.calibra_field);
  if (processor == 1) return ptr_to_u32(ad_converter_field_u.calibra_field_1);
  return 0;
}

int32_t calibrafield_is_uncalibrated(uint8_t processor) {
  if (!parameterblock_initialized) return 0;
  if (processor == 0) return (reinterpret_cast<const uint8_t*>(&ad_converter_field_u)[10] & 0x80u) ? 0 : -1;
  return -1; // the slave's converter identification is served by the slave I/O module
}

int32_t check_calibration(void) {
  if (!parameterblock_initialized) return -11;
  return (reinterpret_cast<const uint8_t*>(&ad_converter_field_u)[10] & 0x80u) ? -1 : 0;
}

uint32_t get_build_version_u32(void) { return (1u << 28) | (3u << 24) | (1u << 16) | 93u; }

// ------------------------------------------------------------ setters
static bool man_crc_valid(void) {
  return check_crc_of_parameterblock(reinterpret_cast<uint32_t*>(&manufacturerdata)) == 0;
}

struct SerialField {
  uint16_t offset, size;
  bool exact;
};
static const SerialField kSerial[12] = {{0, 1, true},    {1, 1, true},   {2, 10, false},  {12, 4, false},
                                        {16, 6, false},  {22, 6, false}, {28, 4, true},   {32, 6, false},
                                        {38, 10, false}, {48, 6, true},  {54, 20, false}, {0, 128, false}};

int32_t serial_struct_set_value(uint32_t address, e_serial_value id, uint8_t* value, uint32_t size) {
  if (address == 0 || value == nullptr || id > MANUFACT_WHOLE_SERIAL_STRUCT || size == 0) return -1;
  const SerialField& f = kSerial[id];
  if (f.exact ? size != f.size : size > f.size) return -1;
  int32_t r = -1;
  uint32_t primask = __get_PRIMASK();
  __disable_irq();
  if (manufacturerdata.data.VersKennung == VERSION_SERIAL_DATA_STRUCT_V2 && man_crc_valid()) {
    memcpy(reinterpret_cast<uint8_t*>(&manufacturerdata.data) + f.offset, value, size);
    renew_manufacturer_crc();
    r = 0;
  }
  __set_PRIMASK(primask);
  return r;
}

int32_t serial_struct_get_value(uint32_t address, e_serial_value id, uint8_t* value, uint32_t size) {
  if (address == 0 || value == nullptr || id > MANUFACT_WHOLE_SERIAL_STRUCT || !parameterblock_initialized) return -1;
  const SerialField& f = kSerial[id];
  if (size < f.size) return -1;
  memcpy(value, reinterpret_cast<const uint8_t*>(&manufacturerdata.data) + f.offset, f.size);
  return 0;
}

int32_t write_data_number(fw_type_l2 type, uint8_t* source, uint32_t size) {
  if (!source || size == 0) return -1;
  e_serial_value sid;
  switch (type) {
  case SOFTWARE_INITIAL_VERSION_NUMBER:
    sid = MANUFACT_SERIAL_SW_VERSION_INITIAL;
    break;
  case ISO_ID:
    sid = MANUFACT_SERIAL_ISO_ID;
    break;
  case SOFTWARE_VERSION_NUMBER:
    sid = MANUFACT_SERIAL_SW_VERSION_UPDATED_BYTE;
    break;
  case CUSTOMER_STRING:
    sid = MANUFACT_SERIAL_CUSTOMER_STRING;
    break;
  case DISPLAY_NAME:
    sid = MANUFACT_SERIAL_DISPLAY_NAME;
    break;
  case MAC_ID:
    sid = MANUFACT_SERIAL_MAC_ADDRESS;
    break;
  case CAN0_OUT_ON:
  case CAN_ID:
  case CAN_AID:
  case CAN_BAUD: {
    uint8_t v = source[0];
    if ((type == CAN0_OUT_ON && v > 3) || (type == CAN_ID && (v < 1 || v > 253)) || (type == CAN_BAUD && v >= 6))
      return -1;
    int32_t r = -1;
    uint32_t primask = __get_PRIMASK();
    __disable_irq();
    if (man_crc_valid()) {
      uint8_t* field = type == CAN0_OUT_ON ? &manufacturerdata.Can0_out_on
                       : type == CAN_ID    ? &manufacturerdata.Can_id
                       : type == CAN_AID   ? &manufacturerdata.Can_aid
                                           : &manufacturerdata.Can_baud;
      *field = v;
      renew_manufacturer_crc();
      r = 0;
    }
    __set_PRIMASK(primask);
    return r;
  }
  default:
    return -1;
  }
  return serial_struct_set_value(man_data_get_serial_addr(), sid, source, size);
}

int32_t set_can_out(uint8_t v) { return write_data_number(CAN0_OUT_ON, &v, 1); }
int32_t set_can_id(uint8_t v) { return write_data_number(CAN_ID, &v, 1); }
int32_t set_can_aid(uint8_t v) { return write_data_number(CAN_AID, &v, 1); }
int32_t set_can_baud(uint8_t v) { return write_data_number(CAN_BAUD, &v, 1); }

int32_t get_new_isoid(uint32_t value) {
  uint32_t primask = __get_PRIMASK();
  __disable_irq();
  if (!man_crc_valid()) {
    __set_PRIMASK(primask);
    return -1;
  }
  manufacturerdata.data.ISOID = value ? value : get_random_number();
  renew_manufacturer_crc();
  __set_PRIMASK(primask);
  if (non_valid_parameter_data == 0 && write_parameterblock() < 0) return -1;
  return int32_t(manufacturerdata.data.ISOID);
}

// ------------------------------------------------------------ serial-flash identification
int32_t spi_flash_ident_init(uint8_t device_type, uint8_t version_struct) {
  para_default_spi_flash_ident(spi_flash_ident_u, device_type, version_struct);
  return admin_struct_set_crc(reinterpret_cast<uint32_t*>(&spi_flash_ident_u));
}

int32_t spi_flash_ident_add(t_spi_flash_ident_struct* entry) {
  if (!entry || check_crc_of_parameterblock(reinterpret_cast<uint32_t*>(&spi_flash_ident_u)) != 0) return -1;
  if (spi_flash_ident_u.max_spi_number >= MAX_SPI_FLASH_ENTRIES) return -8;
  spi_flash_ident_u.flash_id[spi_flash_ident_u.max_spi_number++] = *entry;
  return admin_struct_set_crc(reinterpret_cast<uint32_t*>(&spi_flash_ident_u));
}

int32_t bs_calibration(uint8_t* data, uint16_t size) {
  if (size == 0) return -10;
  if (!data || size <= 4) return -3;
  if (data[0] != 1) return -2;
  spi_flash_ident_init(DEVICE_TYPE_ECU_QUBO_3_0_MASTER, 1);
  t_spi_flash_ident_struct e = {data[1], data[2], data[3], data[4]};
  spi_flash_ident_add(&e);
  if (size > 8) {
    e = {data[5], data[6], data[7], data[8]};
    spi_flash_ident_add(&e);
  }
  return write_parameterblock();
}

// ------------------------------------------------------------ board hooks
int32_t callback_default_project_ISO_data_u(uint8_t device_type) {
  PARA_HEAD* h = iso_record();
  if (!h || parameterdata[6].ram_address == 0xFFFFFFFFu) return -1;
  if (h->para_size == PARA_ISO_DATA_SIZE && h->struct_type == PARA_TYPE_ISO_DATA) return -1;
  h->para_size = PARA_ISO_DATA_SIZE;
  para_set_version_word(h, para_iso_data_version_word(device_type));
  return 0;
}

int32_t callback_default_project_data_application_u(uint8_t device_type) {
  PARA_HEAD* h = app_record();
  if (!h || parameterdata[7].ram_address == 0xFFFFFFFFu) return -1;
  if (h->para_size == PARA_PROJECT_APPLICATION_SIZE && h->struct_type == PARA_TYPE_PROJECT_APPLICATION) return -1;
  h->para_size = PARA_PROJECT_APPLICATION_SIZE;
  para_set_version_word(h, para_application_version_word(device_type));
  return 0;
}

int32_t callback_application_parameter(uint8_t, uint32_t offset, uint32_t size, uint8_t* source) {
  const uint32_t limit = parameterdata[7].size;
  if (size > 16 || !source || parameterdata[7].ram_address == 0xFFFFFFFFu || offset > limit || size > limit - offset)
    return -1;
  memcpy(u32_to_ptr<uint8_t>(parameterdata[7].ram_address) + offset, source, size);
  return 0;
}

int32_t bs_callback_default_assemb_data_u(void) { return -1; }
int32_t bs_callback_default_ad_converter_field_u(void) { return -1; }
