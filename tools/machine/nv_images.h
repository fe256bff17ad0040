// Places a sprayer's settings record into the non-volatile memories of its
// board as the firmware keeps them: sections 1..7 at their FRAM addresses
// (the access codes with their own check),
// section 8 (the function table) as the one record of its ring in the
// serial flash with the ring's definition and the table's CRC-32 in FRAM,
// an empty function restore block, an empty history-log ring (so that
// the first start finds these rings set up and erases no flash for them)
// and the configuration's identifier (the record's CRC-32) that the
// sprayer gives its I/O modules.
// The images are the simulator's files: fram0.bin and fram1.bin (8 KiB
// each, FRAM bytes 0..16383) and serial_flash0.bin (8 MiB, serial-flash
// addresses 0x0C000000..).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "UI_Diag.h"
#include "stored_crc.h"

namespace machine {

constexpr uint32_t kFramBytes = 16384;     // two chips of 8 KiB
constexpr uint32_t kFlashBytes = 8u << 20; // serial-flash chip 0
constexpr uint32_t kRingDefinition = 552;  // FRAM offset of the function ring's definition
constexpr uint8_t kRingFirstSector = 117;  // 0x0C750000
constexpr uint8_t kRingSectors = 2;
constexpr uint32_t kSection8Crc = 0x7A0;  // FRAM offset of the table's CRC-32
constexpr uint32_t kRestoreBlock = 0x232; // FRAM offset of the function restore block
// Check words of sections 1..7 (8 bytes each: the clean tag, the CRC-32 of
// the section's bytes; CL_Library/storage/CL_DiagCheck.h).
constexpr uint32_t kSectionChecks = 0x8C0;
constexpr uint32_t kSectionCheckClean = 0x4B434843u;
constexpr uint32_t kVariableRecord = 0x800;  // record of a variable save in progress: none
constexpr uint32_t kConfigurationId = 0x200; // the configuration's identifier (uint32_t, little-endian)
constexpr uint32_t kRestoreBlockBytes = 102;
// The access codes' eight bytes, checked by FixedCfg.access_codes_check
// (CRC-16 from 0, UserApp/operator/UI_VTChange.h).
constexpr uint32_t kAccessCodeBytes = 8;
// The history log's ring: definition at application address 1841 (FRAM
// 0x2731), 16 sectors from 96, records split at sector ends, blanks as
// filling.
constexpr uint32_t kLogRingDefinition = 0x2731;
constexpr uint8_t kLogRingFirstSector = 96;
constexpr uint8_t kLogRingSectors = 16;

// CRC-8 of the ring definitions, CRC-16 of the access codes' check and
// CRC-32 of the function table, as the firmware's CRC helpers compute them.
using image_file::crc16;
using image_file::crc32;
using image_file::crc8;

// Writes the record into the images (sizes as above; other bytes kept).
// False with a message when the record cannot be stored as it is (restore
// bits set in the function table: they are run-time state). The access
// codes get their keyed check under the board's device word (0 or
// 0xFFFFFFFF: none), as the firmware seals them.
bool place(const _diag& d, std::vector<uint8_t>& fram, std::vector<uint8_t>& flash, std::string* error,
           uint32_t device_word = 0xFFFFFFFFu);
// The same into images of exactly those sizes (a mapped file: MappedImage).
bool place(const _diag& d, std::span<uint8_t> fram, std::span<uint8_t> flash, std::string* error,
           uint32_t device_word = 0xFFFFFFFFu);

// Reads the three files of `dir` (missing files: erased FRAM 0x00, erased
// flash 0xFF), places the record and writes them back.
bool write_into(const std::string& dir, const _diag& d, std::string* error, uint32_t device_word = 0xFFFFFFFFu);

} // namespace machine
