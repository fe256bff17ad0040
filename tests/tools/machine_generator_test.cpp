// Machine descriptions and the memories the machine generator writes: the
// checked-in sprayer read field by field and row by row, every kind of
// error named with its line, and the images read back as the firmware
// keeps them (sections at their FRAM addresses, the function table as the
// one record of its ring with a valid ring definition, the configuration's
// identifier, the rest of each memory untouched) and each board's parameter
// blocks with its own identity.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device_secret.h"
#include "keyed_hash.h"
#include "CL_Crc.h" // the firmware's CRC helpers
#include "CL_Hard.h"
#include "machine_description.h"
#include "support/processes.h"
#include "nv_images.h"
#include "parameter_block.h"
#include "parameter_defaults.h"
#include "parameter_images.h"

#ifndef SOURCE_DIR
#error "SOURCE_DIR must name the checkout"
#endif

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

_diag& fresh() {
  static _diag d;
  std::memset(&d, 0, sizeof d);
  return d;
}

const std::string kSprayer = std::string(SOURCE_DIR) + "/UserApp/machines/sprayer.machine";

TEST(MachineDescription, CheckedInSprayer) {
  _diag& d = fresh();
  std::string error;
  // Its alone copy (every function on the sprayer's own pins) is the same today.
  ASSERT_TRUE(machine::parse(machine::alone_copy(read_text(kSprayer)), d, &error)) << error;
  EXPECT_EQ(d.FixedCfg.serialnr_job, 1234u);
  EXPECT_EQ(d.FixedCfg.customer_id_machine, 0x3939u) << "\"99\", high byte first";
  EXPECT_EQ(d.CAN_Bus_topology, 0u);
  EXPECT_FLOAT_EQ(d.working_width_f, 24.0f);
  EXPECT_FLOAT_EQ(d.ApplicationRateSet, 200.0f);
  EXPECT_EQ(d.anz_teilbreiten_total_b_conf, 6u);
  const uint8_t sides[18] = {1, 1, 2, 2, 1, 1};
  EXPECT_EQ(std::memcmp(d.Side_Table, sides, sizeof sides), 0);
  EXPECT_EQ(d.sections_perm_off_1_to_16, 0x3Fu);

  // The function table in description order: pump, main valve, the
  // regulating valve's two directions, six sections, folding, three inputs.
  const struct {
    uint16_t id, port;
  } rows[] = {{0x0879, 16}, {0x083E, 23}, {0x00C8, 30},    {0x00C9, 29},    {0x00CA, 3},
              {0x00CC, 7},  {0x00CE, 9},  {0x00D0, 31},    {0x00D2, 39},    {0x00D4, 40},
              {0x008E, 12}, {0x008C, 11}, {0x0209, 0x604}, {0x020C, 0x20A}, {0x020B, 0x20B}};
  const size_t n = sizeof rows / sizeof rows[0];
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(d.FctTable[i].FctId, rows[i].id) << "row " << i;
    EXPECT_EQ(d.FctTable[i].PortDef1, rows[i].port) << "row " << i;
  }
  EXPECT_EQ(d.FctTable[2].InvId1, 0x18C9u) << "plus resets minus";
  EXPECT_EQ(d.FctTable[12].Param1, 1u);
  for (size_t i = n; i < DIAG_FUNCTION_ROWS; ++i) EXPECT_EQ(d.FctTable[i].FctId, 0u) << "row " << i << " free";
}

