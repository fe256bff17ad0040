// The parameter blocks of a produced board (parameter_images.h).
#include "parameter_images.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image_file.h"

#include "parameter_defaults.h"

namespace machine {

uint32_t word_crc(const uint32_t* w, uint32_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  while (n--) {
    crc ^= *w++;
    for (int k = 0; k < 32; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

namespace {

constexpr uint8_t kCanBaud250k = 3; // the firmware's default baud-rate index
constexpr uint8_t kDevice = DEVICE_TYPE_ECU_QUBO_3_0_MASTER;

// A record's CRC: over the words after the CRC word, as admin_struct_set_crc.
template <typename T> void seal(T& record) {
  static_assert(sizeof(T) % 4 == 0);
  uint32_t w[sizeof(T) / 4];
  std::memcpy(w, &record, sizeof w);
  w[0] = word_crc(w + 2, sizeof(T) / 4 - 2);
  std::memcpy(&record, w, 4);
}

void put(std::span<uint8_t> internal, std::span<uint8_t> serial, uint32_t offset, const void* data, uint32_t size) {
  std::memcpy(&internal[kParameterSector + offset], data, size);
  std::memcpy(&serial[kParameterMirror + offset], data, size);
}

constexpr BoardIdentity kBoards[] = {
    {"sprayer_app", "JC-SPR-001", 1, 1, "sprayer"},
    {"io_module_app_1", "JC-IOM-001", 2, 2, "io module 1"},
    {"io_module_app_3", "JC-IOM-001", 3, 3, "io module 3"},
};

// The identity production gives a board: article and serial number,
// hardware version, ISOBUS identity number, display name.
void identify(VIN_struct& v, const BoardIdentity& b) {
  std::memcpy(v.ArtikelNummer, b.article, sizeof v.ArtikelNummer);
  v.JahresKennung = 'A';
  v.Wochennummer = 1;
  v.LaufendeNummer = b.running;
  const uint8_t hw[4] = {1, 0, 0, 0};
  std::memcpy(v.HWVersionInitialByte, hw, 4);
  std::memcpy(v.HWVersionInitialChar, "A ", 2);
  v.ISOID = b.iso_id;
  std::memset(v.display_name, 0, sizeof v.display_name);
  std::memcpy(v.display_name, b.display_name, std::min(std::strlen(b.display_name), sizeof v.display_name));
}

// The board's analog front end as production measures it: the converter's
// 3360 mV reference over 4095 counts, the supply inputs' divider, the
// universal inputs' 150 ohm shunt (4-20 mA, NAMUR) and their dividers of the
// 0-5 V and 0-10 V ranges (3000 mV at the pin at full range).
constexpr double kVrefMv = 3360.0;
constexpr uint16_t kSupplyGain = 44596; // supply mV = raw x 44596 / 4096
constexpr double kShuntOhm = 150.0;
constexpr double kPinPer5V = 3000.0 / 5000.0;
constexpr double kPinPer10V = 3000.0 / 10000.0;
constexpr uint32_t kSupplyChannels[] = {10, 12, 13, 14}; // 8.5 V, the 12 V output VL, the ignition supply, 5 V
constexpr uint32_t kUniversalFirst = 32;                 // calibration position of universal input 0, configuration 0
constexpr uint32_t kUniversalInputs = 11;

// The gain whose result is `per_count` units per converter count (result =
// raw x gain / 4096).
uint16_t gain_for(double per_count) { return static_cast<uint16_t>(per_count * 4096.0 + 0.5); }

// The master's calibration entries a produced board carries: every plain
// channel in millivolts at its pin, the supplies in supply millivolts, and
// per universal input one entry for each measuring configuration (4-20 mA
// and NAMUR in uA, 0-5 V and 0-10 V in sensor mV). No offsets.
void calibrate(converter_field_t& c) {
  const double pin_mv = kVrefMv / 4095.0;
  for (calib_data_t& e : c.calibra_field) e = {gain_for(pin_mv), 0};
  for (uint32_t ch : kSupplyChannels) c.calibra_field[ch] = {kSupplyGain, 0};
  const uint16_t per_config[4] = {gain_for(pin_mv / kShuntOhm * 1000.0), gain_for(pin_mv / kShuntOhm * 1000.0),
                                  gain_for(pin_mv / kPinPer5V), gain_for(pin_mv / kPinPer10V)};
  for (uint32_t uni = 0; uni < kUniversalInputs; ++uni)
    for (uint32_t config = 0; config < 4; ++config)
      c.calibra_field[kUniversalFirst + uni * 4 + config] = {per_config[config], 0};
}

} // namespace

const BoardIdentity* board_identity(const std::string& image) {
  for (const BoardIdentity& b : kBoards)
    if (image == b.image) return &b;
  return nullptr;
}

void place_parameter_blocks(std::vector<uint8_t>& internal, std::vector<uint8_t>& serial, const BoardIdentity* board,
                            uint32_t device_word) {
  internal.resize(kInternalFlashBytes, 0xFF);
  if (serial.size() < kParameterSectorBytes) serial.resize(kParameterSectorBytes, 0xFF);
  place_parameter_blocks(std::span<uint8_t>(internal), std::span<uint8_t>(serial), board, device_word);
}

void place_parameter_blocks(std::span<uint8_t> internal, std::span<uint8_t> serial, const BoardIdentity* board,
                            uint32_t device_word) {
  if (internal.size() != kInternalFlashBytes || serial.size() < kParameterSectorBytes)
    std::abort(); // a caller's fault: the images are sized as the header says

  // Every block starts from the erased state, as the firmware's defaults do.
  static T_ManufacturerDataStruct m;
  std::memset(&m, 0xFF, sizeof m);
  para_default_manufacturer(m, kCanBaud250k, PARA_TABLE_HEAD_SIZE + PARA_POINTERBLOCK_SIZE,
                            PARA_SECTOR_FLASH + PARA_OFF_POINTERBLOCK);
  identify(m.data, board ? *board : kBoards[0]);
  m.free3 = device_word;
  seal(m);
  put(internal, serial, PARA_OFF_MANUFACTURER, &m, sizeof m);

  static t_project_data_lib_struct lib;
  std::memset(&lib, 0xFF, sizeof lib);
  para_default_project_lib(lib);
  seal(lib);
  put(internal, serial, PARA_OFF_PROJECT_LIB, &lib, sizeof lib);

  static assemb_data_t assembly;
  std::memset(&assembly, 0xFF, sizeof assembly);
  para_default_assemble(assembly);
  seal(assembly);
  put(internal, serial, PARA_OFF_ASSEMBLE, &assembly, sizeof assembly);

  // The converter block: the master's calibration (calibrate), the slave's
  // entries as they are, each field with its valid CRC, no converter error.
  static converter_field_t conv;
  std::memset(&conv, 0xFF, sizeof conv);
  para_default_converter_head(conv);
  calibrate(conv);
  uint32_t field[sizeof conv.calibra_field_1 / 4];
  std::memcpy(field, conv.calibra_field, sizeof conv.calibra_field);
  conv.calibra_field_crc = word_crc(field, sizeof conv.calibra_field / 4);
  std::memcpy(field, conv.calibra_field_1, sizeof conv.calibra_field_1);
  conv.calibra_field_1_crc = word_crc(field, sizeof conv.calibra_field_1 / 4);
  conv.converterblock_error = 0;
  seal(conv);
  put(internal, serial, PARA_OFF_AD_CONVERTER, &conv, sizeof conv);

  // The application's records: their default headers over erased content.
  static uint8_t iso[PARA_ISO_DATA_SIZE];
  std::memset(iso, 0xFF, sizeof iso);
  PARA_HEAD h;
  std::memcpy(&h, iso, sizeof h);
  h.para_size = PARA_ISO_DATA_SIZE;
  para_set_version_word(&h, para_iso_data_version_word(kDevice));
  std::memcpy(iso, &h, sizeof h);
  struct IsoRecord {
    uint8_t b[PARA_ISO_DATA_SIZE];
  };
  static IsoRecord iso_record;
  std::memcpy(iso_record.b, iso, sizeof iso);
  seal(iso_record);
  put(internal, serial, PARA_OFF_ISO_DATA, iso_record.b, sizeof iso_record.b);

  struct AppRecord {
    uint8_t b[PARA_PROJECT_APPLICATION_SIZE];
  };
  static AppRecord app;
  std::memset(app.b, 0xFF, sizeof app.b);
  std::memcpy(&h, app.b, sizeof h);
  h.para_size = PARA_PROJECT_APPLICATION_SIZE;
  para_set_version_word(&h, para_application_version_word(kDevice));
  std::memcpy(app.b, &h, sizeof h);
  seal(app);
  put(internal, serial, PARA_OFF_PROJECT_APPLICATION, app.b, sizeof app.b);

  static t_spi_flash_struct ident;
  para_default_spi_flash_ident(ident, kDevice, 1);
  seal(ident);
  put(internal, serial, PARA_OFF_SPI_FLASH_IDENT, &ident, sizeof ident);
}

bool write_parameter_blocks_into(const std::string& dir, std::string* error, const BoardIdentity* board,
                                 uint32_t device_word) {
  // Both images changed in place (a memory not written yet reads as
  // erased): only the sectors of the blocks are touched.
  image_file::MappedImage internal, serial;
  const std::string internal_path = dir + "/internal_flash.bin", serial_path = dir + "/serial_flash0.bin";
  if (!internal.open(internal_path, kInternalFlashBytes, 0xFF) || !serial.open(serial_path, 8u << 20, 0xFF)) {
    if (error) *error = "cannot read " + (internal.bytes().empty() ? internal_path : serial_path);
    return false;
  }
  place_parameter_blocks(internal.bytes(), serial.bytes(), board, device_word);
  const bool internal_written = internal.close();
  if (!internal_written || !serial.close()) {
    if (error) *error = "cannot write " + (internal_written ? serial_path : internal_path);
    return false;
  }
  return true;
}

} // namespace machine
