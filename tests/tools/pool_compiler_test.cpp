// The object-pool compiler: every object type 0..39 written from a small
// description, compared with its bytes worked out by hand from the ISO
// 11783-6 layout (identifier, type, attributes, counts, lists, all
// little-endian); and the faults a description can hold, each reported with
// its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pool_compiler.h"
#include "pool_schema.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ObjectCase {
  const char* description;
  Bytes expected;
};

// One case per object type, in type order.
const ObjectCase kObjects[] = {
    {"working_set 0 background=1 selectable=1 active_mask=1000\n  child 2000 -5 300\n  macro 1 7\n  language en",
     {0x00, 0x00, 0x00, 0x01, 0x01, 0xE8, 0x03, 0x01, 0x01, 0x01,
      0xD0, 0x07, 0xFB, 0xFF, 0x2C, 0x01, 0x01, 0x07, 'e',  'n'}},
    {"data_mask 1000 background=2 soft_key_mask=4000\n  child 2000 10 20",
     {0xE8, 0x03, 0x01, 0x02, 0xA0, 0x0F, 0x01, 0x00, 0xD0, 0x07, 0x0A, 0x00, 0x14, 0x00}},
    {"alarm_mask 1001 background=12 soft_key_mask=none priority=0 acoustic_signal=2",
     {0xE9, 0x03, 0x02, 0x0C, 0xFF, 0xFF, 0x00, 0x02, 0x00, 0x00}},
    {"container 2000 width=300 height=40 hidden=1\n  child 2001 0 0",
     {0xD0, 0x07, 0x03, 0x2C, 0x01, 0x28, 0x00, 0x01, 0x01, 0x00, 0xD1, 0x07, 0x00, 0x00, 0x00, 0x00}},
    {"soft_key_mask 4000 background=3\n  object 5000\n  object 5001\n  macro 2 3",
     {0xA0, 0x0F, 0x04, 0x03, 0x02, 0x01, 0x88, 0x13, 0x89, 0x13, 0x02, 0x03}},
    {"key 5000 background=1 key_code=7\n  child 2001 2 3",
     {0x88, 0x13, 0x05, 0x01, 0x07, 0x01, 0x00, 0xD1, 0x07, 0x02, 0x00, 0x03, 0x00}},
    {"button 6000 width=100 height=50 background=7 border_colour=0 key_code=9 options=1",
     {0x70, 0x17, 0x06, 0x64, 0x00, 0x32, 0x00, 0x07, 0x00, 0x09, 0x01, 0x00, 0x00}},
    {"input_boolean 7000 background=1 width=20 foreground=23000 variable=none value=1 enabled=1",
     {0x58, 0x1B, 0x07, 0x01, 0x14, 0x00, 0xD8, 0x59, 0xFF, 0xFF, 0x01, 0x01, 0x00}},
    {"input_string 8000 width=100 height=20 background=1 font=23000 input_attributes=26000 options=0 "
     "variable=none justification=0 value=\"AB\" length=4 enabled=1",
     {0x40, 0x1F, 0x08, 0x64, 0x00, 0x14, 0x00, 0x01, 0xD8, 0x59, 0x90, 0x65,
      0x00, 0xFF, 0xFF, 0x00, 0x04, 'A',  'B',  ' ',  ' ',  0x01, 0x00}},
    {"input_number 9000 width=80 height=20 background=1 font=23000 options=0 variable=21000 value=5 min=0 "
     "max=1000 offset=-10 scale=0.5 decimals=1 format=0 justification=2 options2=1",
     {0x28, 0x23, 0x09, 0x50, 0x00, 0x14, 0x00, 0x01, 0xD8, 0x59, 0x00, 0x08, 0x52,
      0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0xF6,
      0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x3F, 0x01, 0x00, 0x02, 0x01, 0x00}},
    {"input_list 10000 width=100 height=20 variable=none value=1 options=1\n  item 11000\n  item none",
     {0x10, 0x27, 0x0A, 0x64, 0x00, 0x14, 0x00, 0xFF, 0xFF, 0x01, 0x02, 0x01, 0x00, 0xF8, 0x2A, 0xFF, 0xFF}},
    {"output_string 11000 width=120 height=16 background=1 font=23000 options=2 variable=none justification=1 "
     "value=\"Hi\"",
     {0xF8, 0x2A, 0x0B, 0x78, 0x00, 0x10, 0x00, 0x01, 0xD8, 0x59, 0x02, 0xFF, 0xFF, 0x01, 0x02, 0x00, 'H', 'i', 0x00}},
    {"output_number 12000 width=60 height=16 background=0 font=23000 options=0 variable=none value=1234 "
     "offset=0 scale=0.1 decimals=1 format=0 justification=2",
     {0xE0, 0x2E, 0x0C, 0x3C, 0x00, 0x10, 0x00, 0x00, 0xD8, 0x59, 0x00, 0xFF, 0xFF, 0xD2, 0x04,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCD, 0xCC, 0xCC, 0x3D, 0x01, 0x00, 0x02, 0x00}},
    {"output_line 13000 line_attributes=24000 width=50 height=0 direction=1",
     {0xC8, 0x32, 0x0D, 0xC0, 0x5D, 0x32, 0x00, 0x00, 0x00, 0x01, 0x00}},
    {"output_rectangle 14000 line_attributes=24000 width=40 height=30 line_suppression=0 fill_attributes=25000",
     {0xB0, 0x36, 0x0E, 0xC0, 0x5D, 0x28, 0x00, 0x1E, 0x00, 0x00, 0xA8, 0x61, 0x00}},
    {"output_ellipse 15000 line_attributes=24000 width=40 height=40 ellipse_type=0 start_angle=0 end_angle=180 "
     "fill_attributes=none",
     {0x98, 0x3A, 0x0F, 0xC0, 0x5D, 0x28, 0x00, 0x28, 0x00, 0x00, 0x00, 0xB4, 0xFF, 0xFF, 0x00}},
    {"output_polygon 16000 width=10 height=10 line_attributes=24000 fill_attributes=none polygon_type=2\n"
     "  point 0 0\n  point 10 0\n  point 0 10",
     {0x80, 0x3E, 0x10, 0x0A, 0x00, 0x0A, 0x00, 0xC0, 0x5D, 0xFF, 0xFF, 0x02, 0x03,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00}},
    {"output_meter 17000 width=100 needle_colour=12 border_colour=0 arc_colour=0 options=15 ticks=5 "
     "start_angle=0 end_angle=90 min=0 max=200 variable=none value=50",
     {0x68, 0x42, 0x11, 0x64, 0x00, 0x0C, 0x00, 0x00, 0x0F, 0x05, 0x00,
      0x5A, 0x00, 0x00, 0xC8, 0x00, 0xFF, 0xFF, 0x32, 0x00, 0x00}},
    {"output_linear_bar_graph 18000 width=20 height=100 colour=2 target_line_colour=12 options=3 ticks=0 min=0 "
     "max=100 variable=21000 value=0 target_variable=none target=80",
     {0x50, 0x46, 0x12, 0x14, 0x00, 0x64, 0x00, 0x02, 0x0C, 0x03, 0x00, 0x00,
      0x00, 0x64, 0x00, 0x08, 0x52, 0x00, 0x00, 0xFF, 0xFF, 0x50, 0x00, 0x00}},
    {"output_arched_bar_graph 19000 width=100 height=100 colour=2 target_line_colour=12 options=0 "
     "start_angle=45 end_angle=135 bar_width=10 min=0 max=100 variable=none value=25 target_variable=none "
     "target=0",
     {0x38, 0x4A, 0x13, 0x64, 0x00, 0x64, 0x00, 0x02, 0x0C, 0x00, 0x2D, 0x87, 0x0A, 0x00,
      0x00, 0x00, 0x64, 0x00, 0xFF, 0xFF, 0x19, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00}},
    {"picture_graphic 20000 width=16 actual_width=8 actual_height=2 format=0 options=0 transparency_colour=0\n"
     "  data F0 0F",
     {0x20, 0x4E, 0x14, 0x10, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0xF0,
      0x0F}},
    {"number_variable 21000 value=70000", {0x08, 0x52, 0x15, 0x70, 0x11, 0x01, 0x00}},
    {"string_variable 22000 value=\"abc\"", {0xF0, 0x55, 0x16, 0x03, 0x00, 'a', 'b', 'c'}},
    {"font_attributes 23000 colour=1 size=3 font_type=0 style=1", {0xD8, 0x59, 0x17, 0x01, 0x03, 0x00, 0x01, 0x00}},
    {"line_attributes 24000 colour=0 line_width=2 line_art=0xAAAA", {0xC0, 0x5D, 0x18, 0x00, 0x02, 0xAA, 0xAA, 0x00}},
    {"fill_attributes 25000 fill_type=3 colour=1 pattern=20000", {0xA8, 0x61, 0x19, 0x03, 0x01, 0x20, 0x4E, 0x00}},
    {"input_attributes 26000 validation_type=0 validation=\"0123456789\"",
     {0x90, 0x65, 0x1A, 0x00, 0x0A, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x00}},
    {"object_pointer 27000 value=11000", {0x78, 0x69, 0x1B, 0xF8, 0x2A}},
    {"macro 7\n  command A0 D0 07 01 FF FF FF FF",
     {0x07, 0x00, 0x1C, 0x08, 0x00, 0xA0, 0xD0, 0x07, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"auxiliary_function 29000 background=1 function_type=0\n  child 11000 0 0",
     {0x48, 0x71, 0x1D, 0x01, 0x00, 0x01, 0xF8, 0x2A, 0x00, 0x00, 0x00, 0x00}},
    {"auxiliary_input 30000 background=1 function_type=1 input_id=3", {0x30, 0x75, 0x1E, 0x01, 0x01, 0x03, 0x00}},
    {"auxiliary_function_2 31000 background=1 function_attributes=0x21", {0x18, 0x79, 0x1F, 0x01, 0x21, 0x00}},
    {"auxiliary_input_2 32000 background=1 function_attributes=2\n  child 11000 1 2",
     {0x00, 0x7D, 0x20, 0x01, 0x02, 0x01, 0xF8, 0x2A, 0x01, 0x00, 0x02, 0x00}},
    {"auxiliary_designator 33000 pointer_type=1 value=31000", {0xE8, 0x80, 0x21, 0x01, 0x18, 0x79}},
    {"window_mask 34000 width=2 height=1 window_type=0 background=1 options=3 name=11000 title=none icon=none\n"
     "  object 12000\n  child 11000 5 6",
     {0xD0, 0x84, 0x22, 0x02, 0x01, 0x00, 0x01, 0x03, 0xF8, 0x2A, 0xFF, 0xFF, 0xFF,
      0xFF, 0x01, 0x01, 0x00, 0xE0, 0x2E, 0xF8, 0x2A, 0x05, 0x00, 0x06, 0x00}},
    {"key_group 35000 options=1 name=11000 icon=none\n  object 5000",
     {0xB8, 0x88, 0x23, 0x01, 0xF8, 0x2A, 0xFF, 0xFF, 0x01, 0x00, 0x88, 0x13}},
    {"graphics_context 36000 viewport_width=100 viewport_height=50 viewport_x=-1 viewport_y=0 canvas_width=200 "
     "canvas_height=100 zoom=2 cursor_x=5 cursor_y=6 foreground=0 background=1 font=23000 "
     "line_attributes=none fill_attributes=none format=2 options=1 transparency_colour=3",
     {0xA0, 0x8C, 0x24, 0x64, 0x00, 0x32, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xC8, 0x00, 0x64, 0x00, 0x00, 0x00,
      0x00, 0x40, 0x05, 0x00, 0x06, 0x00, 0x00, 0x01, 0xD8, 0x59, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0x03}},
    {"output_list 37000 width=100 height=20 variable=none value=0\n  item 11000",
     {0x88, 0x90, 0x25, 0x64, 0x00, 0x14, 0x00, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0xF8, 0x2A}},
    {"extended_input_attributes 38000 validation_type=1\n  range 0 0x20 0x7E\n  range 0 0xA0 0xFF\n"
     "  range 1 0x100 0x17F",
     {0x70, 0x94, 0x26, 0x01, 0x02, 0x00, 0x02, 0x20, 0x00, 0x7E, 0x00,
      0xA0, 0x00, 0xFF, 0x00, 0x01, 0x01, 0x00, 0x01, 0x7F, 0x01}},
    {"colour_map 39000\n  data 00 01", {0x58, 0x98, 0x27, 0x02, 0x00, 0x00, 0x01}},
};

TEST(PoolCompiler, EveryObjectTypeInItsStandardLayout) {
  ASSERT_EQ(std::size(kObjects), pool::object_schemas().size());
  for (size_t type = 0; type < std::size(kObjects); ++type) {
    SCOPED_TRACE(kObjects[type].description);
    pool::PoolPart part = pool::parse_description(kObjects[type].description, "case");
    ASSERT_EQ(part.objects.size(), 1u);
    EXPECT_EQ(part.objects[0].type, type);
    EXPECT_EQ(part.objects[0].bytes, kObjects[type].expected);
  }
}

TEST(PoolCompiler, TransferBodyIsFunctionCodeThenObjectsInDescriptionOrder) {
  pool::PoolPart part = pool::parse_description(
      "# a comment line\nnumber_variable 5 value=1   # trailing comment\n\nstring_variable 4 value=\"x #y\"\n", "t");
  EXPECT_EQ(pool::transfer_bytes(part),
            (Bytes{0x11, 0x05, 0x00, 0x15, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x16, 0x04, 0x00, 'x', ' ', '#', 'y'}));
}

TEST(PoolCompiler, TextsAreLatin1AndEscapesAreTaken) {
  pool::PoolPart part = pool::parse_description("string_variable 1 value=\"\xC3\xA4\\\"\\\\\\x41\"", "t");
  EXPECT_EQ(part.objects[0].bytes, (Bytes{0x01, 0x00, 0x16, 0x04, 0x00, 0xE4, '"', '\\', 'A'}));
}

struct FaultCase {
  const char* description;
  const char* message; // part of the error, after "file:line: "
  int line;
};

const FaultCase kFaults[] = {
    {"number_variable 1\nbogus_object 2", "unknown object keyword 'bogus_object'", 2},
    {"number_variable 1 colour=3", "unknown attribute 'colour' for number_variable", 1},
    {"container 1 width=10", "container needs attribute 'height'", 1},
    {"container 1 width=70000 height=1", "attribute 'width' = 70000 is out of 0..65535", 1},
    {"number_variable 1\nnumber_variable 1", "object 1 is defined twice", 2},
    {"number_variable 65535", "object identifier out of 0..65534", 1},
    {"string_variable 1 value=\"abcd\" length=3", "length 3 is shorter than the text", 1},
    {"string_variable 1 value=abc", "'value' is a text: write it in double quotes", 1},
    {"string_variable 1 value=\"abc", "unterminated string", 1},
    {"string_variable 1 value=\"\xE2\x82\xAC\"", "character outside ISO 8859-1", 1},
    {"picture_graphic 1 width=8 actual_width=9 actual_height=1\n  data FF", "picture data holds 1 bytes, 2 expected",
     1},
    {"output_polygon 1 width=1 height=1 line_attributes=2\n  point 0 0\n  point 1 1", "at least 3 points", 1},
    {"colour_map 1\n  data 00 01 02", "2, 16 or 256", 1},
    {"data_mask 1\n  point 1 2", "'point' lines are not allowed in a data_mask", 2},
    {"  child 1 2 3", "indented line before any object", 1},
    {"data_mask 1\n  child 2 3", "'child' takes 3 value(s)", 2},
    {"data_mask 1\n  child 2 40000 0", "x out of range", 2},
    {"macro 1\n  command A", "pairs of hexadecimal digits", 2},
};

TEST(PoolCompiler, DescriptionFaultsNameTheirLine) {
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.description);
    try {
      pool::parse_description(c.description, "d.pool");
      ADD_FAILURE() << "accepted";
    } catch (const pool::PoolError& e) {
      std::string m = e.what();
      EXPECT_EQ(m.rfind("d.pool:" + std::to_string(c.line) + ": ", 0), 0u) << m;
      EXPECT_NE(m.find(c.message), std::string::npos) << m;
    }
  }
}