// The hardware layer never switches one side of a contact while the other
// side is on: two outputs on one contact must be inverses of each other
// (never on together), or one of them could never switch.
TEST(MachineDescription, CheckedInSprayerSharesAContactOnlyBetweenInverseOutputs) {
  _diag& d = fresh();
  std::string error;
  for (const std::string& text : {read_text(kSprayer), machine::alone_copy(read_text(kSprayer))}) {
    ASSERT_TRUE(machine::parse(text, d, &error)) << error;
    for (const FunctionConfig& a : d.FctTable)
      for (const FunctionConfig& b : d.FctTable) {
        if (&a >= &b || !a.FctId || !b.FctId || (a.FctId & PORT_TYPE) || (b.FctId & PORT_TYPE)) continue;
        if ((a.PortDef1 & PORT_LOCATION) != (b.PortDef1 & PORT_LOCATION)) continue; // pins of two computers
        const HW_ChannelAccess* ra = HW_LocalOutputRow(uint8_t(a.PortDef1 & PORT_OUTPUT_ID));
        const HW_ChannelAccess* rb = HW_LocalOutputRow(uint8_t(b.PortDef1 & PORT_OUTPUT_ID));
        ASSERT_TRUE(ra && rb);
        if (ra->Conn != rb->Conn || ra->Pin != rb->Pin) continue;
        const bool inverse = (a.InvId1 & 0x7FF) == (b.FctId & 0x7FF) && (b.InvId1 & 0x7FF) == (a.FctId & 0x7FF);
        EXPECT_TRUE(inverse) << std::hex << "functions 0x" << (a.FctId & 0x7FF) << " and 0x" << (b.FctId & 0x7FF)
                             << " share a contact";
      }
  }
}

TEST(MachineDescription, AMoveChangesTheRowOfAnEarlierFunctionLine) {
  _diag& d = fresh();
  std::string error;
  const std::string text = "function 0x0CA SECTION_1_ON port1=out:3 param=7\n"
                           "function 0x0CC SECTION_2_ON port1=out:7\n"
                           "move 0x0CA SECTION_1_ON port1=out:5@1   # on module 1\n";
  ASSERT_TRUE(machine::parse(text, d, &error)) << error;
  EXPECT_EQ(d.FctTable[0].PortDef1, 5u | 1u << PORT_LOCATION_SHIFT);
  EXPECT_EQ(d.FctTable[0].Param1, 7u);
  EXPECT_EQ(d.FctTable[1].PortDef1, 7u);
  EXPECT_EQ(d.FctTable[2].FctId, 0u) << "a move takes no row";
  ASSERT_TRUE(machine::parse(machine::alone_copy(text), d, &error)) << error;
  EXPECT_EQ(d.FctTable[0].PortDef1, 3u);
  EXPECT_FALSE(machine::parse("move 0x0CA SECTION_1_ON port1=out:5@1\n", d, &error));
  EXPECT_EQ(error, "line 1: move of function 0x0CA without an earlier function line");
}

