// The master/slave SPI link of a whole sprayer image with the slave
// processor model on the board's SPI2 pins: start-up and configuration,
// the 1 ms data exchange, the CRC-error repeat handshake in both directions,
// sporadic errors that must not stop the watchdog, a silent slave, a slave
// that restarts on its own, and a board without a slave.
#include <gtest/gtest.h>

#include "CL_Bridge.h"
#include "CL_Service.h"
#include "board/slave_cpu_testctl.h"
#include "board/spi_memories_testctl.h"
#include "board_devices.h"
#include "board_callbacks.h"
#include "connector.h"
#include "memory_map_board.h"
#include "parameter_block.h"
#include "slave_fw.h"
#include "image_boot.h"
#include "interrupts.h"
#include "spi_comm_master.h"
#include "spi_comm_task.h"
#include "support/word_crc.h"
#include "selftest.h"
#include "watchdog.h"

namespace {

class SlaveLink : public ::testing::Test {
protected:
  void TearDown() override { sim::power_off(); }
  static sim::Stop run_ms(uint64_t ms) { return sim::run_until(sim::now() + ms * sim::kMilli); }
  static void boot(const char* name, const std::function<void()>& inputs = nullptr) {
    test::boot_image(test::fresh_nv_dir(name), 0, inputs);
  }
  // Booted and the link configured.
  static void boot_configured(const char* name) {
    boot(name);
    ASSERT_EQ(run_ms(2000), sim::Stop::TimeReached);
    ASSERT_EQ(sign_for_application, 1u);
  }
};

TEST_F(SlaveLink, SlaveIsReleasedConfiguredAndExchangesADataFrameEveryMillisecond) {
  boot("start");
  ASSERT_EQ(run_ms(900), sim::Stop::TimeReached);
  EXPECT_EQ(assembled_slaves, 1u) << "the ready line floats while the slave is held in reset";
  EXPECT_TRUE(board::slave_stats().running) << "released by the link task";
  EXPECT_EQ(board::slave_stats().frames, 0u) << "1000 ms of quiet after the release";
  EXPECT_EQ(BRIDGE_SlaveCPUsAreReady, 0u) << "the bridge waits for the slave";

  ASSERT_EQ(run_ms(1100), sim::Stop::TimeReached);
  EXPECT_EQ(lib_ready, START);
  EXPECT_EQ(BRIDGE_SlaveCPUsAreReady, 1u);
  EXPECT_EQ(sign_for_application, 1u);
  EXPECT_EQ(spi_communication_typ, SPI_STRUCT_VERSION);
  EXPECT_EQ(installed_slave_fw[0], 0x13010040u) << "the version of the slave's init frame";
  EXPECT_EQ(slave_proc_id[0], 0xA0u);
  EXPECT_EQ(test::board_error(440), 0u);
  EXPECT_EQ(test::board_error(441), 0u);
  const board::SlaveStats s = board::slave_stats();
  EXPECT_EQ(s.init_frames_sent, 1u);
  EXPECT_GE(s.io_config_frames, 1u) << "the slave learns its link time-out";
  EXPECT_EQ(s.debug_timeout, 50u);

  // Data frames every millisecond; the output latch of the master's frame
  // reaches the slave.
  spi_tx_buffer.master_data_t.output_value[3] = 0x0104;
  const uint32_t before = board::slave_stats().data_frames;
  ASSERT_EQ(run_ms(100), sim::Stop::TimeReached);
  const board::SlaveStats after = board::slave_stats();
  EXPECT_NEAR(double(after.data_frames - before), 100.0, 2.0);
  EXPECT_EQ(after.output_latch[3], 0x0104u);
  EXPECT_EQ(spi_message_counter_slave + 2u >= after.frames, true) << "the slave's frame count comes back";
  EXPECT_EQ(errorcounter, 0u) << "the slave keeps the master's time and counter";
  EXPECT_EQ(test_int, 0u);
}

// The DMA-in-use mark (which makes the self-test's RAM walk skip a pass)
// lasts only while a frame is on the wire, also for a frame handed to the
// link task.
TEST_F(SlaveLink, TheDmaMarkEndsWithTheTransferOfAFrameForTheLinkTask) {
  boot("dma-mark");
  ASSERT_EQ(sim::run_until(sim::now() + 2000 * sim::kMilli, [] { return task_2_slave_active != 0; }),
            sim::Stop::Condition);
  EXPECT_EQ(get_dma_active() & (1u << SPI_LINK_DMA_MARK), 0u);
}

TEST_F(SlaveLink, DamagedFramesAreRepeatedThroughTheErrorSyncLine) {
  boot_configured("repeat");
  // The slave's answer is damaged: the master drops it, raises the line, the
  // slave sends the same answer again with the master's repeated frame.
  board::slave_corrupt_answers(1);
  ASSERT_EQ(run_ms(10), sim::Stop::TimeReached);
  board::SlaveStats s = board::slave_stats();
  EXPECT_EQ(s.repeats_sent, 1u);
  EXPECT_EQ(test::board_error(434), 0x100u) << "the first missing answer is reported with a value that sets it";
  EXPECT_EQ(test_int, 0u) << "cleared by the next good answer";

  // The master's frame is damaged: the slave raises the line and the master
  // repeats its frame.
  const uint32_t data_before = s.data_frames;
  board::slave_corrupt_master_frames(1);
  ASSERT_EQ(run_ms(10), sim::Stop::TimeReached);
  s = board::slave_stats();
  EXPECT_EQ(s.crc_errors, 1u);
  EXPECT_GE(s.data_frames - data_before, 8u) << "the exchange goes on";
  EXPECT_EQ(spi_error_sync[0].flag, 0u);
  EXPECT_EQ(hw_watchdog_trigger_on, 1u);
}

TEST_F(SlaveLink, SporadicMissingAnswersNeverStopTheWatchdogTrigger) {
  boot_configured("sporadic");
  // 200 damaged answers, one every 20 ms: far more than 128 in all, never
  // more than one in a row.
  for (int i = 0; i < 200; ++i) {
    board::slave_corrupt_answers(1);
    ASSERT_EQ(run_ms(20), sim::Stop::TimeReached) << "answer " << i;
  }
  const board::SlaveStats s = board::slave_stats();
  EXPECT_GE(s.corrupted_sent, 190u) << "(no exchange while the internal flash is erased)";
  EXPECT_EQ(s.repeats_sent, s.corrupted_sent);
  EXPECT_EQ(hw_watchdog_trigger_on, 1u);
  EXPECT_EQ(test::board_error(462), 0u);
  EXPECT_EQ(lib_ready, START);
}

TEST_F(SlaveLink, ASilentSlaveRaisesItsFaultAndTheBoardEndsInTheSafeState) {
  boot_configured("silent");
  spi_tx_buffer.master_data_t.output_value[0] = 0x0001;
  ASSERT_EQ(run_ms(5), sim::Stop::TimeReached);
  ASSERT_EQ(board::slave_stats().output_latch[0], 0x0001u);

  board::slave_set_silent(true);
  ASSERT_EQ(run_ms(20), sim::Stop::TimeReached);
  EXPECT_EQ(test::board_error(434), 0x100u);
  EXPECT_GT(test_int, 10u) << "missing answers in a row";
  EXPECT_EQ(hw_watchdog_trigger_on, 1u);
  // After 129 in a row the watchdog trigger stops (code 462 with the count)
  // and the board resets.
  const sim::Nanos silent_at = sim::now() - 20 * sim::kMilli;
  ASSERT_EQ(sim::run_for(500 * sim::kMilli, [] { return hw_watchdog_trigger_on == 0; }), sim::Stop::Condition);
  EXPECT_NEAR(double(sim::now() - silent_at) / double(sim::kMilli), 130.0, 3.0);
  EXPECT_EQ(test::board_error(462) & 0xFFu, 0x81u) << std::hex << test::board_error(462);
  ASSERT_EQ(run_ms(2000), sim::Stop::Reset);
  EXPECT_NE(sim::reset_reason().find("watchdog"), std::string::npos) << sim::reset_reason();
}

TEST_F(SlaveLink, ASlaveThatRestartsIsConfiguredAgain) {
  boot_configured("restart");
  const board::SlaveStats before = board::slave_stats();
  board::slave_restart();
  ASSERT_EQ(run_ms(100), sim::Stop::TimeReached);
  const board::SlaveStats after = board::slave_stats();
  EXPECT_EQ(after.boots, before.boots + 1);
  EXPECT_EQ(after.init_frames_sent, 2u);
  EXPECT_GT(after.io_config_frames, before.io_config_frames) << "the configuration goes to the slave again";
  EXPECT_GT(after.data_frames, before.data_frames + 50u);
  EXPECT_EQ(sign_for_application, 1u);
  EXPECT_EQ(lib_ready, START);
  EXPECT_EQ(hw_watchdog_trigger_on, 1u);
}

TEST_F(SlaveLink, ABoardWithoutASlaveReportsItAndStartsWithoutWaiting) {
  boot("no_slave", [] { board::slave_set_fitted(false); });
  ASSERT_EQ(run_ms(300), sim::Stop::TimeReached);
  EXPECT_EQ(assembled_slaves, 0u);
  EXPECT_EQ(test::board_error(439), 0x010001F9u) << "expected one, found none";
  EXPECT_EQ(test::board_error(440), 0x0000012Eu);
  EXPECT_EQ(BRIDGE_SlaveCPUsAreReady, 1u) << "nothing to wait for";
  EXPECT_EQ(ISO_Application.SlavesPresent, 0u) << "the bridge finds no slave";
  EXPECT_EQ(is_download_active(), 0u) << "nor asks a missing one for its version";
  ASSERT_EQ(run_ms(11000), sim::Stop::TimeReached) << "no restart for a missing slave";
  EXPECT_EQ(board::slave_stats().frames, 0u);
}

TEST_F(SlaveLink, OnlySlaveZeroExistsAndParameterRequestsCarryTheAddressBytewise) {
  boot_configured("numbers");
  EXPECT_EQ(slave_ready(1), 0);
  EXPECT_EQ(test::board_error(432), 0x100u);

  static uint8_t answer[4];
  ASSERT_EQ(get_slave_parameter(1, 8, answer), 0);
  const uint32_t a = uint32_t(uintptr_t(answer));
  const uint8_t* d = spi_tx_conn.master_packet_data.data;
  EXPECT_EQ(d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24, a);
  EXPECT_EQ(get_slave_parameter(1, 8, answer), -1) << "one request at a time";
}

} // namespace

