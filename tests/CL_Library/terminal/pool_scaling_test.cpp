// Object-pool scaling: the factors and offsets chosen for terminals of
// several geometries, the size variant, and the rewritten object stream of
// a sample pool that holds every object type of pool versions 3 and 4,
// read back by the simulated terminal's parser (every object still parses,
// its sizes and positions are the scaled ones and lie within the mask), in
// one pass and in chunks of any size.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CL_ObjectPool.h"
#include "CL_PoolScaling.h"
#include "CL_Service.h"
#include "peers/vt_pool.h"
#include "pool_compiler.h"
#include "ptr32.h"
#include "stm32f4/memory_map.h"
#include "support/task_runner.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vtpeer::VtObject;

// A pool drawn for a data mask of 200 pixels and soft keys of 60 x 32. The
// objects whose layout the scaler must walk exactly (auxiliary input 2,
// window mask, graphics context, extended input attributes, colour map)
// come first, so any slip shows in every object after them.
const char* const kSample = R"(
working_set 0 background=1 selectable=1 active_mask=1000
  child 2000 2 4
  macro 1 50
  language en
auxiliary_function_2 4000 background=1 function_attributes=0
  child 4001 0 0
auxiliary_input_2 4100 background=1 function_attributes=0
  child 4001 2 2
window_mask 4200 width=1 height=1 window_type=0 background=1 options=0 name=4001 title=4001 icon=4001
  object 4001
  child 4001 3 3
graphics_context 4300 viewport_width=60 viewport_height=40 canvas_width=60 canvas_height=40 cursor_x=5 cursor_y=6
extended_input_attributes 4400 validation_type=0
  range 0 32 126
  range 1 160 255
colour_map 4500
  data 0001
key_group 4600 options=0 name=4001 icon=4001
  object 3100
output_string 4001 width=20 height=10 font=2100 value="A"
data_mask 1000 background=1 soft_key_mask=3000
  child 1100 10 20
  child 1200 100 50
  child 1300 0 190
  child 1400 150 150
  child 1500 20 120
  child 1600 60 60
  child 1700 120 10
  child 1800 5 100
  child 4300 140 100
  macro 1 50
container 1100 width=80 height=40 hidden=0
  child 1101 4 4
output_string 1101 width=70 height=16 font=2100 value="Rate"
output_number 1200 width=60 height=20 font=2101 variable=2200
output_line 1300 line_attributes=2300 width=200 height=1
output_rectangle 1400 line_attributes=2300 width=50 height=50 fill_attributes=2400
output_polygon 1500 width=40 height=30 line_attributes=2300
  point 0 0
  point 40 0
  point 20 30
picture_graphic 1600 width=32 actual_width=16 actual_height=2 format=0
  data 0000FFFF
output_meter 1700 width=40 variable=2200
output_list 1800 width=30 height=20 variable=2200
  item 1101
soft_key_mask 3000 background=1
  object 3100
key 3100 background=1 key_code=1
  child 3101 5 4
output_string 3101 width=50 height=16 font=2100 value="Go"
output_string 2000 width=56 height=24 font=2100 value="WS"
font_attributes 2100 colour=0 size=2
font_attributes 2101 colour=0 size=12 style=128
number_variable 2200 value=5
line_attributes 2300 colour=0 line_width=1
fill_attributes 2400 fill_type=2 colour=9
string_variable 2500 value="x"
macro 50
  command A6B004 1E00 0A00 FF
  command B3C409 0600 616263646566
  command B4E803B004 0A00 1400
  command A5E803B004 84 7C FF
  command B6DC0501 2800 0000
)";

Bytes compile(const char* text) {
  pool::PoolPart part = pool::parse_description(text, "sample.pool");
  pool::check_references(part, {});
  return pool::transfer_bytes(part);
}

