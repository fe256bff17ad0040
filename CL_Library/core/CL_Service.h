// Service and application descriptors: CL_Services (one ready bit per
// runtime service, set by the service itself once started and tested by
// every send operation) and ISO_Application (the ECU descriptor: NAME,
// configuration sections, supply diagnostics, identification texts,
// compliance data, functionalities, terminal state, date and time, source
// addresses, operating modes, versions, part/serial numbers and the CPU
// context of the last crash). Kernel resource 10 guards the fields written
// by one task and read in several steps by another (language, date/time).
// Reads the crash record from the RTC backup registers 0x00-0x4C and writes
// 0x44-0x4C.
#pragma once

// The working-set position of this ECU (ISO_Application.WS_Position).
#define WS_POSITION_MASTER 1u
#define WS_POSITION_MEMBER 2u
// The terminal's state with this ECU (ISO_Application.VT.State): working.
#define VT_STATE_WORKING 3u

#include <stdint.h>

#include "CL_Name.h"
#include "Fault_Report.h"
#include "board_hooks.h" // backup_application_context

// ------------------------------------------------------------ CL_Services
typedef union {
  uint16_t Value;
  struct {
    uint16_t Basic_Library : 1;
    uint16_t CMX_Library : 1;
    uint16_t ISOLib_service : 1;
    uint16_t KWP_Service : 1;
    uint16_t Reserved : 11;
    uint16_t CL_Activable : 1;
  } Bits;
} CL_UsedServices_t;

typedef union {
  uint32_t Value;
  struct {
    uint32_t Fault_service : 1;       // 0x1
    uint32_t Tracker_service : 1;     // 0x2
    uint32_t Measure_service : 1;     // 0x4
    uint32_t Stimuli_service : 1;     // 0x8
    uint32_t Viewer_service : 1;      // 0x10
    uint32_t Trace_service : 1;       // 0x20
    uint32_t CRC_service : 1;         // 0x40
    uint32_t Mem_service : 1;         // 0x80
    uint32_t Prom_service : 1;        // 0x100
    uint32_t RingMem_service : 1;     // 0x200
    uint32_t FifoMem_service : 1;     // 0x400
    uint32_t TP_service : 1;          // 0x800
    uint32_t Part7_8_service : 1;     // 0x1000
    uint32_t HW_service : 1;          // 0x2000
    uint32_t Diag_service : 1;        // 0x4000
    uint32_t Bridge_service : 1;      // 0x8000
    uint32_t AdrMg_service : 1;       // 0x10000
    uint32_t Process_service : 1;     // 0x20000
    uint32_t Display_service : 1;     // 0x40000
    uint32_t Alarm_service : 1;       // 0x80000
    uint32_t PData_service : 1;       // 0x100000
    uint32_t Fileclient_service : 1;  // 0x200000
    uint32_t DistControl_service : 1; // 0x400000
    uint32_t Reserved : 9;
  } Bits;
} CL_BasicServices_t;
static_assert(sizeof(CL_BasicServices_t) == 4 && sizeof(CL_UsedServices_t) == 2, "service words");

// Ready bits of BasicServices
#define SERVICE_FAULT_READY 0x00000001u
#define SERVICE_TRACKER_READY 0x00000002u
#define SERVICE_MEASURE_READY 0x00000004u
#define SERVICE_STIMULI_READY 0x00000008u
#define SERVICE_VIEWER_READY 0x00000010u
#define SERVICE_TRACE_READY 0x00000020u
#define SERVICE_CRC_READY 0x00000040u
#define SERVICE_MEM_READY 0x00000080u
#define SERVICE_PROM_READY 0x00000100u
#define SERVICE_RINGMEM_READY 0x00000200u
#define SERVICE_FIFOMEM_READY 0x00000400u
#define SERVICE_TP_READY 0x00000800u
#define SERVICE_PART7_8_READY 0x00001000u
#define SERVICE_HW_READY 0x00002000u
#define SERVICE_DIAG_READY 0x00004000u
#define SERVICE_BRIDGE_READY 0x00008000u
#define SERVICE_ADRMG_READY 0x00010000u
#define SERVICE_PROCESS_READY 0x00020000u
#define SERVICE_DISPLAY_READY 0x00040000u
#define SERVICE_ALARM_READY 0x00080000u
#define SERVICE_PDATA_READY 0x00100000u
#define SERVICE_FILECLIENT_READY 0x00200000u
#define SERVICE_DISTCONTROL_READY 0x00400000u

