// The sprayer's working mode and partner declarations, from the settings
// stored in FRAM before the settings record is loaded: bus mode by stored
// topology, the partners in their binding order with the twin sprayer's
// function instance following the own one, and only the injection units
// with a non-zero ECU number.
#include <gtest/gtest.h>

#include <cstring>

#include "CL_AppIdentity.h"
#include "CL_BoardIdent_standin.h"
#include "CL_BridgeDeps.h"
#include "CL_Bridge_standin.h"
#include "CL_Message.h"
#include "CL_Name.h"
#include "ECU_Definition.h"
#include "SPR_Neighbours.h"
#include "UI_Diag.h"

namespace {

struct Stored {
  uint8_t topology = 0, function_instance = 0;
  uint8_t injection[4] = {0, 0, 0, 0};
};

void define(const Stored& s) {
  BoardIdentStandin_ClearNV();
  BoardIdentStandin_NV[0xC2B] = s.topology;
  BoardIdentStandin_NV[0xB3A] = s.function_instance;
  std::memcpy(&BoardIdentStandin_NV[0x1485], s.injection, 4);
  BridgeStandin_Clear();
  ECU_DefineWorkingModeAndPartners();
}

uint64_t name_of(uint8_t i) {
  return uint64_t(BridgeStandin_Log.declared[i].name_high) << 32 | BridgeStandin_Log.declared[i].name_low;
}
uint64_t mask_of(uint8_t i) {
  return uint64_t(BridgeStandin_Log.declared[i].mask_high) << 32 | BridgeStandin_Log.declared[i].mask_low;
}
uint64_t field(uint64_t v, unsigned shift, unsigned width) { return (v >> shift) & ((uint64_t(1) << width) - 1u); }
// Everything compared but the identity number (and the reserved bit 48).
constexpr uint64_t kIdentityOnly = 0x1FFFFFu | uint64_t(1) << 48;
bool compared(uint64_t mask, unsigned shift, unsigned width) { return field(mask, shift, width) == 0; }

TEST(EcuDefinition, BusModeFollowsTheStoredTopology) {
  const struct {
    uint8_t topology, bus_mode;
  } cases[] = {{0, 0}, {1, 3}, {2, 2}, {3, 0}, {5, 0}, {255, 0}};
  for (const auto& c : cases) {
    Stored s;
    s.topology = c.topology;
    define(s);
    EXPECT_EQ(BUS_MODE, c.bus_mode) << "topology " << int(c.topology);
    EXPECT_EQ(WORKING_SET, 1);
    EXPECT_EQ(MASTER_ECU, 1);
    EXPECT_EQ(VT_DISPLAY, 1);
    EXPECT_EQ(ECU_VTCompliance, 3);
  }
}

TEST(EcuDefinition, PartnersInBindingOrder) {
  define(Stored{});
  // Without injection units: 20 fixed partners, then the Gravolin, the
  // service tool and the measurement tool.
  EXPECT_EQ(BridgeStandin_Log.partners_declared, 23);
  const struct {
    uint8_t* id;
    uint8_t index;
  } order[] = {{&FileServer_Id, 0},         {&PortExt_PartnerId, 1},      {&WaterMgt_PartnerId, 2},
               {&SectionsMgt_PartnerId, 3}, {&DCII_PartnerId, 4},        {&Sprayer_PartnerId, 5},
               {&PTool_PartnerId, 6},       {&Joystick_NLX_PartnerId, 7}, {&WStation_PartnerId, 8},
               {&Joystick_PartnerId, 9},    {&Tastor_PartnerId, 10},     {&PNVBridge_PartnerId, 11},
               {&PNVMember_PartnerId, 12},  {&SRCBridge_PartnerId, 13},  {&Canio_PartnerId, 14},
               {&SerialLogger_PartnerId, 15}, {&BM_KeyPad_1_PartnerId, 16}, {&BM_KeyPad_4_PartnerId, 19},
               {&Gravolin_PartnerId, 20},   {&Tool_Id, 21},               {&Meas_Id, 22}};
  for (const auto& o : order) EXPECT_EQ(*o.id, o.index);
  for (uint8_t e : Injection_PartnerId) EXPECT_EQ(e, 255);

  // The file server: only the function compared.
  EXPECT_EQ(BridgeStandin_Log.declared[0].type, PARTNER_FILE_SERVER);
  EXPECT_EQ(field(name_of(0), NAME_FUNCTION_SHIFT, 8), 61u);
  EXPECT_EQ(mask_of(0), ~(uint64_t(0xFF) << NAME_FUNCTION_SHIFT));
  // The four I/O modules: members by ECU instance 1..4, function instance
  // 31, everything but the identity number compared.
  for (uint8_t m = 1; m <= 4; ++m) {
    EXPECT_EQ(BridgeStandin_Log.declared[m].type, PARTNER_WORKING_SET_MEMBER);
    EXPECT_EQ(field(name_of(m), NAME_ECU_INSTANCE_SHIFT, 3), m);
    EXPECT_EQ(field(name_of(m), NAME_FUNCTION_INSTANCE_SHIFT, 5), 31u);
    EXPECT_EQ(field(name_of(m), NAME_MANUFACTURER_SHIFT, 11), ECU_ManufacturerCode);
    EXPECT_EQ(field(name_of(m), NAME_SELF_CONF_SHIFT, 1), 1u);
    EXPECT_EQ(mask_of(m), kIdentityOnly) << "module " << int(m);
  }
  // The PTool: function 34, device class 1, not self-configurable.
  EXPECT_EQ(field(name_of(6), NAME_FUNCTION_SHIFT, 8), 34u);
  EXPECT_EQ(field(name_of(6), NAME_DEVICE_CLASS_SHIFT, 7), 1u);
  EXPECT_TRUE(compared(mask_of(6), NAME_SELF_CONF_SHIFT, 1));
  EXPECT_EQ(field(name_of(6), NAME_SELF_CONF_SHIFT, 1), 0u);
  // The joystick at its fixed address: a static partner, nothing compared.
  EXPECT_EQ(BridgeStandin_Log.declared[7].type, PARTNER_STATIC);
  EXPECT_EQ(mask_of(7), ~uint64_t(0));
}

TEST(EcuDefinition, TwinSprayerTakesTheOtherFunctionInstance) {
  const struct {
    uint8_t own, twin;
  } cases[] = {{0, 1}, {1, 0}, {5, 0}, {40, 1}}; // 40 is read as 0
  for (const auto& c : cases) {
    Stored s;
    s.function_instance = c.own;
    define(s);
    const uint64_t n = name_of(Sprayer_PartnerId), m = mask_of(Sprayer_PartnerId);
    EXPECT_EQ(field(n, NAME_FUNCTION_INSTANCE_SHIFT, 5), c.twin) << "own instance " << int(c.own);
    EXPECT_EQ(field(n, NAME_ECU_INSTANCE_SHIFT, 3), 0u);
    EXPECT_EQ(field(n, NAME_FUNCTION_SHIFT, 8), 128u);
    EXPECT_EQ(m, kIdentityOnly);
    EXPECT_EQ(BridgeStandin_Log.declared[Sprayer_PartnerId].type, PARTNER_FRIEND);
  }
}

TEST(EcuDefinition, OnlyInjectionUnitsWithAnEcuNumber) {
  Stored s;
  const uint8_t numbers[4] = {0, 3, 0, 9}; // 9 is read as 0
  std::memcpy(s.injection, numbers, 4);
  define(s);
  EXPECT_EQ(Injection_PartnerId[0], 255);
  EXPECT_EQ(Injection_PartnerId[1], 20) << "after the four keypads";
  EXPECT_EQ(Injection_PartnerId[2], 255);
  EXPECT_EQ(Injection_PartnerId[3], 255);
  EXPECT_EQ(Gravolin_PartnerId, 21);
  EXPECT_EQ(Meas_Id, 23);
  EXPECT_EQ(BridgeStandin_Log.partners_declared, 24);

  s.injection[0] = 1;
  s.injection[3] = 8;
  define(s);
  EXPECT_EQ(Injection_PartnerId[0], 20);
  EXPECT_EQ(Injection_PartnerId[1], 21);
  EXPECT_EQ(Injection_PartnerId[3], 22);
  EXPECT_EQ(Meas_Id, 25);
}

TEST(EcuDefinition, WorkModeRestartRequest) {
  WorkMode_reset_ECU_because_of_work_mode = 0;
  EXPECT_EQ(Should_Restart_ECU(), 0);
  WorkMode_reset_ECU_because_of_work_mode = 1;
  EXPECT_EQ(Should_Restart_ECU(), 1);
  WorkMode_reset_ECU_because_of_work_mode = 0;
}

} // namespace
