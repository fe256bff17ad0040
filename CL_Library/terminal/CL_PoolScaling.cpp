// Object-pool scaling (CL_PoolScaling.h): size variant, factors and
// offsets, and the interpreter that rewrites the object stream of a pool
// part while it is sent. The interpreter walks each object record by the
// description table below (one row of field codes per object type) and
// keeps its place in OP_ScalingState between chunks, so a part may be
// asked for in pieces of any size.
//
// Runs in the task of the transfer and of the application's scaling hook,
// one after the other; no lock of its own.
#include "CL_PoolScaling.h"

#include <string.h>

#include "CL_Debug.h"
#include "CL_ObjectPool.h"
#include "CL_PoolUpload.h"
#include "CL_Service.h"
#include "isobus_names.h"
#include "vt_pool_format.h"

// ------------------------------------------------------------ state
uint16_t OP_DataMaskSize;
uint8_t OP_Softkeys_XSize, OP_Softkeys_YSize;
int16_t OP_Softkeys_XOffset, OP_Softkeys_YOffset;
int16_t OP_SmallArea_XOffset, OP_SmallArea_YOffset, OP_HeaderArea_XOffset, OP_HeaderArea_YOffset;
uint8_t OP_ColouredPool, OP_SoftkeyObjectsPool;
_InitialPoolDimensions OP_InitialPoolDimensions;

const uint8_t* OP_pColorTable;
const OP_Group* OP_pFontGroupsTable;
const OP_Group* OP_pOpaqueGroupsTable;
uint8_t OP_NumOfOpaque;
const OP_Group* OP_pSmallAreaGroupsTable;
const OP_Group* OP_pHeaderAreaGroupsTable;
uint16_t OP_DMSizeArray[OP_MAX_DM_SIZES];
uint8_t OP_NumberOfDMSize;
uint8_t OP_SoftkeyObjects[8192];

_ResizingCommand OP_CurrentPoolResizingCommand;
_ResizingCommand OP_DefaultPoolResizing;
_OPObjectAnalysis OP_ScalingState, OP_ScalingState_OnSequenceStart;
_OPMacroAnalysis OP_ScalingMacro;

const uint8_t OP_FontWidth[15] = {6, 8, 8, 12, 16, 16, 24, 32, 32, 48, 64, 64, 96, 128, 128};
const uint8_t OP_FontHeight[15] = {8, 8, 12, 16, 16, 24, 32, 32, 48, 64, 64, 96, 128, 128, 192};