namespace {

std::vector<uint8_t> slave_frame(uint8_t type) {
  std::vector<uint8_t> f(308, 0);
  f[0] = type;
  return f;
}
void put16(std::vector<uint8_t>& f, unsigned off, uint16_t v) {
  f[off] = uint8_t(v);
  f[off + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& f, unsigned off, uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) f[off + i] = uint8_t(v >> (8 * i));
}
// A calibration result (0x16) for a contact and configuration.
std::vector<uint8_t> calibration(uint8_t contact, uint8_t type, uint32_t vsense2, uint16_t gain, uint16_t offset) {
  std::vector<uint8_t> f = slave_frame(0x16);
  f[20] = contact;
  f[21] = type;
  put32(f, 36, vsense2);
  f[41] = 2; // not the reference step
  put16(f, 42, gain);
  put16(f, 44, offset);
  return f;
}

TEST_F(SlaveLink, CalibrationResultsGoToTheSlavesTableByContactAndConfiguration) {
  // The slave's connector table: contact 4 reads analog channel 20, contact
  // 3 a channel whose calibration index (80) lies outside the table.
  std::vector<uint8_t> table(1260, 0xFF);
  auto entry = [&](unsigned contact, unsigned function, uint16_t v) { put16(table, (contact * 15 + function) * 2, v); };
  entry(4, 3, 20);
  entry(3, 3, 80);
  boot("calibration", [&] { board::slave_set_connector_table(table); });
  // A new table is written to the serial flash before the link reports ready.
  ASSERT_EQ(sim::run_for(20000 * sim::kMilli, [] { return sign_for_application == 1u; }), sim::Stop::Condition);
  EXPECT_EQ(io_config_t[1][4][3], 20u) << "the slave's table arrived";
  const auto* field = reinterpret_cast<const uint16_t*>(uintptr_t(CALIBRATION_FIELD_SLAVE_ADDR));

  board::slave_queue_answer(calibration(4, 0, 1111, 0x1234, 0x0010));
  ASSERT_EQ(run_ms(10), sim::Stop::TimeReached);
  EXPECT_EQ(field[40], 0x1234u);
  EXPECT_EQ(field[41], 0x0010u);
  EXPECT_EQ(vsense_calibration, 1111u);

  board::slave_queue_answer(calibration(50, 0, 2222, 0x5555, 0));
  ASSERT_EQ(run_ms(10), sim::Stop::TimeReached);
  EXPECT_EQ(vsense_calibration, 2222u) << "no contact 50: only the measurement is taken";
  EXPECT_EQ(test::board_error(453), 0u);

  board::slave_queue_answer(calibration(3, 0, 3333, 0x6666, 0));
  ASSERT_EQ(run_ms(10), sim::Stop::TimeReached);
  EXPECT_EQ(test::board_error(453), 80u << 16 | 0x3Cu);
  EXPECT_EQ(lib_ready, START) << "the link goes on";
}

TEST_F(SlaveLink, TheSlavesAssemblyWordsAreTakenOnlyWithTheirCrc) {
  boot_configured("assembly");
  std::vector<uint8_t> f = slave_frame(0x14);
  put16(f, 22, 88);
  put16(f, 24, 6);
  uint32_t words[21];
  for (unsigned c = 0; c < 42; ++c) put16(f, 26 + 2 * c, uint16_t(0x0100 + c));
  std::memcpy(words, &f[26], 84);
  put32(f, 26 + 84, test::word_crc32(words, 21) ^ 1u);
  board::slave_queue_answer(f);
  ASSERT_EQ(run_ms(10), sim::Stop::TimeReached);
  EXPECT_EQ(test::board_error(449), 0x1D1u) << "a wrong CRC";
  EXPECT_NE(assemb_data_u.assemb_io[5][1], 0x0105u);

  put32(f, 26 + 84, test::word_crc32(words, 21));
  board::slave_queue_answer(f);
  ASSERT_EQ(run_ms(10), sim::Stop::TimeReached);
  EXPECT_EQ(assemb_data_u.assemb_io[5][1], 0x0105u);
  EXPECT_EQ(assemb_data_u.assemb_io[41][1], 0x0129u);
  const uint32_t* block = reinterpret_cast<const uint32_t*>(&assemb_data_u);
  EXPECT_EQ(assemb_data_u.head.para_cs, test::word_crc32(block + 2, (sizeof assemb_data_u - 8) / 4))
      << "the block's checksum follows";
}

// The version word of a stored image's 10-character version text.
TEST(SlaveFirmwareVersion, TheVersionTextGivesTheVersionWord) {
  struct Case {
    const char text[11];
    uint32_t word;
  };
  static const Case kCases[] = {
      {{'V', '1', '.', '2', '.', '3', '.', '4', '5', 0}, 0x1203002Du},   // build of two digits
      {{'"', '1', '.', '2', '.', '3', '.', '4', '5', '6'}, 0x120301C8u}, // three digits, '"' reads as 'V'
      {{'V', '2', '.', '0', '.', '9', '.', '7', 0, 0}, 0x20090007u},     // one digit
      {{'V', '1', '.', '1', '.', '0', '.', '1', ':', '3'}, 0x110000CBu}, // '0'..'?' count with their low bits
  };
  for (const Case& c : kCases) {
    char text[10];
    std::memcpy(text, c.text, sizeof text);
    EXPECT_EQ(slave_version_word(text), c.word) << c.text;
    EXPECT_EQ(text[0], 'V');
  }
}

// The stored image's version against the one the slave runs, and the
// slave's identification items from its init frame.
TEST_F(SlaveLink, VersionsAndIdentificationOfTheSlaveAreReadFromTheLinkAndTheStoredImage) {
  static const char kText[10] = {'V', '1', '.', '2', '.', '2', '.', '0', '5', 0};
  test::boot_image(test::fresh_nv_dir("versions"), 0,
                   [] { std::memcpy(spi_mem_test::flash_content(0) + 0x10016, kText, sizeof kText); });
  ASSERT_EQ(run_ms(2000), sim::Stop::TimeReached);
  ASSERT_EQ(sign_for_application, 1u);
  EXPECT_EQ(save_slave_fw[0], 0x12020005u);
  EXPECT_EQ(std::string(get_spi_fw_vers_slave(1), 4), "V1.2");
  EXPECT_EQ(get_spi_fw_vers_slave(2), nullptr);
  EXPECT_EQ(cmp_version_number(1), -2) << "the slave runs 1.3.1.64";
  EXPECT_EQ(cmp_version_number(2), -1);

  uint8_t b[21] = {};
  ASSERT_EQ(get_version_number(0, 1, 4, b), 0);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{1, 0x01, 3, 1}));
  ASSERT_EQ(get_version_number(12, 1, 4, b), 0);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0x13, 0x01, 0x00, 0x40}));
  ASSERT_EQ(get_version_number(7, 1, 12, b), 0);
  EXPECT_EQ(b[0], 0xA0u);
  EXPECT_EQ(b[11], 0xABu);
  ASSERT_EQ(get_version_number(13, 1, 1, b), 0);
  EXPECT_EQ(b[0], SPI_STRUCT_VERSION);
  ASSERT_EQ(get_version_number(3, 1, 10, b), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), "V1.2");
  EXPECT_EQ(get_version_number(1, 1, 4, b), -1) << "the board library's version is the master's";
  EXPECT_EQ(get_version_number(0, 2, 4, b), -1);

  // The board's fitted port expanders, CAN and LIN channels of slaves A, B, C.
  EXPECT_EQ(get_data_number(HW_AVAILABLE, nullptr, 0), 9);
  ASSERT_EQ(get_data_number(HW_AVAILABLE, b, sizeof b), 9);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 9), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 0, 0}));
}

