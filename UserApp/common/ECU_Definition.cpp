// The sprayer's working mode and partner list. The sprayer is the master of
// its working set with its own pages on a virtual terminal (terminal
// version 3); the bus mode follows the stored CAN bus topology (0: both
// buses, 1: the buses joined, 2: the implement bus only). The partners are
// declared in their binding order: the address manager numbers them in
// that order and every other module asks by those numbers. Three settings
// are read from their stored bytes, as the settings record is not loaded
// yet: the bus topology, the own function instance (the twin sprayer is
// expected with the other one) and the ECU numbers of the direct-injection
// units (a unit numbered 0 is not declared). Runs once in the bridge task
// at start, before the other runtime tasks; no kernel objects.
#include "ECU_Definition.h"

#include <stddef.h>

#include <initializer_list>

#include "CL_AddressManager.h"
#include "CL_AppIdentity.h"
#include "CL_BoardIdent.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Message.h"
#include "CL_Name.h"
#include "CL_NamePattern.h"
#include "CL_PData.h"
#include "CL_Prom.h"
#include "SPR_FanControl.h"
#include "Units.h"
#include "UI_Diag.h"

uint8_t FileServer_Id = 255;
uint8_t PortExt_PartnerId = 255;
uint8_t WaterMgt_PartnerId = 255;
uint8_t SectionsMgt_PartnerId = 255;
uint8_t DCII_PartnerId = 255;
uint8_t Sprayer_PartnerId = 255;
uint8_t PTool_PartnerId = 255;
uint8_t Joystick_NLX_PartnerId = 255;
uint8_t Joystick_PartnerId = 255;
uint8_t Tastor_PartnerId = 255;
uint8_t PNVBridge_PartnerId = 255;
uint8_t PNVMember_PartnerId = 255;
uint8_t SRCBridge_PartnerId = 255;
uint8_t Canio_PartnerId = 255;
uint8_t SerialLogger_PartnerId = 255;
uint8_t BM_KeyPad_1_PartnerId = 255;
uint8_t BM_KeyPad_2_PartnerId = 255;
uint8_t BM_KeyPad_3_PartnerId = 255;
uint8_t BM_KeyPad_4_PartnerId = 255;
uint8_t Injection_PartnerId[INJECTION_UNITS] = {255, 255, 255, 255};
uint8_t Gravolin_PartnerId = 255;
uint8_t Tool_Id = 255;
uint8_t Meas_Id = 255;
uint8_t WStation_PartnerId = 255;

namespace {

constexpr uint32_t kTopologyAddress = UI_DiagNvAddress(offsetof(_diag, CAN_Bus_topology));
constexpr uint32_t kFunctionInstanceAddress = UI_DiagNvAddress(offsetof(_diag, FixedCfg.Function_Instance));
constexpr uint32_t kInjectionNumbersAddress = UI_DiagNvAddress(offsetof(_diag, Injection_units_ECU_Number));
constexpr uint16_t kInjectionManufacturer = 151; // the injection units' maker
constexpr uint8_t kPresence = CL_WS_MAINTENANCE_PRESENCE;
// The weather station's process data: wind speed, wind direction, yaw.
constexpr uint16_t kDdiWindSpeed = 384, kDdiWindDirection = 383, kDdiYaw = 144;
constexpr uint8_t kMessagePresence = CL_PARTNER_MESSAGE_PRESENCE; // any frame from the partner's address

// A control function of the maker: ECU and function instance, function,
// device class and the self-configurable bit compared.
NamePattern maker(uint8_t ecu_instance, uint8_t function_instance, uint8_t function, uint8_t device_class,
                  uint8_t self_conf) {
  return NamePattern()
      .compare(NAME_MANUFACTURER_SHIFT, 11, ECU_ManufacturerCode)
      .compare(NAME_ECU_INSTANCE_SHIFT, 3, ecu_instance)
      .compare(NAME_FUNCTION_INSTANCE_SHIFT, 5, function_instance)
      .compare(NAME_FUNCTION_SHIFT, 8, function)
      .compare(NAME_DEVICE_CLASS_SHIFT, 7, device_class)
      .compare(NAME_SELF_CONF_SHIFT, 1, self_conf);
}

// One of the working set's I/O-extension modules, by its ECU instance.
uint8_t module(uint8_t ecu_instance) {
  return maker(ecu_instance, 31, 128, 6, 1)
      .compare(NAME_DEVICE_CLASS_INSTANCE_SHIFT, 4, 0)
      .compare(NAME_INDUSTRY_GROUP_SHIFT, 3, 2)
      .declare(PARTNER_WORKING_SET_MEMBER, ecu_instance, kPresence, 0, 30);
}

// A partner known by its fixed address on a bus, without address claim.
uint8_t fixed_address(uint8_t address, uint8_t bus) {
  return NamePattern().declare(PARTNER_STATIC, 0, 0, uint16_t(bus << 8 | address), 30);
}

uint8_t read_stored_byte(uint32_t address) {
  uint8_t value = 0;
  return PROM_ReadNVData(address, 1, &value) < 0 ? 0 : value;
}

} // namespace

