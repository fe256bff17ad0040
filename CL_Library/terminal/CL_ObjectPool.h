// Object-pool store: the index of the terminal's object pools. Pools are
// ISO 11783-6 Object Pool Transfer bodies kept in "$IOP" containers, in
// the serial flash (written by the pool tools) or, for the emergency pool,
// in the program image. The store registers the parts of the containers
// the application names, tells which container holds the configured pool
// version, signs all stored versions, answers version queries and chooses,
// for the connected terminal, which parts make up the pool to upload (the
// part generator: main part, complements, additional pools, language,
// colour, soft-key-mask, unit and replacement variants). It also reads
// pool bytes from any memory the store may point into, and checks a
// stretch of memory against a checksum for the diagnostic server.
//
// Labels: 7 characters, a 5-character base and a 2-character suffix,
// compared without regard to letter case ("X0".."X9" complement, "XA"
// additional pool, "XC" colour, "XK" soft-key masks, "XI"/"XU" units, "XR"
// replacement, two letters a language). Descriptors are numbered from 1.
//
// Built by the task that calls OP_InitializeDataAccess (the application's
// start hook or the display task) while no upload runs; read afterwards by
// the display, address-manager and process-data tasks. No lock of its own.
// Reads: the flash readers (serial flash: kernel semaphores 5 and 0).
#pragma once

#include <stdint.h>
#include "CL_AddressManagerHooks.h" // what the address manager calls of this module

#define OP_LABEL_SIZE 7u
#define OP_MAX_DESCRIPTORS 512u
#define OP_MAX_GROUPS 8u
#define OP_CONTAINER_HEADER_SIZE 16u
#define OP_DESCRIPTOR_SIZE 16u
#define OP_DESCRIPTOR_MAGIC 0x55u
#define OP_EMERGENCY_LABEL "QZ7__DE"
// Where the diagnostic (service) pool is looked for when the listed
// containers hold none.
#define OP_DIAG_POOL_ADDRESS 0x0C3C0000u
#define OP_DIAG_POOL_LABEL "DIAG_XA"

// Store states
#define OP_STORE_EMPTY 0u
#define OP_STORE_BUILDING 1u
#define OP_STORE_BUILT 2u

typedef struct {
  char name[OP_LABEL_SIZE + 1]; // label and terminator
  uint32_t size;                // bytes sent to the terminal (bits 0-23 of the stored size word)
  const uint8_t* pDataRaw;      // first byte of the part in its memory (an address, read with OP_ReadMemory)
} OP_Descriptor;

typedef struct {
  uint32_t Version; // the container's group version
  uint16_t Start;   // index (0-based) of its first descriptor in arDescriptor
  uint16_t Stop;    // index of its last
} OP_PoolsGroup;

typedef struct {
  const uint8_t* pBaseAddress; // the selected container
  uint16_t NumOfElement;       // registered descriptors
  uint8_t NumOfGroup;          // registered containers
  uint8_t State;               // OP_STORE_*
  char Version[OP_LABEL_SIZE + 1];
  OP_PoolsGroup arGroup[OP_MAX_GROUPS];
  OP_Descriptor arDescriptor[OP_MAX_DESCRIPTORS];
} OP_MemDescriptor;

extern OP_MemDescriptor OP_DataDescriptor;
// The label found at the start of the first container when it was not the
// configured version (written once, while still empty).
extern char OP_VersionInFlash[OP_LABEL_SIZE + 1];
extern uint16_t OP_IOPSignature;
// A container in the serial flash is believed only with its check (the
// CRC-32 of the whole container from 0xFFFFFFFF, 4 bytes little-endian
// right after its whole length, as the pool tools write it). A pool
// location that holds written bytes but no container header, or a
// container whose parts end before its end, is damaged at the build (it
// registers nothing, or what lies before the damage); the checks are read
// once the start has passed (OP_VerifyRegisteredContainers, so that the
// start does not wait for the reads), and again when a terminal refuses
// the pool. A damaged container raises OP_DamagedPool (its address, its
// length or 0). The first damaged container (0: none; kept until the
// application's next build) and the label its first part still carries
// (blank when lost): the terminal then gets the emergency pool with this
// reason.
extern uint32_t OP_DamagedContainer;
extern char OP_DamagedLabel[OP_LABEL_SIZE + 1];
// The registered containers of the serial flash, their checks read: false,
// with the first damaged one noted and its fault raised, when one does
// not hold.
bool OP_RegisteredContainersHold(void);
// The same once per build of the store (later calls return at once).
void OP_VerifyRegisteredContainers(void);
// 1 when a diagnostic pool is registered (the service pages are offered).
extern uint8_t OP_DiagResourceIsActive;