namespace {

uint16_t s_best_size;       // chosen size variant (0 none)
uint8_t s_default_computed; // the default command has been computed
uint32_t s_next_position;   // the next stream position the interpreter expects

const OP_Group kServiceSoftkeyGroups[3] = {{60500, 60599}, {64700, 64799}, {60650, 60660}};

// ------------------------------------------------------------ description table
// Field codes of an object record (after 0x80 identifier and 0x81 type):
enum : uint8_t {
  C_END = 0x00,
  C_VALUE = 0x7F, // ValueFieldLength bytes, copied
  C_ID = 0x80,
  C_TYPE = 0x81,
  C_SIZE1_DM = 0x82, // 1-byte size: data-mask, soft-key, object's area factor
  C_SIZE2_DM = 0x83, // 2-byte sizes likewise
  C_SIZE1_SK = 0x84,
  C_SIZE2_SK = 0x85,
  C_SIZE1_OBJ = 0x86,
  C_SIZE2_OBJ = 0x87,
  C_POINTS_DM = 0x88,   // 4-byte points (x, y)
  C_CHILDREN_DM = 0x89, // 6-byte children (id, x, y)
  C_POINTS_SK = 0x8A,
  C_CHILDREN_SK = 0x8B,
  C_POINTS_OBJ = 0x8C,
  C_CHILDREN_OBJ = 0x8D,
  C_REFS = 0x8E, // 2-byte entries, copied
  C_NUM_OBJECTS = 0x90,
  C_NUM_MACROS = 0x91,
  C_NUM_LANGUAGES = 0x92,
  C_LEN1 = 0x93, // 1-, 2-, 4-byte length of the value field that follows
  C_LEN2 = 0x94,
  C_LEN4 = 0x95,
  C_NUM_ROWS = 0x96,    // 1-byte count of the code planes that follow
  C_REF_COUNT = 0x98,   // 1-byte count of 2-byte references: value field of twice that length
  C_CODE_PLANES = 0x9A, // code planes: number, range count, 4 bytes per range
  C_LABEL_COUNT = 0x9D, // 2-byte count of 7-byte label entries: value field of 7 times that length
  C_FONT_SIZE = 0x9B,
  C_FONT_STYLE = 0x9C,
  C_BG_DM = 0xA0, // background colours replaced by table entries 0, 1, 2
  C_BG_SK = 0xA1,
  C_BG_ALARM = 0xA2,
  C_BG_FIELD = 0xA3,
  C_FONT_COLOUR = 0xA4,
  C_FIELD_OPTIONS = 0xA5,
  C_PICTURE_OPTIONS = 0xA6,
  C_BAR_COLOUR = 0xA7,
  C_MACRO = 0xA8,
};

constexpr uint8_t kLastType = VT_OBJECT_LABEL_REFERENCE_LIST;
constexpr uint8_t kRowSize = 14;

// One row per object type of pool versions 3 and 4. Types 32, 34 and 36
// follow the standard's record layouts, type 38 is walked and copied
// unchanged, type 40 is copied unchanged.
const uint8_t kRows[kLastType + 1][kRowSize] = {
    /* 0 working set */ {C_ID, C_TYPE, C_BG_SK, 3, C_NUM_OBJECTS, C_NUM_MACROS, C_NUM_LANGUAGES, C_CHILDREN_SK, C_REFS,
                         C_REFS},
    /* 1 data mask */ {C_ID, C_TYPE, C_BG_DM, 2, C_NUM_OBJECTS, C_NUM_MACROS, C_CHILDREN_DM, C_REFS},
    /* 2 alarm mask */ {C_ID, C_TYPE, C_BG_ALARM, 4, C_NUM_OBJECTS, C_NUM_MACROS, C_CHILDREN_DM, C_REFS},
    /* 3 container */ {C_ID, C_TYPE, C_SIZE2_OBJ, C_SIZE2_OBJ, 1, C_NUM_OBJECTS, C_NUM_MACROS, C_CHILDREN_OBJ, C_REFS},
    /* 4 soft key mask */ {C_ID, C_TYPE, C_BG_SK, C_NUM_OBJECTS, C_NUM_MACROS, C_REFS, C_REFS},
    /* 5 key */ {C_ID, C_TYPE, C_BG_SK, 1, C_NUM_OBJECTS, C_NUM_MACROS, C_CHILDREN_SK, C_REFS},
    /* 6 button */
    {C_ID, C_TYPE, C_SIZE2_DM, C_SIZE2_DM, C_BG_DM, 3, C_NUM_OBJECTS, C_NUM_MACROS, C_CHILDREN_DM, C_REFS},
    /* 7 input boolean */ {C_ID, C_TYPE, C_BG_DM, C_SIZE2_DM, 6, C_NUM_MACROS, C_REFS},
    /* 8 input string */
    {C_ID, C_TYPE, C_SIZE2_DM, C_SIZE2_DM, C_BG_FIELD, 4, C_FIELD_OPTIONS, 3, C_LEN1, C_VALUE, 1, C_NUM_MACROS, C_REFS},
    /* 9 input number */
    {C_ID, C_TYPE, C_SIZE2_DM, C_SIZE2_DM, C_BG_FIELD, 2, C_FIELD_OPTIONS, 26, C_NUM_MACROS, C_REFS},
    /* 10 input list */ {C_ID, C_TYPE, C_SIZE2_DM, C_SIZE2_DM, 3, C_NUM_OBJECTS, 1, C_NUM_MACROS, C_REFS, C_REFS},
    /* 11 output string */
    {C_ID, C_TYPE, C_SIZE2_OBJ, C_SIZE2_OBJ, C_BG_FIELD, 2, C_FIELD_OPTIONS, 3, C_LEN2, C_VALUE, C_NUM_MACROS, C_REFS},
    /* 12 output number */
    {C_ID, C_TYPE, C_SIZE2_OBJ, C_SIZE2_OBJ, C_BG_FIELD, 2, C_FIELD_OPTIONS, 17, C_NUM_MACROS, C_REFS},
    /* 13 output line */ {C_ID, C_TYPE, 2, C_SIZE2_OBJ, C_SIZE2_OBJ, 1, C_NUM_MACROS, C_REFS},
    /* 14 output rectangle */ {C_ID, C_TYPE, 2, C_SIZE2_OBJ, C_SIZE2_OBJ, 3, C_NUM_MACROS, C_REFS},
    /* 15 output ellipse */ {C_ID, C_TYPE, 2, C_SIZE2_OBJ, C_SIZE2_OBJ, 5, C_NUM_MACROS, C_REFS},
    /* 16 output polygon */
    {C_ID, C_TYPE, C_SIZE2_OBJ, C_SIZE2_OBJ, 5, C_NUM_OBJECTS, C_NUM_MACROS, C_POINTS_OBJ, C_REFS},
    /* 17 output meter */ {C_ID, C_TYPE, C_SIZE2_DM, 15, C_NUM_MACROS, C_REFS},
    /* 18 linear bar graph */ {C_ID, C_TYPE, C_SIZE2_DM, C_SIZE2_DM, C_BAR_COLOUR, 15, C_NUM_MACROS, C_REFS},
    /* 19 arched bar graph */
    {C_ID, C_TYPE, C_SIZE2_DM, C_SIZE2_DM, C_BAR_COLOUR, 4, C_SIZE2_DM, 12, C_NUM_MACROS, C_REFS},
    /* 20 picture graphic */
    {C_ID, C_TYPE, C_SIZE2_OBJ, 5, C_PICTURE_OPTIONS, 1, C_LEN4, C_NUM_MACROS, C_VALUE, C_REFS},
    /* 21 number variable */ {C_ID, C_TYPE, 4},
    /* 22 string variable */ {C_ID, C_TYPE, C_LEN2, C_VALUE},
    /* 23 font attributes */ {C_ID, C_TYPE, C_FONT_COLOUR, C_FONT_SIZE, 1, C_FONT_STYLE, C_NUM_MACROS, C_REFS},
    /* 24 line attributes */ {C_ID, C_TYPE, 1, C_SIZE1_OBJ, 2, C_NUM_MACROS, C_REFS},
    /* 25 fill attributes */ {C_ID, C_TYPE, 4, C_NUM_MACROS, C_REFS},
    /* 26 input attributes */ {C_ID, C_TYPE, 1, C_LEN1, C_VALUE, C_NUM_MACROS, C_REFS},
    /* 27 object pointer */ {C_ID, C_TYPE, 2},
    /* 28 macro */ {C_ID, C_TYPE, C_LEN2, C_MACRO},
    /* 29 auxiliary function 1 */ {C_ID, C_TYPE, C_BG_DM, 1, C_NUM_OBJECTS, C_CHILDREN_SK},
    /* 30 auxiliary input 1 */ {C_ID, C_TYPE, C_BG_DM, 1, 1, C_NUM_OBJECTS, C_CHILDREN_SK},
    /* 31 auxiliary function 2 */ {C_ID, C_TYPE, C_BG_SK, 1, C_NUM_OBJECTS, C_CHILDREN_SK},
    /* 32 auxiliary input 2 */ {C_ID, C_TYPE, C_BG_SK, 1, C_NUM_OBJECTS, C_CHILDREN_SK},
    /* 33 auxiliary designator pointer */ {C_ID, C_TYPE, 1, 2},
    /* 34 window mask */
    {C_ID, C_TYPE, 3, C_BG_DM, 7, C_REF_COUNT, C_NUM_OBJECTS, C_NUM_MACROS, C_VALUE, C_CHILDREN_DM, C_REFS},
    /* 35 key group */ {C_ID, C_TYPE, 5, C_NUM_OBJECTS, C_NUM_MACROS, C_REFS, C_REFS},
    /* 36 graphics context */ {C_ID, C_TYPE, 31},
    /* 37 output list */ {C_ID, C_TYPE, C_SIZE2_DM, C_SIZE2_DM, 3, C_NUM_OBJECTS, C_NUM_MACROS, C_REFS, C_REFS},
    /* 38 extended input attributes */ {C_ID, C_TYPE, 1, C_NUM_ROWS, C_CODE_PLANES},
    /* 39 colour map */ {C_ID, C_TYPE, C_LEN2, C_VALUE},
    /* 40 object label reference list */ {C_ID, C_TYPE, C_LABEL_COUNT, C_VALUE},
};

bool in_group(const OP_Group* g, uint16_t id) { return g && id >= g->FirstId && id <= g->LastId; }

// ------------------------------------------------------------ values
uint8_t factor_of(uint8_t area) {
  const _ResizingCommand& c = OP_CurrentPoolResizingCommand;
  return area ? c.SoftkeyMaskAreaScale : c.DataMaskAreaScale;
}

// (v x f + 19) / 40 away from zero; a value that was not 0 stays at least 1.
int32_t scale_value(int32_t v, uint8_t f) {
  if (v == 0) return 0;
  const int32_t m = v < 0 ? -v : v;
  int32_t r = (m * f + 19) / int32_t(OP_SCALE_UNIT);
  if (r == 0) r = 1;
  return v < 0 ? -r : r;
}

uint16_t clamp_u16(int32_t v) { return uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); }
int16_t clamp_i16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
uint8_t clamp_u8(int32_t v) { return uint8_t(v < 0 ? 0 : v > 0xFF ? 0xFF : v); }

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Area of an object by its soft-key mark.
uint8_t area_of(uint16_t id) { return OP_GetObjectPosition(id); }

