// Configuration sections and persistent variables: the application declares
// its persistent RAM structures as up to 15 sections (ids 1..15, table
// Config_Data.arSection of ISO_Application), each with a non-volatile copy
// in FRAM or as the newest record of a ring memory in the serial flash.
// Sections are loaded and saved whole through the PROM task and the ring
// service; single variables are saved with DIAG_SaveVariable and its typed
// forms, which post a PROM write of the variable's bytes to its FRAM copy.
// While the configuration is frozen (ConfigurationFreezed: its file being
// saved to the file server) a save changes the RAM at once and is held;
// its FRAM write follows when the freeze ends, in the order of the saves
// (DIAG_PostHeldVariableWrites), so that nothing typed meanwhile is lost.
// A RAM mirror of all sections (the virtual-memory configuration) lets a
// whole configuration be read, edited and written back.
//
// Kernel objects: resource 12 (the configuration lock: callers take it with
// DIAG_WaitAccessToConfigurationData, and every PROM or ring command of this
// module names it for the PROM task to hold while it copies); events 4
// (section written) and 8 (virtual-memory step) of the diagnostic task; the
// held saves' list under the kernel's task lock.
#pragma once

#include <stdint.h>

#include "CL_Bip.h" // the configuration memory file (BIP_MemID, BIP_MemOffset, BIP_MemSize)
#include "CL_Service.h"

#define DIAG_SECTION_FIRST 1u
#define DIAG_SECTION_LAST 15u
#define DIAG_HW_SECTION 8u
#define DIAG_CONFIG_RESOURCE 12u
#define DIAG_FUNCTION_RING_ADDRESS 0x0C750000u  // section 8 as the newest record of the function ring
#define DIAG_HW_SECTION_CRC_ADDRESS 0xFF0007A0u // CRC-32 of section 8 when last written
#define DIAG_FIRST_RING_SECTION 9u
#define DIAG_SECTION_RINGS 6u // sections 9..14 may be kept in rings
#define DIAG_NO_RING 255u

// Events of the diagnostic task.
#define DIAG_SECTION_WRITTEN_EVENT 0x0004u
#define DIAG_VMEM_CONFIG 0x0008u
#define DIAG_VMEM_READ_FAILED 0x0080u // a section's read for the mirror failed (a PROM event: 8 bits)

// Result of the variable saves besides the section id (a save held while
// the configuration is frozen returns the section id: it is taken).
#define DIAG_SAVE_NOT_POSTED (-2) // the PROM write could not be posted: copy not changed

// Results of DIAG_SetReferenceToSection.
#define DIAG_SECTION_REGISTERED 0
#define DIAG_SECTION_BAD_ID (-1)
#define DIAG_SECTION_CUT (-2)

// Parameter number types of the tool protocol.
#define PARA_TYPE_BYTE 0u
#define PARA_TYPE_INTEGER 1u
#define PARA_TYPE_LONGINT 2u
#define PARA_TYPE_FLOAT 3u

typedef enum : uint8_t {
  DIAG_CFG_IDLE = 0,
  DIAG_CFG_READ = 1,
  DIAG_CFG_AVAILABLE = 2,
  DIAG_CFG_WRITE = 3,
  DIAG_CFG_WRITE_RELEASE = 4,
  DIAG_CFG_UPDATED = 5,
} DIAG_VMemMode;

// Rings of the diagnostic service (DIAG_NO_RING when absent).
extern uint8_t DIAG_FunctionRingBuffer;
extern uint8_t DIAG_SectionRingBuffer[DIAG_SECTION_RINGS];
extern uint8_t DIAG_ConfigFile; // stored configuration files

// Virtual-memory configuration.
extern uint16_t DIAG_VMemConfig; // managed-memory handle, 0 none
extern uint8_t* DIAG_VMemSource; // base of the application structure the buffer mirrors
extern DIAG_VMemMode DIAG_VMemState;
extern uint8_t DIAG_VMemCounter;
extern uint8_t DIAG_VMemSlot;
extern uint16_t DIAG_VMemEvent;

// Registers the rings of the diagnostic service (the function ring when
// section 8 lies in the serial-flash range, the stored-configuration ring,
// a ring per section 9..14 kept in the serial flash). Diagnostic task, at
// its start; a section registered later (the application registers its
// sections from the process task, which starts after the diagnostic task)
// gets its ring when it is registered.
void DIAG_CreateSectionRings(void);
// One step of the virtual-memory copy: the diagnostic task calls it on each
// DIAG_VMEM_CONFIG event.
void DIAG_ProcessVirtualMemoryEvent(void);
// A section's read for the mirror failed (DIAG_VMEM_READ_FAILED): the
// mirror is dropped (state IDLE, DIAG_IsVirtualMemoryConfigurationAvailable
// 0) and the requester is signalled.
void DIAG_VirtualMemoryReadFailed(void);

