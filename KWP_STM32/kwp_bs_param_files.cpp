// The board's parameter-block files over the KWP2000 file service. A tester
// opens a fixed name (case matters; a zero byte counted in the length ends
// the name) and gets a one-byte handle; reads and writes at the server's
// position change or show the RAM copy of a block (or one field of the
// manufacturer or ISOBUS record); the close stores the parameter sector or
// hands a staged block to a slave processor. Names the board does not know
// go to the application's hooks.
//
// Access: every file needs level 3 in mode 0x85; the manufacturer block and
// the whole sector (both hold the device word from which the security keys
// derive) need level 5 in mode 0x84. Every read and write stays inside its
// block or field (offset + size, overflow-safe); a refused write changes
// nothing.
//
// Whole blocks (and slave blocks) are written into a staged copy that the
// open file owns; the close checks the staged block (its header keeps the
// block's size, its CRC is right) and only then puts it into the live RAM
// block and stores the sector, or hands it to the slave. An abandoned or
// refused transfer leaves the live blocks as they were.
//
// Concurrency: runs in the KWP task, one file at a time; the staged copy is
// this module's own. Single-field writes lock interrupts from the CRC check
// to the new CRC (other tasks read the records). The save sector, which the
// serial-flash read-modify-write shares, is taken (semaphore 4) only for
// the transfer to the slave at the close, never across requests.
#include "kwp_bs_param_files.h"

#include <string.h>

#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "kwp_bs_callback.h"
#include "board_devices.h"
#include "kwp_server.h"
#include "parameter_block.h"
#include "ptr32.h"
#include "ser_flash.h"
#include "spi.h"
#include "stm32f4/core_cm4.h"