// ------------------------------------------------------------ fonts
// Without the terminal's font data every size and attribute counts as
// supported: the pool keeps its own fonts.
bool font_supported(uint8_t size) {
  const VT_Data& p = ISO_Application.VT.Properties;
  if (size == 0 || !p.GetTextFontInfo) return true;
  if (size < 8) return (p.small_font_sizes >> size) & 1u;
  if (size < 15) return (p.large_font_sizes >> (size - 8)) & 1u;
  return false;
}

// A font size byte: a fixed font's size index, or the pixel height of a
// proportional font (bit 7 of the style two bytes further).
uint8_t adapt_font(uint8_t size, uint8_t style, uint8_t factor) {
  if (style & 0x80u) {
    int32_t h = scale_value(size, factor);
    if (h < 8) h = 8;
    if (h > 192) h = 192;
    uint8_t best = OP_FontHeight[0];
    for (uint8_t i = 0; i < 15; ++i)
      if (font_supported(i) && OP_FontHeight[i] <= h) best = OP_FontHeight[i] > best ? OP_FontHeight[i] : best;
    return best;
  }
  if (size > 14) return size; // not a size the standard knows: left for the terminal to refuse
  const int32_t w = scale_value(OP_FontWidth[size], factor);
  const int32_t h = scale_value(OP_FontHeight[size], factor);
  uint8_t chosen = 0;
  for (uint8_t i = 14; i >= 1; --i)
    if (font_supported(i) && OP_FontWidth[i] <= w) {
      chosen = i;
      break;
    }
  if (chosen != 0 && h < OP_FontHeight[chosen]) { // one supported size smaller
    uint8_t i = chosen;
    while (i > 0 && !font_supported(--i)) {
    }
    chosen = i;
  }
  return chosen;
}

// ------------------------------------------------------------ interpreter
_OPObjectAnalysis& st() { return OP_ScalingState; }

uint8_t row_code(void) {
  const _OPObjectAnalysis& s = st();
  if (s.DescriptionFieldIndex == 0) return C_ID;
  if (s.DescriptionFieldIndex == 1) return C_TYPE;
  if (s.ObjectType > kLastType || s.DescriptionFieldIndex >= kRowSize) return C_END;
  return kRows[s.ObjectType][s.DescriptionFieldIndex];
}

void close_object(void) {
  _OPObjectAnalysis& s = st();
  const uint8_t pass = s.PassThrough;
  memset(&s, 0, sizeof s);
  s.ObjectID = VT_OBJECT_ID_NONE;
  s.PassThrough = pass;
  memset(&OP_ScalingMacro, 0, sizeof OP_ScalingMacro);
}

bool is_list(uint8_t c) { return c >= C_POINTS_DM && c <= C_REFS; }

uint16_t list_count(uint8_t type) {
  const _OPObjectAnalysis& s = st();
  return type == 1 ? s.NumberOfObjects : type == 2 ? s.NumberOfMacros : type == 3 ? s.NumberOfLanguages : 0;
}

void first_list(uint8_t type) {
  if (st().CurrentListTypeIndex == 0) st().CurrentListTypeIndex = type;
}

// Moves past fields that take no byte; closes the object at its end.
void settle(void) {
  _OPObjectAnalysis& s = st();
  for (;;) {
    if (s.DescriptionFieldIndex < 2) return; // no object open, or its header not read yet
    const uint8_t c = row_code();
    if (c == C_END) {
      close_object();
      return;
    }
    if (c == C_VALUE && s.ValueFieldLength == 0) {
      ++s.DescriptionFieldIndex;
      continue;
    }
    if ((c == C_MACRO) && s.ValueFieldLength == 0) {
      ++s.DescriptionFieldIndex;
      continue;
    }
    if (c == C_CODE_PLANES && s.NumberOfRows == 0) {
      ++s.DescriptionFieldIndex;
      continue;
    }
    if (is_list(c) && !s.ListOpen) {
      const uint16_t n = list_count(s.CurrentListTypeIndex);
      if (n == 0) {
        ++s.CurrentListTypeIndex;
        ++s.DescriptionFieldIndex;
        continue;
      }
      s.ListOpen = 1;
      s.CurrentListLength = n;
      s.PositionInListField = 0;
    }
    return;
  }
}

