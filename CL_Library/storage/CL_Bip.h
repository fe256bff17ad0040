// Binary parameter files: the computer's active configuration sections (1 to
// 15) packed into one self-describing, CRC-protected file ("KXBP": a header,
// an information area and a parameter area with a table of the sections),
// built from the sections' non-volatile copies, checked and taken over when
// received, read and written piecewise by the diagnostic services, and kept
// as stored configurations in the configuration ring. At most one current
// file exists, in a managed-memory handle.
#pragma once

#include <stdint.h>

#include "CL_Service.h"

#define BIP_STARTUP_STRING "KXBP"
#define BIP_DATA_AREA_NUMBER 2u
#define BIP_INFO_SECTION_NUMBER 5u
#define BIP_CREATOR_LENGTH 32u
#define BIP_DESCRIPTOR_LENGTH 256u
#define BIP_MODEL_LENGTH 32u
#define BIP_MODEL_TAG "#BIP V1"
#define BIP_POLYNOMIAL_INIT 0x1021u
#define BIP_SECTIONS 16u // index 0: the file's length; 1..15 the sections

// Layout (offsets from the start of the file).
#define BIP_HEADER_SIZE 24u
#define BIP_INFO_AREA_OFFSET 24u
#define BIP_INFO_AREA_SIZE 338u
#define BIP_PARAM_AREA_OFFSET 362u
#define BIP_PARAM_HEADER_SIZE 36u // area CRC, mask, model string
#define BIP_SECTION_ENTRY_SIZE 8u

// Area and information item ids.
enum : uint16_t { BIP_INFO_AREA = 1, BIP_PARAM_AREA = 2 };
enum : uint16_t {
  BIP_INFO_CREATOR = 1,
  BIP_INFO_BUILD_DATE = 2,
  BIP_INFO_DESCRIPTOR = 3,
  BIP_INFO_SOURCE = 4,
  BIP_INFO_WRITE_DATE = 5,
};

// Writing sources.
enum : uint8_t {
  BIP_ECU_SOURCE = 0,
  BIP_CAN_APP = 1,
  BIP_FILE_SERVER = 2,
  BIP_KWP_SOURCE = 3,
  BIP_KXC_SOURCE = 4,
};

typedef struct __attribute__((packed)) {
  uint16_t AreaId;
  uint16_t AreaCRC; // CRC-16 over the whole area
  uint16_t AreaOffset;
  uint16_t AreaSize;
} BIP_DataArea_st;

typedef struct __attribute__((packed)) {
  uint8_t day;
  uint8_t month;
  uint16_t year;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t reserved_1;
} BIP_DateTime_st;

typedef struct __attribute__((packed)) {
  uint16_t InfoId;
  uint16_t InfoOffset; // from the start of the file
  uint16_t InfoSize;
} BIP_InfoItem_st;

typedef struct __attribute__((packed)) {
  uint32_t Offset; // from the start of the parameter area
  uint16_t Length;
  uint16_t CRC16; // over the section's data
} BIP_Section_st;

static_assert(sizeof(BIP_DataArea_st) == 8 && sizeof(BIP_DateTime_st) == 8 && sizeof(BIP_InfoItem_st) == 6 &&
                  sizeof(BIP_Section_st) == 8,
              "binary parameter file records");

// ---- module state
extern uint16_t BIP_MemID;                   // handle of the current file, 0 none
extern uint32_t BIP_MemOffset[BIP_SECTIONS]; // [0] the file's length; [i] where section i's data lie
extern uint16_t BIP_MemSize[BIP_SECTIONS];   // [i] section i's length in the file
extern uint8_t BIP_Source;                   // writing source of the file being built
extern uint16_t BIP_TempID;                  // handle of a file being received, 0 none
extern uint32_t BIP_TempSize;                // its expected length
extern uint8_t BIP_KwpTransfer;              // 1 while a diagnostic read or write is under way
extern uint8_t BIP_FileSessionWrite;         // 1 once a diagnostic file write has started
// The computer's identification (set by the application at start).
extern uint16_t BIP_ManufacturerCode;
extern uint32_t BIP_ECUIdentification;
extern char BIP_ProfilName[11];
extern uint8_t BIP_ProfilVersion;
extern char BIP_ECUPartNumber[18];
// The identification of the last file examined.
extern uint16_t BIP_FileManufacturerCode;
extern uint32_t BIP_FileECUIdentification;
extern char BIP_FileProfilName[11];
extern uint8_t BIP_FileProfilVersion;

