// The terminal's object-pool format as the runtime's pool scaling and the
// pool tools (tools/pool/) both read and write it: the object types of an
// object record's type byte, the sizes of the entries of an object's lists,
// and the identifier that stands for no object. Names only, no state; it
// includes nothing of the firmware, so the host tools take it as it is.
#pragma once

#include <stdint.h>

// ------------------------------------------------------------ object types
// The type byte after the object identifier of every object record.
enum vt_object_type : uint8_t {
  VT_OBJECT_WORKING_SET = 0,
  VT_OBJECT_DATA_MASK = 1,
  VT_OBJECT_ALARM_MASK = 2,
  VT_OBJECT_CONTAINER = 3,
  VT_OBJECT_SOFT_KEY_MASK = 4,
  VT_OBJECT_KEY = 5,
  VT_OBJECT_BUTTON = 6,
  VT_OBJECT_INPUT_BOOLEAN = 7,
  VT_OBJECT_INPUT_STRING = 8,
  VT_OBJECT_INPUT_NUMBER = 9,
  VT_OBJECT_INPUT_LIST = 10,
  VT_OBJECT_OUTPUT_STRING = 11,
  VT_OBJECT_OUTPUT_NUMBER = 12,
  VT_OBJECT_OUTPUT_LINE = 13,
  VT_OBJECT_OUTPUT_RECTANGLE = 14,
  VT_OBJECT_OUTPUT_ELLIPSE = 15,
  VT_OBJECT_OUTPUT_POLYGON = 16,
  VT_OBJECT_OUTPUT_METER = 17,
  VT_OBJECT_OUTPUT_LINEAR_BAR_GRAPH = 18,
  VT_OBJECT_OUTPUT_ARCHED_BAR_GRAPH = 19,
  VT_OBJECT_PICTURE_GRAPHIC = 20,
  VT_OBJECT_NUMBER_VARIABLE = 21,
  VT_OBJECT_STRING_VARIABLE = 22,
  VT_OBJECT_FONT_ATTRIBUTES = 23,
  VT_OBJECT_LINE_ATTRIBUTES = 24,
  VT_OBJECT_FILL_ATTRIBUTES = 25,
  VT_OBJECT_INPUT_ATTRIBUTES = 26,
  VT_OBJECT_OBJECT_POINTER = 27,
  VT_OBJECT_MACRO = 28,
  VT_OBJECT_AUXILIARY_FUNCTION = 29,
  VT_OBJECT_AUXILIARY_INPUT = 30,
  VT_OBJECT_AUXILIARY_FUNCTION_2 = 31,
  VT_OBJECT_AUXILIARY_INPUT_2 = 32,
  VT_OBJECT_AUXILIARY_DESIGNATOR = 33,
  VT_OBJECT_WINDOW_MASK = 34,
  VT_OBJECT_KEY_GROUP = 35,
  VT_OBJECT_GRAPHICS_CONTEXT = 36,
  VT_OBJECT_OUTPUT_LIST = 37,
  VT_OBJECT_EXTENDED_INPUT_ATTRIBUTES = 38,
  VT_OBJECT_COLOUR_MAP = 39,
  VT_OBJECT_LABEL_REFERENCE_LIST = 40,
};

// ------------------------------------------------------------ record entries
#define VT_OBJECT_ID_NONE 0xFFFFu         // a reference to no object
#define VT_POOL_REF_ENTRY_SIZE 2u         // object, macro and item lists: one identifier (macros: event, macro)
#define VT_POOL_CHILD_ENTRY_SIZE 6u       // children: identifier, signed x, signed y
#define VT_POOL_POINT_ENTRY_SIZE 4u       // polygon points: unsigned x, unsigned y
#define VT_POOL_LABEL_ENTRY_SIZE 7u       // object labels: identifier, string variable, font type, graphic
#define VT_POOL_CODE_PLANE_RANGE_SIZE 4u  // a code plane's character range: first, last (2 bytes each)
#define VT_POOL_CODE_PLANE_HEADER_SIZE 2u // a code plane's number and count of ranges