void field_done(void) {
  _OPObjectAnalysis& s = st();
  ++s.DescriptionFieldIndex;
  s.PositionInField = 0;
  settle();
}

// Writes a scaled 16-bit value: low byte now, high byte at the next byte.
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  st().propagation = uint8_t(v >> 8);
}

void colour(uint8_t* p, uint8_t code) {
  const _ResizingCommand& c = OP_CurrentPoolResizingCommand;
  _OPObjectAnalysis& s = st();
  if (!c.colouring_required || !c.ColourTablePtr) return;
  const uint8_t* t = c.ColourTablePtr;
  switch (code) {
  case C_BG_DM:
  case C_BG_SK:
  case C_BG_ALARM:
    if (*p == 1) *p = t[code - C_BG_DM];
    break;
  case C_BG_FIELD:
    if (*p == 1 && !OP_GetObjectTransparencyDisable(s.ObjectID)) s.TransparencyRequired = 1;
    break;
  case C_FONT_COLOUR:
    if (*p == 0) *p = t[3 + OP_GetFontGroup(s.ObjectID)];
    break;
  case C_FIELD_OPTIONS:
    if (s.TransparencyRequired) *p |= 0x01u;
    break;
  case C_PICTURE_OPTIONS:
    if (!OP_GetObjectTransparencyDisable(s.ObjectID)) *p |= 0x01u;
    break;
  case C_BAR_COLOUR:
    if (*p == 0) *p = t[7];
    break;
  default:
    break;
  }
}

// Offsets of the children of the open object for a children list code.
void child_offsets(uint8_t code, int16_t* x, int16_t* y) {
  const _ResizingCommand& c = OP_CurrentPoolResizingCommand;
  const _OPObjectAnalysis& s = st();
  *x = *y = 0;
  const uint8_t t = s.ObjectType;
  uint8_t area = 0xFF; // none
  const bool mask = t == VT_OBJECT_DATA_MASK || t == VT_OBJECT_ALARM_MASK;
  const bool key_or_aux = t == VT_OBJECT_KEY || (t >= VT_OBJECT_AUXILIARY_FUNCTION && t <= VT_OBJECT_AUXILIARY_INPUT_2);
  if (code == C_CHILDREN_DM && mask) {
    if (in_group(OP_pSmallAreaGroupsTable, s.ObjectID)) {
      *x = c.DataMaskSmallArea_XOffset, *y = c.DataMaskSmallArea_YOffset;
      return;
    }
    if (in_group(OP_pHeaderAreaGroupsTable, s.ObjectID)) {
      *x = c.DataMaskHeaderArea_XOffset, *y = c.DataMaskHeaderArea_YOffset;
      return;
    }
    area = 0;
  } else if (code == C_CHILDREN_SK && (t == VT_OBJECT_WORKING_SET || key_or_aux)) {
    area = 1;
  } else if (code == C_CHILDREN_OBJ && (mask || key_or_aux)) {
    area = s.ObjectPosition;
  }
  if (area == 0) *x = c.DataMaskArea_XOffset, *y = c.DataMaskArea_YOffset;
  if (area == 1) *x = c.SoftkeyMaskArea_XOffset, *y = c.SoftkeyMaskArea_YOffset;
}

uint8_t list_factor(uint8_t code) {
  const uint8_t k = uint8_t((code - C_POINTS_DM) / 2); // 0 data mask, 1 soft keys, 2 object's area
  return factor_of(k == 0 ? 0 : k == 1 ? 1 : st().ObjectPosition);
}

// One byte of a list entry; true when the list is complete.
bool list_byte(uint8_t* p, uint8_t code) {
  _OPObjectAnalysis& s = st();
  const bool children = code == C_CHILDREN_DM || code == C_CHILDREN_SK || code == C_CHILDREN_OBJ;
  const uint8_t size = code == C_REFS ? VT_POOL_REF_ENTRY_SIZE
                       : children     ? VT_POOL_CHILD_ENTRY_SIZE
                                      : VT_POOL_POINT_ENTRY_SIZE;
  const uint8_t i = s.PositionInListField;
  if (code != C_REFS) {
    const uint8_t first = children ? 2 : 0; // x at `first`, y two bytes later
    if (i == first || i == first + 2) {
      int16_t ox = 0, oy = 0;
      if (children) child_offsets(code, &ox, &oy);
      const bool x = i == first;
      const int32_t v = children ? int16_t(le16(p)) : int32_t(le16(p));
      int32_t r = scale_value(v, list_factor(code)) + (x ? ox : oy);
      put16(p, children ? uint16_t(clamp_i16(r)) : clamp_u16(r));
    } else if (i == first + 1 || i == first + 3) {
      *p = s.propagation;
    }
  }
  if (++s.PositionInListField < size) return false;
  s.PositionInListField = 0;
  if (--s.CurrentListLength != 0) return false;
  s.ListOpen = 0;
  ++s.CurrentListTypeIndex;
  return true;
}

// Length of the macro command starting at p (lookahead up to 5 bytes).
uint32_t command_length(const uint8_t* p) {
  switch (p[0]) {
  case vt_command_change_child_position:
    return 9;
  case vt_command_change_string_value: {
    const uint32_t n = 5u + le16(p + 3);
    return n < 8 ? 8 : n;
  }
  case vt_command_graphics_context:
    switch (p[3]) {
    case vt_graphics_draw_polygon:
      return 5u + 4u * p[4];
    case vt_graphics_draw_text: {
      const uint32_t n = 6u + p[5];
      return n < 8 ? 8 : n;
    }
    case vt_graphics_pan_and_zoom_viewport:
      return 12;
    default:
      return 8;
    }
  default:
    return 8;
  }
}

