// The slave processor's firmware download from the serial flash through the
// link, started by the diagnostic routine 0xB0 of a KWP2000 tester on the
// sprayer image, with the slave processor model on the board's SPI2 pins:
// versions read before and after, a damaged image refused, a download step
// that fails ends with 'E' and frees the serial flash.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/slave_cpu_testctl.h"
#include "board/spi_memories_testctl.h"
#include "board_callbacks.h"
#include "kwp_image_fixture.h"
#include "slave_fw.h"
#include "spi.h"
#include "spi_comm_master.h"
#include "support/word_crc.h"

namespace slave_download_test {

using kwp_test::bytes_of;

constexpr uint32_t kImageAt = 0x18000, kTextAt = 0x10016; // in serial flash chip 0
constexpr uint32_t kNewVersion = 0x1302002Du;             // 1.3.2.45
constexpr uint32_t kImageBytes = 4096;

// A slave image as the board stores it: its version word at offset 24, its
// CRC-32 at offset 28 and its length at offset 32.
void store_image(bool damaged) {
  std::vector<uint32_t> w(kImageBytes / 4);
  for (size_t i = 0; i < w.size(); ++i) w[i] = uint32_t(i * 2654435761u);
  w[6] = kNewVersion;
  w[7] = 0;
  w[8] = 0;
  w[7] = test::word_crc32(w.data(), w.size());
  w[8] = kImageBytes;
  if (damaged) w[100] ^= 1;
  uint8_t* flash = spi_mem_test::flash_content(0);
  std::memcpy(flash + kImageAt, w.data(), kImageBytes);
  static const char kText[10] = {'V', '1', '.', '3', '.', '2', '.', '4', '5', 0};
  std::memcpy(flash + kTextAt, kText, sizeof kText);
}

class SlaveDownload : public kwp_test::KwpImage {
protected:
  // Booted with the slave image in serial flash, in the session and level
  // of the board's routines.
  void boot_with_image(const char* name, bool damaged) {
    boot(name);
    store_image(damaged);
    reboot();
    enter(0x85, 3);
  }
  std::optional<std::vector<uint8_t>> slave_version() { return tester().request({0x31, 0xB0, 0x01}); }
  std::optional<std::vector<uint8_t>> download() { return tester().request({0x31, 0xB0, 0x11}, 30 * sim::kSecond); }
};

TEST_F(SlaveDownload, TheStoredImageReplacesAnOlderSlaveFirmware) {
  boot_with_image("dl_ok", false);
  EXPECT_EQ(save_slave_fw[0], kNewVersion) << "the stored image's version text";
  EXPECT_EQ(slave_version(), bytes_of({0x71, 0xB0, 0x01, 1, 1, 3, 1})) << "the slave runs 1.3.1.64";

  EXPECT_EQ(download(), bytes_of({0x71, 0xB0, 0x11, 1, 2, 3, 1})) << "it runs 1.3.2 after the download";
  const board::SlaveStats s = board::slave_stats();
  EXPECT_EQ(s.images_taken, 1u);
  EXPECT_EQ(s.version, kNewVersion);
  EXPECT_EQ(s.blocks_written, 432u) << "0x18000 bytes in blocks of 228, the last of 36";
  EXPECT_FALSE(s.in_boot_loader);
  EXPECT_EQ(installed_slave_fw[0], kNewVersion);
  EXPECT_EQ(slave_action, 0);
  EXPECT_EQ(is_download_active(), 0u);
  EXPECT_EQ(cmx_sem[SEMAPHORE_SAVE_SECTOR].sem_count, 1) << "the save sector is free again";
  EXPECT_EQ(test::board_error(491), 0u);
  EXPECT_EQ(slave_version(), bytes_of({0x71, 0xB0, 0x01, 1, 2, 3, 1}));

  // The slave started anew gets its configuration again and exchanges data.
  const uint32_t frames = s.data_frames;
  run_ms(100);
  EXPECT_GE(board::slave_stats().data_frames - frames, 90u);
  EXPECT_GE(board::slave_stats().io_config_frames, 1u);
}

TEST_F(SlaveDownload, ADamagedImageIsNeverSent) {
  boot_with_image("dl_damaged", true);
  EXPECT_EQ(download(), bytes_of({0x71, 0xB0, 0x11, 1, 1, 3, 1})) << "the slave still runs 1.3.1.64";
  EXPECT_EQ(test::board_error(491), uint32_t(-3)) << "image CRC wrong";
  const board::SlaveStats s = board::slave_stats();
  EXPECT_EQ(s.erases, 0u);
  EXPECT_EQ(s.blocks_written, 0u);
  EXPECT_EQ(cmx_sem[SEMAPHORE_SAVE_SECTOR].sem_count, 1);
  EXPECT_EQ(slave_action, 'E');
}

TEST_F(SlaveDownload, AFailedStepEndsWithEAndFreesTheSerialFlash) {
  boot_with_image("dl_failed", false);
  board::slave_fail_download_after_erase(true);
  download();
  run_ms(10000);
  EXPECT_EQ(slave_action, 'E');
  EXPECT_EQ(slave_communication, DL_STATE_IDLE);
  EXPECT_EQ(is_download_active(), 0u);
  EXPECT_EQ(cmx_sem[SEMAPHORE_SAVE_SECTOR].sem_count, 1) << "a later serial-flash change may run";
  EXPECT_EQ(board::slave_stats().images_refused, 1u) << "the slave never starts the half-written image";
  EXPECT_TRUE(board::slave_stats().in_boot_loader);

  // The next attempt (in a session opened again: the first one, silent for
  // longer than S3, has ended) brings the slave back.
  board::slave_fail_download_after_erase(false);
  enter(0x85, 3);
  EXPECT_EQ(download(), bytes_of({0x71, 0xB0, 0x11, 1, 2, 3, 1}));
  EXPECT_EQ(board::slave_stats().version, kNewVersion);
}

// A slave whose firmware speaks an older link structure (its frames fail
// the master's check) is given the stored image at start, and the link then
// starts as usual.
TEST_F(SlaveDownload, AnOlderSlaveFirmwareIsReplacedAtStart) {
  boot("dl_start");
  store_image(false);
  power_off();
  test::boot_image(nv_, 0, [] { board::slave_set_old_firmware(0x10000001u); });
  sim::run_until(sim::now() + 20 * sim::kSecond,
                 [] { return lib_ready == START && board::slave_stats().images_taken; });
  const board::SlaveStats s = board::slave_stats();
  EXPECT_EQ(s.images_taken, 1u);
  EXPECT_EQ(s.version, kNewVersion);
  EXPECT_EQ(installed_slave_fw[0], kNewVersion) << "the version of its new init frame";
  EXPECT_EQ(spi_communication_typ, SPI_STRUCT_VERSION);
  EXPECT_EQ(lib_ready, START);
  EXPECT_EQ(store_running_slave_dl, 1u);
  EXPECT_EQ(cmx_sem[SEMAPHORE_SAVE_SECTOR].sem_count, 1);
  const uint32_t frames = s.data_frames;
  run_ms(100);
  EXPECT_GE(board::slave_stats().data_frames - frames, 90u) << "data frames again";
}

} // namespace slave_download_test
