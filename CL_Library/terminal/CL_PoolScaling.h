// Object-pool scaling: adapts a pool part drawn for one design geometry
// (a square data mask, soft keys of a given size) to the connected
// terminal while the part is transferred. It chooses the stored size
// variant that suits the terminal, computes integer-friendly factors (in
// 1/40 steps) and centring offsets, and rewrites the ISO 11783-6 object
// stream (pool versions 3 and 4) byte by byte: sizes, positions, fonts,
// colours, transparency and the geometry inside macros. The stream arrives
// in chunks as the transport asks for data; the interpreter keeps its
// place between chunks. Run-time commands scale their coordinates with
// the default pool's factor and offsets (OP_DefaultPoolResizingCommand).
//
// Geometry and tables are set by the application's scaling hook before
// each part and by the upload for its own pools; the interpreter runs in
// the task of the transfer (the bridge task through the terminal client).
// Both are called one after the other in the upload's order, never at the
// same time: no lock of its own.
#pragma once

#include <stdint.h>
#include "CL_AddressManagerHooks.h" // what the address manager calls of this module

#define OP_SCALE_UNIT 40u // factor of 1.0
#define OP_NUMBER_OF_FONT_GROUPS 4u
#define OP_COLOUR_TABLE_SIZE 8u
#define OP_MAX_DM_SIZES 8u

typedef struct {
  uint16_t FirstId;
  uint16_t LastId;
} OP_Group;

typedef struct _InitialPoolDimensionsStruct {
  uint16_t DataMaskSize;
  uint8_t Softkeys_XSize;
  uint8_t Softkeys_YSize;
  int16_t Softkeys_XOffset;
  int16_t Softkeys_YOffset;
  uint8_t ColouredPool;
  uint8_t SoftkeyObjectsPool;
} _InitialPoolDimensions;

typedef struct {
  int16_t DataMaskArea_XOffset;
  int16_t DataMaskArea_YOffset;
  int16_t DataMaskSmallArea_XOffset;
  int16_t DataMaskSmallArea_YOffset;
  int16_t DataMaskHeaderArea_XOffset;
  int16_t DataMaskHeaderArea_YOffset;
  uint8_t DataMaskAreaScale; // 1/40 steps
  uint8_t InflateDataMask;   // always 0
  int16_t SoftkeyMaskArea_XOffset;
  int16_t SoftkeyMaskArea_YOffset;
  uint8_t SoftkeyMaskAreaScale; // 1/40 steps
  uint8_t colouring_required;
  const uint8_t* ColourTablePtr;
} _ResizingCommand;

// Where the interpreter stands in the object stream.
typedef struct {
  uint16_t ObjectID; // 0xFFFE right after a reset, 0xFFFF while no object is open
  uint8_t ObjectType;
  uint8_t DescriptionFieldIndex;
  uint32_t PositionInField;
  uint8_t CurrentListTypeIndex; // 1 objects, 2 macros, 3 languages
  uint16_t CurrentListLength;   // entries left in the open list
  uint8_t PositionInListField;  // byte inside the current entry
  uint8_t ListOpen;
  uint8_t NumberOfRows;
  uint8_t NumberOfObjects;
  uint8_t NumberOfMacros;
  uint8_t NumberOfLanguages;
  uint8_t propagation;    // high byte of a scaled 16-bit value, written at the next byte
  uint8_t ObjectPosition; // 1 soft-key area, 0 data-mask area
  uint32_t ValueFieldLength;
  uint8_t TransparencyRequired;
  uint8_t EntryArea;   // area of the child or object a list entry or command names
  uint8_t PassThrough; // 1: an object type outside both versions; the rest of the part is copied
} _OPObjectAnalysis;

typedef struct {
  uint8_t Command;
  uint8_t Index;    // byte inside the command
  uint32_t NextCmd; // field position where the next command starts
} _OPMacroAnalysis;

// Design geometry of the pool part being sent.
extern uint16_t OP_DataMaskSize;
extern uint8_t OP_Softkeys_XSize, OP_Softkeys_YSize;
extern int16_t OP_Softkeys_XOffset, OP_Softkeys_YOffset;
extern int16_t OP_SmallArea_XOffset, OP_SmallArea_YOffset, OP_HeaderArea_XOffset, OP_HeaderArea_YOffset;
extern uint8_t OP_ColouredPool, OP_SoftkeyObjectsPool;
extern _InitialPoolDimensions OP_InitialPoolDimensions;

// Registered tables (kept by pointer).
extern const uint8_t* OP_pColorTable;
extern const OP_Group* OP_pFontGroupsTable;
extern const OP_Group* OP_pOpaqueGroupsTable;
extern uint8_t OP_NumOfOpaque;
extern const OP_Group* OP_pSmallAreaGroupsTable;
extern const OP_Group* OP_pHeaderAreaGroupsTable;
extern uint16_t OP_DMSizeArray[OP_MAX_DM_SIZES];
extern uint8_t OP_NumberOfDMSize;
extern uint8_t OP_SoftkeyObjects[8192];