typedef struct {
  uint8_t Format; // 1
  uint8_t Length; // size of the record in bytes
  CL_UsedServices_t UsedServices;
  CL_BasicServices_t BasicServices;
  // Per-service information records; all null, nothing fills them.
  void* pBasic_Info;
  void* pCMX_Info;
  void* pISOLib_Info;
  void* pKWP_Info;
  void* pFault_Info;
  void* pTracker_Info;
  void* pMeasure_Info;
  void* pStimuli_Info;
  void* pViewer_Info;
  void* pTrace_Info;
  void* pCRC_Info;
  void* pMem_Info;
  void* pProm_Info;
  void* pRingMem_Info;
  void* pTP_Info;
  void* pPart7_8_Info;
  void* pHW_Info;
  void* pDiag_Info;
  void* pBridge_Info;
  void* pAdrMg_Info;
  void* pProcess_Info;
  void* pDisplay_Info;
  void* pAlarm_Info;
  void* pPData_Info;
  void* pFileClient_Info;
} CL_Descriptor;
static_assert(sizeof(CL_Descriptor) <= 255, "Length is one byte");

extern CL_Descriptor CL_Services;

// Sets a service's ready bit (single-bit store; bits only go from 0 to 1).
static inline void SERVICE_SetReady(uint32_t bit) {
  __atomic_fetch_or(&CL_Services.BasicServices.Value, bit, __ATOMIC_RELAXED);
}
static inline bool SERVICE_IsReady(uint32_t bit) {
  return (__atomic_load_n(&CL_Services.BasicServices.Value, __ATOMIC_RELAXED) & bit) != 0u;
}

// ------------------------------------------------------------ ISO_Application
typedef struct {
  uint8_t PIDRaw[3];
} _PID_t;

#define DIAG_SECTION_COUNT 16u
typedef struct {
  void* pWorkingMemory;      // the section's RAM image
  uint32_t NVDataAddress;    // non-volatile address
  uint16_t Length;           // bytes in use
  uint16_t MaxLength;        // reserved size
  uint8_t InternalUsageOnly; // 1: never sent to working-set members
} _DiagSection_t;

typedef struct {
  _PID_t CyclicPID;
  _DiagSection_t arSection[DIAG_SECTION_COUNT]; // index 0 not used
  uint8_t WritingProtection;
  uint8_t NewConfiguration;
  uint8_t ConfigurationFreezed;
} _ConfigStruct_t;

typedef struct {
  int16_t value;
  int16_t min;
  int16_t max;
} _DiagDataStruct_t;

// Supply voltages in mV, ECU_Temp in degrees Celsius.
typedef struct {
  _DiagDataStruct_t PS_12VL_In;
  _DiagDataStruct_t PS_12VE_In;
  _DiagDataStruct_t ECU_Temp;
  _DiagDataStruct_t ECU_5V;
  _DiagDataStruct_t ECU_8V5;
  _DiagDataStruct_t ECU_VGNDL;
  _DiagDataStruct_t ECU_7VL;
  _DiagDataStruct_t CON_A1_12VL;
  _DiagDataStruct_t CON_A29_12VL;
  _DiagDataStruct_t CON_A32_12VS;
} _DiagStruct_t;

// Identification texts (not zero-terminated for the identification messages).
typedef struct {
  const char* MakeString;
  const char* ModelString;
  const char* PartNumberString;
  const char* SerialString;
  const char* SoftVersionString;
  const char* UnitString;
  const char* ManufacturerString;
  const char* LocationString;
  const char* TypeString;
  const char* HardVersionString;
  const char* HardwareIdString;
  uint8_t ModelLength;
  uint8_t PartNumberLength;
  uint8_t SerialLength;
  uint8_t UnitLength;
  uint8_t SoftVersionLength;
  uint8_t ManufacturerLength;
  uint8_t LocationLength;
  uint8_t TypeLength;
  uint8_t HardVersionLength;
  uint8_t HardwareIdLength;
  uint16_t reserved;
} J1939_Descriptor;

// Data of the ISOBUS compliance certification message (PGN 0xFD42), sent as it lies.
typedef struct {
  uint8_t protocol_publication_year : 6; // byte 0
  uint8_t lsb_test_protocol_revision : 2;
  uint8_t bit3_test_protocol_revision : 1; // byte 1
  uint8_t certification_laboratory_type : 2;
  uint8_t msb_test_protocol_revision : 2;
  uint8_t lsb_certification_lab_id : 3;
  uint8_t msb_certification_lab_id; // byte 2
  uint8_t certification_type_1;     // byte 3
  uint8_t certification_type_2;     // byte 4
  uint8_t certification_type_3 : 7; // byte 5
  uint8_t certification_message_revision : 1;
  uint16_t certification_reference_number; // bytes 6-7
} ISOBUSCompliance_data;
static_assert(sizeof(ISOBUSCompliance_data) == 8, "compliance data are 8 bytes");
static_assert(__builtin_offsetof(ISOBUSCompliance_data, msb_certification_lab_id) == 2 &&
                  __builtin_offsetof(ISOBUSCompliance_data, certification_type_1) == 3 &&
                  __builtin_offsetof(ISOBUSCompliance_data, certification_type_2) == 4 &&
                  __builtin_offsetof(ISOBUSCompliance_data, certification_reference_number) == 6,
              "compliance data layout");