// One byte of a macro's command bytes (field position `pos`).
void macro_byte(uint8_t* p, uint32_t pos) {
  _OPMacroAnalysis& m = OP_ScalingMacro;
  _OPObjectAnalysis& s = st();
  if (pos == m.NextCmd) {
    m.Command = p[0];
    m.Index = 0;
    m.NextCmd = pos + command_length(p);
  } else if (m.Index < 0xFF) {
    ++m.Index;
  }
  const uint8_t i = m.Index;
  const uint8_t f = factor_of(s.EntryArea);
  switch (m.Command) {
  case vt_command_change_child_position: // child 3-4, x 5-6, y 7-8
    if (i == 3) s.EntryArea = area_of(le16(p));
    if (i == 5 || i == 7) put16(p, uint16_t(clamp_i16(scale_value(int16_t(le16(p)), factor_of(s.EntryArea)))));
    if (i == 6 || i == 8) *p = s.propagation;
    break;
  case vt_command_change_child_location: // child 3-4, offsets 5 and 6 with the bias 127
    if (i == 3) s.EntryArea = area_of(le16(p));
    if (i == 5 || i == 6) *p = clamp_u8(scale_value(int32_t(*p) - 127, f) + 127);
    break;
  case vt_command_change_size:
  case vt_command_change_end_point:
  case vt_command_change_polygon_scale: // object 1-2, values 3-4 and 5-6
    if (i == 1) s.EntryArea = area_of(le16(p));
    if (i == 3 || i == 5) put16(p, clamp_u16(scale_value(le16(p), factor_of(s.EntryArea))));
    if (i == 4 || i == 6) *p = s.propagation;
    break;
  case vt_command_change_polygon_point: // object 1-2, x 4-5, y 6-7
    if (i == 1) s.EntryArea = area_of(le16(p));
    if (i == 4 || i == 6) put16(p, clamp_u16(scale_value(le16(p), factor_of(s.EntryArea))));
    if (i == 5 || i == 7) *p = s.propagation;
    break;
  default:
    break;
  }
}

// One byte of the code-plane list; true when the last plane is done.
bool code_plane_byte(const uint8_t* p) {
  _OPObjectAnalysis& s = st();
  const uint32_t i = s.PositionInField;
  if (i == 1)
    s.ValueFieldLength = VT_POOL_CODE_PLANE_HEADER_SIZE + VT_POOL_CODE_PLANE_RANGE_SIZE * p[0]; // this plane's length
  if (i == 0) s.ValueFieldLength = VT_POOL_CODE_PLANE_HEADER_SIZE;
  if (i + 1 < s.ValueFieldLength) return false;
  s.PositionInField = 0xFFFFFFFFu; // the caller's increment starts the next plane at 0
  return --s.NumberOfRows == 0;
}

void step(uint8_t* p) {
  _OPObjectAnalysis& s = st();
  if (s.PassThrough) return;
  if (s.ObjectID == 0xFFFE) { // the transfer's function code
    close_object();
    return;
  }
  const uint8_t c = row_code();
  const uint32_t i = s.PositionInField;
  bool done = true;
  if (c >= 1 && c <= 0x7E) {
    done = i + 1 >= c;
  } else if (is_list(c)) {
    done = list_byte(p, c);
  } else {
    switch (c) {
    case C_VALUE:
      done = i + 1 >= s.ValueFieldLength;
      break;
    case C_ID:
      if (i == 0) {
        s.ObjectID = le16(p);
        if (OP_InitialPoolDimensions.SoftkeyObjectsPool) OP_SetObjectPosition(s.ObjectID, 1);
        s.ObjectPosition = OP_GetObjectPosition(s.ObjectID);
      }
      done = i == 1;
      break;
    case C_TYPE:
      s.ObjectType = *p;
      if (s.ObjectType > kLastType) { // no layout to walk: the rest goes unchanged
        s.PassThrough = 1;
        return;
      }
      break;
    case C_SIZE1_DM:
    case C_SIZE1_SK:
    case C_SIZE1_OBJ: {
      const uint8_t area = c == C_SIZE1_DM ? 0 : c == C_SIZE1_SK ? 1 : s.ObjectPosition;
      *p = clamp_u8(scale_value(*p, factor_of(area)));
      break;
    }
    case C_SIZE2_DM:
    case C_SIZE2_SK:
    case C_SIZE2_OBJ:
      if (i == 0) {
        const uint8_t area = c == C_SIZE2_DM ? 0 : c == C_SIZE2_SK ? 1 : s.ObjectPosition;
        put16(p, clamp_u16(scale_value(le16(p), factor_of(area))));
      } else {
        *p = s.propagation;
      }
      done = i == 1;
      break;
    case C_NUM_OBJECTS:
      s.NumberOfObjects = *p;
      first_list(1);
      break;
    case C_NUM_MACROS:
      s.NumberOfMacros = *p;
      first_list(2);
      break;
    case C_NUM_LANGUAGES:
      s.NumberOfLanguages = *p;
      first_list(3);
      break;
    case C_LEN1:
      s.ValueFieldLength = *p;
      break;
    case C_LEN2:
      if (i == 0) s.ValueFieldLength = le16(p);
      done = i == 1;
      break;
    case C_LEN4:
      if (i == 0) s.ValueFieldLength = uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16;
      done = i == 3;
      break;
    case C_REF_COUNT:
      s.ValueFieldLength = VT_POOL_REF_ENTRY_SIZE * *p;
      break;
    case C_LABEL_COUNT:
      if (i == 0) s.ValueFieldLength = VT_POOL_LABEL_ENTRY_SIZE * le16(p);
      done = i == 1;
      break;
    case C_NUM_ROWS:
      s.NumberOfRows = *p;
      break;
    case C_CODE_PLANES:
      done = code_plane_byte(p);
      break;
    case C_FONT_SIZE:
      *p = adapt_font(*p, p[2], factor_of(s.ObjectPosition));
      break;
    case C_FONT_STYLE:
      if (ISO_Application.VT.Properties.GetTextFontInfo) *p &= ISO_Application.VT.Properties.type_attribute;
      break;
    case C_MACRO:
      macro_byte(p, i);
      done = i + 1 >= s.ValueFieldLength;
      break;
    default:
      if (c >= C_BG_DM && c <= C_BAR_COLOUR) colour(p, c);
      break;
    }
  }
  if (done) {
    field_done();
  } else {
    ++s.PositionInField;
  }
}