// The objects of a transfer body as the terminal reads them (version 4).
std::map<uint16_t, VtObject> parse(const Bytes& transfer) {
  std::vector<VtObject> list;
  const vtpeer::PoolFault f = vtpeer::parse_objects(Bytes(transfer.begin() + 1, transfer.end()), 4, list);
  EXPECT_TRUE(f.ok()) << "object " << f.object << " error " << int(f.pool_error);
  std::map<uint16_t, VtObject> out;
  for (VtObject& o : list) out[o.id] = o;
  EXPECT_TRUE(vtpeer::check_pool(out).ok());
  return out;
}

// Width and height of a placed object (0 where the type has none).
std::pair<uint32_t, uint32_t> extent(const VtObject& o) {
  switch (o.type) {
  case vtpeer::kOutputLine:
  case vtpeer::kOutputRectangle:
  case vtpeer::kOutputEllipse:
    return {o.get(2), o.get(3)};
  case vtpeer::kOutputMeter:
    return {o.get(1), o.get(1)};
  case vtpeer::kPictureGraphic:
    return {o.get(1), 0};
  default:
    return {o.get(1), o.get(2)};
  }
}

struct Terminal {
  uint16_t width, height;
  uint8_t key_width, key_height;
  uint8_t graphic_type = 2;
};

class PoolScaling : public ::testing::Test {
protected:
  void SetUp() override {
    memset(OP_SoftkeyObjects, 0, sizeof OP_SoftkeyObjects);
    OP_SetColorTable(nullptr);
    OP_SetGroupsTableForFonts(nullptr);
    OP_SetGroupsTableForNoneTransparentObjects(0, nullptr);
    OP_SetGroupsTableForSmallAreaObjects(nullptr);
    OP_SetGroupsTableForHeaderAreaObjects(nullptr);
    OP_DefineDataMaskSizes(0, nullptr);
  }

  void terminal(const Terminal& t) {
    VT_Data& p = ISO_Application.VT.Properties;
    p.x_pixels_mask = t.width, p.y_pixels_mask = t.height;
    p.x_dots_softkeys = t.key_width, p.y_dots_softkeys = t.key_height;
    p.graphic_type = t.graphic_type;
    p.small_font_sizes = 0xFF, p.large_font_sizes = 0x7F, p.type_attribute = 0xFF;
    p.GetTextFontInfo = 1;
    p.GetHardwareInfo = 1;
    p.GetNoSoftkeysInfo = 1;
  }

  // Scales a whole part in one pass (8 bytes of lookahead after it).
  Bytes scaled(const Bytes& part, uint16_t design, uint8_t key_w = 60, uint8_t key_h = 32) {
    OP_SetObjectPoolCharacteristics(design, key_w, key_h, 0, 0, 0, 0, 0, 0, 0);
    OP_ResetScaling(0);
    Bytes b = part;
    b.resize(part.size() + 8, 0);
    OP_ScaleStream(b.data(), uint32_t(part.size()));
    b.resize(part.size());
    return b;
  }
};