// Control-function functionalities (ISO 11783-12 numbering).
typedef uint8_t Diag_Functionalities;
enum : uint8_t {
  Func_minimum_control_function = 0,
  Func_vt_service_type = 1,
  Func_vt_control_function = 2,
  Func_auxiliary_type_1_inputs = 3,
  Func_auxiliary_type_1_functions = 4,
  Func_auxiliary_type_2_inputs = 5,
  Func_auxiliary_type_2_functions = 6,
  Func_tc_basic_service_type = 7,
  Func_tc_basic_control_function = 8,
  Func_tc_geo_service_type = 9,
  Func_tc_geo_control_function = 10,
  Func_tc_section_control_service_type = 11,
  Func_tc_section_control_control_function = 12,
  Func_tractor_ecu_basic_service_type = 13,
  Func_tractor_ecu_basic_control_function = 14,
  Func_tractor_ecu_advanced_service_type = 15,
  Func_tractor_ecu_advanced_control_function = 16,
  Func_fs_service_type = 17,
  Func_fs_client = 18,
  Func_sequence_control_service_type = 19,
  Func_sequence_control_client = 20,
  Func_stop_all_impl_operations_service_type = 21,
  Func_stop_all_impl_operations_control_function = 22,
};
typedef uint8_t Diag_Generation; // 1 to 4

typedef struct {
  Diag_Functionalities functionality;
  Diag_Generation generation;
  uint8_t option_byte_count;
  uint32_t option;
} diag_Functionality;

#define ISO_MAX_FUNCTIONALITIES 8u
typedef struct {
  uint32_t NumOfFunctions;
  diag_Functionality Functions[ISO_MAX_FUNCTIONALITIES];
} Function_Descriptor;

typedef struct {
  uint16_t MaskID;
  uint16_t ObjectID;
  uint16_t ParentID;
  uint8_t ErrorCodes;
  uint8_t reserved;
} VT_LastChangeActiveMask_t;

typedef struct {
  uint16_t MaskID;
  uint16_t SoftkeyID;
  uint8_t ErrorCodes;
  uint8_t reserved;
} VT_LastSoftkeyActiveMask_t;

// UseEmergencyOP flags: reasons to show the built-in emergency pool.
#define EMERGENCY_OP_SLAVE_PROTOCOL 0x0010u
#define EMERGENCY_OP_SLAVE_FIRMWARE_OLDER 0x0020u
#define EMERGENCY_OP_DOWNLOAD_AT_START 0x0040u
#define EMERGENCY_OP_SAFE_STATE_AT_START 0x0080u
#define EMERGENCY_OP_CONFIG_SELECTION 0x0100u
#define EMERGENCY_OP_SATELLITE_TRANSFER 0x0200u // a partner asked to send shared data during an upload
#define EMERGENCY_OP_POOL_REFUSED 0x0400u       // the terminal refused or left unanswered the pool three times
#define EMERGENCY_OP_POOL_DAMAGED 0x0800u       // a stored pool container failed its check (OP_DamagedContainer)

typedef struct {
  _NAME VTName;
  uint16_t x_pixels_mask;
  uint16_t y_pixels_mask;
  uint8_t graphic_type;
  uint8_t hardware;
  uint8_t boot_time;
  uint8_t small_font_sizes;
  uint8_t large_font_sizes;
  uint8_t type_attribute;
  uint8_t navigation_softkeys;
  uint8_t x_dots_softkeys;
  uint8_t y_dots_softkeys;
  uint8_t virtual_softkeys;
  uint8_t physical_softkeys;
  uint8_t Status;
  uint16_t language_code; // two ASCII letters, first letter in the low byte
  uint8_t language_number_format;
  uint8_t language_decimal_symbol;
  uint8_t language_time_format;
  uint8_t language_date_format;
  uint8_t language_measure_units_a;
  uint8_t language_measure_units_b;
  uint8_t language_unit_index;
  uint8_t Version;
  uint16_t UseEmergencyOP;
  VT_LastChangeActiveMask_t LastChangeActiveMask;
  VT_LastSoftkeyActiveMask_t LastSoftkeyActiveMask;
  uint8_t GetMemoryInfo : 1;
  uint8_t GetNoSoftkeysInfo : 1;
  uint8_t GetTextFontInfo : 1;
  uint8_t GetHardwareInfo : 1;
  uint8_t GetSupportedWideCharsInfo : 1;
  uint8_t GetWindowMaskData : 1;
  uint8_t GetSupportedObjects : 1;
  uint8_t GetLanguageCommand : 1;
} VT_Data;

