// The sprayer's working mode and partner declarations in a booted image on
// a seeded machine: the bridge declares them from the settings stored in
// FRAM before the settings record is loaded (bus mode by stored topology,
// the twin sprayer's function instance following the own one, only the
// injection units with an ECU number), after the terminal (partner 0), in
// their binding order.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CL_AppIdentity.h"
#include "CL_Partners.h"
#include "CL_BridgeHooks.h"
#include "CL_AddressManager.h"
#include "CL_Message.h"
#include "CL_Name.h"
#include "ECU_Definition.h"
#include "Lib_Interface/image_boot.h"
#include "SPR_DataRegistration.h"
#include "SPR_WorkMode.h"
#include "TDX_Task.h"
#include "Units.h"
#include "UI_Diag.h"
#include "machine_description.h"
#include "nv_images.h"
#include "support/sprayer_machine.h"

namespace {

struct Stored {
  uint8_t topology, function_instance;
  uint8_t injection[4];
};

// Everything compared but the identity number (and the reserved bit 48).
constexpr uint64_t kIdentityOnly = 0x1FFFFFu | uint64_t(1) << 48;

uint64_t field(uint64_t v, unsigned shift, unsigned width) { return (v >> shift) & ((uint64_t(1) << width) - 1u); }

class EcuDefinition : public ::testing::Test {
protected:
  void TearDown() override {
    sim::power_off();
    std::filesystem::remove_all(dir_);
  }
  // Boots the image on the checked-in machine with these stored settings
  // and runs it until the bridge has declared the partners.
  void boot(const Stored& s) {
    static _diag d;
    std::stringstream text(test::sprayer_alone_text());
    std::string error;
    ASSERT_TRUE(machine::parse(text.str(), d, &error)) << error;
    d.CAN_Bus_topology = s.topology;
    d.FixedCfg.Function_Instance = s.function_instance;
    std::memcpy(d.Injection_units_ECU_Number, s.injection, 4);
    sim::power_off();
    std::filesystem::remove_all(dir_);
    dir_ = test::fresh_nv_dir("ecu_definition");
    std::filesystem::create_directories(dir_);
    ASSERT_TRUE(machine::write_into(dir_, d, &error)) << error;
    test::boot_image(dir_);
    ASSERT_EQ(sim::run_for(1900 * sim::kMilli), sim::Stop::TimeReached); // after the slave link's start (1.1 s)
  }
  static uint64_t name_of(uint8_t i) { return ADRMG_Partner[i].PartnerNameData._Identifier; }
  static uint64_t mask_of(uint8_t i) { return ADRMG_Partner[i].PartnerNameMask._Identifier; }
  static const _Partner& partner(uint8_t i) { return ADRMG_Partner[i]; }
  std::string dir_;
};

TEST_F(EcuDefinition, PartnersInBindingOrderAfterTheTerminal) {
  boot({0, 0, {0, 0, 0, 0}});
  EXPECT_EQ(BUS_MODE, 0);
  EXPECT_EQ(WORKING_SET, 1);
  EXPECT_EQ(MASTER_ECU, 1);
  EXPECT_EQ(VT_DISPLAY, 1);
  EXPECT_EQ(ECU_VTCompliance, 3);
  // The terminal, 20 fixed partners, then the Gravolin, the service tool
  // and the measurement tool.
  EXPECT_EQ(ADRMG_PartnerTracked, 24);
  const struct {
    uint8_t* id;
    uint8_t index;
  } order[] = {{&FileServer_Id, 1},
               {&PortExt_PartnerId, 2},
               {&WaterMgt_PartnerId, 3},
               {&SectionsMgt_PartnerId, 4},
               {&DCII_PartnerId, 5},
               {&Sprayer_PartnerId, 6},
               {&PTool_PartnerId, 7},
               {&Joystick_NLX_PartnerId, 8},
               {&WStation_PartnerId, 9},
               {&Joystick_PartnerId, 10},
               {&Tastor_PartnerId, 11},
               {&PNVBridge_PartnerId, 12},
               {&PNVMember_PartnerId, 13},
               {&SRCBridge_PartnerId, 14},
               {&Canio_PartnerId, 15},
               {&SerialLogger_PartnerId, 16},
               {&BM_KeyPad_1_PartnerId, 17},
               {&BM_KeyPad_4_PartnerId, 20},
               {&Gravolin_PartnerId, 21},
               {&Tool_Id, 22},
               {&Meas_Id, 23}};
  for (const auto& o : order) EXPECT_EQ(*o.id, o.index);
  for (uint8_t e : Injection_PartnerId) EXPECT_EQ(e, 255);

  // The file server: only the function compared.
  EXPECT_EQ(partner(1).PartnerType, PARTNER_FILE_SERVER);
  EXPECT_EQ(field(name_of(1), NAME_FUNCTION_SHIFT, 8), 61u);
  EXPECT_EQ(mask_of(1), ~(uint64_t(0xFF) << NAME_FUNCTION_SHIFT));
  // The four I/O modules: members by ECU instance 1..4, function instance
  // 31, everything but the identity number compared.
  for (uint8_t m = 1; m <= 4; ++m) {
    EXPECT_EQ(partner(1 + m).PartnerType, PARTNER_WORKING_SET_MEMBER);
    EXPECT_EQ(field(name_of(1 + m), NAME_ECU_INSTANCE_SHIFT, 3), m);
    EXPECT_EQ(field(name_of(1 + m), NAME_FUNCTION_INSTANCE_SHIFT, 5), 31u);
    EXPECT_EQ(field(name_of(1 + m), NAME_MANUFACTURER_SHIFT, 11), ECU_ManufacturerCode);
    EXPECT_EQ(field(name_of(1 + m), NAME_SELF_CONF_SHIFT, 1), 1u);
    EXPECT_EQ(mask_of(1 + m), kIdentityOnly) << "module " << int(m);
  }
  // The twin sprayer with function instance 1 beside our 0.
  EXPECT_EQ(partner(6).PartnerType, PARTNER_FRIEND);
  EXPECT_EQ(field(name_of(6), NAME_FUNCTION_INSTANCE_SHIFT, 5), 1u);
  EXPECT_EQ(mask_of(6), kIdentityOnly);
  EXPECT_EQ(partner(6).connexion_checked & 0x7Fu, CL_WS_MAINTENANCE_PRESENCE);
  EXPECT_EQ(partner(6).default_timeout, 30u);
  // The PTool: function 34, device class 1, not self-configurable.
  EXPECT_EQ(field(name_of(7), NAME_FUNCTION_SHIFT, 8), 34u);
  EXPECT_EQ(field(name_of(7), NAME_DEVICE_CLASS_SHIFT, 7), 1u);
  EXPECT_EQ(field(name_of(7), NAME_SELF_CONF_SHIFT, 1), 0u);
  EXPECT_EQ(mask_of(7), kIdentityOnly);
  // The joystick and the keypads at their fixed addresses (address | bus << 8).
  EXPECT_EQ(partner(Joystick_NLX_PartnerId).PartnerType, PARTNER_STATIC);
  EXPECT_EQ(partner(Joystick_NLX_PartnerId).connexion_pgn, 0x00D1u);
  EXPECT_EQ(partner(BM_KeyPad_1_PartnerId).connexion_pgn, 0x0121u);
  EXPECT_EQ(partner(BM_KeyPad_4_PartnerId).connexion_pgn, 0x0124u);
  // The switch box watched for any frame; the Gravolin with its 15 s.
  EXPECT_EQ(partner(Tastor_PartnerId).connexion_checked & 0x7Fu, CL_PARTNER_MESSAGE_PRESENCE);
  EXPECT_EQ(partner(Gravolin_PartnerId).PartnerType, PARTNER_THIRD_PARTY_ECU);
  EXPECT_EQ(partner(Gravolin_PartnerId).default_timeout, 150u);
  EXPECT_EQ(partner(FileServer_Id).connexion_checked & 0x7Fu, CL_PARTNER_PDU_PRESENCE);
  EXPECT_EQ(partner(FileServer_Id).connexion_pgn, 0xABu);
  EXPECT_EQ(partner(Meas_Id).PartnerType, PARTNER_DIAGNOSTIC);
  EXPECT_EQ(field(name_of(Meas_Id), NAME_FUNCTION_INSTANCE_SHIFT, 5), 16u);
}

TEST_F(EcuDefinition, StoredSettingsAreBoundedBeforeUse) {
  // Topology 5 reads as 0, function instance 40 as 0 (the twin then has 1),
  // injection numbers 0, 3, 0, 9: only unit 1 is declared (9 reads as 0).
  boot({5, 40, {0, 3, 0, 9}});
  EXPECT_EQ(BUS_MODE, 0);
  EXPECT_EQ(field(name_of(Sprayer_PartnerId), NAME_FUNCTION_INSTANCE_SHIFT, 5), 1u);
  EXPECT_EQ(Injection_PartnerId[0], 255);
  EXPECT_EQ(Injection_PartnerId[1], 21) << "after the four keypads";
  EXPECT_EQ(Injection_PartnerId[2], 255);
  EXPECT_EQ(Injection_PartnerId[3], 255);
  EXPECT_EQ(Gravolin_PartnerId, 22);
  EXPECT_EQ(Meas_Id, 24);
  EXPECT_EQ(ADRMG_PartnerTracked, 25);
}

TEST_F(EcuDefinition, JoinedBusesAndAnotherOwnInstance) {
  boot({1, 3, {1, 0, 0, 8}});
  EXPECT_EQ(BUS_MODE, 3) << "topology 1: the buses joined";
  EXPECT_EQ(field(name_of(Sprayer_PartnerId), NAME_FUNCTION_INSTANCE_SHIFT, 5), 0u);
  EXPECT_EQ(Injection_PartnerId[0], 21);
  EXPECT_EQ(Injection_PartnerId[3], 22);
  EXPECT_EQ(Meas_Id, 25);
  boot({2, 0, {0, 0, 0, 0}});
  EXPECT_EQ(BUS_MODE, 2) << "topology 2: the implement bus only";
}

TEST(EcuWorkMode, RestartRequest) {
  WorkMode_reset_ECU_because_of_work_mode = 0;
  EXPECT_EQ(Should_Restart_ECU(), 0);
  WorkMode_reset_ECU_because_of_work_mode = 1;
  EXPECT_EQ(Should_Restart_ECU(), 1);
  WorkMode_reset_ECU_because_of_work_mode = 0;
}

} // namespace
