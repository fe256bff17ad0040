// Service and application descriptors: ready-bit reset, the ECU descriptor's
// start values (NAME from the sprayer's identity, identification texts,
// versions, sections, terminal, date, compliance bytes), the version
// shortening, the serial-number text, the date check, and the crash record
// read from and the application context written to the backup registers
// of the RTC model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CL_AppIdentity.h"
#include "CL_Partners.h"
#include "CL_BoardIdent.h"
#include "support/board_ident_testctl.h"
#include "CL_Bridge.h"
#include "CL_FaultMemory.h" // the crash record's start counter and checksum
#include "CL_Name.h"
#include "CL_Service.h"
#include "CL_BridgeHooks.h"
#include "backup_reg.h"
#include "cmx_kernel.h"
#include "cmx_tasks.h"
#include "iflash.h"
#include "mcu/flash_testctl.h"
#include "parameter_block.h"
#include "ptr32.h"
#include "ser_flash.h"
#include "spi.h"
#include "sim/fresh_ram_host.h"
#include "storage_fixture.h"
#include "support/test_board.h"

namespace {

TEST(Name, FieldsLieAtTheirBusBytes) {
  _NAME n;
  // Clearing the whole 64-bit value first matters because the reserved bit is not assigned below.
  // Byte 6 is expected as 6 << 1 = 0x0C, which holds only if the bit under DeviceClass is 0.
  n._Identifier = 0;
  n._All_Fields.IdentityNumber = 0x1ABCDE;
  n._All_Fields.ManufacturerCode = 0x5A5;
  n._All_Fields.ECU_instance = 3;
  n._All_Fields.FunctionInstance = 31;
  n._All_Fields.Function = 128;
  n._All_Fields.DeviceClass = 6;
  n._All_Fields.DeviceClassInstance = 0xA;
  n._All_Fields.IndustryGroup = 2;
  n._All_Fields.SelfConfAddress = 1;
  // Fields are packed from the lowest bit up, so two of them straddle or share bytes.
  // ManufacturerCode 0x5A5 puts its low three bits (5) above the top five identity bits: 0x1A |
  // 0xA0 = 0xBA. Its other eight bits give 0xB4 in the next byte. The last byte is 0x0A | 0x20 |
  // 0x80 = 0xAA.
  const uint8_t expected[8] = {0xDE,
                               0xBC,
                               uint8_t(0x1A | (0x5A5 & 7) << 5),
                               uint8_t(0x5A5 >> 3),
                               uint8_t(3 | 31 << 3),
                               128,
                               uint8_t(6 << 1),
                               uint8_t(0xA | 2 << 4 | 0x80)};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(n._Array[i], expected[i]) << "byte " << i;
}

TEST(ServiceDescriptor, InitKeepsOnlyTheFaultAndFifoBits) {
  // Every bit is set beforehand, so a service bit the initializer leaves standing shows up in the
  // equality below. The pointer gets an arbitrary non-null value for the same reason.
  CL_Services.BasicServices.Value = 0xFFFFFFFFu;
  CL_Services.UsedServices.Value = 0xFFFF;
  CL_Services.pHW_Info = &CL_Services;
  SERVICE_InitializeServiceDescriptor();
  EXPECT_EQ(CL_Services.BasicServices.Value, SERVICE_FAULT_READY | SERVICE_FIFOMEM_READY);
  EXPECT_EQ(CL_Services.UsedServices.Value, 0);
  EXPECT_EQ(CL_Services.pHW_Info, nullptr);
  EXPECT_EQ(CL_Services.Format, 1);
  EXPECT_EQ(CL_Services.Length, sizeof(CL_Descriptor));
  EXPECT_TRUE(CL_Services.BasicServices.Bits.FifoMem_service);
  EXPECT_FALSE(CL_Services.BasicServices.Bits.Bridge_service);
}

// The descriptor is built from the board identity during the initializer call, so each test sets
// the identity numbers it needs first and reads ISO_Application afterwards.
class IsoDescriptor : public ::testing::Test {
protected:
  void SetUp() override { sim::fresh_firmware_ram(); } // no board: the RAM as after a reset
};

TEST_F(IsoDescriptor, NameComesFromTheIdentityAndTheBoardIsoId) {
  // The bytes are least significant first and read 0x12F45678. The bits above the low 21 are
  // deliberately not zero: they must be masked off, or they would spill into ManufacturerCode,
  // which follows IdentityNumber in the NAME.
  const uint8_t iso_id[4] = {0x78, 0x56, 0xF4, 0x12}; // low 21 bits 0x145678
  BoardIdentTest_Set(ISO_ID, iso_id, 4);
  SERVICE_InitializeISOApplicationDescriptor();
  const _NAMEFields& n = ISO_Application.ECU_Name._All_Fields;
  EXPECT_EQ(n.IdentityNumber, 0x145678u);
  EXPECT_EQ(n.ManufacturerCode, ECU_ManufacturerCode);
  EXPECT_EQ(n.ECU_instance, ECU_Instance);
  EXPECT_EQ(n.FunctionInstance, ECU_FunctionInstance);
  EXPECT_EQ(n.Function, 128u);
  EXPECT_EQ(n.reserved_1, 0u);
  EXPECT_EQ(n.DeviceClass, 6u);
  EXPECT_EQ(n.DeviceClassInstance, 0u);
  EXPECT_EQ(n.IndustryGroup, 2u);
  EXPECT_EQ(n.SelfConfAddress, 1u);
}

TEST_F(IsoDescriptor, IdentificationTextsAndVersions) {
  const uint8_t article[10] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};
  const uint8_t hw[6] = {1, 2, 3, 4, 'a', 'b'};
  const uint8_t sw[6] = {10, 0, 255, 7, 'X', 'Y'};
  // The serial text is the letter, the second byte as two digits, then the last two bytes as a
  // little-endian number: 'K', 07 and 0x0139 = 313 give "K07313".
  const uint8_t serial[4] = {'K', 7, 0x39, 0x01};
  BoardIdentTest_Set(ARTICLE_NUMBER, article, 10);
  BoardIdentTest_Set(HARDWARE_VERSION_NUMBER, hw, 6);
  BoardIdentTest_Set(SOFTWARE_VERSION_NUMBER, sw, 6);
  BoardIdentTest_Set(SERIAL_NUMBER, serial, 4);
  SERVICE_InitializeISOApplicationDescriptor();
  const ISO_Descriptor& a = ISO_Application;
  EXPECT_STREQ(a.PartNumber, "1234567890");
  // This compares addresses, not text. The J1939 part points into the descriptor's own buffer, so
  // a copy of the descriptor would still refer to the buffer of the original.
  EXPECT_EQ(a.ISO_J1939.PartNumberString, a.PartNumber);
  EXPECT_EQ(a.ISO_J1939.PartNumberLength, 10);
  EXPECT_STREQ(a.HardwareVersion, "1.2.3.4ab");
  EXPECT_STREQ(a.SoftwareVersion, "10.0.255.7XY");
  EXPECT_STREQ(a.SerialNumber, "K07313");
  EXPECT_EQ(a.ISO_J1939.SerialLength, 6);
  EXPECT_EQ(a.ISO_J1939.MakeString, nullptr);
  // These strings are built from pointer and length, so a wrong length fails the comparison even
  // when the text behind the pointer is right.
  EXPECT_EQ(std::string(a.ISO_J1939.ModelString, a.ISO_J1939.ModelLength), "KX-NBSpray");
  EXPECT_EQ(std::string(a.ISO_J1939.LocationString, a.ISO_J1939.LocationLength), "Rear");
  EXPECT_EQ(std::string(a.ISO_J1939.TypeString, a.ISO_J1939.TypeLength), "Spray Control");
  EXPECT_EQ(std::string(a.ISO_J1939.ManufacturerString, a.ISO_J1939.ManufacturerLength), "ORVIKAN-AGRARWERKE");
  EXPECT_EQ(std::string(a.ISO_J1939.HardwareIdString, a.ISO_J1939.HardwareIdLength), "000112");
  EXPECT_EQ(std::string(a.ISO_J1939.UnitString, a.ISO_J1939.UnitLength), "0");
  // Three version texts are joined with '*'. The first has the shortened form that the
  // ApplicationVersion test below gets from "NBS_QUBO_3 V01.04.06.11.1".
  EXPECT_STREQ(a.SoftwareVersions, "NBS_QUBO_3 V01.04.06.1*CL Lib V1.29.29*STM32 Lib V1.3.1");
  EXPECT_EQ(a.ISO_J1939.SoftVersionString, a.SoftwareVersions);
  EXPECT_EQ(a.ISO_J1939.SoftVersionLength, strlen(a.SoftwareVersions));
}