// The stored numbers of the injection units (0: none; a number above 8 or
// an unreadable list counts as none).
static void read_injection_numbers(uint8_t (&injection)[INJECTION_UNITS]) {
  if (PROM_ReadNVData(kInjectionNumbersAddress, INJECTION_UNITS, injection) < 0)
    for (uint8_t& e : injection) e = 0;
  for (uint8_t& e : injection)
    if (e > 8u) e = 0;
}

// The weather station of the boom-feature flap task; its wind and yaw
// values are taken from the station alone.
static void declare_weather_station(void) {
  const uint64_t name = uint64_t(ECU_ManufacturerCode) << NAME_MANUFACTURER_SHIFT |
                        uint64_t(31) << NAME_FUNCTION_INSTANCE_SHIFT | uint64_t(137) << NAME_FUNCTION_SHIFT |
                        uint64_t(17) << NAME_DEVICE_CLASS_SHIFT | uint64_t(2) << NAME_INDUSTRY_GROUP_SHIFT |
                        uint64_t(1) << NAME_SELF_CONF_SHIFT;
  const uint64_t mask = 0x1FFFFFu; // the identity number only
  WStation_PartnerId = ADRMG_SetPartner(uint32_t(name), uint32_t(name >> 32), uint32_t(mask), uint32_t(mask >> 32),
                                        PARTNER_FRIEND, 3, 4, 0, 150);
  if (WStation_PartnerId != 255)
    for (uint16_t ddi : {kDdiWindSpeed, kDdiWindDirection, kDdiYaw})
      (void)PDAT_DeclareValueSource(ddi, WStation_PartnerId);
}

// The file server, the maker's modules, the twin sprayer, the joystick's
// PTool, the joystick at its fixed address and the boom features' partners.
static void declare_modules_and_twin(uint8_t own_instance) {
  FileServer_Id = NamePattern().compare(NAME_FUNCTION_SHIFT, 8, 61).declare(PARTNER_FILE_SERVER, 0, 3, 0xAB, 60);
  PortExt_PartnerId = module(1);
  WaterMgt_PartnerId = module(2);
  SectionsMgt_PartnerId = module(3);
  DCII_PartnerId = module(4);
  // The twin sprayer: the other of function instances 0 and 1.
  Sprayer_PartnerId = maker(0, own_instance == 0 ? 1 : 0, 128, 6, 1)
                          .compare(NAME_DEVICE_CLASS_INSTANCE_SHIFT, 4, 0)
                          .compare(NAME_INDUSTRY_GROUP_SHIFT, 3, 2)
                          .declare(PARTNER_FRIEND, 0, kPresence, 0, 30);
  PTool_PartnerId = maker(0, 0, 34, 1, 0)
                        .compare(NAME_DEVICE_CLASS_INSTANCE_SHIFT, 4, 0)
                        .compare(NAME_INDUSTRY_GROUP_SHIFT, 3, 2)
                        .declare(PARTNER_FRIEND, 0, kPresence, 0, 30);
  Joystick_NLX_PartnerId = fixed_address(0xD1, 0);
  declare_weather_station();
}