struct RefCase {
  const char* description;
  const char* message;
};

const RefCase kRefFaults[] = {
    {"data_mask 1 soft_key_mask=9", "object 1 soft_key_mask 9 does not exist"},
    {"data_mask 1 soft_key_mask=2\ndata_mask 2", "object 1 soft_key_mask 2 is a data_mask, not an allowed object type"},
    {"data_mask 1\n  child 2 0 0\nnumber_variable 2", "object 1 child 2 is a number_variable, which cannot be placed"},
    {"soft_key_mask 1\n  object 2\noutput_string 2 width=1 height=1 font=3\nfont_attributes 3",
     "object 1 object 2 is a output_string, not an allowed object type"},
    {"data_mask 1\n  macro 0 7", "object 1 macro 7 does not exist"},
};

TEST(PoolCompiler, ReferencesMustResolveToAllowedTypes) {
  for (const RefCase& c : kRefFaults) {
    SCOPED_TRACE(c.description);
    pool::PoolPart part = pool::parse_description(c.description, "r.pool");
    try {
      pool::check_references(part, {});
      ADD_FAILURE() << "accepted";
    } catch (const pool::PoolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(PoolCompiler, ReferencesMayResolveInAnotherPart) {
  pool::PoolPart main = pool::parse_description("font_attributes 10", "main.pool");
  pool::PoolPart other = pool::parse_description(
      "data_mask 1\n  child 2 0 0\noutput_string 2 width=5 height=5 font=10\nobject_pointer 3 value=10", "x.pool");
  EXPECT_THROW(pool::check_references(other, {}), pool::PoolError);
  EXPECT_NO_THROW(pool::check_references(other, {&main}));
}

} // namespace

// The names the firmware's code uses: symbol= on an object (a key's and a
// button's key code come along), `symbol ID NAME` for an object of a part
// still to come; the same name on the same object in two parts is one name.
TEST(PoolCompiler, SymbolsBecomeTheHeaderOfNames) {
  const pool::PoolPart a = pool::parse_description("data_mask 1000 symbol=UI_MASK_A  # the first page\n"
                                                   "key 5000 background=1 key_code=7 symbol=UI_KEY_A\n"
                                                   "button 6000 width=10 height=10 key_code=9 symbol=UI_BTN_A\n"
                                                   "symbol 7000 UI_OBJ_LATER\n",
                                                   "a.pool");
  const pool::PoolPart b = pool::parse_description("data_mask 1000 symbol=UI_MASK_A\n", "b.pool");
  // the symbol is no attribute of the object: the record is the plain one
  EXPECT_EQ(pool::parse_description("data_mask 1000\n", "c.pool").objects[0].bytes, a.objects[0].bytes);
  const std::string h = pool::names_header({&a, &b}, "a.pool, b.pool");
  EXPECT_NE(h.find("#define UI_MASK_A 1000u // data_mask, a.pool:1\n"), std::string::npos) << h;
  EXPECT_NE(h.find("#define UI_KEY_A 5000u // key, a.pool:2\n#define UI_KEY_A_CODE 7u\n"), std::string::npos);
  EXPECT_NE(h.find("#define UI_BTN_A 6000u // button, a.pool:3\n#define UI_BTN_A_CODE 9u\n"), std::string::npos);
  EXPECT_NE(h.find("#define UI_OBJ_LATER 7000u // declared, a.pool:4\n"), std::string::npos);
  EXPECT_EQ(h.find("UI_MASK_A 1000u // data_mask, b.pool"), std::string::npos) << "one name, once";
}

TEST(PoolCompiler, SymbolFaults) {
  struct Case {
    const char* a;
    const char* b;
    const char* fault;
  };
  const Case kCases[] = {
      {"data_mask 1000 symbol=UI_X\n", "data_mask 1001 symbol=UI_X\n", "b.pool:1: UI_X already names object 1000"},
      {"symbol 1000 UI_X\n", "data_mask 1000\n", "a.pool:1: object 1000 is defined (b.pool:1): name it there"},
      {"data_mask 1000 symbol=ui_x\n", "", "a.pool:1: a symbol is a name of capitals"},
      {"symbol 1000\n", "", "a.pool:1: a symbol line is: symbol ID NAME"},
      {"data_mask 1000 symbol=UI_X symbol=UI_Y\n", "", "a.pool:1: attribute 'symbol' given twice"},
  };
  for (const Case& c : kCases) {
    try {
      const pool::PoolPart a = pool::parse_description(c.a, "a.pool");
      const pool::PoolPart b = pool::parse_description(c.b, "b.pool");
      (void)pool::names_header({&a, &b}, "a.pool, b.pool");
      ADD_FAILURE() << "accepted: " << c.a << c.b;
    } catch (const pool::PoolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}