// The soft-key factor of one axis, kept in 8 bits.
uint32_t axis_factor(uint32_t vt, uint32_t design) {
  if (design == 0) return OP_SCALE_UNIT;
  const uint32_t f = vt * OP_SCALE_UNIT / design;
  return f > 0xFF ? 0xFF : f;
}

void set_geometry(uint16_t dm, uint8_t skx, uint8_t sky, int16_t skox, int16_t skoy, int16_t sax, int16_t say,
                  int16_t hax, int16_t hay, uint8_t coloured, uint8_t sk_pool) {
  OP_DataMaskSize = dm;
  OP_Softkeys_XSize = skx, OP_Softkeys_YSize = sky;
  OP_Softkeys_XOffset = skox, OP_Softkeys_YOffset = skoy;
  OP_SmallArea_XOffset = sax, OP_SmallArea_YOffset = say;
  OP_HeaderArea_XOffset = hax, OP_HeaderArea_YOffset = hay;
  OP_ColouredPool = coloured;
  OP_SoftkeyObjectsPool = sk_pool;
}

} // namespace

// ------------------------------------------------------------ set-up
void OP_SetObjectPoolCharacteristics(uint16_t p_DMSize, uint8_t p_SKSizeX, uint8_t p_SKSizeY, int16_t p_SKOffsetX,
                                     int16_t p_SKOffsetY, int16_t p_SmallAreaOffsetX, int16_t p_SmallAreaOffsetY,
                                     int16_t p_HeaderAreaOffsetX, int16_t p_HeaderAreaOffsetY, uint8_t p_LockColor) {
  set_geometry(p_DMSize, p_SKSizeX, p_SKSizeY, p_SKOffsetX, p_SKOffsetY, p_SmallAreaOffsetX, p_SmallAreaOffsetY,
               p_HeaderAreaOffsetX, p_HeaderAreaOffsetY, p_LockColor, 0);
}

void OP_SetSoftkeyObjectPoolCharacteristics(uint16_t p_DMSize, uint8_t p_SKSizeX, uint8_t p_SKSizeY,
                                            int16_t p_SKOffsetX, int16_t p_SKOffsetY, int16_t p_SmallAreaOffsetX,
                                            int16_t p_SmallAreaOffsetY, int16_t p_HeaderAreaOffsetX,
                                            int16_t p_HeaderAreaOffsetY, uint8_t p_LockColor) {
  set_geometry(p_DMSize, p_SKSizeX, p_SKSizeY, p_SKOffsetX, p_SKOffsetY, p_SmallAreaOffsetX, p_SmallAreaOffsetY,
               p_HeaderAreaOffsetX, p_HeaderAreaOffsetY, p_LockColor, 1);
}

void OP_SetColorTable(const uint8_t* p_pColorTable) { OP_pColorTable = p_pColorTable; }
void OP_SetGroupsTableForFonts(const OP_Group* GroupsTableReference) { OP_pFontGroupsTable = GroupsTableReference; }
void OP_SetGroupsTableForNoneTransparentObjects(uint8_t p_NumOfGroups, const OP_Group* GroupsTableReference) {
  OP_pOpaqueGroupsTable = p_NumOfGroups ? GroupsTableReference : nullptr;
  OP_NumOfOpaque = GroupsTableReference ? p_NumOfGroups : 0;
}
void OP_SetGroupsTableForSmallAreaObjects(const OP_Group* GroupsTableReference) {
  OP_pSmallAreaGroupsTable = GroupsTableReference;
}
void OP_SetGroupsTableForHeaderAreaObjects(const OP_Group* GroupsTableReference) {
  OP_pHeaderAreaGroupsTable = GroupsTableReference;
}

void OP_SetObjectPosition(uint16_t p_ObjectID, uint8_t p_ObjPosition) {
  const uint8_t bit = uint8_t(1u << (p_ObjectID & 7u));
  if (p_ObjPosition)
    OP_SoftkeyObjects[p_ObjectID >> 3] |= bit;
  else
    OP_SoftkeyObjects[p_ObjectID >> 3] &= uint8_t(~bit);
}
uint8_t OP_GetObjectPosition(uint16_t p_ObjectID) {
  return (OP_SoftkeyObjects[p_ObjectID >> 3] >> (p_ObjectID & 7u)) & 1u;
}

void OP_SetGroupsTableForObjectsInSoftkey(uint8_t p_NumOfGroups, const OP_Group* GroupsTableReference) {
  auto mark = [](const OP_Group& g) {
    for (uint32_t id = g.FirstId; id <= g.LastId && id <= 0xFFFFu; ++id) OP_SetObjectPosition(uint16_t(id), 1);
  };
  if (GroupsTableReference)
    for (uint8_t i = 0; i < p_NumOfGroups; ++i) mark(GroupsTableReference[i]);
  for (const OP_Group& g : kServiceSoftkeyGroups) mark(g);
}

uint8_t OP_GetFontGroup(uint16_t p_ObjectID) {
  if (!OP_pFontGroupsTable) return 0;
  for (uint8_t i = 0; i < OP_NUMBER_OF_FONT_GROUPS; ++i)
    if (in_group(&OP_pFontGroupsTable[i], p_ObjectID)) return i;
  return 0;
}

uint8_t OP_GetObjectTransparencyDisable(uint16_t p_ObjectID) {
  if (!OP_pOpaqueGroupsTable) return 0;
  for (uint8_t i = 0; i < OP_NumOfOpaque; ++i)
    if (in_group(&OP_pOpaqueGroupsTable[i], p_ObjectID)) return 1;
  return 0;
}

