// The parameter blocks a produced board carries: every stored block
// (manufacturer, library, assembly, converter, ISOBUS and application
// records, serial-flash identification) as the firmware's defaults shape it
// (parameter_defaults.h), with a produced board's identity and its
// converter calibration (the master's plain channels in pin mV, the supplies
// in supply mV, each universal input's 4-20 mA / NAMUR entries in uA and its
// 0-5 V / 0-10 V entries in sensor mV), each with its header and CRC, in the internal
// flash's parameter sector and in its serial-flash mirror. The simulator's
// files: internal_flash.bin (2 MiB from 0x08000000) and serial_flash0.bin.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace machine {

constexpr uint32_t kInternalFlashBytes = 2u << 20;
constexpr uint32_t kParameterSector = 0x4000; // offset of the parameter sector in internal_flash.bin
constexpr uint32_t kParameterMirror = 0x0000; // offset of its mirror in serial_flash0.bin
constexpr uint32_t kParameterSectorBytes = 0x4000;

// The CRC unit's sum over whole words (polynomial 0x04C11DB7, from all
// ones, no final inversion), as the firmware checks a block.
uint32_t word_crc(const uint32_t* words, uint32_t count);

// The identity production gives one board of the working set: its article
// number, running serial number, ISOBUS identity number and display name.
struct BoardIdentity {
  const char* image;   // the image the board runs
  const char* article; // 10 characters
  uint16_t running;
  uint32_t iso_id;
  const char* display_name;
};
// The sprayer's board (sprayer_app) and the two I/O modules'
// (io_module_app_1, io_module_app_3); null for another name.
const BoardIdentity* board_identity(const std::string& image);

// The manufacturer block's device word (offset 20) production may set, the
// device secret of a board without a device key (ECU_STM32/device_secret.h);
// by default it stays erased (not set).
constexpr uint32_t kDeviceWordUnset = 0xFFFFFFFFu;

// Writes every stored block into both images (internal flash and serial
// flash sized as their files; the rest of the sector and of both images is
// kept), with the board's identity (the sprayer's by default) and device
// word. The sector's table and marker words are not written: the firmware
// judges each block by its header and CRC.
void place_parameter_blocks(std::vector<uint8_t>& internal_flash, std::vector<uint8_t>& serial_flash,
                            const BoardIdentity* board = nullptr, uint32_t device_word = kDeviceWordUnset);
// The same into images of those sizes (internal flash kInternalFlashBytes,
// serial flash at least kParameterSectorBytes: a mapped file, MappedImage).
void place_parameter_blocks(std::span<uint8_t> internal_flash, std::span<uint8_t> serial_flash,
                            const BoardIdentity* board = nullptr, uint32_t device_word = kDeviceWordUnset);

// Places the blocks into internal_flash.bin and serial_flash0.bin of `dir`
// in place (missing: created erased, 0xFF).
bool write_parameter_blocks_into(const std::string& dir, std::string* error, const BoardIdentity* board = nullptr,
                                 uint32_t device_word = kDeviceWordUnset);

} // namespace machine