// The maker's joysticks and switch boxes, bridges, I/O module, serial
// logger and keypads.
static void declare_maker_devices(void) {
  // Joysticks and switch boxes of the maker, any instances.
  auto joystick = [](uint8_t self_conf) {
    return NamePattern()
        .compare(NAME_MANUFACTURER_SHIFT, 11, ECU_ManufacturerCode)
        .compare(NAME_FUNCTION_SHIFT, 8, 128)
        .compare(NAME_DEVICE_CLASS_SHIFT, 7, 13)
        .compare(NAME_DEVICE_CLASS_INSTANCE_SHIFT, 4, 0)
        .compare(NAME_INDUSTRY_GROUP_SHIFT, 3, 2)
        .compare(NAME_SELF_CONF_SHIFT, 1, self_conf);
  };
  Joystick_PartnerId = joystick(1).declare(PARTNER_FRIEND, 0, kPresence, 0, 30);
  Tastor_PartnerId = joystick(0).declare(PARTNER_FRIEND, 0, kMessagePresence, 0, 30);
  PNVBridge_PartnerId = maker(0, 0, 129, 6, 1).declare(PARTNER_FRIEND, 0, kPresence, 0, 30);
  PNVMember_PartnerId = module(6);
  SRCBridge_PartnerId = maker(0, 0, 135, 17, 1).declare(PARTNER_FRIEND, 0, kPresence, 0, 30);
  Canio_PartnerId =
      maker(0, 0, 132, 6, 0).compare(NAME_INDUSTRY_GROUP_SHIFT, 3, 2).declare(PARTNER_FRIEND, 0, 0, 0, 30);
  SerialLogger_PartnerId =
      maker(0, 0, 56, 0, 1).compare(NAME_INDUSTRY_GROUP_SHIFT, 3, 0).declare(PARTNER_FRIEND, 0, kPresence, 0, 30);
  BM_KeyPad_1_PartnerId = fixed_address(0x21, 1);
  BM_KeyPad_2_PartnerId = fixed_address(0x22, 1);
  BM_KeyPad_3_PartnerId = fixed_address(0x23, 1);
  BM_KeyPad_4_PartnerId = fixed_address(0x24, 1);
}

// The injection units by their stored numbers (255: none).
static void declare_injection_units(const uint8_t (&injection)[INJECTION_UNITS]) {
  for (uint8_t n = 0; n < INJECTION_UNITS; ++n) {
    Injection_PartnerId[n] = 255;
    if (injection[n] == 0) continue;
    Injection_PartnerId[n] = NamePattern()
                                 .compare(NAME_MANUFACTURER_SHIFT, 11, kInjectionManufacturer)
                                 .compare(NAME_ECU_INSTANCE_SHIFT, 3, 0)
                                 .compare(NAME_FUNCTION_INSTANCE_SHIFT, 5, injection[n] - 1u)
                                 .compare(NAME_FUNCTION_SHIFT, 8, 136)
                                 .compare(NAME_DEVICE_CLASS_SHIFT, 7, 0)
                                 .compare(NAME_DEVICE_CLASS_INSTANCE_SHIFT, 4, 0)
                                 .declare(PARTNER_FRIEND, 0, kPresence, 0, 30);
  }
}

// The third-party ECU and the maker's service and measurement tools.
static void declare_third_party_and_tools(void) {
  Gravolin_PartnerId = maker(0, 0, 100, 17, 1)
                           .compare(NAME_DEVICE_CLASS_INSTANCE_SHIFT, 4, 0)
                           .compare(NAME_INDUSTRY_GROUP_SHIFT, 3, 2)
                           .declare(PARTNER_THIRD_PARTY_ECU, 0, kPresence, 0, 150);
  // Service and measurement tools of the maker (ECU instance, class
  // instance and self-configurable bit not compared).
  auto tool = [](uint8_t function_instance) {
    return NamePattern()
        .compare(NAME_MANUFACTURER_SHIFT, 11, ECU_ManufacturerCode)
        .compare(NAME_FUNCTION_INSTANCE_SHIFT, 5, function_instance)
        .compare(NAME_FUNCTION_SHIFT, 8, 33)
        .compare(NAME_DEVICE_CLASS_SHIFT, 7, 0)
        .compare(NAME_INDUSTRY_GROUP_SHIFT, 3, 2);
  };
  Tool_Id = tool(0).declare(PARTNER_CONFIG, 0, 0, 0, 30);
  Meas_Id = tool(16).declare(PARTNER_DIAGNOSTIC, 0, 0, 0, 30);
}

void ECU_DefineWorkingModeAndPartners(void) {
  uint8_t topology = read_stored_byte(kTopologyAddress);
  if (topology > 2u) topology = 0;
  ADRMG_SetWorkingMode(1, 1, 0, 1, 3, topology == 1u ? 3u : topology == 2u ? 2u : 0u);

  uint8_t own_instance = read_stored_byte(kFunctionInstanceAddress);
  if (own_instance >= 32u) own_instance = 0;
  uint8_t injection[INJECTION_UNITS] = {};
  read_injection_numbers(injection);

  declare_modules_and_twin(own_instance);
  declare_maker_devices();
  declare_injection_units(injection);
  declare_third_party_and_tools();
}