TEST_F(IsoDescriptor, VersionTextIsCutToFifteenCharacters) {
  const uint8_t hw[6] = {200, 201, 202, 203, 'a', 'b'}; // "200.201.202.203ab" is 17 characters
  BoardIdentTest_Set(HARDWARE_VERSION_NUMBER, hw, 6);
  SERVICE_InitializeISOApplicationDescriptor();
  // The result has 14 characters and takes 15 bytes with its terminating null. The cut falls
  // inside the fourth number, so 203 becomes 20 and the two letters are lost.
  EXPECT_STREQ(ISO_Application.HardwareVersion, "200.201.202.20");
}

TEST_F(IsoDescriptor, StartValuesOfStatesTerminalDateAndSections) {
  // Both fields get values that differ from their start values, so the checks show that the
  // initializer overwrites them and does not rely on zeroed RAM. The pointer is merely non-null
  // and is not followed here.
  ISO_Application.Global_State = 5;
  ISO_Application.Alarm_Parameters = reinterpret_cast<_Alarms_Data*>(&ISO_Application);
  SERVICE_InitializeISOApplicationDescriptor();
  const ISO_Descriptor& a = ISO_Application;
  EXPECT_EQ(a.Global_State, 0);
  EXPECT_EQ(a.SA_Value, 254);
  EXPECT_EQ(a.SA_StoredValue, 254);
  EXPECT_EQ(a.SA_PreviousValue, 254);
  EXPECT_EQ(a.Alarm_Parameters, nullptr);
  EXPECT_EQ(a.VT.CommState, 2);
  EXPECT_EQ(a.VT.ActiveMask, 0xFFFF);
  EXPECT_EQ(a.VT.ActiveSoftkey, 0xFFFF);
  EXPECT_EQ(a.VT.ActiveWorkingSet, 255);
  EXPECT_EQ(a.VT.BusyCodes, 255);
  EXPECT_EQ(a.VT.FunctionCode, 255);
  EXPECT_EQ(a.VT.Address, 254);
  EXPECT_EQ(a.VT.State, 0);
  EXPECT_EQ(a.VT.Properties.language_code, 0x6564);
  EXPECT_EQ(a.VT.Properties.language_decimal_symbol, 1);
  EXPECT_EQ(a.VT.Properties.x_pixels_mask, 255);
  EXPECT_EQ(a.VT.Properties.boot_time, 255);
  EXPECT_EQ(a.VT.Properties.physical_softkeys, 255);
  EXPECT_EQ(a.Time.year, 2012);
  EXPECT_EQ(a.Time.month, 1);
  EXPECT_EQ(a.Time.day, 1);
  EXPECT_EQ(a.Time.local_offsets_are_valid, 0);
  // Sections 1, 2, 3 and 7 lie back to back: 0xFF000B00 + 256 = 0xFF000C00, + 1024 = 0xFF001000, +
  // 2048 = 0xFF001800. Raising one of the first three maximum lengths without moving its
  // successors would make the areas overlap. Indexes 4 and 15 stand for sections without storage,
  // which must have address and maximum 0.
  struct {
    int index;
    uint32_t address;
    uint16_t max;
  } sections[] = {{1, 0xFF000B00, 256},
                  {2, 0xFF000C00, 1024},
                  {3, 0xFF001000, 2048},
                  {7, 0xFF001800, 2048},
                  {8, 0x0C750000, 4096},
                  {4, 0, 0},
                  {15, 0, 0}};
  for (auto s : sections) {
    EXPECT_EQ(a.Config_Data.arSection[s.index].NVDataAddress, s.address) << s.index;
    EXPECT_EQ(a.Config_Data.arSection[s.index].MaxLength, s.max) << s.index;
    // Length starts at 0 even where MaxLength is set: the first is what a section holds, the
    // second what it may hold.
    EXPECT_EQ(a.Config_Data.arSection[s.index].Length, 0) << s.index;
  }
  EXPECT_EQ(a.ISO_Function.NumOfFunctions, 0u);
}