typedef struct {
  VT_Data Properties;
  uint16_t ActiveMask;
  uint16_t ActiveSoftkey;
  uint8_t CommState;
  uint8_t CommLoad;
  uint16_t CommBusyTime;
  uint8_t ActiveWorkingSet;
  uint8_t BusyCodes;
  uint8_t FunctionCode;
  uint8_t IsConnected;
  uint8_t NotFirstDetection;
  uint8_t Address;    // the terminal's source address
  uint8_t Identifier; // the terminal's partner index
  uint8_t State;      // VT_STATE_WORKING: the terminal works with this ECU
  uint8_t OP_State;
  uint16_t BestDMSize;
} _DisplayStruct_t;

#define DATETIME_PERSISTENT_SIZE 12u
typedef struct {
  // persistent part (12 bytes, day to sync)
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t month;
  uint8_t second;
  uint8_t is_utc;
  uint16_t year;
  uint8_t local_hour_offset;
  uint8_t local_minute_offset;
  uint8_t local_offsets_are_valid;
  uint8_t sync; // bit 0 set each time the local clock advances
  // time sources
  uint8_t active_source; // 254 none
  uint8_t state;         // 0 no source, 1 one source, 2 conflicting sources
  uint8_t sources;
  uint8_t conflict_age; // seconds
  uint8_t address[3];   // 254 empty
  uint8_t data_age[3];  // seconds
} DateTime;
static_assert(__builtin_offsetof(DateTime, year) == 6 && __builtin_offsetof(DateTime, active_source) == 12,
              "persistent part of DateTime is 12 bytes");

typedef uint8_t OpModeType;
enum : uint8_t {
  OP_MODE_UNDEFINED = 0,
  OP_MODE_INIT = 1,
  OP_MODE_NORMAL = 2,
  OP_MODE_DOWNLOAD = 4,
  OP_MODE_SAFE_STATE = 5,
  OP_MODE_RESTART = 6,
};

// Global_State: progress of the start-up and the ISOBUS connection.
#define GLOBAL_STATE_START 0u
#define GLOBAL_STATE_PROCESS_RUNNING 1u
#define GLOBAL_STATE_APPLICATION_STARTED 2u
#define GLOBAL_STATE_ADDRESS_CLAIMED 3u
#define GLOBAL_STATE_TERMINAL_CONNECTING 4u
#define GLOBAL_STATE_TERMINAL_CONNECTED 5u

// The last crash record, copied from the backup registers.
typedef struct {
  int16_t irq_src;
  uint8_t tcb_id;
  uint32_t unused_1;
  uint32_t boot_mask;
  uint32_t boot_reason;
  uint32_t ticks;
  uint32_t hardfault_status;
  uint32_t conf_status;
  uint32_t memfault_addr;
  uint32_t busfault_addr;
  uint32_t ret_addr;
  uint32_t reg_lr;
  uint32_t reg_pc;
  uint16_t tcb_state;
  uint8_t tcb_trig;
  uint8_t tcb_priority;
  uint32_t tcb_task_addr;
  uint16_t tcb_e_flag;
  uint16_t tcb_e_match;
  uint32_t time;
  uint32_t app_counter;
  uint32_t app_crc;
} CPU_Context;

struct _Alarms_Data;

#define ISO_PART_NUMBER_LENGTH 10u
#define ISO_SERIAL_NUMBER_LENGTH 6u
#define ISO_SOFTWARE_VERSIONS_SIZE 97u
#define ISO_VERSION_TEXT_SIZE 18u