namespace {

constexpr uint32_t kSectorImage = PARA_SECTOR_SIZE;
constexpr uint32_t kStageSize = 2048; // the largest staged block: the converter calibration, 1608 bytes

enum Handle : uint8_t {
  kIsoFirst = 3,
  kIsoLast = 22,
  kIsoEof = 23,
  kCanId = 25,
  kCanAid = 26,
  kCanBaud = 27,
  kCanBus = 28,
  kCustomer = 29,
  kSwVersion = 30,
  kDisplayName = 31,
  kManufacturer = 40,
  kProject = 43,
  kAssembly = 44,
  kConverter = 45,
  kSlave1Manufacturer = 46,
  kSlave1Project = 49,
  kMasterAll = 50,
  kSlave1All = 51,
  kSlave1Assembly = 52,
  kSlave2Assembly = 53,
  kSlave3Assembly = 54,
  kIsoRecord = 55,
  kApplication = 56,
  kSlave2Manufacturer = 57,
  kSlave3Manufacturer = 58,
  kSlave1Converter = 59,
  kSlave2Converter = 60,
  kSlave3Converter = 61,
  kSlave2All = 62,
  kSlave3All = 63,
  kSlave2Project = 64,
  kSlave3Project = 65,
  kFlashIdent = 66,
};

struct Name {
  const char* name;
  uint8_t handle;
};
constexpr Name kNames[] = {
    {"ISO_EOF", kIsoEof},
    {"ECU_3_0_CAN_ID", kCanId},
    {"ECU_3_0_CAN_Id", kCanId},
    {"ECU_3_0_CAN_AID", kCanAid},
    {"ECU_3_0_CAN_Aid", kCanAid},
    {"ECU_3_0_CAN0_BAUD", kCanBaud},
    {"ECU_3_0_CAN0_baud", kCanBaud},
    {"ECU_3_0_CAN0_BUS", kCanBus},
    {"ECU_3_0_CAN0_1_TERM", kCanBus},
    {"ECU_3_0_CUSTOMERSTRING", kCustomer},
    {"ECU_3_0_customerstring", kCustomer},
    {"ECU_3_0_Customerstring", kCustomer},
    {"ECU_3_0_SWVERSIONAKTUELL", kSwVersion},
    {"ECU_3_0_SWVersionAktuell", kSwVersion},
    {"ECU_3_0_SWVERSION", kSwVersion},
    {"DisplayName", kDisplayName},
    {"ECU_FAMILY_3_0_MASTER_0x81", kManufacturer},
    {"Param_0M", kManufacturer},
    {"param_0m", kManufacturer},
    {"manufacturer", kManufacturer},
    {"ECU_FAMILY_3_0_MASTER_0x03", kProject},
    {"Param_3", kProject},
    {"param_3", kProject},
    {"para_project_data", kProject},
    {"ECU_FAMILY_3_0_MASTER_0x04", kAssembly},
    {"Param_4", kAssembly},
    {"param_4", kAssembly},
    {"para_assemble_field", kAssembly},
    {"ECU_FAMILY_3_0_MASTER_0x05", kConverter},
    {"Param_5", kConverter},
    {"param_5", kConverter},
    {"para_converter_field", kConverter},
    {"ECU_FAMILY_3_0_MASTER_0x06", kIsoRecord},
    {"ISO_0", kIsoRecord},
    {"Param_6", kIsoRecord},
    {"param_6", kIsoRecord},
    {"para_iso_field", kIsoRecord},
    {"ECU_QUBO_3_0_MASTER_0x07", kApplication},
    {"Param_7", kApplication},
    {"param_7", kApplication},
    {"para_application_data", kApplication},
    {"Param_8", kFlashIdent},
    {"param_8", kFlashIdent},
    {"ECU_FAMILY_3_0_MASTER_ALL", kMasterAll},
    {"Param_M", kMasterAll},
    {"param_m", kMasterAll},
    {"ECU_FAMILY_3_0_SLAVE", kSlave1All},
    {"Param_SA", kSlave1All},
    {"param_sa", kSlave1All},
    {"ECU_FAMILY_3_0_SLAVE_B", kSlave2All},
    {"Param_SB", kSlave2All},
    {"param_sb", kSlave2All},
    {"ECU_FAMILY_3_0_SLAVE_C", kSlave3All},
    {"Param_SC", kSlave3All},
    {"param_sc", kSlave3All},
    {"ECU_FAMILY_3_0_SLAVE_0x81", kSlave1Manufacturer},
    {"Param_0S", kSlave1Manufacturer},
    {"param_0s", kSlave1Manufacturer},
    {"ECU_FAMILY_3_0_SLAVE_B_0x81", kSlave2Manufacturer},
    {"Param_0SB", kSlave2Manufacturer},
    {"param_0bs", kSlave2Manufacturer},
    {"ECU_FAMILY_3_0_SLAVE_C_0x81", kSlave3Manufacturer},
    {"Param_0SC", kSlave3Manufacturer},
    {"param_0sc", kSlave3Manufacturer},
    {"ECU_FAMILY_3_0_SLAVE_0x03", kSlave1Project},
    {"ECU_FAMILY_3_0_SLAVE_A_0x03", kSlave1Project},
    {"Param_3S", kSlave1Project},
    {"param_3s", kSlave1Project},
    {"ECU_FAMILY_3_0_SLAVE_B_0x03", kSlave2Project},
    {"Param_3SB", kSlave2Project},
    {"param_3sb", kSlave2Project},
    {"ECU_FAMILY_3_0_SLAVE_C_0x03", kSlave3Project},
    {"Param_3SC", kSlave3Project},
    {"param_3sc", kSlave3Project},
    {"ECU_FAMILY_3_0_SLAVE_0x04", kSlave1Assembly},
    {"ECU_FAMILY_3_0_SLAVE_A_0x04", kSlave1Assembly},
    {"Param_4S", kSlave1Assembly},
    {"param_4s", kSlave1Assembly},
    {"para_assemble_field_slave_a", kSlave1Assembly},
    {"ECU_FAMILY_3_0_SLAVE_B_0x04", kSlave2Assembly},
    {"Param_4SB", kSlave2Assembly},
    {"param_4sb", kSlave2Assembly},
    {"para_assemble_field_slave_b", kSlave2Assembly},
    {"ECU_FAMILY_3_0_SLAVE_C_0x04", kSlave3Assembly},
    {"Param_4SC", kSlave3Assembly},
    {"param_4sc", kSlave3Assembly},
    {"para_assemble_field_slave_c", kSlave3Assembly},
    {"ECU_FAMILY_3_0_SLAVE_0x05", kSlave1Converter},
    {"ECU_FAMILY_3_0_SLAVE_A_0x05", kSlave1Converter},
    {"Param_5S", kSlave1Converter},
    {"param_5s", kSlave1Converter},
    {"ECU_FAMILY_3_0_SLAVE_B_0x05", kSlave2Converter},
    {"Param_5SB", kSlave2Converter},
    {"param_5sb", kSlave2Converter},
    {"ECU_FAMILY_3_0_SLAVE_C_0x05", kSlave3Converter},
    {"Param_5SC", kSlave3Converter},
    {"param_5sc", kSlave3Converter},
};

// Fields of the ISOBUS record by handle: offset in the record, length, and
// the kind of field (1 one byte, 2 a 16-bit number, 0 text or bytes).
struct IsoField {
  uint16_t offset;
  uint16_t length;
  uint8_t kind;
};
constexpr IsoField kIsoFields[kIsoLast - kIsoFirst + 1] = {
    {13, 1, 1},  {14, 1, 1},   {15, 1, 1},  {16, 1, 1},   {17, 1, 1},    {18, 1, 1},    {19, 1, 1},
    {20, 2, 2},  {22, 1, 1},   {23, 1, 1},  {24, 200, 0}, {224, 200, 0}, {424, 200, 0}, {624, 50, 0},
    {674, 2, 2}, {676, 50, 0}, {726, 2, 2}, {728, 50, 0}, {778, 2, 2},   {780, 300, 0},
};

struct Slave {
  uint8_t handle;
  uint8_t slave;
  uint8_t area; // 1 whole sector, 3 project, 4 assembly, 5 converter, 0x81 manufacturer
  uint32_t read_limit;
};
constexpr Slave kSlaves[] = {
    {kSlave1Manufacturer, 1, 0x81, 160}, {kSlave2Manufacturer, 2, 0x81, 160}, {kSlave3Manufacturer, 3, 0x81, 160},
    {kSlave1Project, 1, 3, 44},          {kSlave2Project, 2, 3, 44},          {kSlave3Project, 3, 3, 44},
    {kSlave1Assembly, 1, 4, 356},        {kSlave2Assembly, 2, 4, 356},        {kSlave3Assembly, 3, 4, 356},
    {kSlave1Converter, 1, 5, 1280},      {kSlave2Converter, 2, 5, 1280},      {kSlave3Converter, 3, 5, 1280},
    {kSlave1All, 1, 1, kSectorImage},    {kSlave2All, 2, 1, kSectorImage},    {kSlave3All, 3, 1, kSectorImage},
};

// The staged copy of the open file's block (KWP task only).
uint32_t g_stage_words[kStageSize / 4];
uint8_t* const g_stage = reinterpret_cast<uint8_t*>(g_stage_words);
uint8_t g_stage_handle;  // the file whose block is staged, 0 none
uint8_t g_stage_written; // 1 once a write went into the staged copy

const Slave* slave_of(uint8_t handle) {
  for (const Slave& s : kSlaves)
    if (s.handle == handle) return &s;
  return nullptr;
}

bool fits(uint32_t offset, uint32_t size, uint32_t limit) { return offset <= limit && size <= limit - offset; }

bool has_level5() {
  return kwp_server_check_access_conditions(p_kwp_server_session, ACCESS_MODE_5, END_OF_LINE_SYSTEM_SUPPLIER_MODE) ==
         KWP_OK;
}

uint8_t* iso_record() {
  const t_parameter_struct& e = parameterdata[PARA_TYPE_ISO_DATA];
  return e.ram_address == 0xFFFFFFFFu ? nullptr : u32_to_ptr<uint8_t>(e.ram_address);
}
uint8_t* application_record() {
  const t_parameter_struct& e = parameterdata[PARA_TYPE_PROJECT_APPLICATION];
  return e.ram_address == 0xFFFFFFFFu ? nullptr : u32_to_ptr<uint8_t>(e.ram_address);
}

// A whole block by handle: its RAM copy and size.
struct Block {
  uint8_t* ram;
  uint32_t size;
};
Block block_of(uint8_t handle) {
  switch (handle) {
  case kManufacturer:
    return {reinterpret_cast<uint8_t*>(&manufacturerdata), sizeof manufacturerdata};
  case kProject:
    return {reinterpret_cast<uint8_t*>(&project_data_lib_u), sizeof project_data_lib_u};
  case kAssembly:
    return {reinterpret_cast<uint8_t*>(&assemb_data_u), sizeof assemb_data_u};
  case kConverter:
    return {reinterpret_cast<uint8_t*>(&ad_converter_field_u), sizeof ad_converter_field_u};
  case kIsoRecord:
    return {iso_record(), iso_record() ? parameterdata[PARA_TYPE_ISO_DATA].size : 0u};
  case kApplication:
    return {application_record(), application_record() ? parameterdata[PARA_TYPE_PROJECT_APPLICATION].size : 0u};
  case kFlashIdent:
    return {reinterpret_cast<uint8_t*>(&spi_flash_ident_u), sizeof spi_flash_ident_u};
  default:
    return {nullptr, 0};
  }
}

// Field of the manufacturer record that a single-field handle reads or writes.
struct Field {
  uint8_t* at;
  uint32_t length;
};
Field manufacturer_field(uint8_t handle) {
  T_ManufacturerDataStruct& m = manufacturerdata;
  switch (handle) {
  case kCanId:
    return {&m.Can_id, 1};
  case kCanAid:
    return {&m.Can_aid, 1};
  case kCanBaud:
    return {&m.Can_baud, 1};
  case kCanBus:
    return {&m.Can0_out_on, 1};
  case kCustomer:
    return {m.data.CustomerString, sizeof m.data.CustomerString};
  case kSwVersion:
    return {m.data.SWVersionAktuellByte, 6};
  case kDisplayName:
    return {reinterpret_cast<uint8_t*>(m.data.display_name), sizeof m.data.display_name};
  default:
    return {nullptr, 0};
  }
}

// One field of the manufacturer or ISOBUS record, under an interrupt lock
// from the CRC check to the new CRC.
kwp_ret_e write_field(uint8_t handle, uint32_t offset, const uint8_t* data, uint32_t size) {
  uint32_t* block;
  uint8_t* at;
  uint32_t length;
  uint8_t kind;
  if (handle <= kIsoLast) {
    uint8_t* rec = iso_record();
    if (!rec) return KWP_ERROR;
    const IsoField& f = kIsoFields[handle - kIsoFirst];
    block = reinterpret_cast<uint32_t*>(rec);
    at = rec + f.offset;
    length = f.length;
    kind = f.kind;
  } else {
    const Field f = manufacturer_field(handle);
    block = reinterpret_cast<uint32_t*>(&manufacturerdata);
    at = f.at;
    length = f.length;
    kind = handle <= kCanBus ? 3 : 0; // the CAN bytes take exactly one byte
  }
  if (size == 0) return KWP_ERROR;
  if ((kind == 1 && size > 1) || (kind == 2 && size > 2) || (kind == 3 && size != 1) ||
      (kind == 0 && !fits(offset, size, length)))
    return KWP_ERROR;
  const uint32_t primask = __get_PRIMASK();
  __disable_irq();
  kwp_ret_e r = check_crc_of_parameterblock(block);
  if (r == 0) {
    if (kind == 2) {
      const uint16_t v = uint16_t(data[0] | (size > 1 ? data[1] << 8 : 0));
      memcpy(at, &v, 2);
    } else if (kind == 0) {
      memcpy(at + offset, data, size);
    } else {
      at[0] = data[0];
    }
    r = admin_struct_set_crc(block);
  }
  __set_PRIMASK(primask);
  return r;
}

// A whole-block write may not change the size in the block's header: the
// sector writer and the next start take the block's extent from it.
bool keeps_size(const uint8_t* ram, uint32_t block_size, uint32_t offset, const uint8_t* data, uint32_t size) {
  uint8_t head[4];
  memcpy(head, ram + 4, 4);
  for (uint32_t i = 0; i < 4; ++i)
    if (offset <= 4 + i && 4 + i - offset < size) head[i] = data[4 + i - offset];
  uint32_t v;
  memcpy(&v, head, 4);
  return v == block_size;
}

void drop_stage() {
  g_stage_handle = 0;
  g_stage_written = 0;
}

// The live block a whole-block file writes: the manufacturer block for the
// whole sector ("Param_M"), else the handle's own block.
Block target_of(uint8_t handle) { return block_of(handle == kMasterAll ? uint8_t(kManufacturer) : handle); }

// A staged whole block may replace its live copy when its header still
// gives the block's size and its CRC is right: a wrong size or CRC in a
// live block makes every later store of the sector fail.
bool stage_checks(uint32_t size) {
  uint32_t header_size;
  memcpy(&header_size, g_stage + 4, 4);
  return header_size == size && check_crc_of_parameterblock(g_stage_words) == 0;
}

// A refused calibration write: the processor's calibration is marked
// uncalibrated and no tester holds level 5 in mode 0x84.
bool calibration_locked(uint8_t processor) {
  return calibrafield_is_uncalibrated(processor) != 0 && kwp_server_is_tester_connected() != KWP_OK;
}

} // namespace