TEST_F(IsoDescriptor, ComplianceBytesAsSent) {
  SERVICE_InitializeISOApplicationDescriptor();
  uint8_t b[8];
  // Copying to raw bytes checks the bit-field layout itself, which reading the fields by name
  // would not reveal. Byte 0 becomes 22 + 128 = 0x96 and byte 1 becomes 2 + 96 = 0x62. The lab id
  // 507 is split as 63 * 8 + 3.
  memcpy(b, &ISO_Application.ISO_Compliance, 8);
  EXPECT_EQ(b[0], 22 | 2 << 6);     // year 22, revision lsb 2
  EXPECT_EQ(b[1], 1 << 1 | 3 << 5); // lab type 1, lab id lsb 3
  EXPECT_EQ(b[2], 63);              // lab id msb (507 >> 3)
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(b[4], 0);
  EXPECT_EQ(b[5], 0x80); // message revision 1
}

// When the last field has one character and the field before it has one or two, that earlier field
// is removed: "V1.22.3" becomes "V1.3". A last field of two characters, an earlier field of three,
// or a text with a single dot leaves the string as it is.
TEST(ApplicationVersion, ShortenedOnlyWhenTheLastFieldHasOneCharacter) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"NBS_QUBO_3 V01.04.06.11.1", "NBS_QUBO_3 V01.04.06.1"},
               {"V1.2.3", "V1.3"},
               {"V1.22.3", "V1.3"},
               {"V1.2.33", "V1.2.33"},
               {"V1.223.4", "V1.223.4"},
               {"1.2", "1.2"},
               {"", ""}};
  for (auto c : cases) {
    char buf[64];
    // The function edits its argument in place, so each literal is first copied into a writable
    // buffer.
    strcpy(buf, c.in);
    SERVICE_ShortenApplicationVersion(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

class DateAndTime : public storage_test::StorageBoard {};

TEST_F(DateAndTime, StoredYearOutsideTheRangeFallsBackTo2012) {
  power_on();
  // The cases sit on both sides of each limit: 2012 and 2240 are accepted, 2011 and 2241 are not.
  struct {
    uint16_t year;
    uint16_t expected;
  } cases[] = {{2011, 2012}, {2241, 2012}, {2012, 2012}, {2240, 2240}, {2023, 2023}};
  for (auto c : cases) {
    ASSERT_EQ(run([&] {
                DateTime stored{};
                stored.year = c.year;
                stored.month = 6;
                stored.day = 15;
                // A failing ASSERT inside the lambda leaves the lambda alone, not the test. The
                // date would then not be initialized, and the checks after run would report
                // follow-up failures.
                ASSERT_EQ(PROM_WriteNVData(DATETIME_NV_ADDRESS, DATETIME_PERSISTENT_SIZE,
                                           reinterpret_cast<uint8_t*>(&stored)),
                          0);
                // The address entry and the counter are set to values other than those expected,
                // so the checks prove that the initialization resets them.
                ISO_Application.Time.address[1] = 9;
                BRIDGE_TimeCounter = 77;
                BRIDGE_InitializeDateAndTime();
              }),
              sim::Stop::Condition);
    EXPECT_EQ(ISO_Application.Time.year, c.expected) << c.year;
    // The month tells a stored date from the fallback. For the stored year 2012 the month must
    // stay 6, while 2011 ends up with the same year but month 1, because the whole date is
    // replaced and not just the year.
    EXPECT_EQ(ISO_Application.Time.month, c.expected == c.year ? 6 : 1) << c.year;
    EXPECT_EQ(ISO_Application.Time.active_source, 254);
    EXPECT_EQ(ISO_Application.Time.address[1], 254);
    EXPECT_EQ(BRIDGE_TimeCounter, 0);
  }
}

TEST(DiagnosticData, LimitsOfTheSupplies) {
  BRIDGE_InitializeDiagnosticData();
  const _DiagStruct_t& d = ISO_Application.Diagnostic_Data;
  EXPECT_EQ(d.PS_12VE_In.max, 17800);
  // The temperature starts at its own lower limit, whereas CON_A32_12VS starts at -1.
  EXPECT_EQ(d.ECU_Temp.value, -10);
  EXPECT_EQ(d.ECU_Temp.min, -10);
  EXPECT_EQ(d.ECU_Temp.max, 80);
  EXPECT_EQ(d.ECU_5V.min, 4580);
  EXPECT_EQ(d.CON_A32_12VS.value, -1);
  EXPECT_EQ(d.CON_A32_12VS.max, 17800);
}

// ------------------------------------------------------------ backup registers

TEST(CrashRecord, CopiedFromTheBackupRegisters) {
  test::KernelBoard board([] {
    // Register i lies at byte offset i * 4 and is filled with four bytes of i + 1. Each expected
    // value therefore names its source: tcb_task_addr 0x07070707 comes from register 6, at offset
    // 0x18.
    for (uint8_t i = 0; i < 20; ++i) write_backup_register(uint8_t(i * 4), 0x01010101u * (i + 1));
    // Three registers pack several fields, so they are overwritten with distinct parts. A repeated
    // byte could not show whether the halves or bytes were swapped. Offsets 0x14 and 0x40 are
    // registers 5 and 16.
    write_backup_register(0x00, 0x00170025u); // task slot 0x17, interrupt 0x25
    write_backup_register(0x14, 0x05030208u); // priority 5, trig 3, state 0x0208
    write_backup_register(0x40, 0x00300004u); // match 0x30, flags 4
    SERVICE_ReadLastContext();
  });
  board.run_ms(1);
  const CPU_Context& c = ISO_Application.Context;
  EXPECT_EQ(c.irq_src, 0x25);
  EXPECT_EQ(c.tcb_id, 0x17);
  EXPECT_EQ(c.boot_mask, 0x02020202u);
  EXPECT_EQ(c.tcb_state, 0x0208);
  EXPECT_EQ(c.tcb_trig, 3);
  EXPECT_EQ(c.tcb_priority, 5);
  EXPECT_EQ(c.tcb_task_addr, 0x07070707u);
  EXPECT_EQ(c.boot_reason, 0x08080808u);
  EXPECT_EQ(c.ticks, 0x09090909u);
  EXPECT_EQ(c.hardfault_status, 0x0A0A0A0Au);
  EXPECT_EQ(c.conf_status, 0x0B0B0B0Bu);
  EXPECT_EQ(c.memfault_addr, 0x0C0C0C0Cu);
  EXPECT_EQ(c.busfault_addr, 0x0D0D0D0Du);
  EXPECT_EQ(c.ret_addr, 0x0E0E0E0Eu);
  EXPECT_EQ(c.reg_lr, 0x0F0F0F0Fu);
  EXPECT_EQ(c.reg_pc, 0x10101010u);
  EXPECT_EQ(c.tcb_e_flag, 4);
  EXPECT_EQ(c.tcb_e_match, 0x30);
  EXPECT_EQ(c.time, 0x12121212u);
  EXPECT_EQ(c.app_counter, 0x13131313u);
  EXPECT_EQ(c.app_crc, 0x14141414u);
}

TEST(CrashRecord, ApplicationContextWritesTimeCounterAndChecksum) {
  uint32_t regs[20] = {};
  test::KernelBoard board([&] {
    // The initializer has to run before the time is set, since it puts the date back to 1 January
    // 2012.
    SERVICE_InitializeISOApplicationDescriptor();
    ISO_Application.Time.year = 2024;
    ISO_Application.Time.month = 2;
    ISO_Application.Time.day = 29;
    ISO_Application.Time.hour = 13;
    ISO_Application.Time.minute = 14;
    ISO_Application.Time.second = 15;
    StartupCounter = 4711;
    AppCRC = 0xDEADBEEFu;
    backup_application_context();
    for (uint8_t i = 0; i < 20; ++i) regs[i] = uint32_t(read_backup_register(uint8_t(i * 4)));
  });
  board.run_ms(1);
  // The time is stored as seconds since 1970. 1 January 2024 is 1704067200; 59 days add 5097600
  // and 13:14:15 adds 47655, which gives 1709212455. Registers 17 to 19 are the ones from which
  // the test above expects time, app_counter and app_crc.
  EXPECT_EQ(regs[17], 1709212455u); // 2024-02-29 13:14:15 UTC
  EXPECT_EQ(regs[18], 4711u);
  EXPECT_EQ(regs[19], 0xDEADBEEFu);
  // Both variables are globals that outlive the board, so they are put back to 0 for the tests
  // that follow in the same process.
  StartupCounter = 0;
  AppCRC = 0;
}

// ------------------------------------------------------------ manufacturer data

struct VersionCase {
  const char* text;
  // Holds the four numeric bytes of the record. The two bytes that follow them are spaces in each
  // case and are added in the comparison.
  uint8_t record[4];
};

TEST(ManufacturerData, SoftwareVersionRecordOfTheVersionText) {
  // Fields may be separated by a dot, a minus or a space; missing ones become 0 and those after
  // the fourth are ignored. A three-character first field with at most one field behind it is
  // split into single characters: "125.7" gives 1, 2, 5, 7, and a letter there counts from a = 0,
  // so "12c.7" gives 1, 2, 2, 7. With two more fields it stays whole: "125.7.9" gives 125, 7, 9,
  // 0.
  const VersionCase cases[] = {
      {"01.04.06.11", {1, 4, 6, 11}}, {"12a", {1, 2, 0, 0}},       {"12c.7", {1, 2, 2, 7}},
      {"125.7", {1, 2, 5, 7}},        {"125.7.9", {125, 7, 9, 0}}, {"3.1-2 5", {3, 1, 2, 5}},
      {"1.2.3.4.5.6", {1, 2, 3, 4}},  {"7", {7, 0, 0, 0}},         {"", {0, 0, 0, 0}},
  };
  for (const VersionCase& c : cases) {
    uint8_t r[6];
    SERVICE_SoftwareVersionRecord(c.text, r);
    EXPECT_EQ(std::vector<uint8_t>(r, r + 6),
              std::vector<uint8_t>({c.record[0], c.record[1], c.record[2], c.record[3], ' ', ' '}))
        << c.text;
  }
}

// Both buffers are handed to the parameter block code as 32-bit addresses, so they live at file
// scope and outlast the setup function that passes them on.
uint8_t g_iso_rec[1536] __attribute__((aligned(4)));
uint8_t g_app_rec[16] __attribute__((aligned(4)));

// The manufacturer block as the application's identity wants it.
void align_with_identity() {
  // The two texts are padded differently: the model with spaces to 10 bytes, the name with zeros
  // to 20. Longer texts are cut, so a name of 20 characters or more has no terminating null.
  uint8_t model[10], rec[6], name[20] = {};
  memset(model, ' ', 10);
  memcpy(model, ECU_MODEL, ECU_MODEL_SIZE < 10 ? ECU_MODEL_SIZE : 10);
  SERVICE_SoftwareVersionRecord(SOFTWARE_VERSION, rec);
  memcpy(name, ECU_SOFT_VERSION, std::min<size_t>(20, strlen(ECU_SOFT_VERSION)));
  ASSERT_EQ(write_data_number(CUSTOMER_STRING, model, 10), 0);
  ASSERT_EQ(write_data_number(SOFTWARE_INITIAL_VERSION_NUMBER, rec, 6), 0);
  ASSERT_EQ(write_data_number(SOFTWARE_VERSION_NUMBER, rec, 6), 0);
  ASSERT_EQ(write_data_number(DISPLAY_NAME, name, 20), 0);
  ASSERT_EQ(set_can_out(BUS_MODE), 0);
  // The calls above are followed by a forced write, so that the stored block starts out in line
  // with the identity. A failing ASSERT in this function returns to the caller, which carries on
  // with its case.
  ASSERT_EQ(force_write_parameterblock(), 0);
}

struct ManufacturerCase {
  const char* name;
  // Run after the block has been aligned with the identity, to bring in the one deviation the case
  // is about. It is a plain function pointer, so the lambdas cannot capture anything.
  void (*spoil)();
  // Whether BRIDGE_InitializeManufacturerData is expected to program the flash.
  bool written;
  void (*check)();
};

TEST(ManufacturerData, BroughtInLineWithTheApplicationAndStoredOnlyWhenChanged) {
  // Being static, the array can be used by lambdas that capture nothing. The cast at its uses is
  // needed because write_data_number takes a non-const pointer.
  static const uint8_t kSomething[20] = {'X', 'Y', 'Z', 1, 2, 3, 4};
  const ManufacturerCase cases[] = {
      {"all in line: nothing stored", [] {}, false, [] {}},
      {"customer string of another model",
       [] { write_data_number(CUSTOMER_STRING, const_cast<uint8_t*>(kSomething), 10); }, true,
       [] { EXPECT_EQ(std::string(reinterpret_cast<char*>(manufacturerdata.data.CustomerString), 10), "KX-NBSpray"); }},
      {"initial version never set",
       [] {
         // An initial version of six 0xFF bytes counts as never set and is replaced by the current
         // one, whose second number is 4. The next case shows that any real older record, here
         // 1.2.3, must survive.
         uint8_t ff[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
         write_data_number(SOFTWARE_INITIAL_VERSION_NUMBER, ff, 6);
       },
       true, [] { EXPECT_EQ(manufacturerdata.data.SWVersionInitialByte[1], 4); }},
      {"initial version of an earlier software is kept",
       [] {
         uint8_t old[6] = {1, 2, 3, 0, ' ', ' '};
         write_data_number(SOFTWARE_INITIAL_VERSION_NUMBER, old, 6);
       },
       false, [] { EXPECT_EQ(manufacturerdata.data.SWVersionInitialByte[1], 2); }},
      {"current version of an earlier software",
       [] {
         uint8_t old[6] = {1, 2, 3, 0, ' ', ' '};
         write_data_number(SOFTWARE_VERSION_NUMBER, old, 6);
       },
       true, [] { EXPECT_EQ(manufacturerdata.data.SWVersionAktuellByte[3], 11); }},
      {"CAN output other than the bus mode", [] { set_can_out(2); }, true, [] { EXPECT_EQ(get_can_out(), 0); }},
      {"a block on its defaults: changed in RAM, nothing stored",
       [] {
         // With this flag non-zero the correction takes place in RAM but must not reach the flash,
         // so the CAN output reads 0 although no programming is counted.
         set_can_out(2);
         non_valid_parameter_data = 0x10;
       },
       false, [] { EXPECT_EQ(get_can_out(), 0); }},
      {"display name of another software, alternative CAN id set",
       [] {
         write_data_number(DISPLAY_NAME, const_cast<uint8_t*>(kSomething), 20);
         set_can_aid(7);
       },
       true,
       [] {
         // The expected name is exactly 20 characters long and fills the field without a
         // terminating null, hence the explicit length on both sides.
         EXPECT_EQ(std::string(manufacturerdata.data.display_name, 20), std::string("NBS_QUBO_3 V01.04.06", 20));
         EXPECT_EQ(get_can_aid(), 0);
       }},
  };
  for (const ManufacturerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The board and task functions are lambdas without captures, so the case goes in and the
    // results come out through statics. These keep their values from one case to the next: a task
    // that did not get as far as the assignments would leave the previous results standing.
    static const ManufacturerCase* current;
    static bool on_flash;
    static uint32_t programs;
    current = &c;
    test::KernelBoard board([] {
      init_cmx_sema(MAX_SEMAPHORES);
      init_iap_flash();
      set_param_iso_data(ptr_to_u32(g_iso_rec), sizeof g_iso_rec);
      set_param_proj_data_app(ptr_to_u32(g_app_rec), sizeof g_app_rec);
      static uint8_t slot;
      K_Task_Create_Stack(
          20, &slot,
          [] {
            BUS_MODE = 0;
            init_ser_flash();
            // The order makes the count below meaningful: load defaults, mark them valid, align
            // and store, spoil, store again. RAM and flash then both hold the deviation, and what
            // is programmed afterwards is the work of the initialization.
            rw_parameterblock(3);         // defaults on an empty board
            non_valid_parameter_data = 0; // as provisioned
            align_with_identity();
            current->spoil();
            force_write_parameterblock(); // as stored by an earlier software
            // Programming done during preparation is subtracted, so just the operations of the
            // call in between are counted.
            const uint32_t before = flash_test::programs_done();
            BRIDGE_InitializeManufacturerData();
            programs = flash_test::programs_done() - before;
            on_flash =
                memcmp(&manufacturerdata, u32_to_ptr<const void>(PARA_SECTOR_FLASH), sizeof manufacturerdata) == 0;
            current->check();
            K_Task_Wait(0);
          },
          nullptr);
      K_Task_Start(slot);
    });
    board.run_ms(20000);
    EXPECT_EQ(programs != 0, c.written) << "the parameter block is stored once, only after a change";
    // The case name takes part in the logic: a case that writes nothing must still match the flash
    // unless its name contains "defaults". Renaming that case, or using the word in another one,
    // changes what is expected.
    EXPECT_EQ(on_flash, c.written || std::string(c.name).find("defaults") == std::string::npos)
        << "the internal sector holds the block (unless stored nothing was)";
  }
}

} // namespace