TEST_F(PoolScaling, FactorsAndOffsetsForTerminalsOfEveryGeometry) {
  struct Case {
    Terminal vt;
    uint16_t design;
    uint8_t factor;
    int16_t x, y;
    uint8_t key_factor;
    int16_t key_x, key_y;
  };
  const Case cases[] = {
      // 96 -> whole 80 (border 40, not above 80): 2.0, centred
      {{480, 480, 128, 72}, 200, 80, 40, 40, 80, 4, 4},
      // 70: the whole 40 would leave 104 > 80, so 1.75 stays
      {{480, 480, 60, 32}, 272, 70, 2, 2, 40, 0, 0},
      // 48 -> 40 (border 40); a wide screen centres the mask across
      {{800, 480, 60, 32}, 400, 40, 200, 40, 40, 0, 0},
      // smaller than the design: 0.5, no centring; soft keys 0.8
      {{200, 200, 48, 26}, 400, 20, 0, 0, 32, 0, 0},
      // a terminal that reports no geometry is taken as 200 x 200
      {{0, 0, 0, 0}, 200, 40, 0, 0, 40, 0, 0},
      // far beyond the 8-bit factor: the largest that fits, not a wrapped one
      {{4000, 4000, 255, 255}, 200, 255, 1362, 1362, 160, 7, 63},
  };
  for (const Case& c : cases) {
    terminal(c.vt);
    OP_SetObjectPoolCharacteristics(c.design, 60, 32, 0, 0, 0, 0, 0, 0, 0);
    OP_ResetScaling(0);
    const _ResizingCommand& r = OP_CurrentPoolResizingCommand;
    const std::string at =
        std::to_string(c.vt.width) + "x" + std::to_string(c.vt.height) + "/" + std::to_string(c.design);
    EXPECT_EQ(r.DataMaskAreaScale, c.factor) << at;
    EXPECT_EQ(r.DataMaskArea_XOffset, c.x) << at;
    EXPECT_EQ(r.DataMaskArea_YOffset, c.y) << at;
    EXPECT_EQ(r.SoftkeyMaskAreaScale, c.key_factor) << at;
    EXPECT_EQ(r.SoftkeyMaskArea_XOffset, c.key_x) << at;
    EXPECT_EQ(r.SoftkeyMaskArea_YOffset, c.key_y) << at;
    EXPECT_EQ(OP_GetScaleFactor(0), c.factor);
    EXPECT_EQ(OP_GetOffsetX(1), c.key_x);
  }
  // Before the terminal's hardware and soft-key data are in, parts go as drawn.
  terminal({480, 480, 128, 72});
  ISO_Application.VT.Properties.GetHardwareInfo = 0;
  ISO_Application.VT.Properties.GetNoSoftkeysInfo = 0;
  OP_SetObjectPoolCharacteristics(200, 60, 32, 0, 0, 0, 0, 0, 0, 0);
  OP_ResetScaling(0);
  EXPECT_EQ(OP_CurrentPoolResizingCommand.DataMaskAreaScale, 40);
  EXPECT_EQ(OP_CurrentPoolResizingCommand.DataMaskArea_XOffset, 0);
  EXPECT_EQ(OP_CurrentPoolResizingCommand.SoftkeyMaskAreaScale, 40);
  EXPECT_EQ(OP_CurrentPoolResizingCommand.SoftkeyMaskArea_XOffset, 0);
  // A pool without design size is sent as it is.
  terminal({480, 480, 60, 32});
  OP_SetObjectPoolCharacteristics(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  OP_ResetScaling(1);
  EXPECT_EQ(OP_CurrentPoolResizingCommand.DataMaskAreaScale, 40);
  EXPECT_EQ(OP_CurrentPoolResizingCommand.SoftkeyMaskAreaScale, 40);
  uint16_t s = 0, x = 1, y = 1;
  OP_DefaultPoolResizingCommand(&s, &x, &y);
  EXPECT_EQ(s, 40);
  EXPECT_EQ(x, 0);
}

TEST_F(PoolScaling, TheSizeVariantSuitsTheTerminal) {
  const uint16_t sizes[2] = {272, 400};
  terminal({480, 480, 60, 32});
  EXPECT_EQ(OP_DeterminateBestDataMaskSize(), 0) << "no variant registered";
  OP_DefineDataMaskSizes(2, sizes);
  struct Case {
    uint16_t w, h, best;
  };
  const Case cases[] = {
      {480, 480, 400},                  // nearer, and 1.2 is above 34/40
      {800, 480, 400}, {272, 272, 272}, // divides exactly
      {800, 544, 272},                  // 544 = 2 x 272
      {400, 300, 272},                  // 300: 272 is nearer
      {200, 200, 272},                  // nothing nearer than the first
      {0, 0, 272},                      // taken as 200
  };
  for (const Case& c : cases) {
    terminal({c.w, c.h, 60, 32});
    EXPECT_EQ(OP_DeterminateBestDataMaskSize(), c.best) << c.w << "x" << c.h;
    EXPECT_EQ(OP_GetBestDataMaskSize(), c.best);
  }
}

TEST_F(PoolScaling, ASamplePoolScaledTo480x480ParsesWithEveryValueScaled) {
  const Bytes part = compile(kSample);
  terminal({480, 480, 128, 72});
  const Bytes out = scaled(part, 200);
  ASSERT_EQ(out.size(), part.size());
  auto before = parse(part);
  auto after = parse(out);
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [id, o] : before) EXPECT_EQ(after.at(id).type, o.type) << id;

  // Data-mask children: twice as far and 40 pixels in; all inside the mask.
  const VtObject& mask = after.at(1000);
  std::map<uint16_t, std::pair<int, int>> at;
  for (const auto& c : mask.children) at[c.id] = {c.x, c.y};
  EXPECT_EQ(at[1100], std::make_pair(60, 80));
  EXPECT_EQ(at[1200], std::make_pair(240, 140));
  EXPECT_EQ(at[1300], std::make_pair(40, 420));
  EXPECT_EQ(at[4300], std::make_pair(320, 240));
  for (const auto& c : mask.children) {
    const auto [w, h] = extent(after.at(c.id));
    EXPECT_LE(c.x + int(w), 480) << c.id;
    EXPECT_LE(c.y + int(h), 480) << c.id;
    EXPECT_GE(c.x, 40) << c.id;
  }
  // Sizes.
  EXPECT_EQ(after.at(1100).get(1), 160u);
  EXPECT_EQ(after.at(1100).get(2), 80u);
  EXPECT_EQ(after.at(1100).children[0].x, 8) << "a container's children: no offset";
  EXPECT_EQ(after.at(1101).get(1), 140u);
  EXPECT_EQ(after.at(1300).get(2), 400u);
  EXPECT_EQ(after.at(1300).get(3), 2u);
  EXPECT_EQ(after.at(1500).points[2], std::make_pair(uint16_t(40), uint16_t(60)));
  EXPECT_EQ(after.at(1600).get(1), 64u);
  EXPECT_EQ(after.at(1600).get(4), 16u) << "the picture's own pixels stay";
  EXPECT_EQ(after.at(1700).get(1), 80u);
  EXPECT_EQ(after.at(1800).get(1), 60u);
  EXPECT_EQ(after.at(2300).get(2), 2u) << "line width";
  // Soft-key area: twice as large and 4 pixels in.
  EXPECT_EQ(after.at(0).children[0].x, 8);
  EXPECT_EQ(after.at(0).children[0].y, 12);
  EXPECT_EQ(after.at(3100).children[0].x, 14);
  EXPECT_EQ(after.at(3100).children[0].y, 12);
  EXPECT_EQ(after.at(4000).children[0].x, 4);
  EXPECT_EQ(after.at(4100).children[0].x, 8);
  EXPECT_EQ(after.at(4200).children[0].x, 6) << "window children: scaled, no offset";
  // Fonts: 8 x 12 becomes 16 x 24; a proportional 12 pixels becomes 24.
  EXPECT_EQ(after.at(2100).get(2), 5u);
  EXPECT_EQ(after.at(2101).get(2), 24u);
  // Objects the scaler walks but leaves.
  EXPECT_EQ(after.at(4300).get(1), 60u);
  EXPECT_EQ(after.at(4300).get(8), 5u);
  EXPECT_EQ(after.at(4400).data, before.at(4400).data);
  EXPECT_EQ(after.at(4500).data, before.at(4500).data);
  EXPECT_EQ(after.at(4600).refs, before.at(4600).refs);
  // Macro commands.
  const Bytes expected_macro = {0xA6, 0xB0, 0x04, 0x3C, 0x00, 0x14, 0x00, 0xFF,                 // size 60 x 20
                                0xB3, 0xC4, 0x09, 0x06, 0x00, 'a',  'b',  'c',  'd',  'e', 'f', // string unchanged
                                0xB4, 0xE8, 0x03, 0xB0, 0x04, 0x14, 0x00, 0x28, 0x00,           // position 20, 40
                                0xA5, 0xE8, 0x03, 0xB0, 0x04, 137,  121,  0xFF,                 // moves +10, -6
                                0xB6, 0xDC, 0x05, 0x01, 0x50, 0x00, 0x00, 0x00};                // point 80, 0
  EXPECT_EQ(after.at(50).data, expected_macro);
}