uint8_t kwp_bs_staging_active(void) { return g_stage_written; }

kwp_ret_e open_parameter_block(uint8_t len, const uint8_t* name, uint8_t* p_session_id) {
  if (!name || !p_session_id) return KWP_ERROR;
  uint8_t handle = 0;
  for (const Name& n : kNames)
    if (kwp_file_name_equals(name, len, n.name)) handle = n.handle;
  if (!handle) {
    char iso[8] = "ISO_";
    for (uint8_t i = 1; i <= 20 && !handle; ++i) {
      iso[4] = char(i >= 10 ? '0' + i / 10 : '0' + i);
      iso[5] = i >= 10 ? char('0' + i % 10) : 0;
      iso[6] = 0;
      if (kwp_file_name_equals(name, len, iso)) handle = uint8_t(kIsoFirst + i - 1);
    }
  }
  if (!handle) return KWP_ERROR;
  const s_kwp2000_session* s = p_kwp_server_session;
  if (kwp_server_check_access_conditions(s, ACCESS_MODE_3, ECU_PROGRAMMING_MODE) != KWP_OK) return KWP_BS_ACCESS_DENIED;
  if ((handle == kManufacturer || handle == kMasterAll) && !has_level5()) return KWP_BS_ACCESS_DENIED;
  drop_stage(); // a staged block of an earlier file is given up
  const Block b = target_of(handle);
  if (b.ram && b.size <= kStageSize &&
      (handle == kMasterAll || handle == kManufacturer || handle == kProject || handle == kAssembly ||
       handle == kConverter || handle == kIsoRecord || handle == kFlashIdent)) {
    memcpy(g_stage, b.ram, b.size); // a write of part of the block keeps the rest
    g_stage_handle = handle;
  } else if (slave_of(handle)) {
    memset(g_stage, 0xFF, kStageSize);
    g_stage_handle = handle;
  }
  *p_session_id = handle;
  return KWP_OK;
}