// Two functions on one channel are refused, naming both lines: an input
// channel's switch, frequency and analog ports are one contact, an output
// channel's switched, PWM and current ports one switch (per computer: the
// modules' channels are their own). Every checked-in machine, as written
// and on the sprayer's own pins, holds none.
TEST(MachineDescription, TwoFunctionsOnOneChannelAreRefusedNamingBoth) {
  const struct {
    std::string text, expect; // "": accepted
  } cases[] = {
      {"function 0x20B WHEEL_SPEED port1=freq:11 param=4\nfunction 0x2A3 SECURITY_FUNCTION port1=in:11\n",
       "line 2: SECURITY_FUNCTION and WHEEL_SPEED (line 1) on one input channel 11"},
      {"function 0x209 WATER_PRESSURE port1=analog:4:0-10V\n\nfunction 0x206 PUMP_SPEED port1=freq:4\n",
       "line 3: PUMP_SPEED and WATER_PRESSURE (line 1) on one input channel 4"},
      {"function 0x0CA SECTION_1_ON port1=out:3\nfunction 0x0C5 RPM_REGULATION port1=pwm:3\n",
       "line 2: RPM_REGULATION and SECTION_1_ON (line 1) on one output channel 3"},
      {"function 0x0CA SECTION_1_ON port1=out:3@1\nfunction 0x0CC SECTION_2_ON port1=out:3@1\n",
       "line 2: SECTION_2_ON and SECTION_1_ON (line 1) on one output channel 3 of location 1"},
      {"function 0x0CA SECTION_1_ON port1=out:3\nfunction 0x0CC SECTION_2_ON port2=out:3\n", "output channel 3"},
      {"function 0x0CA SECTION_1_ON port1=out:3\nfunction 0x0CC SECTION_2_ON port1=out:3@1\n", ""},
      {"function 0x0CA SECTION_1_ON port1=out:3\nfunction 0x20B WHEEL_SPEED port1=freq:3\n", ""},
      {"function 0x0CA SECTION_1_ON port1=out:3\nfunction 0x0CC SECTION_2_ON port1=out:3\n"
       "move 0x0CC SECTION_2_ON port1=out:3@1\n",
       ""},
      {"function 0x0CA SECTION_1_ON port1=out:3\nfunction 0x0CC SECTION_2_ON port1=out:7\n"
       "move 0x0CC SECTION_2_ON port1=out:3\n",
       "line 3: SECTION_2_ON and SECTION_1_ON (line 1) on one output channel 3"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(machine::parse(c.text, fresh(), &error), c.expect.empty()) << c.text << error;
    if (!c.expect.empty()) {
      EXPECT_NE(error.find(c.expect), std::string::npos) << c.text << " gave: " << error;
    }
  }
  std::string error;
  EXPECT_FALSE(machine::parse(machine::alone_copy(cases[7].text), fresh(), &error)) << "the move left out";
  EXPECT_EQ(error, "line 2: SECTION_2_ON and SECTION_1_ON (line 1) on one output channel 3");
  const std::string machines = std::string(SOURCE_DIR) + "/UserApp/machines/";
  for (const auto& e : std::filesystem::directory_iterator(machines)) {
    if (e.path().extension() != ".machine") continue;
    std::string text = read_text(e.path().string());
    const std::string stem = e.path().stem().string();
    if (stem == "sprayer_run" || stem == "sprayer_options" || stem == "partners_run") // additions to the sprayer
      text = read_text(kSprayer) + text;
    for (const std::string& t : {text, machine::alone_copy(text)})
      EXPECT_TRUE(machine::parse(t, fresh(), &error)) << e.path() << ": " << error;
  }
}

TEST(MachineDescription, ValuesOfEveryKind) {
  _diag& d = fresh();
  std::string error;
  ASSERT_TRUE(machine::parse("Side_Table[17] = 2   # the last element\n"
                             "User_Second_Point_coef = -5, 7\n"
                             "Vario_Nozzles_Switching_Delay = -128\n"
                             "FixedCfg.profil_name = \"NBS # name\"\n"
                             "Height_management_options = 0x80000001\n"
                             "FixedCfg.WS_platform = 0x12, 0x34, 0x56\n"
                             "function 0x100 ANY key=reset port1=in:2:neg@1 port2=0x1234 group=20 cond2=0xFFFF\n",
                             d, &error))
      << error;
  EXPECT_EQ(d.Side_Table[17], 2u);
  EXPECT_EQ(d.User_Second_Point_coef[0], -5);
  EXPECT_EQ(d.User_Second_Point_coef[1], 7);
  EXPECT_EQ(d.Vario_Nozzles_Switching_Delay, -128);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.FixedCfg.profil_name), 10), "NBS # name");
  EXPECT_EQ(d.Height_management_options.all, 0x80000001u);
  EXPECT_EQ(d.FixedCfg.WS_platform[0].device_type, 0x12);
  EXPECT_EQ(d.FixedCfg.WS_platform[1].device_type, 0x56);
  const FunctionConfig& r = d.FctTable[0];
  EXPECT_EQ(r.FctId, 0x1900u);
  EXPECT_EQ(r.PortDef1, 0x2000u | PORT_LOGIC_NEG | 2u);
  EXPECT_EQ(r.PortDef2, 0x1234u);
  EXPECT_EQ(r.GrpId, 20u);
  EXPECT_EQ(r.CondId2, 0xFFFFu);
}