// ---- building, taking over, deleting
uint8_t BIP_CreateConfigurationMemoryFile(uint8_t p_Source);
uint8_t BIP_CreateConfigurationMemoryFromFile(uint16_t p_Length, const uint8_t* p_pData);
uint8_t BIP_DeleteConfigurationMemoryFile(void);
// 1, or 0 (no file), -1 (identifier), -2 (header CRC), -3 - i (area i); the
// end of the last area checked in *p_pLength.
int32_t BIP_CheckFileIntegrity(uint32_t* p_pLength);
int32_t BIP_UpdateFileIntegrity(void);
int32_t BIP_UpdateInformationAreaProtection(void);
int32_t BIP_UpdateParametersAreaProtection(void);
int32_t BIP_UpdateFileHeaderProtection(void);
uint8_t BIP_UpdateDescriptionField(void);
// Length of a file (0 when it is not a valid file), or for null the length
// the computer's own file would have.
uint32_t BIP_CalculateConfigurationFileLength(const uint8_t* p_pFile);
void BIP_SaveConfigurationMemoryFile(void);

// ---- diagnostic transfers
// Command form with a 6-byte header; the answer is written over the buffer.
uint8_t BIP_ReadConfigurationFileUsingKWP(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize,
                                          uint16_t* p_pSize);
uint8_t BIP_WriteConfigurationFileUsingKWP(uint8_t* p_pData, uint16_t p_DataInEntry, uint16_t p_MaxSize,
                                           uint16_t* p_pSize);
// File-service form: done, refused, or busy (its start while another holds
// the configuration memory file, as the file server's save does for a
// moment: to be asked again).
#define BIP_KWP_READ_REFUSED 0u
#define BIP_KWP_READ_DONE 1u
#define BIP_KWP_READ_BUSY 2u
uint8_t BIP_ProcessKWPReadFile(uint32_t p_Offset, uint8_t* p_pData, uint32_t p_Size);
uint8_t BIP_ProcessKWPWriteFile(uint32_t p_Offset, const uint8_t* p_pData, uint32_t p_Size);
void BIP_ProcessKWPCloseFile(void);
// The diagnostic task's drop of a transfer left open for 30 s.
void BIP_DropKwpTransfer(void);

// ---- field access
uint8_t* BIP_GetFilePointer(void);
uint8_t* BIP_GetAreaPointer(uint8_t* p_pFile, uint16_t p_AreaId);
uint8_t* BIP_GetInformationPointer(uint8_t* p_pFile, uint8_t* p_pInfoArea, uint16_t p_ItemId);
uint8_t* BIP_GetParametersSectionPointer(uint8_t* p_pParamArea, uint8_t p_Section);
uint8_t* BIP_GetDataField(uint16_t p_AreaId, uint16_t p_Id);
uint8_t BIP_GetCreatorIdentifier(char* p_pText, uint16_t p_Limit);
uint8_t BIP_GetFileDescriptor(char* p_pText, uint16_t p_Limit);
uint8_t BIP_GetBuildingDateAndTime(DateTime* p_pDateTime);
uint8_t BIP_GetWritingDateAndTime(DateTime* p_pDateTime);
uint16_t BIP_GetWritingSource(void);
uint16_t BIP_GetBinaryMaskOfParameterSections(void);
uint8_t BIP_GetNumberOfParameterSections(uint16_t p_Mask); // 0: the active sections
uint8_t BIP_IsSectionActive(uint8_t p_Section);

// ---- identification
void BIP_SetBinaryDataIdentifications(uint16_t p_ManufacturerCode, uint32_t p_ECUIdentification,
                                      const char* p_pProfilName, uint8_t p_ProfilVersion, const char* p_pPartNumber);
uint8_t BIP_IsFileAndEcuDataMatching(uint16_t p_ManufacturerCode, uint32_t p_ECUIdentification,
                                     const char* p_pProfilName, uint8_t p_ProfilVersion);
const char* BIP_GetCurrentIdentifierString(void);
const char* BIP_GetCurrentFileIdentifierString(void);
