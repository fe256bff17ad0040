// The sprayer's working mode: the master of its working set, with its own
// pages on a virtual terminal (terminal version 3). The bus mode follows the
// stored CAN bus topology (0 both buses, 1 the buses joined, 2 the implement
// bus only). Partners declared so far, in their binding order: the file
// server and the four I/O-extension modules of the working set; the rest
// of the sprayer's partner list follows them with the operator interface.
// Runs once in the bridge task at start; no kernel objects.
#include "CL_AppIdentity.h"
#include "CL_BoardIdent.h"
#include "CL_BridgeDeps.h"
#include "CL_Message.h"
#include "CL_NamePattern.h"

uint8_t FileServer_Id = 255;
uint8_t PortExt_PartnerId = 255;
uint8_t WaterMgt_PartnerId = 255;
uint8_t SectionsMgt_PartnerId = 255;
uint8_t DCII_PartnerId = 255;

namespace {
constexpr uint32_t kBusTopologyAddress = 0xFF000C2Bu; // stored CAN bus topology byte
} // namespace

void ECU_DefineWorkingModeAndPartners(void) {
  uint8_t topology = 0;
  if (PROM_ReadNVData(kBusTopologyAddress, 1, &topology) < 0 || topology > 2u) topology = 0;
  const uint8_t bus_mode = topology == 1u ? 3u : topology == 2u ? 2u : 0u;
  ADRMG_SetWorkingMode(1, 1, 0, 1, 3, bus_mode);

  FileServer_Id = NamePattern().compare(NAME_FUNCTION_SHIFT, 8, 61).declare(PARTNER_FILE_SERVER, 0, 3, 0xAB, 60);
  // An I/O-extension module of the maker, by its ECU instance.
  auto module = [](uint8_t ecu_instance) {
    return NamePattern()
        .compare(NAME_MANUFACTURER_SHIFT, 11, ECU_ManufacturerCode)
        .compare(NAME_ECU_INSTANCE_SHIFT, 3, ecu_instance)
        .compare(NAME_FUNCTION_INSTANCE_SHIFT, 5, 31)
        .compare(NAME_FUNCTION_SHIFT, 8, 128)
        .compare(NAME_DEVICE_CLASS_SHIFT, 7, 6)
        .compare(NAME_DEVICE_CLASS_INSTANCE_SHIFT, 4, 0)
        .compare(NAME_INDUSTRY_GROUP_SHIFT, 3, 2)
        .compare(NAME_SELF_CONF_SHIFT, 1, 1)
        .declare(PARTNER_WORKING_SET_MEMBER, ecu_instance, 1, 0, 30);
  };
  PortExt_PartnerId = module(1);
  WaterMgt_PartnerId = module(2);
  SectionsMgt_PartnerId = module(3);
  DCII_PartnerId = module(4);
}