// The tank gauge's record described field by field: it starts from its
// reset values with a valid marker (the library then keeps it), the shape
// given whole (the points not given unused), the other pool as reset.
TEST(MachineDescription, TheTankGaugesRecordTakesTheDescribedTank) {
  _diag& d = fresh();
  std::string error;
  ASSERT_TRUE(machine::parse("QMRIII_I_Diag.Tanks_Pool[0].Tank_Max = 3000.0\n"
                             "QMRIII_I_Diag.Tanks_Pool[0].Tank_Points = 0, 0, 750, 3000\n",
                             d, &error))
      << error;
  _QMRIII_I_diag reset;
  QMRIII_I_Reset_Record_Values(&reset, 0);
  _QMRIII_I_diag r;
  std::memcpy(&r, &d.QMRIII_I_Diag, sizeof r);
  EXPECT_EQ(r.Test_Internal, QMRIII_I_DIAG_MARKER);
  EXPECT_EQ(r.Sensors_Nbr, 1);
  EXPECT_EQ(r.Tanks_Pool[0].Tank_Max, 3000.0f);
  EXPECT_EQ(r.Tanks_Pool[0].Offset, 100.0f);
  EXPECT_EQ(std::string(r.Tanks_Pool[0].Tank_Name, QMRIII_I_TANK_NAME_LEN), "Tank 00      ");
  const _Tank_Point* p = r.Tanks_Pool[0].Tank_Points;
  EXPECT_EQ(p[0].x, 0.0f);
  EXPECT_EQ(p[1].x, 750.0f);
  EXPECT_EQ(p[1].y, 3000.0f);
  for (unsigned i = 2; i < QMRIII_I_TANK_POINTS; ++i) EXPECT_TRUE(p[i].x == 0.0f && p[i].y == 0.0f) << i;
  EXPECT_EQ(std::memcmp(&r.Tanks_Pool[1], &reset.Tanks_Pool[1], sizeof r.Tanks_Pool[1]), 0) << "pool 1 as reset";

  const char* const bad[] = {"QMRIII_I_Diag.Tanks_Pool[0].Tank_Points = 0, 0, 750\n",
                             "QMRIII_I_Diag.Tanks_Pool[0].Tank_Points[2] = 750, 3000\n",
                             "QMRIII_I_Diag.Tanks_Pool[2].Tank_Max = 1.0\n"};
  for (const char* text : bad) EXPECT_FALSE(machine::parse(text, fresh(), &error)) << text;
  EXPECT_FALSE(machine::parse("QMRIII_I_Diag.Tanks_Pool[0].Tank_Points = 0, 0, 750\n", fresh(), &error));
  EXPECT_NE(error.find("line 1: QMRIII_I_Diag.Tanks_Pool[0].Tank_Points takes up to 30"), std::string::npos) << error;
}

TEST(MachineDescription, ErrorsNameTheirLine) {
  std::string table_full;
  for (int i = 0; i < 161; ++i) table_full += "function 0x001 F\n";
  const struct {
    std::string text, expect;
  } cases[] = {
      {"\nno_such_field = 1\n", "line 2: diag has no field no_such_field"},
      {"machine_category\n", "line 1: expected name = value"},
      {"machine_category = 256\n", "does not fit in 1 byte"},
      {"Vario_Nozzles_Switching_Delay = 128\n", "does not fit"},
      {"working_width_f = wide\n", "not a number"},
      {"working_width_f = nan\n", "not a number"},
      {"serialnr_job = 1\n", "diag has no field"},
      {"Side_Table[18] = 1\n", "Side_Table has 18 element(s)"},
      {"Side_Table = 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19\n", "has 18 element(s)"},
      {"Side_Table[x] = 1\n", "bad index"},
      {"FixedCfg.profil_name = \"ELEVEN CHAR\"\n", "at most 10 characters"},
      {"function 0 F\n", "bad function identifier"},
      {"function 0x800 F\n", "bad function identifier"},
      {"function 0x10\n", "needs a name"},
      {"function 0x10 F key=sometimes\n", "bad key type"},
      {"function 0x10 F port1=out:0\n", "bad port"},
      {"function 0x10 F port1=relay:3\n", "bad port"},
      {"function 0x10 F port1=out:3:4-20mA\n", "bad port option"},
      {"function 0x10 F port1=out:3@8\n", "bad location"},
      {"function 0x10 F colour=red\n", "unknown function word"},
      {"function 0x10 F param=0x10000\n", "16-bit number"},
      {table_full, "line 161: the function table holds 160 rows"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(machine::parse(c.text, fresh(), &error)) << c.text;
    EXPECT_NE(error.find(c.expect), std::string::npos) << c.text << " gave: " << error;
  }
}

class MachineImages : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(machine::parse(read_text(kSprayer), d, &error)) << error;
  }
  _diag d{};
};