TEST_F(PoolScaling, ASamplePoolScaledBy175StaysInsideTheMask) {
  const Bytes part = compile(kSample);
  terminal({480, 480, 60, 32});
  const auto after = parse(scaled(part, 272));
  std::map<uint16_t, std::pair<int, int>> at;
  for (const auto& c : after.at(1000).children) {
    at[c.id] = {c.x, c.y};
    const auto [w, h] = extent(after.at(c.id));
    EXPECT_LE(c.x + int(w), 480) << c.id;
    EXPECT_LE(c.y + int(h), 480) << c.id;
  }
  EXPECT_EQ(at[1100], std::make_pair(19, 37)); // (10 x 70 + 19) / 40 + 2, (20 x 70 + 19) / 40 + 2
  EXPECT_EQ(after.at(1100).get(1), 140u);
  EXPECT_EQ(after.at(1300).get(3), 2u) << "1 x 1.75 rounds to 2";
  // 800 x 480 with the design of 400: the mask is centred across.
  terminal({800, 480, 60, 32});
  const auto wide = parse(scaled(part, 400));
  EXPECT_EQ(wide.at(1000).children[0].x, 210);
  EXPECT_EQ(wide.at(1000).children[0].y, 60);
  EXPECT_EQ(wide.at(1100).get(1), 80u);
}

