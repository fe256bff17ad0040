// The application's identity as the runtime reads it: NAME fields,
// preferred source address, identification texts with their lengths and
// the version texts. What every image of the product line shares is
// defined in CL_MakerIdentity.cpp; each application (sprayer, I/O module)
// defines its own instances, preferred address, software identification,
// pool label and compliance year. The runtime builds the ECU descriptor,
// the NAME and the identification messages from them.
#pragma once

#include <stdint.h>

extern const uint16_t ECU_ManufacturerCode;
extern const uint8_t ECU_Instance;
extern const uint8_t ECU_FunctionInstance;
extern const uint8_t ECU_Function;
extern const uint8_t ECU_DeviceClass;
extern const uint8_t ECU_DeviceClassInstance;
extern const uint8_t ECU_IndustryGroup;
extern uint8_t ECU_SelfConfAddress; // 1: self-configurable source address
extern uint8_t ECU_SourceAddress;   // preferred source address
extern const uint8_t ECU_TaskController;
// How this ECU gets its address when it claims by itself (without the
// ISOBUS stack): claiming behaviour 1..3 and address configuration 0..3
// (CL_AddressManager.h).
extern uint8_t ECU_ClaimingBehavior;
extern uint8_t ECU_AddressConfiguration;

// Identification texts (not zero-terminated where sent; the sizes count the characters sent).
extern const char* const ECU_LOCATION_STRING;
extern const char* const ECU_TYPE_STRING;
extern const char* const ECU_MANUFACTURER;
extern const char* const ECU_MODEL;
extern const char* const HARDWARE_ID;
extern const char* const ECU_UNIT_NUMBER;
extern const uint8_t ECU_LOCATION_SIZE;
extern const uint8_t ECU_TYPE_SIZE;
extern const uint8_t ECU_MANUFACTURER_SIZE;
extern const uint8_t ECU_MODEL_SIZE;
extern const uint8_t HARDWARE_ID_SIZE;
extern const uint8_t ECU_UNIT_NUMBER_SIZE;

// Software identification ("NBS_QUBO_3 V01.04.06.11.1"), its used length,
// the version number text ("01.04.06.11") and the object-pool version label.
extern const char* const ECU_SOFT_VERSION;
extern const uint8_t ECU_SOFT_VERSION_SIZE;
extern const char* const SOFTWARE_VERSION;
extern const char* const POOL_VERSION_LABEL;

// Profile string, the functionality flags of the control-function
// identification, the preferred-address flag of the stack and the ISOBUS
// certification record (year and revision of the compliance test protocol,
// laboratory type and identifier, certification type bits, certificate
// reference, message revision).
extern const char* const ECU_PROFIL_VERSION;
extern const uint8_t ECU_DiagnosticProtocol;
extern const uint8_t ECU_FileServer;
extern const uint8_t ECU_PreferedAddress;
extern const uint16_t APP_Compliance_Year_Test_Protocol;
extern const uint8_t APP_Compliance_Protocol_Revision;
extern const uint8_t APP_Certification_Lab_Type;
extern const uint8_t APP_Certification_type_part1;
extern const uint8_t APP_Certification_type_part2;
extern const uint8_t APP_Certification_type_part3;
extern const uint8_t APP_Certification_Message_Revision;
extern const uint16_t APP_Certification_Lab_Identifier;
extern const uint16_t APP_Certification_Ref_Identifier;