TEST_F(MachineImages, SectionsWhereTheFirmwareKeepsThem) {
  std::vector<uint8_t> fram(machine::kFramBytes, 0xAA), flash(machine::kFlashBytes, 0x5A);
  std::string error;
  ASSERT_TRUE(machine::place(d, fram, flash, &error)) << error;
  // The record as stored: the access codes with their keyed check (a
  // board without a device word: the zero key).
  d.FixedCfg.access_codes_check = uint16_t(
      device_seal_under(0u, DEVICE_SEAL_CODES, reinterpret_cast<const uint8_t*>(&d.FixedCfg.access_code_user), 8));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&d);

  for (const UI_DiagSection& s : UI_DiagSectionTable) {
    if (s.id == 8) continue;
    const uint32_t at = s.nv_address - 0xFF000000u;
    EXPECT_EQ(std::memcmp(&fram[at], bytes + s.first, s.length), 0) << "section " << int(s.id);
    for (uint32_t i = s.length; i < s.reserved; ++i) ASSERT_EQ(fram[at + i], 0) << "section " << int(s.id);
  }
  EXPECT_EQ(fram[0xC2B], d.CAN_Bus_topology);
  EXPECT_EQ(fram[0xB3A], d.FixedCfg.Function_Instance);

  // The function ring: definition {CRC-8, config 0, filler 0, sector 117, 2
  // sectors, writing sector 0 at offset 4096, reading sector 0, erased 1}.
  const uint8_t* def = &fram[machine::kRingDefinition];
  const uint8_t want[10] = {0, 0, 0, 117, 2, 0, 0x00, 0x10, 0, 1};
  EXPECT_EQ(std::memcmp(def + 1, want + 1, 9), 0);
  EXPECT_EQ(def[0], CRC8_CalculateChecksum(def + 1, 9, 0)) << "the firmware's CRC-8 accepts the definition";
  EXPECT_EQ(def[0], machine::crc8(def + 1, 9, 0));

  // The record: section 8, zeros to 4096 bytes, the rest of both sectors erased.
  const uint32_t rec = 0x750000;
  EXPECT_EQ(std::memcmp(&flash[rec], &d.FctTable, 3202), 0);
  for (uint32_t i = 3202; i < 4096; ++i) ASSERT_EQ(flash[rec + i], 0) << i;
  for (uint32_t i = 4096; i < 0x20000; ++i) ASSERT_EQ(flash[rec + i], 0xFF) << i;
  EXPECT_EQ(flash[rec - 1], 0x5A) << "the sector before the ring is kept";
  EXPECT_EQ(flash[rec + 0x20000], 0x5A) << "the sector after the ring is kept";

  uint32_t crc = 0;
  for (int k = 0; k < 4; ++k) crc |= uint32_t(fram[machine::kSection8Crc + k]) << (8 * k);
  EXPECT_EQ(crc, machine::crc32(bytes + 5772, 3202, 0));
  EXPECT_NE(crc, 0u);
  for (uint32_t i = 0; i < machine::kRestoreBlockBytes; ++i) ASSERT_EQ(fram[machine::kRestoreBlock + i], 0);
  // The history log: an empty ring of 16 sectors from 96 over erased sectors.
  const uint8_t* log = &fram[machine::kLogRingDefinition];
  const uint8_t want_log[10] = {0, 1, 0x20, 96, 16, 0, 0, 0, 255, 1};
  EXPECT_EQ(std::memcmp(log + 1, want_log + 1, 9), 0);
  EXPECT_EQ(log[0], CRC8_CalculateChecksum(log + 1, 9, 0));
  for (uint32_t i = 0; i < (16u << 16); i += 4096) ASSERT_EQ(flash[(96u << 16) + i], 0xFF) << i;
  EXPECT_EQ(fram[0], 0xAA) << "FRAM outside the machine's records is kept";
  // The configuration's identifier: the record's CRC-32.
  uint32_t id = 0;
  for (int k = 0; k < 4; ++k) id |= uint32_t(fram[machine::kConfigurationId + k]) << (8 * k);
  EXPECT_EQ(id, machine::crc32(bytes, sizeof d, 0));
}

// The identifier the sprayer gives its modules changes with the machine:
// a valve moved to another output of a module gives another identifier, so
// the module takes the new file; never 0 (no identifier).
TEST_F(MachineImages, TheConfigurationIdentifierChangesWithTheMachine) {
  auto identifier = [](const _diag& m) {
    std::vector<uint8_t> fram, flash;
    std::string error;
    EXPECT_TRUE(machine::place(m, fram, flash, &error)) << error;
    uint32_t id = 0;
    for (int k = 0; k < 4; ++k) id |= uint32_t(fram[machine::kConfigurationId + k]) << (8 * k);
    return id;
  };
  const uint32_t first = identifier(d);
  EXPECT_NE(first, 0u);
  _diag moved = d;
  uint16_t& port = moved.FctTable[0].PortDef1;
  port = uint16_t((port & ~PORT_OUTPUT_ID) | ((port & PORT_OUTPUT_ID) + 1u));
  EXPECT_NE(identifier(moved), first);
  EXPECT_EQ(identifier(d), first) << "the same machine, the same identifier";
}