typedef struct {
  _NAME ECU_Name;
  _ConfigStruct_t Config_Data;
  _DiagStruct_t Diagnostic_Data;
  J1939_Descriptor ISO_J1939;
  ISOBUSCompliance_data ISO_Compliance;
  Function_Descriptor ISO_Function;
  _DisplayStruct_t VT;
  _Alarms_Data* Alarm_Parameters;
  DateTime Time;
  uint8_t SA_Value;       // own source address, 254 none
  uint8_t SA_StoredValue; // address claimed, 254 none
  uint8_t SA_PreviousValue;
  uint8_t ADRMG_State;
  uint8_t WS_Position; // bit 0 master, bit 1 member (WS_POSITION_...)
  uint8_t WS_State;
  uint8_t Global_State;
  uint8_t Process_Alive;
  OpModeType Request_OpMode;
  OpModeType Active_OpMode;
  const Fault_Instance* Active_SafeFault;
  uint16_t SlavesPresent;
  uint32_t LibVersion[4];
  uint8_t SPIVersion[4];
  uint8_t ECU_Type;
  uint8_t ECU_Variant;
  char PartNumber[ISO_PART_NUMBER_LENGTH + 1];
  char SerialNumber[ISO_SERIAL_NUMBER_LENGTH + 1];
  char SoftwareVersions[ISO_SOFTWARE_VERSIONS_SIZE];
  char HardwareVersion[ISO_VERSION_TEXT_SIZE];
  char SoftwareVersion[ISO_VERSION_TEXT_SIZE];
  CPU_Context Context;
} ISO_Descriptor;

extern ISO_Descriptor ISO_Application;

// Kernel resource of the data the runtime's tasks share with the bridge: the
// date and time, the maintenance data, the terminal's properties, the pool
// upload's state, the working set's members and the descriptors.
#define BRIDGE_SHARED_RESOURCE 10u

// Default non-volatile locations of the configuration sections.
#define SECTION_1_NV_ADDRESS 0xFF000B00u
#define SECTION_2_NV_ADDRESS 0xFF000C00u
#define SECTION_3_NV_ADDRESS 0xFF001000u
#define SECTION_7_NV_ADDRESS 0xFF001800u
#define SECTION_8_NV_ADDRESS 0x0C750000u // hardware-restore area in serial flash
// Persistent date and time (12 bytes).
#define DATETIME_NV_ADDRESS 0xFF000204u
#define DATETIME_DEFAULT_YEAR 2012u
#define DATETIME_MAX_YEAR 2240u

// Versions of the runtime and of the board library (cut before their last '.').
#define CL_LIB_VERSION "1.29.29.03"
#define STM32_LIB_VERSION "1.3.1.93"
// Certification reference number of the compliance data (product constant).
#ifndef ISO_CERTIFICATION_REFERENCE_NUMBER
#define ISO_CERTIFICATION_REFERENCE_NUMBER 0u
#endif

// Backup-register offsets of the crash record.
#define BKP_CTX_IRQ_TCB 0x00u
#define BKP_CTX_BOOT_MASK 0x04u
#define BKP_CTX_TCB_STATE 0x14u
#define BKP_CTX_TCB_TASK_ADDR 0x18u
#define BKP_CTX_BOOT_REASON 0x1Cu
#define BKP_CTX_TICKS 0x20u
#define BKP_CTX_HARDFAULT_STATUS 0x24u
#define BKP_CTX_CONF_STATUS 0x28u
#define BKP_CTX_MEMFAULT_ADDR 0x2Cu
#define BKP_CTX_BUSFAULT_ADDR 0x30u
#define BKP_CTX_RET_ADDR 0x34u
#define BKP_CTX_REG_LR 0x38u
#define BKP_CTX_REG_PC 0x3Cu
#define BKP_CTX_TCB_EVENTS 0x40u
#define BKP_CTX_TIME 0x44u
#define BKP_CTX_APP_COUNTER 0x48u
#define BKP_CTX_APP_CRC 0x4Cu

void SERVICE_InitializeServiceDescriptor(void);
void SERVICE_InitializeISOApplicationDescriptor(void);
void SERVICE_ReadLastContext(void);
// backup_application_context: board_hooks.h (the fault memory writes the record)
// BRIDGE_InitializeDateAndTime, BRIDGE_InitializeManufacturerData: CL_Bridge.h
// The default date (DATETIME_DEFAULT_YEAR-01-01 00:00, local, no offsets).
void SERVICE_SetDefaultDate(DateTime* t);
void BRIDGE_InitializeDiagnosticData(void);
void BRIDGE_InitializeLanguageData(void);
void BRIDGE_InitializeVTTechnicalData(void);
// The 6-byte software version record of a version text such as
// "01.04.06.11" ({1, 4, 6, 11, ' ', ' '}) or the old form "12a" ({1, 2, 0,
// 0, ' ', ' '}).
void SERVICE_SoftwareVersionRecord(const char* text, uint8_t record[6]);
// Shortens an application version text in place when it ends in ".x" after
// a field of one or two characters ("V1.2.3" -> "V1.3").
void SERVICE_ShortenApplicationVersion(char* version);