void OP_DefineDataMaskSizes(uint8_t p_SizeNumber, const uint16_t* p_pSizeArray) {
  if (!p_pSizeArray) p_SizeNumber = 0;
  if (p_SizeNumber > OP_MAX_DM_SIZES) p_SizeNumber = OP_MAX_DM_SIZES;
  OP_NumberOfDMSize = p_SizeNumber;
  for (uint8_t i = 0; i < p_SizeNumber; ++i) OP_DMSizeArray[i] = p_pSizeArray[i];
  if (p_SizeNumber == 0) s_best_size = 0;
  s_default_computed = 0;
}

void OP_DefineDiagObjectPoolScalingTables(uint16_t p_OPIndex, const char* p_pOPName) {
  const char* n = p_pOPName ? p_pOPName : "";
  Printf("\r\nDiag_OP scaling: %s at %u", n, unsigned(p_OPIndex));
  const size_t len = strlen(n);
  const bool small = (len >= 7 && strncmp(n + 5, "X0", 2) == 0) ||
                     (len >= 8 && (strncmp(n + 5, "0XR", 3) == 0 || strncmp(n + 5, "2XR", 3) == 0));
  const VT_Data& p = ISO_Application.VT.Properties;
  const bool touch_kx =
      p.physical_softkeys == 12 && p.hardware == 1 &&
      p.VTName._All_Fields.ManufacturerCode == ISO_Application.ECU_Name._All_Fields.ManufacturerCode &&
      p.x_pixels_mask == 480 && p.y_pixels_mask == 480 && p.x_dots_softkeys == 72 && p.y_dots_softkeys == 72;
  OP_SetObjectPoolCharacteristics(small ? 272 : 400, 64, 48, 0, 0, 0, 0, touch_kx ? 40 : 0, 0, 0);
}

// ------------------------------------------------------------ factors
uint16_t OP_DeterminateBestDataMaskSize(void) {
  if (OP_NumberOfDMSize == 0) return s_best_size = 0;
  const VT_Data& p = ISO_Application.VT.Properties;
  uint32_t side = p.x_pixels_mask < p.y_pixels_mask ? p.x_pixels_mask : p.y_pixels_mask;
  if (p.x_pixels_mask < 200 || p.y_pixels_mask < 200) side = 200;
  int index = -1;
  for (int i = OP_NumberOfDMSize - 1; i >= 0 && index < 0; --i)
    if (OP_DMSizeArray[i] != 0 && side % OP_DMSizeArray[i] == 0) index = i;
  if (index < 0) {
    index = 0;
    auto distance = [&](uint16_t size) { return size > side ? size - side : side - size; };
    const uint32_t first = distance(OP_DMSizeArray[0]);
    for (int i = 1; i < OP_NumberOfDMSize; ++i) {
      const uint16_t size = OP_DMSizeArray[i];
      if (size == 0 || distance(size) >= first) continue;
      const uint32_t k = side / size;
      if (k != 0 && side * OP_SCALE_UNIT / (size * k) > 34) index = i;
    }
  }
  const int16_t chosen = UI_SelectedObjectPool(OP_DMSizeArray[index], OP_NumberOfDMSize, uint16_t(index));
  if (chosen >= 0 && chosen < OP_NumberOfDMSize) index = chosen;
  return s_best_size = OP_DMSizeArray[index];
}

uint16_t OP_GetBestDataMaskSize(void) { return s_best_size; }

void OP_ResetScaling(uint8_t pStoreDefault) {
  _InitialPoolDimensions& d = OP_InitialPoolDimensions;
  d.DataMaskSize = OP_DataMaskSize;
  d.Softkeys_XSize = OP_Softkeys_XSize, d.Softkeys_YSize = OP_Softkeys_YSize;
  d.Softkeys_XOffset = OP_Softkeys_XOffset, d.Softkeys_YOffset = OP_Softkeys_YOffset;
  d.ColouredPool = OP_ColouredPool;
  d.SoftkeyObjectsPool = OP_SoftkeyObjectsPool;
  memset(&OP_ScalingState, 0, sizeof OP_ScalingState);
  OP_ScalingState.ObjectID = 0xFFFE;
  OP_ScalingState_OnSequenceStart = OP_ScalingState;
  memset(&OP_ScalingMacro, 0, sizeof OP_ScalingMacro);
  s_next_position = 0;

  _ResizingCommand& c = OP_CurrentPoolResizingCommand;
  memset(&c, 0, sizeof c);
  const VT_Data& p = ISO_Application.VT.Properties;
  uint32_t w = p.x_pixels_mask, h = p.y_pixels_mask;
  if (w < 200 || h < 200) w = h = 200;
  const uint32_t m = w < h ? w : h;
  // Before the terminal's hardware data are in, the part is sent as drawn.
  const uint32_t size = p.GetHardwareInfo ? d.DataMaskSize : 0;
  uint32_t f = OP_SCALE_UNIT; // a pool without design size is sent as it is
  if (size != 0) {
    f = m * OP_SCALE_UNIT / size;
    if (f > 0xFF) f = 0xFF; // beyond 6.4 the factor does not fit: the largest one that does
    if (f > OP_SCALE_UNIT) {
      const uint32_t g = f / OP_SCALE_UNIT * OP_SCALE_UNIT;
      const uint32_t used = size * g / OP_SCALE_UNIT;
      if (used <= m && (m - used) / 2 <= m / 6) f = g;
    }
    f = f / 5 * 5;
    if (f == 0) f = 5;
  }
  c.DataMaskAreaScale = uint8_t(f);
  c.InflateDataMask = 0;
  if (f >= OP_SCALE_UNIT && size != 0) {
    c.DataMaskArea_XOffset = clamp_i16((int32_t(w) - int32_t(size * f / OP_SCALE_UNIT)) / 2);
    c.DataMaskArea_YOffset = clamp_i16((int32_t(h) - int32_t(size * f / OP_SCALE_UNIT)) / 2);
  }
  c.DataMaskSmallArea_XOffset = OP_SmallArea_XOffset, c.DataMaskSmallArea_YOffset = OP_SmallArea_YOffset;
  c.DataMaskHeaderArea_XOffset = OP_HeaderArea_XOffset, c.DataMaskHeaderArea_YOffset = OP_HeaderArea_YOffset;

  const uint32_t fx = axis_factor(p.x_dots_softkeys, d.Softkeys_XSize);
  const uint32_t fy = axis_factor(p.y_dots_softkeys, d.Softkeys_YSize);
  uint32_t sf = fx < fy ? fx : fy;
  const bool no_keys = !p.GetNoSoftkeysInfo || p.x_dots_softkeys == 0 || p.y_dots_softkeys == 0; // no key size
  if (no_keys) sf = OP_SCALE_UNIT;
  if (sf > OP_SCALE_UNIT) sf = sf / OP_SCALE_UNIT * OP_SCALE_UNIT;
  if (sf == 0) sf = 5;
  c.SoftkeyMaskAreaScale = uint8_t(sf);
  if (sf >= OP_SCALE_UNIT && !no_keys) {
    const int32_t k = int32_t(sf / OP_SCALE_UNIT);
    c.SoftkeyMaskArea_XOffset =
        clamp_i16((int32_t(p.x_dots_softkeys) - int32_t(d.Softkeys_XSize) * k) / 2 - d.Softkeys_XOffset * k);
    c.SoftkeyMaskArea_YOffset =
        clamp_i16((int32_t(p.y_dots_softkeys) - int32_t(d.Softkeys_YSize) * k) / 2 - d.Softkeys_YOffset * k);
  }
  c.colouring_required = p.graphic_type == 2 && !d.ColouredPool && OP_pColorTable ? 1 : 0;
  c.ColourTablePtr = c.colouring_required ? OP_pColorTable : nullptr;
  if (pStoreDefault) {
    OP_DefaultPoolResizing = c;
    s_default_computed = 1;
  }
}