TEST_F(PoolScaling, SmallFactorsKeepOnePixelAndSmallFontsReadable) {
  // 0.5: sizes of 1 stay 1; a proportional font of 6 pixels is held at 8.
  const char* text = R"(
working_set 0 active_mask=1
data_mask 1
  child 2 0 0
output_line 2 line_attributes=3 width=1 height=1
line_attributes 3 line_width=1
font_attributes 4 size=6 style=128
font_attributes 5 size=0
)";
  terminal({200, 200, 60, 32});
  const auto after = parse(scaled(compile(text), 400));
  EXPECT_EQ(after.at(2).get(2), 1u);
  EXPECT_EQ(after.at(2).get(3), 1u);
  EXPECT_EQ(after.at(3).get(2), 1u);
  EXPECT_EQ(after.at(4).get(2), 8u);
  EXPECT_EQ(after.at(5).get(2), 0u) << "the smallest fixed font stays the smallest";
  // Supported fonts only: without 16 x 24 (small bit 5) the 8 x 12 font
  // scaled twice becomes 16 x 16.
  terminal({400, 400, 60, 32});
  ISO_Application.VT.Properties.small_font_sizes = 0xDF;
  const char* fonts = R"(
working_set 0 active_mask=1
data_mask 1
font_attributes 4 size=2
)";
  EXPECT_EQ(parse(scaled(compile(fonts), 200)).at(4).get(2), 4u);
  // Before the terminal's font data are in, the pool keeps its fonts.
  const char* styled = R"(
working_set 0 active_mask=1
data_mask 1
font_attributes 4 size=3 style=5
)";
  terminal({400, 400, 60, 32});
  ISO_Application.VT.Properties.GetTextFontInfo = 0;
  ISO_Application.VT.Properties.small_font_sizes = 0;
  ISO_Application.VT.Properties.type_attribute = 0;
  const auto kept = parse(scaled(compile(styled), 400));
  EXPECT_EQ(kept.at(4).get(2), 3u);
  EXPECT_EQ(kept.at(4).get(4), 5u);
}