// The command of the part being sent and the one run-time commands use.
extern _ResizingCommand OP_CurrentPoolResizingCommand;
extern _ResizingCommand OP_DefaultPoolResizing;
extern _OPObjectAnalysis OP_ScalingState, OP_ScalingState_OnSequenceStart;
extern _OPMacroAnalysis OP_ScalingMacro;

extern const uint8_t OP_FontWidth[15];
extern const uint8_t OP_FontHeight[15];

// ------------------------------------------------------------ set-up
void OP_SetObjectPoolCharacteristics(uint16_t p_DMSize, uint8_t p_SKSizeX, uint8_t p_SKSizeY, int16_t p_SKOffsetX,
                                     int16_t p_SKOffsetY, int16_t p_SmallAreaOffsetX, int16_t p_SmallAreaOffsetY,
                                     int16_t p_HeaderAreaOffsetX, int16_t p_HeaderAreaOffsetY, uint8_t p_LockColor);
// The same for a pool whose objects all lie in the soft-key area.
void OP_SetSoftkeyObjectPoolCharacteristics(uint16_t p_DMSize, uint8_t p_SKSizeX, uint8_t p_SKSizeY,
                                            int16_t p_SKOffsetX, int16_t p_SKOffsetY, int16_t p_SmallAreaOffsetX,
                                            int16_t p_SmallAreaOffsetY, int16_t p_HeaderAreaOffsetX,
                                            int16_t p_HeaderAreaOffsetY, uint8_t p_LockColor);
// 8 colour indexes: [0] data-mask background, [1] working set, soft-key
// masks, keys and type-2 auxiliary objects, [2] alarm-mask background,
// [3]..[6] font colour of font groups 0..3, [7] bar-graph colour.
void OP_SetColorTable(const uint8_t* p_pColorTable);
void OP_SetGroupsTableForFonts(const OP_Group* GroupsTableReference); // 4 groups or null
void OP_SetGroupsTableForNoneTransparentObjects(uint8_t p_NumOfGroups, const OP_Group* GroupsTableReference);
void OP_SetGroupsTableForSmallAreaObjects(const OP_Group* GroupsTableReference);
void OP_SetGroupsTableForHeaderAreaObjects(const OP_Group* GroupsTableReference);
// Marks the ranges, and always the service ranges, as soft-key area.
void OP_SetGroupsTableForObjectsInSoftkey(uint8_t p_NumOfGroups, const OP_Group* GroupsTableReference);
void OP_SetObjectPosition(uint16_t p_ObjectID, uint8_t p_ObjPosition);
uint8_t OP_GetObjectPosition(uint16_t p_ObjectID);
uint8_t OP_GetFontGroup(uint16_t p_ObjectID);
uint8_t OP_GetObjectTransparencyDisable(uint16_t p_ObjectID);
void OP_DefineDataMaskSizes(uint8_t p_SizeNumber, const uint16_t* p_pSizeArray);
// Geometry of a service (diagnostic) pool by its label.
void OP_DefineDiagObjectPoolScalingTables(uint16_t p_OPIndex, const char* p_pOPName);

// ------------------------------------------------------------ factors
// The size variant for the connected terminal (0 when none is registered).
uint16_t OP_DeterminateBestDataMaskSize(void);
uint16_t OP_GetBestDataMaskSize(void);
// Computes the resizing command for the design geometry and the terminal;
// with 1 it also becomes the default command.
void OP_ResetScaling(uint8_t pStoreDefault);
void OP_RetrieveDefaultPoolScaling(void);
uint8_t OP_GetScaleFactor(uint8_t p_AreaType); // area 1 soft keys, else data mask
int16_t OP_GetOffsetX(uint8_t p_AreaType);
int16_t OP_GetOffsetY(uint8_t p_AreaType);
float OP_GetCurrentDataMaskAreaScalingFactor(void);
// The default command's data-mask factor and centring offsets (0, 0, 0
// until one is computed).
void OP_DefaultPoolResizingCommand(uint16_t* scale, uint16_t* x_offset, uint16_t* y_offset);

// ------------------------------------------------------------ the stream
// Fills `buffer` with `count` scaled bytes at `position` of the part; 1,
// or 0 when the bytes cannot be read.
uint8_t OP_ProcessScaleObjectPoolData(const uint8_t* part, uint32_t position, uint8_t* buffer, uint32_t count);

// Application hook: the design geometry and tables of part `p_OPIndex`.
void UI_DefineObjectPoolScalingTables(uint16_t p_OPIndex, const char* p_pOPName);

// ------------------------------------------------------------ registered with the address manager
// Rewrites `length` bytes in place; up to 8 bytes after them are read
// (never written) where a field looks ahead.
void OP_ScaleStream(uint8_t* Data, uint32_t length);