void OP_RetrieveDefaultPoolScaling(void) {
  if (s_default_computed) return;
  const uint16_t best = s_best_size;
  const uint16_t n = OP_GetNumberOfDescriptor();
  char name[OP_LABEL_SIZE + 1];
  uint16_t chosen = 0;
  for (uint16_t i = 1; i <= n && chosen == 0; ++i) {
    OP_RetrieveObjectPoolName(i, name);
    UI_DefineObjectPoolScalingTables(i, name);
    if (best != 0 && OP_DataMaskSize == best) chosen = i;
  }
  if (chosen == 0 && n != 0) {
    OP_RetrieveObjectPoolName(1, name);
    UI_DefineObjectPoolScalingTables(1, name);
  }
  OP_ResetScaling(1);
}

uint8_t OP_GetScaleFactor(uint8_t p_AreaType) { return factor_of(p_AreaType == 1 ? 1 : 0); }
int16_t OP_GetOffsetX(uint8_t p_AreaType) {
  const _ResizingCommand& c = OP_CurrentPoolResizingCommand;
  return p_AreaType == 1 ? c.SoftkeyMaskArea_XOffset : c.DataMaskArea_XOffset;
}
int16_t OP_GetOffsetY(uint8_t p_AreaType) {
  const _ResizingCommand& c = OP_CurrentPoolResizingCommand;
  return p_AreaType == 1 ? c.SoftkeyMaskArea_YOffset : c.DataMaskArea_YOffset;
}
float OP_GetCurrentDataMaskAreaScalingFactor(void) {
  return float(OP_DefaultPoolResizing.DataMaskAreaScale) / float(OP_SCALE_UNIT);
}

void OP_DefaultPoolResizingCommand(uint16_t* scale, uint16_t* x_offset, uint16_t* y_offset) {
  const _ResizingCommand& c = OP_DefaultPoolResizing;
  if (scale) *scale = c.DataMaskAreaScale;
  if (x_offset) *x_offset = uint16_t(c.DataMaskArea_XOffset);
  if (y_offset) *y_offset = uint16_t(c.DataMaskArea_YOffset);
}

// ------------------------------------------------------------ the stream
void OP_ScaleStream(uint8_t* Data, uint32_t length) {
  if (!Data) return;
  for (uint32_t i = 0; i < length; ++i) step(Data + i);
}

namespace {
constexpr uint32_t kChunk = 128, kLookahead = 8;

// Scales `count` (<= kChunk) bytes at `position` into `out`; false when unreadable.
bool scale_chunk(const uint8_t* part, uint32_t position, uint8_t* out, uint32_t count) {
  uint8_t work[kChunk + kLookahead] = {};
  const uint8_t* from = part + position;
  if (OP_ReadMemory(work, from, count + kLookahead) != count + kLookahead && OP_ReadMemory(work, from, count) != count)
    return false; // the lookahead may lie past the part's memory; the chunk itself may not
  OP_ScaleStream(work, count);
  if (out) memcpy(out, work, count);
  s_next_position = position + count;
  return true;
}
} // namespace

uint8_t OP_ProcessScaleObjectPoolData(const uint8_t* part, uint32_t position, uint8_t* buffer, uint32_t count) {
  if (!part || (!buffer && count)) return 0;
  // A partner's shared-data transfer waiting stops the main pool's upload.
  if (OP_LoadAuxOP != 2u && OP_AbandonForSatelliteTransfer()) return 0;
  if (position == 0 || position != s_next_position) {
    // A new part, or the transport went back (a repeated packet) or
    // skipped: start again and walk up to the position.
    OP_ResetScaling(0);
    for (uint32_t at = 0; at < position;) {
      const uint32_t n = position - at < kChunk ? position - at : kChunk;
      if (!scale_chunk(part, at, nullptr, n)) return 0;
      at += n;
    }
  }
  while (count) {
    const uint32_t n = count < kChunk ? count : kChunk;
    if (!scale_chunk(part, position, buffer, n)) return 0;
    position += n, buffer += n, count -= n;
  }
  return 1;
}
