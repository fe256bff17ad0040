// Connector tables and universal contacts on the board models: the tables
// built from the assembly words and the slave table in the serial flash
// (CRC accepted, erased or wrong), the assembly words' serial-flash copy,
// the connection-byte conversion, and the input configuration switching of
// universal contacts (master switch pins, slave latch bits, shared front
// ends, the coupled contacts 33/34).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "adc.h"
#include "board/spi_memories_testctl.h"
#include "board_callbacks.h"
#include "cmx_kernel.h"
#include "cmx_tasks.h"
#include "connector.h"
#include "crc_unit.h"
#include "digital_io.h"
#include "spi_comm_master.h"
#include "mcu/gpio_model.h"
#include "parameter_block.h"
#include "ser_flash.h"
#include "spi.h"
#include "support/task_runner.h"

namespace {

constexpr uint16_t N = NO_FUNCTION;

// The start-up's semaphores; assembly words and logic version unprogrammed.
void start_board() {
  init_cmx_sema(MAX_SEMAPHORES);
  memset(&assemb_data_u, 0xFF, sizeof assemb_data_u);
  manufacturerdata.hw_logic_version = 0xFF;
}

class ConnectorTables : public ::testing::Test {
protected:
  void SetUp() override { spi_mem_test::restore_defaults(); }
  std::unique_ptr<test::TaskRunner> runner;
  void start() {
    runner = std::make_unique<test::TaskRunner>([] { start_board(); });
    runner->in_task([] { ASSERT_EQ(init_ser_flash(), 0); });
  }
  // Stores a slave table with contact 5's universal channel 3 and contact 2
  // lacking everything; crc_mode 0 correct, 1 wrong, 2 erased.
  void store_slave_table(int crc_mode) {
    static uint16_t table[CONTACT_COUNT][e_connector_func_size] __attribute__((aligned(4)));
    for (auto& c : table)
      for (auto& f : c) f = N;
    table[5][e_connector_func_uni_channel] = 3;
    table[5][e_connector_func_ai] = 0x21;
    uint32_t crc = 0;
    runner->in_task([&] { ASSERT_EQ(calc_crc32_record(table, IO_CONFIG_TABLE_BYTES / 4, &crc), 0); });
    if (crc_mode == 1) crc ^= 1;
    if (crc_mode == 2) crc = 0xFFFFFFFFu;
    uint8_t* flash = spi_mem_test::flash_content(0);
    memcpy(flash + (SF_IO_CONFIG_SLAVE - SER_FLASH_BASE), table, sizeof table);
    memcpy(flash + (SF_IO_CONFIG_CRC_SLAVE - SER_FLASH_BASE), &crc, 4);
  }
};

TEST_F(ConnectorTables, MasterFromAssemblyWordsSlaveFromSerialFlash) {
  start();
  store_slave_table(0);
  assemb_data_u.assemb_io[1][0] = static_cast<uint16_t>(~(1u << e_connector_func_ls_pwm));
  int32_t r = 1;
  runner->in_task([&] { r = rw_config_slave_data(); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(convert_contact2portpin(0, 1, e_connector_func_ls_pwm), 0xFFFFFFFFu);
  EXPECT_EQ(convert_contact2portpin(0, 1, e_connector_func_ls_do), 0x18u);
  EXPECT_EQ(convert_contact2portpin(1, 2, e_connector_func_di), 0x0001u); // master fallback, no processor bits
  EXPECT_EQ(convert_contact2portpin(1, 5, e_connector_func_uni_channel), 0x10003u);
  EXPECT_NE(io_config_t_crc[0], 0xFFFFFFFFu);
  EXPECT_NE(io_config_t_crc[1], 0xFFFFFFFFu);
  EXPECT_EQ(get_ps_variant(), 2); // unset hardware logic version
}

TEST_F(ConnectorTables, SlaveTableFailingItsCrcReports504AndRoutesNothing) {
  start();
  store_slave_table(1);
  int32_t r = 0;
  runner->in_task([&] { r = rw_config_slave_data(); });
  EXPECT_EQ(r, -1);
  EXPECT_EQ(error_storage[CODE_SLAVE_ERROR - BOARD_ERROR_FIRST], 0x10011u);
  EXPECT_EQ(convert_contact2portpin(1, 5, e_connector_func_uni_channel), 0xFFFFFFFFu);
  EXPECT_EQ(io_config_t_crc[1], 0xFFFFFFFFu);
}

TEST_F(ConnectorTables, ErasedSlaveCrcIsAccepted) {
  start();
  store_slave_table(2);
  int32_t r = 1;
  runner->in_task([&] { r = rw_config_slave_data(); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(error_storage[CODE_SLAVE_ERROR - BOARD_ERROR_FIRST], 0u);
  EXPECT_EQ(convert_contact2portpin(1, 5, e_connector_func_uni_channel), 0x10003u);
}

TEST_F(ConnectorTables, AssemblyCopyWithBadCrcBecomesAllFunctions) {
  start();
  uint8_t* flash = spi_mem_test::flash_content(0) + (SF_ASSEMBLE_BLOCK - SER_FLASH_BASE);
  static assemble_block_spi_t good __attribute__((aligned(4)));
  for (auto& c : good.assemb_io) c[0] = c[1] = 0x0123;
  runner->in_task([&] { ASSERT_EQ(calc_crc32_record(good.assemb_io, 42, &good.crc), 0); });
  memcpy(flash, &good, sizeof good);
  int32_t r = 1;
  runner->in_task([&] { r = read_assembleblock_from_spi(); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(assemble_block_spi.assemb_io[7][1], 0x0123);

  flash[3] ^= 0x40; // corrupt one word
  runner->in_task([&] { r = read_assembleblock_from_spi(); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(assemble_block_spi.assemb_io[7][1], 0xFFFF);
  uint32_t crc = 0;
  runner->in_task([&] { calc_crc32_record(assemble_block_spi.assemb_io, 42, &crc); });
  EXPECT_EQ(assemble_block_spi.crc, crc);
}

TEST_F(ConnectorTables, ConfigureContactKeepsOnlyAssembledFunctions) {
  start();
  init_connector_tables();
  assemb_data_u.assemb_io[2][0] = (1u << e_connector_func_di) | (1u << e_connector_func_ai);
  EXPECT_EQ(configure_slave(0), 0);
  EXPECT_EQ(get_config_connect_from_io(0, 2), (1u << e_connector_func_di) | (1u << e_connector_func_ai));
  EXPECT_EQ(con_config_neu[0][2].possible, (1u << e_connector_func_di) | (1u << e_connector_func_ai));
  EXPECT_EQ(get_config_word_from_io(3), (1u << e_connector_func_di) | (1u << e_connector_func_ai));
}

TEST(ConnectionByte, ConvertsToTableCodeOrRefusal) {
  test::KernelBoard board([] { start_board(); });
  board.run_ms(1); // the set-up runs with the board
  io_config_t[1][4][e_connector_func_di] = 0x45;
  struct Case {
    uint8_t func, contact;
    uint16_t expect;
  } cases[] = {
      {0x20, 1, 0x18},  // ls_do of master contact 1
      {0x00, 16, 0x00}, // di of master contact 16
      {0x01, 4, 0x45},  // slave di of contact 4
      {0x01, 1, 254},   // slave contact without the function
      {0x20, 42, 253},  // contact out of range
      {0x22, 1, 253},   // module connector
      {0xF0, 1, 253},   // byte above 239
  };
  for (const Case& c : cases)
    EXPECT_EQ(convert_connection2portpin(c.func, c.contact), c.expect) << int(c.func) << "/" << int(c.contact);
}

// ------------------------------------------------------------ universal contacts

class UniversalContact : public ::testing::Test {
protected:
  std::unique_ptr<test::KernelBoard> board;
  void SetUp() override {
    board = std::make_unique<test::KernelBoard>([] {
      start_board();
      enable_gpio();
      init_dio(0);
    });
    board->run_ms(1);
    // Slave table of a fitted board: universal channels of the slave contacts.
    io_config_t[1][5][e_connector_func_uni_channel] = 11;
    io_config_t[1][33][e_connector_func_uni_channel] = 2;
    io_config_t[1][34][e_connector_func_uni_channel] = 3;
    io_config_t[1][39][e_connector_func_uni_channel] = 6;
    std::memset(spi_tx_buffer.master_data_t.output_value, 0, sizeof spi_tx_buffer.master_data_t.output_value);
    std::memset(target_io_init_data.uni_transfer, 0xFF, sizeof target_io_init_data.uni_transfer);
  }
  // The output latch of a slave pin in the link's transmit data frame.
  static int latch(uint32_t code) {
    return (spi_tx_buffer.master_data_t.output_value[(code >> 4) & 0xF] >> (code & 0xF)) & 1;
  }
};

TEST_F(UniversalContact, SharedFrontEndRecordsAllThreeContacts) {
  qubo_ps_variant = 3; // 8-switch table: contacts 5, 12, 19 share switch 1 on slave pin 0x6E
  EXPECT_EQ(config_module_contact(1, 5, e_input_config_ad_input_pu), 0);
  EXPECT_EQ(latch(0x6E), 1); // mask 0x02
  EXPECT_EQ(config_module_contact(1, 5, e_input_config_10v), 0);
  EXPECT_EQ(latch(0x6E), 0); // mask 0xB4
  for (uint8_t c : {5, 12, 19}) EXPECT_EQ(get_config_module_contact(1, c), 3) << int(c);
  EXPECT_EQ(get_config_module_contact(1, 22), e_input_config_off);
  EXPECT_EQ(target_io_init_data.uni_transfer[11], 3);
}

TEST_F(UniversalContact, Contacts33And34SwitchTogetherForFrequency5V) {
  EXPECT_EQ(config_module_contact(1, 34, e_input_config_io_freq_in_5v), 0);
  EXPECT_EQ(get_config_module_contact(1, 33), 9);
  EXPECT_EQ(get_config_module_contact(1, 34), 9);
  // mask 0x05: switches 0 and 2 on, 1 off, on both rows
  EXPECT_EQ(latch(0x5D), 1);
  EXPECT_EQ(latch(0x5C), 1);
  EXPECT_EQ(latch(0x86), 0);
  EXPECT_EQ(latch(0x67), 1);
  EXPECT_EQ(latch(0x36), 1);
  EXPECT_EQ(target_io_init_data.uni_transfer[3], 9);
  EXPECT_EQ(target_io_init_data.uni_transfer[2], 9);
}

TEST_F(UniversalContact, MasterSwitchPinsFollowTheConfigurationMask) {
  // Contact 16 (master universal channel 0): switch 1 = PI8, switch 5 = PI10.
  EXPECT_EQ(config_module_contact(0, 16, e_input_config_4_20), 0); // 0xA8: switch 5 on
  EXPECT_EQ(mcu::gpio_pin_level(8, 10), 1);
  EXPECT_EQ(mcu::gpio_pin_level(8, 8), 0);
  EXPECT_EQ(uni_channel_parameter[0][0], 0);
  EXPECT_EQ(config_module_contact(1, 16, 255), 0); // all off, recorded as 14
  EXPECT_EQ(mcu::gpio_pin_level(8, 10), 0);
  EXPECT_EQ(get_config_module_contact(1, 16), e_input_config_off);
}

TEST_F(UniversalContact, CurrentDigitalInputOnContact39UsesItsOwnMask) {
  // Row 39: switch 2 = PB12, switch 3 = PB14; 0xC4 has switch 2, 0xC8 would have switch 3.
  EXPECT_EQ(config_module_contact(1, 39, e_input_config_di_cur), 0);
  EXPECT_EQ(mcu::gpio_pin_level(1, 12), 1);
  EXPECT_EQ(mcu::gpio_pin_level(1, 14), 0);
}

TEST_F(UniversalContact, RefusesConfigurationsTheContactDoesNotAllow) {
  struct Case {
    uint8_t connector, contact, config;
  } cases[] = {
      {1, 1, e_input_config_namur}, {1, 34, e_input_config_ad_input_pu}, {1, 0, e_input_config_4_20},
      {1, 16, e_input_config_off},  {2, 3, e_input_config_5v},           {1, 42, e_input_config_5v},
      {3, 1, e_input_config_5v},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config_module_contact(c.connector, c.contact, c.config), -1)
        << int(c.connector) << "/" << int(c.contact) << "/" << int(c.config);
  }
  EXPECT_EQ(get_config_module_contact(1, 16), e_input_config_off);
  // A contact whose universal channel is unknown (no slave table entry) is not switched.
  io_config_t[1][5][e_connector_func_uni_channel] = N;
  EXPECT_EQ(config_module_contact(1, 5, e_input_config_10v), -1);
  EXPECT_EQ(get_config_module_contact(1, 5), e_input_config_off);
}

TEST_F(UniversalContact, InputConfigurationQueries) {
  EXPECT_EQ(get_input_config_type(1, 1),
            (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 9) | (1u << 13) | (1u << 14));
  EXPECT_EQ(is_input_config_type(2, 8, e_input_config_freq), 1);
  EXPECT_EQ(is_input_config_type(2, 8, e_input_config_4_20), 0);
  EXPECT_EQ(check_if_uni_contact_configuration(1, 33, 0), 0);
  EXPECT_EQ(check_if_uni_contact_configuration(1, 33, 7), -1); // 7-switch variant
  qubo_ps_variant = 3;
  EXPECT_EQ(check_if_uni_contact_configuration(1, 33, 7), 0);
  EXPECT_EQ(check_if_uni_contact_configuration(2, 8, 5), 0);
  EXPECT_EQ(check_if_uni_contact_configuration(2, 3, 0), -1);
  EXPECT_EQ(check_if_ntc_connected(4), -1);
  EXPECT_EQ(check_if_ntc_connected(300), 300);
  qubo_ps_variant = 2;
  EXPECT_EQ(check_if_ntc_connected(300), -1);
  store_hs_number(0x1FF);
  EXPECT_EQ(get_hs_number(), 0x1FCu + 0x10002u);
}

} // namespace