// Each board of the working set is produced with its own identity; an
// unknown image names none.
TEST(MachineBoards, EachBoardHasItsOwnIdentity) {
  ASSERT_EQ(machine::board_identity("sprayer_app_2"), nullptr);
  for (const char* image : {"sprayer_app", "io_module_app_1", "io_module_app_3"}) {
    SCOPED_TRACE(image);
    const machine::BoardIdentity* b = machine::board_identity(image);
    ASSERT_NE(b, nullptr);
    std::vector<uint8_t> internal, serial;
    machine::place_parameter_blocks(internal, serial, b);
    T_ManufacturerDataStruct m;
    std::memcpy(&m, &internal[machine::kParameterSector + PARA_OFF_MANUFACTURER], sizeof m);
    EXPECT_EQ(m.data.ISOID, b->iso_id);
    EXPECT_EQ(std::string(m.data.display_name, strnlen(m.data.display_name, sizeof m.data.display_name)),
              b->display_name);
    EXPECT_EQ(std::memcmp(&serial[machine::kParameterMirror], &internal[machine::kParameterSector], sizeof m), 0)
        << "the mirror holds the same block";
  }
  EXPECT_NE(machine::board_identity("io_module_app_1")->iso_id, machine::board_identity("io_module_app_3")->iso_id);
}

TEST_F(MachineImages, CrcOfKnownData) {
  // The generator's CRCs are the firmware's.
  const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(machine::crc8(text, 9, 0), CRC8_CalculateChecksum(text, 9, 0));
  EXPECT_EQ(machine::crc32(text, 9, 0), CRC32_CalculateChecksum(text, 9, 0));
  EXPECT_EQ(machine::crc32(text, 9, 0x1234u), CRC32_CalculateChecksum(text, 9, 0x1234u));
  EXPECT_EQ(machine::crc32(text, 0, 0x1234u), 0x1234u);
  EXPECT_NE(machine::crc32(text, 9, 0), machine::crc32(text, 8, 0));
}

TEST_F(MachineImages, RestoreBitsAreRefused) {
  d.FctTable[3].Param1 = PARAM_FCT_RESTORE_SET;
  std::vector<uint8_t> fram, flash;
  std::string error;
  EXPECT_FALSE(machine::place(d, fram, flash, &error));
  EXPECT_NE(error.find("function row 3"), std::string::npos) << error;
}

TEST_F(MachineImages, WriteIntoKeepsTheRestOfTheMemories) {
  const test::ScratchDir scratch("machine_write_into");
  const std::filesystem::path& dir = scratch.path();
  {
    // A serial flash that already holds something (object pools) at 64 KiB.
    std::vector<uint8_t> flash(machine::kFlashBytes, 0xFF);
    flash[0x10000] = 0x24;
    std::ofstream(dir / "serial_flash0.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(flash.data()), flash.size());
  }
  std::string error;
  ASSERT_TRUE(machine::write_into(dir.string(), d, &error)) << error;
  auto file = [&](const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<uint8_t> f0 = file("fram0.bin"), f1 = file("fram1.bin"), sf = file("serial_flash0.bin");
  ASSERT_EQ(f0.size(), 8192u);
  ASSERT_EQ(f1.size(), 8192u);
  ASSERT_EQ(sf.size(), machine::kFlashBytes);
  EXPECT_EQ(sf[0x10000], 0x24);
  EXPECT_EQ(f0[0xB00], 0xD2) << "serialnr_job 1234 = 0x04D2";
  EXPECT_EQ(std::memcmp(&f1[0x1000], &d.Dummy_Sector6_start, 986), 0) << "section 6 lies in the second chip";
  EXPECT_EQ(sf[0x750000], d.FctTable[0].FctId & 0xFF);
}

} // namespace
