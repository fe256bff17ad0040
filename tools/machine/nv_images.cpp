// Non-volatile images of a sprayer's settings record (nv_images.h).
#include "nv_images.h"

#include <cstring>

#include "device_secret.h"
#include "image_file.h"
#include "keyed_hash.h"

namespace machine {

namespace {

// False with a message when the record cannot be stored as it is.
bool storable(const _diag& d, std::string* error) {
  for (unsigned i = 0; i < DIAG_FUNCTION_ROWS; ++i)
    if (d.FctTable[i].Param1 & 0xC000u) {
      if (error) *error = "function row " + std::to_string(i) + ": restore bits 14-15 are run-time state";
      return false;
    }
  return true;
}

} // namespace

bool place(const _diag& d, std::vector<uint8_t>& fram, std::vector<uint8_t>& flash, std::string* error,
           uint32_t device_word) {
  fram.resize(kFramBytes, 0x00);
  flash.resize(kFlashBytes, 0xFF);
  return place(d, std::span<uint8_t>(fram), std::span<uint8_t>(flash), error, device_word);
}

bool place(const _diag& d, std::span<uint8_t> fram, std::span<uint8_t> flash, std::string* error,
           uint32_t device_word) {
  if (fram.size() != kFramBytes || flash.size() != kFlashBytes) {
    if (error) *error = "the images are not the memories' sizes";
    return false;
  }
  if (!storable(d, error)) return false;
  // The access codes with their own keyed check, as the firmware seals them.
  _diag sealed = d;
  const uint32_t word = device_word == 0xFFFFFFFFu ? 0u : device_word;
  sealed.FixedCfg.access_codes_check = uint16_t(device_seal_under(
      word, DEVICE_SEAL_CODES, reinterpret_cast<const uint8_t*>(&sealed.FixedCfg.access_code_user), kAccessCodeBytes));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&sealed);
  for (const UI_DiagSection& s : UI_DiagSectionTable) {
    if ((s.nv_address & 0xFF000000u) == 0xFF000000u) {
      const uint32_t at = s.nv_address & 0xFFFFFFu;
      std::memset(&fram[at], 0, s.reserved);
      std::memcpy(&fram[at], bytes + s.first, s.length);
      if (s.id >= 1u && s.id <= 7u) {
        const uint32_t check = kSectionChecks + 8u * (s.id - 1u), crc = crc32(bytes + s.first, s.length, 0);
        for (int k = 0; k < 4; ++k) {
          fram[check + k] = uint8_t(kSectionCheckClean >> (8 * k));
          fram[check + 4 + k] = uint8_t(crc >> (8 * k));
        }
      }
      continue;
    }
    // The function ring: one record of the reserved size (the section, then
    // zeros) at the start of its first sector, the next sector erased.
    const uint32_t at = s.nv_address - 0x0C000000u;
    std::memset(&flash[at], 0xFF, uint32_t(kRingSectors) << 16);
    std::memset(&flash[at], 0, s.reserved);
    std::memcpy(&flash[at], bytes + s.first, s.length);
    uint8_t def[10] = {0,
                       0 /* config */,
                       0 /* filling */,
                       kRingFirstSector,
                       kRingSectors,
                       0 /* writing sector */,
                       uint8_t(s.reserved),
                       uint8_t(s.reserved >> 8),
                       0 /* reading sector */,
                       1 /* erased */};
    def[0] = crc8(def + 1, 9, 0);
    std::memcpy(&fram[kRingDefinition], def, sizeof def);
    const uint32_t crc = crc32(bytes + s.first, s.length, 0);
    for (int k = 0; k < 4; ++k) fram[kSection8Crc + k] = uint8_t(crc >> (8 * k));
  }
  std::memset(&fram[kRestoreBlock], 0, kRestoreBlockBytes);
  std::memset(&fram[kVariableRecord], 0, 4); // no save of the old settings is completed over the new
  // The configuration's identifier, as a tool that applies a configuration
  // leaves one: the CRC-32 of the whole record (never 0, the identifier of
  // no configuration), so the members take the file again when it changes.
  uint32_t id = crc32(bytes, sizeof d, 0);
  if (id == 0u) id = 1u;
  for (int k = 0; k < 4; ++k) fram[kConfigurationId + k] = uint8_t(id >> (8 * k));
  // The history log: an empty ring {split records, blank filling, writing
  // at the start of its first sector, nothing to read, the next sector
  // erased} over erased sectors.
  uint8_t log[10] = {0, 1, 0x20, kLogRingFirstSector, kLogRingSectors, 0, 0, 0, 255, 1};
  log[0] = crc8(log + 1, 9, 0);
  std::memcpy(&fram[kLogRingDefinition], log, sizeof log);
  std::memset(&flash[uint32_t(kLogRingFirstSector) << 16], 0xFF, uint32_t(kLogRingSectors) << 16);
  return true;
}

namespace {

// A memory not written yet reads as erased.
bool load(const std::string& path, std::vector<uint8_t>& out, uint32_t size, uint8_t erased, std::string* error) {
  if (image_file::read_image_file(path, size, erased, out)) return true;
  if (error) *error = "cannot read " + path;
  return false;
}

bool save(const std::string& path, const uint8_t* data, uint32_t size, std::string* error) {
  if (image_file::write_image_file(path, data, size)) return true;
  if (error) *error = "cannot write " + path;
  return false;
}

} // namespace

bool write_into(const std::string& dir, const _diag& d, std::string* error, uint32_t device_word) {
  // The FRAM (16 KiB) read and written whole; the serial flash (8 MiB)
  // changed in place, only the sectors the record takes.
  if (!storable(d, error)) return false; // before any file is touched
  std::vector<uint8_t> chip0, chip1;
  if (!load(dir + "/fram0.bin", chip0, kFramBytes / 2, 0x00, error) ||
      !load(dir + "/fram1.bin", chip1, kFramBytes / 2, 0x00, error))
    return false;
  std::vector<uint8_t> fram(chip0);
  fram.insert(fram.end(), chip1.begin(), chip1.end());
  const std::string flash_path = dir + "/serial_flash0.bin";
  image_file::MappedImage flash;
  if (!flash.open(flash_path, kFlashBytes, 0xFF)) {
    if (error) *error = "cannot read " + flash_path;
    return false;
  }
  if (!place(d, std::span<uint8_t>(fram), flash.bytes(), error, device_word)) return false;
  if (!flash.close()) {
    if (error) *error = "cannot write " + flash_path;
    return false;
  }
  return save(dir + "/fram0.bin", fram.data(), kFramBytes / 2, error) &&
         save(dir + "/fram1.bin", fram.data() + kFramBytes / 2, kFramBytes / 2, error);
}

} // namespace machine
