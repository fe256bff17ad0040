// The identity every image of the product line shares (CL_AppIdentity.h):
// the maker's ISO 11783 manufacturer code, the NAME fields of a sprayer's
// control function, the identification texts, the software version number
// and profile, and the maker's certification record. Each application adds
// what is its own (its `ecu_identity.cpp`): the instances, the preferred
// address, the software identification, the pool label and the year of
// the compliance test protocol. Constants only; no kernel object.
#include <stdint.h>

#include "CL_AppIdentity.h"

extern const uint16_t ECU_ManufacturerCode = 0x0171u;
extern const uint8_t ECU_Function = 128;
extern const uint8_t ECU_DeviceClass = 6; // sprayers
extern const uint8_t ECU_DeviceClassInstance = 0;
extern const uint8_t ECU_IndustryGroup = 2; // agricultural and forestry
uint8_t ECU_SelfConfAddress = 1;
extern const uint8_t ECU_TaskController = 2;
uint8_t ECU_ClaimingBehavior = 1;     // claim the preferred address first
uint8_t ECU_AddressConfiguration = 3; // static: commanded addresses are not taken

extern const char* const ECU_LOCATION_STRING = "Rear";
extern const char* const ECU_TYPE_STRING = "Spray Control";
extern const char* const ECU_MANUFACTURER = "ORVIKAN-AGRARWERKE";
extern const char* const ECU_MODEL = "KX-NBSpray";
extern const char* const HARDWARE_ID = "000112";
extern const char* const ECU_UNIT_NUMBER = "0";
extern const uint8_t ECU_LOCATION_SIZE = 4;
extern const uint8_t ECU_TYPE_SIZE = 13;
extern const uint8_t ECU_MANUFACTURER_SIZE = 18;
extern const uint8_t ECU_MODEL_SIZE = 10;
extern const uint8_t HARDWARE_ID_SIZE = 6;
extern const uint8_t ECU_UNIT_NUMBER_SIZE = 1;

extern const uint8_t ECU_SOFT_VERSION_SIZE = 17;
extern const char* const SOFTWARE_VERSION = "01.04.06.11";
extern const char* const ECU_PROFIL_VERSION = "NBS_QUBO_3_Is29";
extern const uint8_t ECU_DiagnosticProtocol = 0;
extern const uint8_t ECU_FileServer = 0;
extern const uint8_t ECU_PreferedAddress = 1;
// Certification record: the laboratory and certificate identifiers are the
// maker's own registration.
extern const uint8_t APP_Compliance_Protocol_Revision = 2;
extern const uint8_t APP_Certification_Lab_Type = 1;
extern const uint8_t APP_Certification_type_part1 = 0;
extern const uint8_t APP_Certification_type_part2 = 0;
extern const uint8_t APP_Certification_type_part3 = 0;
extern const uint8_t APP_Certification_Message_Revision = 1;
extern const uint16_t APP_Certification_Lab_Identifier = 0x0171u;
extern const uint16_t APP_Certification_Ref_Identifier = 0x2401u;
