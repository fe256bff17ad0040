// Record layouts of the virtual-terminal object types 0..39, in the order
// the bytes follow the object identifier and the type byte.
#include "pool_schema.h"

#include <cstring>

#include "vt_pool_format.h"

namespace pool {
namespace {

// Type groups used by references.
const std::vector<uint8_t> kMasks{VT_OBJECT_DATA_MASK, VT_OBJECT_ALARM_MASK};
const std::vector<uint8_t> kSoftKeyMask{VT_OBJECT_SOFT_KEY_MASK};
const std::vector<uint8_t> kNumberVariable{VT_OBJECT_NUMBER_VARIABLE};
const std::vector<uint8_t> kStringVariable{VT_OBJECT_STRING_VARIABLE};
const std::vector<uint8_t> kFont{VT_OBJECT_FONT_ATTRIBUTES};
const std::vector<uint8_t> kLine{VT_OBJECT_LINE_ATTRIBUTES};
const std::vector<uint8_t> kFill{VT_OBJECT_FILL_ATTRIBUTES};
const std::vector<uint8_t> kInputAttributes{VT_OBJECT_INPUT_ATTRIBUTES, VT_OBJECT_EXTENDED_INPUT_ATTRIBUTES};
const std::vector<uint8_t> kPicture{VT_OBJECT_PICTURE_GRAPHIC};
const std::vector<uint8_t> kNameObject{VT_OBJECT_OUTPUT_STRING,
                                       VT_OBJECT_OBJECT_POINTER}; // an output string, or a pointer to one
const std::vector<uint8_t> kAny{};

Element u8(const char* n, int64_t d = 0) { return {Kind::U8, n, d, ListKind::Children, 0, {}}; }
Element u16(const char* n, int64_t d = kRequired) { return {Kind::U16, n, d, ListKind::Children, 0, {}}; }
Element u32(const char* n, int64_t d = 0) { return {Kind::U32, n, d, ListKind::Children, 0, {}}; }
Element i16(const char* n, int64_t d = 0) { return {Kind::I16, n, d, ListKind::Children, 0, {}}; }
Element i32(const char* n, int64_t d = 0) { return {Kind::I32, n, d, ListKind::Children, 0, {}}; }
Element f32(const char* n) { return {Kind::F32, n, 1, ListKind::Children, 0, {}}; }
Element colour(const char* n, int64_t d) { return {Kind::Colour, n, d, ListKind::Children, 0, {}}; }
Element ref(const char* n, const std::vector<uint8_t>& types, int64_t d = VT_OBJECT_ID_NONE) {
  return {Kind::Ref, n, d, ListKind::Children, 0, types};
}
Element text1(const char* n) { return {Kind::Text1, n, 0, ListKind::Children, 0, {}}; }
Element text2(const char* n) { return {Kind::Text2, n, 0, ListKind::Children, 0, {}}; }
Element count(ListKind l, uint8_t size = 1) { return {Kind::Count, nullptr, 0, l, size, {}}; }
Element list(ListKind l) { return {Kind::List, nullptr, 0, l, 0, {}}; }

using L = ListKind;

// The masks, the container and the keys.
void add_masks_and_keys(std::vector<ObjectSchema>& s) {
  s.push_back({VT_OBJECT_WORKING_SET,
               "working_set",
               {colour("background", 1), u8("selectable", 1), ref("active_mask", kMasks, kRequired), count(L::Children),
                count(L::Macros), count(L::Languages), list(L::Children), list(L::Macros), list(L::Languages)}});
  s.push_back({VT_OBJECT_DATA_MASK,
               "data_mask",
               {colour("background", 1), ref("soft_key_mask", kSoftKeyMask), count(L::Children), count(L::Macros),
                list(L::Children), list(L::Macros)}});
  s.push_back({VT_OBJECT_ALARM_MASK,
               "alarm_mask",
               {colour("background", 1), ref("soft_key_mask", kSoftKeyMask), u8("priority", 1),
                u8("acoustic_signal", 3), count(L::Children), count(L::Macros), list(L::Children), list(L::Macros)}});
  s.push_back({VT_OBJECT_CONTAINER,
               "container",
               {u16("width"), u16("height"), u8("hidden", 0), count(L::Children), count(L::Macros), list(L::Children),
                list(L::Macros)}});
  s.push_back({VT_OBJECT_SOFT_KEY_MASK,
               "soft_key_mask",
               {colour("background", 1), count(L::Objects), count(L::Macros), list(L::Objects), list(L::Macros)}});
  s.push_back({VT_OBJECT_KEY,
               "key",
               {colour("background", 1), u8("key_code", kRequired), count(L::Children), count(L::Macros),
                list(L::Children), list(L::Macros)}});
  s.push_back(
      {VT_OBJECT_BUTTON,
       "button",
       {u16("width"), u16("height"), colour("background", 7), colour("border_colour", 0), u8("key_code", kRequired),
        u8("options", 0), count(L::Children), count(L::Macros), list(L::Children), list(L::Macros)}});
}

// The input fields.
void add_inputs(std::vector<ObjectSchema>& s) {
  s.push_back(
      {VT_OBJECT_INPUT_BOOLEAN,
       "input_boolean",
       {colour("background", 1), u16("width"), ref("foreground", kFont, kRequired), ref("variable", kNumberVariable),
        u8("value", 0), u8("enabled", 1), count(L::Macros), list(L::Macros)}});
  s.push_back({VT_OBJECT_INPUT_STRING,
               "input_string",
               {u16("width"), u16("height"), colour("background", 1), ref("font", kFont, kRequired),
                ref("input_attributes", kInputAttributes), u8("options", 0), ref("variable", kStringVariable),
                u8("justification", 0), text1("value"), u8("enabled", 1), count(L::Macros), list(L::Macros)}});
  s.push_back({VT_OBJECT_INPUT_NUMBER,
               "input_number",
               {u16("width"), u16("height"), colour("background", 1), ref("font", kFont, kRequired), u8("options", 0),
                ref("variable", kNumberVariable), u32("value", 0), u32("min", 0), u32("max", 0xFFFFFFFF),
                i32("offset", 0), f32("scale"), u8("decimals", 0), u8("format", 0), u8("justification", 0),
                u8("options2", 1), count(L::Macros), list(L::Macros)}});
  s.push_back({VT_OBJECT_INPUT_LIST,
               "input_list",
               {u16("width"), u16("height"), ref("variable", kNumberVariable), u8("value", 0), count(L::Items),
                u8("options", 1), count(L::Macros), list(L::Items), list(L::Macros)}});
}

// The output fields, shapes and graphics.
void add_outputs(std::vector<ObjectSchema>& s) {
  s.push_back(
      {VT_OBJECT_OUTPUT_STRING,
       "output_string",
       {u16("width"), u16("height"), colour("background", 1), ref("font", kFont, kRequired), u8("options", 0),
        ref("variable", kStringVariable), u8("justification", 0), text2("value"), count(L::Macros), list(L::Macros)}});
  s.push_back({VT_OBJECT_OUTPUT_NUMBER,
               "output_number",
               {u16("width"), u16("height"), colour("background", 1), ref("font", kFont, kRequired), u8("options", 0),
                ref("variable", kNumberVariable), u32("value", 0), i32("offset", 0), f32("scale"), u8("decimals", 0),
                u8("format", 0), u8("justification", 0), count(L::Macros), list(L::Macros)}});
  s.push_back({VT_OBJECT_OUTPUT_LINE,
               "output_line",
               {ref("line_attributes", kLine, kRequired), u16("width"), u16("height"), u8("direction", 0),
                count(L::Macros), list(L::Macros)}});
  s.push_back({VT_OBJECT_OUTPUT_RECTANGLE,
               "output_rectangle",
               {ref("line_attributes", kLine, kRequired), u16("width"), u16("height"), u8("line_suppression", 0),
                ref("fill_attributes", kFill), count(L::Macros), list(L::Macros)}});
  s.push_back(
      {VT_OBJECT_OUTPUT_ELLIPSE,
       "output_ellipse",
       {ref("line_attributes", kLine, kRequired), u16("width"), u16("height"), u8("ellipse_type", 0),
        u8("start_angle", 0), u8("end_angle", 0), ref("fill_attributes", kFill), count(L::Macros), list(L::Macros)}});
  s.push_back({VT_OBJECT_OUTPUT_POLYGON,
               "output_polygon",
               {u16("width"), u16("height"), ref("line_attributes", kLine, kRequired), ref("fill_attributes", kFill),
                u8("polygon_type", 0), count(L::Points), count(L::Macros), list(L::Points), list(L::Macros)}});
  s.push_back(
      {VT_OBJECT_OUTPUT_METER,
       "output_meter",
       {u16("width"), colour("needle_colour", 0), colour("border_colour", 0), colour("arc_colour", 0), u8("options", 0),
        u8("ticks", 0), u8("start_angle", 0), u8("end_angle", 90), u16("min", 0), u16("max", 100),
        ref("variable", kNumberVariable), u16("value", 0), count(L::Macros), list(L::Macros)}});
  s.push_back({VT_OBJECT_OUTPUT_LINEAR_BAR_GRAPH,
               "output_linear_bar_graph",
               {u16("width"), u16("height"), colour("colour", 0), colour("target_line_colour", 0), u8("options", 0),
                u8("ticks", 0), u16("min", 0), u16("max", 100), ref("variable", kNumberVariable), u16("value", 0),
                ref("target_variable", kNumberVariable), u16("target", 0), count(L::Macros), list(L::Macros)}});
  s.push_back({VT_OBJECT_OUTPUT_ARCHED_BAR_GRAPH,
               "output_arched_bar_graph",
               {u16("width"), u16("height"), colour("colour", 0), colour("target_line_colour", 0), u8("options", 0),
                u8("start_angle", 0), u8("end_angle", 90), u16("bar_width"), u16("min", 0), u16("max", 100),
                ref("variable", kNumberVariable), u16("value", 0), ref("target_variable", kNumberVariable),
                u16("target", 0), count(L::Macros), list(L::Macros)}});
  s.push_back(
      {VT_OBJECT_PICTURE_GRAPHIC,
       "picture_graphic",
       {u16("width"), u16("actual_width"), u16("actual_height"), u8("format", 0), u8("options", 0),
        colour("transparency_colour", 0), count(L::RawData, 4), count(L::Macros), list(L::RawData), list(L::Macros)}});
}

// The variables, the attributes, the pointer and the macro.
void add_variables_and_attributes(std::vector<ObjectSchema>& s) {
  s.push_back({VT_OBJECT_NUMBER_VARIABLE, "number_variable", {u32("value", 0)}});
  s.push_back({VT_OBJECT_STRING_VARIABLE, "string_variable", {text2("value")}});
  s.push_back(
      {VT_OBJECT_FONT_ATTRIBUTES,
       "font_attributes",
       {colour("colour", 0), u8("size", 0), u8("font_type", 0), u8("style", 0), count(L::Macros), list(L::Macros)}});
  s.push_back({VT_OBJECT_LINE_ATTRIBUTES,
               "line_attributes",
               {colour("colour", 0), u8("line_width", 1), u16("line_art", 0xFFFF), count(L::Macros), list(L::Macros)}});
  s.push_back({VT_OBJECT_FILL_ATTRIBUTES,
               "fill_attributes",
               {u8("fill_type", 0), colour("colour", 0), ref("pattern", kPicture), count(L::Macros), list(L::Macros)}});
  s.push_back({VT_OBJECT_INPUT_ATTRIBUTES,
               "input_attributes",
               {u8("validation_type", 0), text1("validation"), count(L::Macros), list(L::Macros)}});
  s.push_back({VT_OBJECT_OBJECT_POINTER, "object_pointer", {ref("value", kAny)}});
  s.push_back({VT_OBJECT_MACRO, "macro", {count(L::Commands, 2), list(L::Commands)}});
}

// The auxiliary control's objects.
void add_auxiliary(std::vector<ObjectSchema>& s) {
  s.push_back({VT_OBJECT_AUXILIARY_FUNCTION,
               "auxiliary_function",
               {colour("background", 1), u8("function_type", 0), count(L::Children), list(L::Children)}});
  s.push_back({VT_OBJECT_AUXILIARY_INPUT,
               "auxiliary_input",
               {colour("background", 1), u8("function_type", 0), u8("input_id", kRequired), count(L::Children),
                list(L::Children)}});
  s.push_back({VT_OBJECT_AUXILIARY_FUNCTION_2,
               "auxiliary_function_2",
               {colour("background", 1), u8("function_attributes", 0), count(L::Children), list(L::Children)}});
  s.push_back({VT_OBJECT_AUXILIARY_INPUT_2,
               "auxiliary_input_2",
               {colour("background", 1), u8("function_attributes", 0), count(L::Children), list(L::Children)}});
  s.push_back({VT_OBJECT_AUXILIARY_DESIGNATOR, "auxiliary_designator", {u8("pointer_type", 0), ref("value", kAny)}});
}

// The window masks, key groups, graphics context, output list, extended input attributes and colour map.
void add_window_and_context_objects(std::vector<ObjectSchema>& s) {
  s.push_back(
      {VT_OBJECT_WINDOW_MASK,
       "window_mask",
       {u8("width", kRequired), u8("height", kRequired), u8("window_type", 0), colour("background", 1),
        u8("options", 0), ref("name", kNameObject), ref("title", kNameObject), ref("icon", kAny), count(L::Objects),
        count(L::Children), count(L::Macros), list(L::Objects), list(L::Children), list(L::Macros)}});
  s.push_back({VT_OBJECT_KEY_GROUP,
               "key_group",
               {u8("options", 0), ref("name", kNameObject), ref("icon", kAny), count(L::Objects), count(L::Macros),
                list(L::Objects), list(L::Macros)}});
  s.push_back({VT_OBJECT_GRAPHICS_CONTEXT,
               "graphics_context",
               {u16("viewport_width"), u16("viewport_height"), i16("viewport_x", 0), i16("viewport_y", 0),
                u16("canvas_width"), u16("canvas_height"), f32("zoom"), i16("cursor_x", 0), i16("cursor_y", 0),
                colour("foreground", 0), colour("background", 1), ref("font", kFont), ref("line_attributes", kLine),
                ref("fill_attributes", kFill), u8("format", 0), u8("options", 0), colour("transparency_colour", 0)}});
  s.push_back({VT_OBJECT_OUTPUT_LIST,
               "output_list",
               {u16("width"), u16("height"), ref("variable", kNumberVariable), u8("value", 0), count(L::Items),
                count(L::Macros), list(L::Items), list(L::Macros)}});
  s.push_back({VT_OBJECT_EXTENDED_INPUT_ATTRIBUTES,
               "extended_input_attributes",
               {u8("validation_type", 0), count(L::CodePlanes), list(L::CodePlanes)}});
  s.push_back({VT_OBJECT_COLOUR_MAP, "colour_map", {count(L::ColourMap, 2), list(L::ColourMap)}});
}

std::vector<ObjectSchema> build() {
  std::vector<ObjectSchema> s;
  add_masks_and_keys(s);
  add_inputs(s);
  add_outputs(s);
  add_variables_and_attributes(s);
  add_auxiliary(s);
  add_window_and_context_objects(s);
  return s;
}

} // namespace

const std::vector<ObjectSchema>& object_schemas() {
  static const std::vector<ObjectSchema> s = build();
  return s;
}

const ObjectSchema* schema_by_keyword(const std::string& keyword) {
  for (const auto& s : object_schemas())
    if (keyword == s.keyword) return &s;
  return nullptr;
}

const ObjectSchema* schema_by_type(uint8_t type) {
  const auto& all = object_schemas();
  return type < all.size() ? &all[type] : nullptr;
}

const char* list_keyword(ListKind k) {
  switch (k) {
  case ListKind::Children:
    return "child";
  case ListKind::Objects:
    return "object";
  case ListKind::Items:
    return "item";
  case ListKind::Macros:
    return "macro";
  case ListKind::Languages:
    return "language";
  case ListKind::Points:
    return "point";
  case ListKind::RawData:
    return "data";
  case ListKind::Commands:
    return "command";
  case ListKind::ColourMap:
    return "data";
  case ListKind::CodePlanes:
    return "range";
  }
  return "";
}

unsigned list_entry_size(ListKind k) {
  switch (k) {
  case ListKind::Children:
    return VT_POOL_CHILD_ENTRY_SIZE;
  case ListKind::Objects:
  case ListKind::Items:
  case ListKind::Macros:
  case ListKind::Languages:
    return VT_POOL_REF_ENTRY_SIZE;
  case ListKind::Points:
    return VT_POOL_POINT_ENTRY_SIZE;
  case ListKind::RawData:
  case ListKind::Commands:
  case ListKind::ColourMap:
    return 1;
  case ListKind::CodePlanes:
    return 0;
  }
  return 0;
}

bool is_drawable(uint8_t type) {
  switch (type) {
  case VT_OBJECT_CONTAINER:
  case VT_OBJECT_BUTTON:
  case VT_OBJECT_OBJECT_POINTER:
  case VT_OBJECT_AUXILIARY_DESIGNATOR:
  case VT_OBJECT_GRAPHICS_CONTEXT:
  case VT_OBJECT_OUTPUT_LIST:
    return true;
  default: // input fields, output fields and shapes, picture graphic
    return type >= VT_OBJECT_INPUT_BOOLEAN && type <= VT_OBJECT_PICTURE_GRAPHIC;
  }
}

} // namespace pool