kwp_ret_e read_parameter_block(uint8_t handle, uint32_t offset, uint8_t* data, uint32_t size) {
  if (!data) return KWP_ERROR;
  if (handle == kMasterAll) {
    if (!fits(offset, size, kSectorImage)) return KWP_ERROR;
    memcpy(data, u32_to_ptr<const uint8_t>(PARA_SECTOR_FLASH + offset), size);
    return KWP_OK;
  }
  if (handle >= kCustomer && handle <= kDisplayName) {
    const Field f = manufacturer_field(handle);
    if (!fits(offset, size, f.length)) return KWP_ERROR;
    memcpy(data, f.at + offset, size);
    return KWP_OK;
  }
  // A slave's blocks are not read: the slave answers the link's parameter
  // requests with nothing this read could wait for, and a read must not
  // answer with bytes nobody filled.
  if (slave_of(handle)) return KWP_ERROR;
  const Block b = block_of(handle);
  if (!b.ram || !fits(offset, size, b.size)) return KWP_ERROR;
  memcpy(data, (handle == g_stage_handle ? g_stage : b.ram) + offset, size); // the file shows what it will store
  return KWP_OK;
}

kwp_ret_e write_parameter_block(uint8_t handle, uint32_t offset, const uint8_t* data, uint32_t size) {
  if (!data) return KWP_ERROR;
  if (handle >= kIsoFirst && handle <= kIsoLast) return write_field(handle, offset, data, size);
  if (handle >= kCanId && handle <= kDisplayName) return write_field(handle, offset, data, size);
  if (handle == kIsoEof) {
    write_parameterblock();
    return KWP_OK;
  }
  if (handle == kApplication) {
    return callback_application_parameter(handle, offset, size, const_cast<uint8_t*>(data)) >= 0 ? KWP_OK : KWP_ERROR;
  }
  if (handle == kConverter && calibration_locked(0)) return KWP_ERROR;
  if (const Slave* sl = slave_of(handle)) {
    if (sl->area == 1) return KWP_ERROR; // whole slave sectors are not writable
    if (handle == kSlave1Converter && calibration_locked(1)) return KWP_ERROR;
    return copy_parameterload_to_slave(data, sl->slave, handle, uint16_t(size), offset);
  }
  // Whole blocks ("Param_M": the manufacturer block inside its 160 bytes).
  const Block b = target_of(handle);
  if (!b.ram || handle != g_stage_handle || !fits(offset, size, b.size) ||
      !keeps_size(g_stage, b.size, offset, data, size))
    return KWP_ERROR;
  memcpy(g_stage + offset, data, size);
  g_stage_written = 1;
  return KWP_OK;
}

