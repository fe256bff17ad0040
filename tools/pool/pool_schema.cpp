// Record layouts of the virtual-terminal object types 0..39, in the order
// the bytes follow the object identifier and the type byte.
#include "pool_schema.h"

#include <cstring>

namespace pool {
namespace {

// Type groups used by references.
const std::vector<uint8_t> kMasks{1, 2};
const std::vector<uint8_t> kSoftKeyMask{4};
const std::vector<uint8_t> kNumberVariable{21};
const std::vector<uint8_t> kStringVariable{22};
const std::vector<uint8_t> kFont{23};
const std::vector<uint8_t> kLine{24};
const std::vector<uint8_t> kFill{25};
const std::vector<uint8_t> kInputAttributes{26, 38};
const std::vector<uint8_t> kPicture{20};
const std::vector<uint8_t> kNameObject{11, 27}; // an output string, or a pointer to one
const std::vector<uint8_t> kAny{};

Element u8(const char* n, int64_t d = 0) { return {Kind::U8, n, d, ListKind::Children, 0, {}}; }
Element u16(const char* n, int64_t d = kRequired) { return {Kind::U16, n, d, ListKind::Children, 0, {}}; }
Element u32(const char* n, int64_t d = 0) { return {Kind::U32, n, d, ListKind::Children, 0, {}}; }
Element i16(const char* n, int64_t d = 0) { return {Kind::I16, n, d, ListKind::Children, 0, {}}; }
Element i32(const char* n, int64_t d = 0) { return {Kind::I32, n, d, ListKind::Children, 0, {}}; }
Element f32(const char* n) { return {Kind::F32, n, 1, ListKind::Children, 0, {}}; }
Element colour(const char* n, int64_t d) { return {Kind::Colour, n, d, ListKind::Children, 0, {}}; }
Element ref(const char* n, const std::vector<uint8_t>& types, int64_t d = 0xFFFF) {
  return {Kind::Ref, n, d, ListKind::Children, 0, types};
}
Element text1(const char* n) { return {Kind::Text1, n, 0, ListKind::Children, 0, {}}; }
Element text2(const char* n) { return {Kind::Text2, n, 0, ListKind::Children, 0, {}}; }
Element count(ListKind l, uint8_t size = 1) { return {Kind::Count, nullptr, 0, l, size, {}}; }
Element list(ListKind l) { return {Kind::List, nullptr, 0, l, 0, {}}; }

using L = ListKind;

std::vector<ObjectSchema> build() {
  std::vector<ObjectSchema> s;
  s.push_back({0,
               "working_set",
               {colour("background", 1), u8("selectable", 1), ref("active_mask", kMasks, kRequired), count(L::Children),
                count(L::Macros), count(L::Languages), list(L::Children), list(L::Macros), list(L::Languages)}});
  s.push_back({1,
               "data_mask",
               {colour("background", 1), ref("soft_key_mask", kSoftKeyMask), count(L::Children), count(L::Macros),
                list(L::Children), list(L::Macros)}});
  s.push_back({2,
               "alarm_mask",
               {colour("background", 1), ref("soft_key_mask", kSoftKeyMask), u8("priority", 1),
                u8("acoustic_signal", 3), count(L::Children), count(L::Macros), list(L::Children), list(L::Macros)}});
  s.push_back({3,
               "container",
               {u16("width"), u16("height"), u8("hidden", 0), count(L::Children), count(L::Macros), list(L::Children),
                list(L::Macros)}});
  s.push_back({4,
               "soft_key_mask",
               {colour("background", 1), count(L::Objects), count(L::Macros), list(L::Objects), list(L::Macros)}});
  s.push_back({5,
               "key",
               {colour("background", 1), u8("key_code", kRequired), count(L::Children), count(L::Macros),
                list(L::Children), list(L::Macros)}});
  s.push_back(
      {6,
       "button",
       {u16("width"), u16("height"), colour("background", 7), colour("border_colour", 0), u8("key_code", kRequired),
        u8("options", 0), count(L::Children), count(L::Macros), list(L::Children), list(L::Macros)}});
  s.push_back(
      {7,
       "input_boolean",
       {colour("background", 1), u16("width"), ref("foreground", kFont, kRequired), ref("variable", kNumberVariable),
        u8("value", 0), u8("enabled", 1), count(L::Macros), list(L::Macros)}});
  s.push_back({8,
               "input_string",
               {u16("width"), u16("height"), colour("background", 1), ref("font", kFont, kRequired),
                ref("input_attributes", kInputAttributes), u8("options", 0), ref("variable", kStringVariable),
                u8("justification", 0), text1("value"), u8("enabled", 1), count(L::Macros), list(L::Macros)}});
  s.push_back({9,
               "input_number",
               {u16("width"), u16("height"), colour("background", 1), ref("font", kFont, kRequired), u8("options", 0),
                ref("variable", kNumberVariable), u32("value", 0), u32("min", 0), u32("max", 0xFFFFFFFF),
                i32("offset", 0), f32("scale"), u8("decimals", 0), u8("format", 0), u8("justification", 0),
                u8("options2", 1), count(L::Macros), list(L::Macros)}});
  s.push_back({10,
               "input_list",
               {u16("width"), u16("height"), ref("variable", kNumberVariable), u8("value", 0), count(L::Items),
                u8("options", 1), count(L::Macros), list(L::Items), list(L::Macros)}});
  s.push_back(
      {11,
       "output_string",
       {u16("width"), u16("height"), colour("background", 1), ref("font", kFont, kRequired), u8("options", 0),
        ref("variable", kStringVariable), u8("justification", 0), text2("value"), count(L::Macros), list(L::Macros)}});
  s.push_back({12,
               "output_number",
               {u16("width"), u16("height"), colour("background", 1), ref("font", kFont, kRequired), u8("options", 0),
                ref("variable", kNumberVariable), u32("value", 0), i32("offset", 0), f32("scale"), u8("decimals", 0),
                u8("format", 0), u8("justification", 0), count(L::Macros), list(L::Macros)}});
  s.push_back({13,
               "output_line",
               {ref("line_attributes", kLine, kRequired), u16("width"), u16("height"), u8("direction", 0),
                count(L::Macros), list(L::Macros)}});
  s.push_back({14,
               "output_rectangle",
               {ref("line_attributes", kLine, kRequired), u16("width"), u16("height"), u8("line_suppression", 0),
                ref("fill_attributes", kFill), count(L::Macros), list(L::Macros)}});
  s.push_back(
      {15,
       "output_ellipse",
       {ref("line_attributes", kLine, kRequired), u16("width"), u16("height"), u8("ellipse_type", 0),
        u8("start_angle", 0), u8("end_angle", 0), ref("fill_attributes", kFill), count(L::Macros), list(L::Macros)}});
  s.push_back({16,
               "output_polygon",
               {u16("width"), u16("height"), ref("line_attributes", kLine, kRequired), ref("fill_attributes", kFill),
                u8("polygon_type", 0), count(L::Points), count(L::Macros), list(L::Points), list(L::Macros)}});
  s.push_back(
      {17,
       "output_meter",
       {u16("width"), colour("needle_colour", 0), colour("border_colour", 0), colour("arc_colour", 0), u8("options", 0),
        u8("ticks", 0), u8("start_angle", 0), u8("end_angle", 90), u16("min", 0), u16("max", 100),
        ref("variable", kNumberVariable), u16("value", 0), count(L::Macros), list(L::Macros)}});
  s.push_back({18,
               "output_linear_bar_graph",
               {u16("width"), u16("height"), colour("colour", 0), colour("target_line_colour", 0), u8("options", 0),
                u8("ticks", 0), u16("min", 0), u16("max", 100), ref("variable", kNumberVariable), u16("value", 0),
                ref("target_variable", kNumberVariable), u16("target", 0), count(L::Macros), list(L::Macros)}});
  s.push_back({19,
               "output_arched_bar_graph",
               {u16("width"), u16("height"), colour("colour", 0), colour("target_line_colour", 0), u8("options", 0),
                u8("start_angle", 0), u8("end_angle", 90), u16("bar_width"), u16("min", 0), u16("max", 100),
                ref("variable", kNumberVariable), u16("value", 0), ref("target_variable", kNumberVariable),
                u16("target", 0), count(L::Macros), list(L::Macros)}});
  s.push_back(
      {20,
       "picture_graphic",
       {u16("width"), u16("actual_width"), u16("actual_height"), u8("format", 0), u8("options", 0),
        colour("transparency_colour", 0), count(L::RawData, 4), count(L::Macros), list(L::RawData), list(L::Macros)}});
  s.push_back({21, "number_variable", {u32("value", 0)}});
  s.push_back({22, "string_variable", {text2("value")}});
  s.push_back(
      {23,
       "font_attributes",
       {colour("colour", 0), u8("size", 0), u8("font_type", 0), u8("style", 0), count(L::Macros), list(L::Macros)}});
  s.push_back({24,
               "line_attributes",
               {colour("colour", 0), u8("line_width", 1), u16("line_art", 0xFFFF), count(L::Macros), list(L::Macros)}});
  s.push_back({25,
               "fill_attributes",
               {u8("fill_type", 0), colour("colour", 0), ref("pattern", kPicture), count(L::Macros), list(L::Macros)}});
  s.push_back(
      {26, "input_attributes", {u8("validation_type", 0), text1("validation"), count(L::Macros), list(L::Macros)}});
  s.push_back({27, "object_pointer", {ref("value", kAny)}});
  s.push_back({28, "macro", {count(L::Commands, 2), list(L::Commands)}});
  s.push_back({29,
               "auxiliary_function",
               {colour("background", 1), u8("function_type", 0), count(L::Children), list(L::Children)}});
  s.push_back({30,
               "auxiliary_input",
               {colour("background", 1), u8("function_type", 0), u8("input_id", kRequired), count(L::Children),
                list(L::Children)}});
  s.push_back({31,
               "auxiliary_function_2",
               {colour("background", 1), u8("function_attributes", 0), count(L::Children), list(L::Children)}});
  s.push_back({32,
               "auxiliary_input_2",
               {colour("background", 1), u8("function_attributes", 0), count(L::Children), list(L::Children)}});
  s.push_back({33, "auxiliary_designator", {u8("pointer_type", 0), ref("value", kAny)}});
  s.push_back(
      {34,
       "window_mask",
       {u8("width", kRequired), u8("height", kRequired), u8("window_type", 0), colour("background", 1),
        u8("options", 0), ref("name", kNameObject), ref("title", kNameObject), ref("icon", kAny), count(L::Objects),
        count(L::Children), count(L::Macros), list(L::Objects), list(L::Children), list(L::Macros)}});
  s.push_back({35,
               "key_group",
               {u8("options", 0), ref("name", kNameObject), ref("icon", kAny), count(L::Objects), count(L::Macros),
                list(L::Objects), list(L::Macros)}});
  s.push_back({36,
               "graphics_context",
               {u16("viewport_width"), u16("viewport_height"), i16("viewport_x", 0), i16("viewport_y", 0),
                u16("canvas_width"), u16("canvas_height"), f32("zoom"), i16("cursor_x", 0), i16("cursor_y", 0),
                colour("foreground", 0), colour("background", 1), ref("font", kFont), ref("line_attributes", kLine),
                ref("fill_attributes", kFill), u8("format", 0), u8("options", 0), colour("transparency_colour", 0)}});
  s.push_back({37,
               "output_list",
               {u16("width"), u16("height"), ref("variable", kNumberVariable), u8("value", 0), count(L::Items),
                count(L::Macros), list(L::Items), list(L::Macros)}});
  s.push_back({38, "extended_input_attributes", {u8("validation_type", 0), count(L::CodePlanes), list(L::CodePlanes)}});
  s.push_back({39, "colour_map", {count(L::ColourMap, 2), list(L::ColourMap)}});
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
    return 6;
  case ListKind::Objects:
  case ListKind::Items:
  case ListKind::Macros:
  case ListKind::Languages:
    return 2;
  case ListKind::Points:
    return 4;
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
  case 3:  // container
  case 6:  // button
  case 27: // object pointer
  case 33: // auxiliary control designator pointer
  case 36: // graphics context
  case 37:
    return true; // output list
  default:
    return type >= 7 && type <= 20; // input fields, output fields and shapes, picture graphic
  }
}

} // namespace pool