int8_t DIAG_SetReferenceToSection(uint8_t p_SectionID, void* p_WorkingAdr, uint32_t p_NVDataLocation,
                                  uint16_t p_SectionLen, uint16_t p_SectionMaxLen, uint8_t p_InternalOnly);
// 1 when the read was started (one event follows), 0 otherwise (no event).
// The ending event tells that the section is in memory; a read that failed
// (memory error, or dropped under a tester's lock) signals p_FailedEvt
// instead (0x200 when 255).
uint8_t DIAG_LoadSection(uint8_t p_SectorID, uint8_t p_RequestingTask, uint16_t p_EndingEvt,
                         uint16_t p_FailedEvt = 255u);
uint8_t DIAG_CopySectionFromNoneVolatileToMemory(uint8_t p_Section, uint8_t* p_Dest, uint8_t p_RequestingTask,
                                                 uint16_t p_EndingEvt, uint16_t p_FailedEvt = 255u);
uint8_t DIAG_CopySectionFromMemoryToNoneVolatile(uint8_t p_Section, const uint8_t* p_Source, uint8_t p_RequestingTask,
                                                 uint16_t p_EndingEvt);
// Writes section p_Section from the pending configuration memory file.
void DIAG_SaveSection(uint8_t p_Section);
uint8_t DIAG_CheckSectionWriting(uint8_t p_Section);

int8_t DIAG_SearchMatchingSector(const void* p_Variable, uint32_t* p_NVAddress);
int8_t DIAG_SaveVariable(const void* p_Variable, uint16_t p_Length);
int8_t DIAG_SaveByte(uint8_t* p_Variable, uint8_t p_Value);
int8_t DIAG_SaveWord(uint16_t* p_Variable, uint16_t p_Value);
int8_t DIAG_SaveDWord(uint32_t* p_Variable, uint32_t p_Value);
int8_t DIAG_SaveFloat(float* p_Variable, float p_Value);
int8_t DIAG_SaveByteToAllMemories(uint8_t* p_Variable, uint8_t p_Value, uint8_t bAllChange);
int8_t DIAG_SaveWordToAllMemories(uint16_t* p_Variable, uint16_t p_Value, uint8_t bAllChange);
int8_t DIAG_SaveDWordToAllMemories(uint32_t* p_Variable, uint32_t p_Value, uint8_t bAllChange);
int8_t DIAG_SaveFloatToAllMemories(float* p_Variable, float p_Value, uint8_t bAllChange);
// The diagnostic task's cycle: once the freeze has ended, posts the saves
// held meanwhile (a write the PROM queue has no room for waits for the
// next cycle, the later ones behind it).
void DIAG_PostHeldVariableWrites(void);
// 1 while saves made during a freeze are held, not yet posted (a restart
// waits for them, CL_Bridge.h).
uint8_t DIAG_VariableWritesHeld(void);
int8_t DIAG_LoadVariable(void* p_Variable, uint16_t p_Length);
int8_t DIAG_LoadConfigurationDataToVariable(const void* p_Variable, uint16_t p_Length, void* p_Dest);
int32_t DIAG_ReadConfigurationData(uint32_t p_NVAddress, uint16_t p_Length, uint8_t* p_Dest);
uint8_t DIAG_IsFileAndEcuDataMatching(void);

uint8_t DIAG_WaitAccessToConfigurationData(uint8_t p_TimeMS); // 0 obtained
void DIAG_ReleaseAccessToConfigurationData(void);
void DIAG_ProtectConfigurationFromExternalWriting(uint8_t p_Active);

uint8_t DIAG_ReadVirtualMemoryConfiguration(void* p_Base, uint32_t p_Size, uint8_t p_Task, uint16_t p_Event);
uint8_t DIAG_WriteVirtualMemoryConfiguration(uint8_t p_ReleaseVMem, uint8_t p_Task, uint16_t p_Event);
uint8_t DIAG_RemoveVirtualMemoryConfiguration(void);
uint8_t* DIAG_GetPointerToVirtualMemoryConfiguration(void);
uint8_t DIAG_IsVirtualMemoryConfigurationAvailable(void);

void DIAG_TransferParameterNumber(uint8_t* p_Dest, const uint8_t* p_Source, uint8_t p_Type);
void DIAG_WriteParameterNumber(const uint8_t* p_Source, uint8_t* p_Dest, uint8_t p_Type);