kwp_ret_e copy_parameterload_to_slave(const uint8_t* data, uint8_t, uint8_t session_id, uint16_t size,
                                      uint32_t offset) {
  const Slave* sl = slave_of(session_id);
  if (!data || !sl || session_id != g_stage_handle || !fits(offset, size, sl->read_limit)) return KWP_ERROR;
  memcpy(g_stage + offset, data, size);
  g_stage_written = 1;
  return KWP_OK;
}

kwp_ret_e close_parameter_block(uint8_t handle) {
  if (handle >= kIsoFirst && handle <= kIsoEof) return KWP_OK;
  const bool staged = handle == g_stage_handle && g_stage_written;
  const Slave* sl = slave_of(handle);
  if (sl && sl->area != 1) {
    kwp_ret_e r = KWP_ERROR;
    // The transfer takes the save sector for itself alone.
    if (sl->slave == 1 && staged && get_wait_semaphore(SEMAPHORE_SAVE_SECTOR, 0, K_WAIT) == K_OK) {
      memcpy(save_sector, g_stage, sl->read_limit);
      r = call_parameterload_to_slave(save_sector, 1, sl->area, 1) == 0 ? KWP_OK : KWP_ERROR;
      K_Semaphore_Post(SEMAPHORE_SAVE_SECTOR);
    }
    drop_stage();
    return r;
  }
  if (staged) {
    const Block b = target_of(handle);
    const bool good = b.ram && stage_checks(b.size);
    drop_stage();
    if (!good) return KWP_ERROR; // the live block stays as it was
    memcpy(b.ram, g_stage, b.size);
  } else {
    drop_stage();
  }
  if ((handle >= kCanId && handle <= kDisplayName) || handle == kMasterAll || handle == kSlave1All ||
      handle == kSlave2All || handle == kSlave3All)
    return write_parameterblock() == 0 ? KWP_OK : KWP_ERROR;
  if (block_of(handle).ram) return force_write_parameterblock() == 0 ? KWP_OK : KWP_ERROR;
  return KWP_ERROR;
}

void abandon_parameter_block(void) { drop_stage(); }