// The emergency pool in the program image (generated from
// CL_Library/pools/ by the pool tools) and the one-element source list
// that points at it.
extern const uint8_t _IOP_EMER_RAW_DATA__[];
extern const uint32_t _IOP_EMER_RAW_DATA__Length;
extern const uint8_t* const EmergencyPool[1];

// ------------------------------------------------------------ part generator state
// Versions the terminal reported as stored.
#define OP_MAX_STORED_VERSIONS 16u
typedef struct {
  uint8_t Count;
  char Label[OP_MAX_STORED_VERSIONS][OP_LABEL_SIZE + 1];
} _Versions;

// Generator steps (OPManage.CurrentType / ReturnedType).
#define OP_STEP_START 0u
#define OP_STEP_MAIN 1u
#define OP_STEP_COMPLEMENT 2u
#define OP_STEP_ADDITIONAL 3u
#define OP_STEP_ADDITIONAL_COMPLEMENT 4u
#define OP_STEP_LANGUAGE 5u
#define OP_STEP_COLOUR 6u
#define OP_STEP_SOFTKEY 7u
#define OP_STEP_UNIT 8u
#define OP_STEP_ADDITIONAL_VARIANTS 9u
#define OP_STEP_ADDITIONAL_LANGUAGE 10u
#define OP_STEP_ADDITIONAL_COLOUR 11u
#define OP_STEP_ADDITIONAL_SOFTKEY 12u
#define OP_STEP_ADDITIONAL_UNIT 13u
#define OP_STEP_REPLACEMENT 14u
#define OP_STEP_END 15u

// Pool management record shared by the store, the address manager's load
// sequence and the upload.
typedef struct {
  const OP_Descriptor* CurrentDescriptor; // the pool in use
  _Versions VersionStoredLabel;
  const char* pVersionCopy;
  char VersionLabel[OP_LABEL_SIZE + 1];
  uint16_t CurrentID; // generator index / pool identifier requested
  uint16_t MainID;
  uint8_t RequestedCmd;     // request flags of the load sequence
  uint8_t TimeOut;          // 125 ms ticks in the current state
  uint8_t GetTechnicalData; // technical answers still awaited (flags 0x01-0x08)
  uint8_t VTErrorCode;
  uint8_t VTStatus;
  uint8_t CurrentType;  // generator step
  uint8_t ReturnedType; // step that produced the last part
  uint8_t Basename[6];  // base being followed (5 characters and a terminator)
  uint16_t Error_ParentID;
  uint16_t Error_ObjectID;
  uint8_t Error_Type;
} OPManage_st;
extern OPManage_st OPManage;

// ------------------------------------------------------------ building the store
// Builds the store from `count` container addresses and the configured
// version label; the descriptor count after the last container examined
// (0 when nothing was done: the requested or active operating mode is not
// normal and the list is not EmergencyPool).
uint16_t OP_InitializeDataAccess(uint8_t count, const uint8_t* const* containers, const char* version);
// Registers one container; the new descriptor count.
uint16_t OP_InitializeGroupAccess(const uint8_t* container, const char* version);
void OP_ResetDataAccess(void);