// The bridge's start finds the slave the link configured, with the firmware
// and link structure versions it reported; a slave firmware of an older
// generation than the board library's is an emergency reason.
TEST_F(SlaveLink, TheBridgeStartFindsTheSlaveWithItsVersions) {
  struct Case {
    const char* name;
    uint32_t firmware;  // the slave's application
    uint16_t present;   // SlavesPresent
    uint16_t emergency; // UseEmergencyOP
  };
  const Case cases[] = {
      {"factory firmware", 0x13010040u, 0x0001, 0},
      {"older generation", 0x11020005u, 0x1001, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boot("bridge_versions", [c] { board::slave_set_firmware_version(c.firmware); });
    ASSERT_EQ(run_ms(2000), sim::Stop::TimeReached);
    ASSERT_EQ(lib_ready, START);
    EXPECT_EQ(ISO_Application.SlavesPresent, c.present);
    EXPECT_EQ(ISO_Application.LibVersion[0], 0x1301005Du) << "the board library 1.3.1.93";
    EXPECT_EQ(ISO_Application.LibVersion[1], c.firmware);
    EXPECT_EQ(ISO_Application.SPIVersion[0], SPI_STRUCT_VERSION);
    EXPECT_EQ(ISO_Application.SPIVersion[1], SPI_STRUCT_VERSION);
    EXPECT_EQ(ISO_Application.VT.Properties.UseEmergencyOP & 0x30u, c.emergency);
    EXPECT_EQ(installed_slave_fw[0], c.firmware) << "its answer to the bridge's version request";
    EXPECT_EQ(is_download_active(), 0u) << "the version request is done";
    EXPECT_EQ(crc32_use_by_spi_com_task, 0u) << "the flash checksum test goes on";
    EXPECT_EQ(board::slave_stats().images_taken, 0u);
    sim::power_off();
  }
}

// With no image stored in serial flash no valid version is known.
TEST_F(SlaveLink, AnErasedVersionTextKnowsNoImage) {
  boot_configured("no_image");
  EXPECT_EQ(save_slave_fw[0], 0xFFFFFFFFu);
}

} // namespace