TEST_F(PoolScaling, ColoursAreReplacedOnlyWithATableOnA256ColourTerminal) {
  const char* text = R"(
working_set 0 background=1 active_mask=1
data_mask 1 background=1
  child 6 0 0
font_attributes 2 colour=0 size=0
font_attributes 3 colour=0 size=0
output_linear_bar_graph 4 width=10 height=10 colour=0
output_string 6 width=20 height=10 font=2 background=1 value="a"
)";
  const Bytes part = compile(text);
  const uint8_t table[8] = {100, 101, 102, 103, 104, 105, 106, 107};
  const OP_Group fonts[4] = {{10, 10}, {3, 3}, {20, 20}, {30, 30}};
  terminal({200, 200, 60, 32});
  auto plain = parse(scaled(part, 200));
  EXPECT_EQ(plain.at(1).get(1), 1u) << "no table registered";
  OP_SetColorTable(table);
  OP_SetGroupsTableForFonts(fonts);
  auto coloured = parse(scaled(part, 200));
  EXPECT_EQ(coloured.at(0).get(1), 101u);
  EXPECT_EQ(coloured.at(1).get(1), 100u);
  EXPECT_EQ(coloured.at(2).get(1), 103u) << "no font group";
  EXPECT_EQ(coloured.at(3).get(1), 104u) << "font group 1";
  EXPECT_EQ(coloured.at(4).get(3), 107u);
  EXPECT_EQ(coloured.at(6).get(3), 1u) << "a field's background stays";
  EXPECT_EQ(coloured.at(6).get(5) & 1u, 1u) << "and the field becomes transparent";
  terminal({200, 200, 60, 32, 1});
  EXPECT_EQ(parse(scaled(part, 200)).at(1).get(1), 1u) << "16 colours: no replacement";
}

TEST_F(PoolScaling, ChunksOfAnySizeGiveTheSameBytesAsOnePass) {
  test::TaskRunner board; // the part in SDRAM, where the store reads pool bytes from
  const Bytes part = compile(kSample);
  terminal({480, 480, 128, 72});
  const Bytes whole = scaled(part, 200);
  uint8_t* at = u32_to_ptr<uint8_t>(SDRAM_ADDR(0x00F00000u));
  memcpy(at, part.data(), part.size());
  for (uint32_t chunk : {1u, 7u, 128u, 200u, 4096u}) {
    Bytes out(part.size());
    for (uint32_t pos = 0; pos < part.size(); pos += chunk) {
      const uint32_t n = std::min<uint32_t>(chunk, uint32_t(part.size()) - pos);
      ASSERT_EQ(OP_ProcessScaleObjectPoolData(at, pos, out.data() + pos, n), 1u);
    }
    EXPECT_EQ(out, whole) << "chunks of " << chunk;
  }
  // The transport asks for an earlier piece again (a repeated packet).
  Bytes out(part.size());
  ASSERT_EQ(OP_ProcessScaleObjectPoolData(at, 0, out.data(), 300), 1u);
  ASSERT_EQ(OP_ProcessScaleObjectPoolData(at, 300, out.data() + 300, 100), 1u);
  ASSERT_EQ(OP_ProcessScaleObjectPoolData(at, 250, out.data() + 250, 150), 1u);
  ASSERT_EQ(OP_ProcessScaleObjectPoolData(at, 400, out.data() + 400, uint32_t(part.size()) - 400), 1u);
  EXPECT_EQ(out, whole);
  // Memory the store may not read is refused, not copied.
  uint8_t b[16];
  EXPECT_EQ(OP_ProcessScaleObjectPoolData(u32_to_ptr<const uint8_t>(0x40000000u), 0, b, 16), 0u);
}

TEST_F(PoolScaling, AnObjectTypeBeyondBothVersionsLeavesTheRestUnchanged) {
  Bytes part = compile(R"(
working_set 0 active_mask=1
data_mask 1
)");
  const size_t known = part.size();
  // An object of type 45, then bytes that would read as a data mask.
  const Bytes tail = {0x10, 0x00, 45, 0x01, 0x02, 0x03, 0x20, 0x00, 0x01, 0x01,
                      0xFF, 0xFF, 1,  0,    0x50, 0,    0x50, 0,    0x50, 0};
  part.insert(part.end(), tail.begin(), tail.end());
  terminal({480, 480, 60, 32});
  const Bytes out = scaled(part, 200);
  EXPECT_EQ(Bytes(out.begin() + long(known), out.end()), tail);
}

} // namespace