// ------------------------------------------------------------ queries
uint16_t OP_GetNumberOfDescriptor(void);
// The label of descriptor `index` (1-based) and a terminator; "" when none.
void OP_RetrieveObjectPoolName(uint16_t index, char* name);
// The group version of the container holding the part labelled `label`;
// 0xFFFFFFFF when none (a null label raises BadParameterInFctCall).
uint32_t OP_GetVersion(const char* label);
uint16_t OP_GetSignatureOfIOPVersions(void);
// Descriptor `index` (1-based), null when none; the number of a descriptor, 0 none.
const OP_Descriptor* OP_GetDescriptor(uint16_t index);
uint16_t OP_GetDescriptorNumber(const OP_Descriptor* descriptor);
// The bytes of a part's objects as the terminal stores them: the part's
// size less its leading Object Pool Transfer code (what Get Memory asks).
uint32_t OP_ObjectBytes(const OP_Descriptor* descriptor);

// ------------------------------------------------------------ descriptor search
// The next descriptor from *start (1-based) whose suffix matches `code`
// (two characters; "X#" = "X" and any digit); with a base, only labels of
// that base (the parts of one base lie together). On a match *start names
// it; otherwise see the Part's rules in the module.
const OP_Descriptor* OP_SearchDescriptor(uint16_t* start, const uint8_t* base, const char* code);
// Wrappers: each starts after *start.
const OP_Descriptor* OP_SearchComplementDescriptor(uint16_t* start, const uint8_t* base);
const OP_Descriptor* OP_SearchAdditionalDescriptor(uint16_t* start);
const OP_Descriptor* OP_SearchReplacementDescriptor(uint16_t* start);
const OP_Descriptor* OP_SearchColoredDescriptor(uint16_t* start, const uint8_t* base);
const OP_Descriptor* OP_SearchSoftkeyMaskDescriptor(uint16_t* start, const uint8_t* base);
const OP_Descriptor* OP_SearchUnitDescriptor(uint16_t* start, const uint8_t* base, uint8_t unit_index);
// Language code: two ASCII letters, the first in the low byte (as the
// terminal reports it). Tries the language, then its fallbacks.
const OP_Descriptor* OP_SearchLanguageDescriptor(uint16_t* start, const uint8_t* base, uint16_t language);
// Fallback `n` (1..3) of a language, 0 when none.
uint16_t OP_GetPreferedLanguage(uint16_t language, uint8_t n);

// The part generator: the next part to upload (its number:
// OP_GetDescriptorNumber), null when the pool is complete. `step`, `start`
// and `base` keep its place between calls (OPManage.CurrentType,
// CurrentID, Basename; step 1 and index 1 start a new collection);
// `*found_step` receives the step that found the part.
const OP_Descriptor* OP_SearchMatchingDescriptor(uint8_t* step, uint16_t* start, uint8_t* base, uint16_t language,
                                                 uint8_t graphic_type, uint8_t physical_softkeys, uint8_t unit_index,
                                                 uint8_t* found_step);

// Diagnostic check routine: "0x<address> <length> 0x<checksum>" with 2, 4
// or 8 hexadecimal digits of checksum (CRC-8, CRC-16, CRC-32 from 0): 1
// when the memory matches.
uint8_t OP_CheckMemoryData(const char* parameters);
// Clears the eight technical-data request flags and the object-pool
// manager's pending flag.
void OP_ClearTechnicalDataRequests(void);

// ------------------------------------------------------------ application hooks
// 1 when the application wants this additional, complement or replacement part.
uint8_t UI_ValidateAdditionalObjectPool(uint16_t index, const char* name);
// May override the chosen data-mask size; -1 keeps it.
int16_t UI_SelectedObjectPool(uint16_t mask_size, uint32_t pool_size, uint16_t pool_index);
// Labels of the auxiliary pools (never uploaded as additional pools; set
// by the auxiliary-function service at its set-up); "" none.
extern char AUX_PoolName[OP_LABEL_SIZE + 1];
extern char AUX_ColoredPoolName[OP_LABEL_SIZE + 1];

// ------------------------------------------------------------ registered with the address manager
// Copies `length` pool bytes from `source` (program image, serial-flash
// window 0x0C080000-0x0CFFFFFF, SDRAM from the save sector, SRAM or
// core-coupled RAM; the whole range must lie in one of them): the length,
// or 0.
uint32_t OP_ReadMemory(uint8_t* dest, const uint8_t* source, uint32_t length);
