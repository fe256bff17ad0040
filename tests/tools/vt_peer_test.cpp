// The simulated terminal's pool parser and object-state model: the rig's
// pool set loads without error and shows its masks; faulty pools are
// answered with the End of Object Pool error bits and the failing object;
// each command changes the object as ISO 11783-6 says and is answered with
// the standard's response; versions are stored, listed, loaded and
// deleted; technical data, status and operator events are composed; an
// input number takes only values within its limits; a mask with more soft
// keys than the terminal has physical keys is shown a page at a time; the
// screen wraps strings as their options say and tells what is cut off and
// which placed objects overlap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/vt_model.h"
#include "peers/vt_screen.h"
#include "pool_compiler.h"
#include "support/processes.h"
#include "support/test_build.h"

namespace {

using vtpeer::Bytes;
using vtpeer::kNull;
using vtpeer::VtModel;

Bytes part_file(const char* name) {
  std::string path = std::string(POOL_BUILD_DIR) + "/parts/" + name + ".part";
  FILE* f = std::fopen(path.c_str(), "rb");
  Bytes b;
  if (!f) return b;
  for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(uint8_t(c));
  std::fclose(f);
  return b;
}

// Transfer body of a description (references not checked: faulty pools too).
Bytes body(const std::string& description) {
  return pool::transfer_bytes(pool::parse_description(description, "test.pool"));
}

void append(Bytes& b, std::initializer_list<uint8_t> more) {
  for (uint8_t x : more) b.push_back(x);
}

Bytes eop() { return {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; }

// Transfers `b` in messages of at most `chunk` object bytes, then ends the pool.
Bytes transfer(VtModel& vt, const Bytes& b, size_t chunk = 1000) {
  for (size_t at = 1; at < b.size(); at += chunk) {
    Bytes m(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + chunk)));
    m.insert(m.begin(), 0x11);
    EXPECT_TRUE(vt.on_ecu_to_vt(m).empty());
  }
  return vt.on_ecu_to_vt(eop());
}

Bytes cmd(std::initializer_list<int> bytes) {
  Bytes b;
  for (int x : bytes) b.push_back(uint8_t(x));
  return b;
}

TEST(VtPeerPool, RigPoolSetLoadsAndShowsItsMasks) {
  Bytes main = part_file("NB72QKT"), diag = part_file("DIAG_XA");
  ASSERT_FALSE(main.empty());
  ASSERT_FALSE(diag.empty());
  VtModel vt;
  EXPECT_EQ(transfer(vt, main, 250), Bytes(cmd({0x12, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF})));
  EXPECT_EQ(transfer(vt, diag), Bytes(cmd({0x12, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF}))); // a further part
  ASSERT_TRUE(vt.pool_loaded());
  EXPECT_EQ(vt.working_set(), 0);
  EXPECT_EQ(vt.active_mask(), 14049);
  EXPECT_TRUE(vt.is_shown(14100));
  EXPECT_EQ(vt.text_of(14100), "Starting...");

  EXPECT_EQ(vt.on_ecu_to_vt(cmd({0xAD, 0, 0, 0xB1, 0x36, 0xFF, 0xFF, 0xFF})),
            cmd({0xAD, 0xB1, 0x36, 0, 0xFF, 0xFF, 0xFF, 0xFF})); // to 14001
  EXPECT_EQ(vt.active_soft_key_mask(), 602);
  std::vector<uint16_t> keys = vt.soft_keys();
  ASSERT_EQ(keys.size(), 10u);
  EXPECT_EQ(keys.front(), 6020);
  EXPECT_EQ(keys.back(), 6029);
  EXPECT_TRUE(vt.is_shown(40251)); // label of the first key
  EXPECT_FALSE(vt.is_shown(14100));
  std::string d = vt.describe();
  EXPECT_NE(d.find("data mask 14001, soft key mask 602 [6020 \"Count\""), std::string::npos) << d;
  EXPECT_NE(d.find("14110 output string at (10,10) \"Spraying\""), std::string::npos) << d;

  // The alarm machinery: an alarm mask, a source shown, pointers set.
  vt.on_ecu_to_vt(cmd({0xAD, 0, 0, 0xE2, 0x36, 0xFF, 0xFF, 0xFF}));    // 14050
  vt.on_ecu_to_vt(cmd({0xA0, 0x20, 0x03, 1, 0xFF, 0xFF, 0xFF, 0xFF})); // show 800
  vt.on_ecu_to_vt(cmd({0xA8, 0x00, 0x32, 0xFF, 0xD9, 0x0E, 0, 0}));    // 12800 -> 3801
  vt.on_ecu_to_vt(cmd({0xA8, 0x01, 0x32, 0xFF, 0x2C, 0x03, 0, 0}));    // 12801 -> 812
  EXPECT_EQ(vt.active_soft_key_mask(), 698);
  EXPECT_TRUE(vt.is_shown(805));
  EXPECT_FALSE(vt.is_shown(806));
  EXPECT_EQ(vt.text_of(12800), "SPR");
  EXPECT_EQ(vt.text_of(12801), "Low tank content.");
}

struct VtFaultCase {
  const char* name;
  std::string description;
  uint8_t vt_version;
  Bytes answer; // End of Object Pool response
};

const std::string kMini = "working_set 0 active_mask=1\ndata_mask 1\n";

TEST(VtPeerPool, FaultyPoolsAreAnsweredWithTheFailingObject) {
  const VtFaultCase cases[] = {
      {"child missing", kMini + "  child 7 0 0\n", 4, cmd({0x12, 1, 1, 0, 7, 0, 0x02, 0xFF})},
      {"soft key mask missing", kMini + "data_mask 2 soft_key_mask=9\n", 4, cmd({0x12, 1, 2, 0, 9, 0, 0x02, 0xFF})},
      {"reference of the wrong type", kMini + "data_mask 2 soft_key_mask=1\n", 4,
       cmd({0x12, 1, 2, 0, 1, 0, 0x04, 0xFF})},
      {"variable placed as a child", kMini + "  child 5 0 0\nnumber_variable 5\n", 4,
       cmd({0x12, 1, 1, 0, 5, 0, 0x04, 0xFF})},
      {"macro missing", kMini + "  macro 1 3\n", 4, cmd({0x12, 1, 1, 0, 3, 0, 0x02, 0xFF})},
      {"no working set", "data_mask 1\n", 4, cmd({0x12, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0xFF})},
      {"window mask on a version 3 terminal", kMini + "window_mask 9 width=1 height=1\n", 3,
       cmd({0x12, 1, 0xFF, 0xFF, 9, 0, 0x01, 0xFF})},
  };
  for (const VtFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    vtpeer::VtProperties p;
    p.version = c.vt_version;
    VtModel vt(p);
    EXPECT_EQ(transfer(vt, body(c.description)), c.answer);
    EXPECT_FALSE(vt.pool_loaded());
  }
}

TEST(VtPeerPool, BrokenBytesUnknownTypesDuplicatesAndMemory) {
  Bytes good = body(kMini);
  {
    Bytes b = good;
    append(b, {0x09, 0x00, 50}); // type 50 does not exist
    VtModel vt;
    EXPECT_EQ(transfer(vt, b), cmd({0x12, 1, 0xFF, 0xFF, 9, 0, 0x01, 0xFF}));
  }
  {
    Bytes b = good;
    append(b, {0x0A, 0x00, 21, 1, 2}); // number variable cut short
    VtModel vt;
    EXPECT_EQ(transfer(vt, b), cmd({0x12, 1, 0xFF, 0xFF, 10, 0, 0x04, 0xFF}));
  }
  {
    Bytes b = good;
    append(b, {0x01, 0x00, 21, 0, 0, 0, 0}); // id 1 twice
    VtModel vt;
    EXPECT_EQ(transfer(vt, b), cmd({0x12, 1, 0xFF, 0xFF, 1, 0, 0x04, 0xFF}));
  }
  {
    // A later transfer redefines an object: the new definition replaces it.
    VtModel vt;
    const Bytes again = body("data_mask 1 background=3\n"); // 0x11 and the objects
    EXPECT_TRUE(vt.on_ecu_to_vt(good).empty());
    EXPECT_TRUE(vt.on_ecu_to_vt(again).empty());
    EXPECT_EQ(vt.on_ecu_to_vt(eop()), cmd({0x12, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF}));
  }
  {
    vtpeer::VtProperties p;
    p.memory_bytes = 10;
    VtModel vt(p);
    EXPECT_EQ(transfer(vt, good), cmd({0x12, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF}));
  }
}

// A pool with one object of each kind the commands act on.
const char* kCommandPool = R"(
working_set 0 active_mask=1
data_mask 1 soft_key_mask=40
  child 10 0 0
  child 11 5 5
  child 12 0 30
  child 13 0 50
  child 14 0 70
  child 15 0 90
  child 16 0 110
  child 17 0 130
  child 18 0 150
  child 19 0 170
data_mask 2
alarm_mask 3
soft_key_mask 40
  object 41
key 41 key_code=5
container 10 width=100 height=20 hidden=1
output_string 11 width=50 height=10 font=30 value="abc"
output_number 12 width=50 height=10 font=30 variable=21 value=7 offset=-5 scale=0.5 decimals=1
input_number 13 width=50 height=10 font=30 value=3
output_line 14 line_attributes=31 width=10 height=10
output_polygon 15 width=10 height=10 line_attributes=31
  point 0 0
  point 10 0
  point 0 10
output_list 16 width=10 height=10 value=0
  item 11
  item 12
object_pointer 17 value=11
input_boolean 18 width=10 foreground=30
button 19 width=20 height=20 key_code=4
number_variable 21 value=100
font_attributes 30
line_attributes 31
fill_attributes 32
picture_graphic 33 width=8 actual_width=8 actual_height=1
  data FF
string_variable 34 value="xyz"
macro 50
  command A0 0A 00 01 FF FF FF FF
  command A8 15 00 FF 2A 00 00 00
)";

struct CommandCase {
  const char* name;
  Bytes command;
  Bytes answer;
};

TEST(VtPeerModel, CommandsAreAnsweredAsTheStandardSays) {
  const CommandCase cases[] = {
      {"show container", cmd({0xA0, 10, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}), cmd({0xA0, 10, 0, 1, 0, 0xFF, 0xFF, 0xFF})},
      {"hide a string", cmd({0xA0, 11, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), cmd({0xA0, 11, 0, 0, 0x10, 0xFF, 0xFF, 0xFF})},
      {"hide unknown", cmd({0xA0, 99, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), cmd({0xA0, 99, 0, 0, 0x01, 0xFF, 0xFF, 0xFF})},
      {"disable input", cmd({0xA1, 13, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), cmd({0xA1, 13, 0, 0, 0, 0xFF, 0xFF, 0xFF})},
      {"enable bad value", cmd({0xA1, 13, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF}),
       cmd({0xA1, 13, 0, 2, 0x02, 0xFF, 0xFF, 0xFF})},
      {"select disabled", cmd({0xA2, 13, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       cmd({0xA2, 13, 0, 0, 0x01, 0xFF, 0xFF, 0xFF})},
      {"select for input", cmd({0xA2, 18, 0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
       cmd({0xA2, 18, 0, 2, 0, 0xFF, 0xFF, 0xFF})},
      {"audio", cmd({0xA3, 3, 0x90, 1, 0xF4, 1, 0xC8, 0}), cmd({0xA3, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"child location", cmd({0xA5, 1, 0, 11, 0, 130, 120, 0xFF}), cmd({0xA5, 1, 0, 11, 0, 0, 0xFF, 0xFF})},
      {"child location not a child", cmd({0xA5, 1, 0, 30, 0, 127, 127, 0xFF}),
       cmd({0xA5, 1, 0, 30, 0, 0x02, 0xFF, 0xFF})},
      {"child position", cmd({0xB4, 1, 0, 12, 0, 0x2C, 0x01, 0xFE, 0xFF}), cmd({0xB4, 1, 0, 12, 0, 0, 0xFF, 0xFF})},
      {"size", cmd({0xA6, 11, 0, 80, 0, 12, 0, 0xFF}), cmd({0xA6, 11, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"size of a variable", cmd({0xA6, 21, 0, 80, 0, 12, 0, 0xFF}), cmd({0xA6, 21, 0, 0x10, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"background", cmd({0xA7, 11, 0, 12, 0xFF, 0xFF, 0xFF, 0xFF}), cmd({0xA7, 11, 0, 12, 0, 0xFF, 0xFF, 0xFF})},
      {"numeric through variable", cmd({0xA8, 12, 0, 0xFF, 45, 0, 0, 0}), cmd({0xA8, 12, 0, 0, 45, 0, 0, 0})},
      {"pointer to nothing", cmd({0xA8, 17, 0, 0xFF, 99, 0, 0, 0}), cmd({0xA8, 17, 0, 0x02, 99, 0, 0, 0})},
      {"list index out of range", cmd({0xA8, 16, 0, 0xFF, 2, 0, 0, 0}), cmd({0xA8, 16, 0, 0x02, 2, 0, 0, 0})},
      {"end point", cmd({0xA9, 14, 0, 20, 0, 0, 0, 1}), cmd({0xA9, 14, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"font attributes", cmd({0xAA, 30, 0, 12, 3, 0, 1, 0xFF}), cmd({0xAA, 30, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"line attributes", cmd({0xAB, 31, 0, 9, 2, 0x0F, 0x0F, 0xFF}), cmd({0xAB, 31, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"fill pattern not a picture", cmd({0xAC, 32, 0, 3, 1, 30, 0, 0xFF}),
       cmd({0xAC, 32, 0, 0x08, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"fill pattern", cmd({0xAC, 32, 0, 3, 1, 33, 0, 0xFF}), cmd({0xAC, 32, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"active mask not a mask", cmd({0xAD, 0, 0, 11, 0, 0xFF, 0xFF, 0xFF}),
       cmd({0xAD, 11, 0, 0x02, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"soft key mask of a data mask", cmd({0xAE, 1, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF}),
       cmd({0xAE, 2, 0, 0xFF, 0xFF, 0, 0xFF, 0xFF})},
      {"soft key mask, wrong mask type", cmd({0xAE, 2, 2, 0, 40, 0, 0xFF, 0xFF}),
       cmd({0xAE, 2, 0, 40, 0, 0x01, 0xFF, 0xFF})},
      {"attribute: width", cmd({0xAF, 11, 0, 1, 60, 0, 0, 0}), cmd({0xAF, 11, 0, 1, 0, 0xFF, 0xFF, 0xFF})},
      {"attribute: font of the wrong type", cmd({0xAF, 11, 0, 4, 31, 0, 0, 0}),
       cmd({0xAF, 11, 0, 4, 0x04, 0xFF, 0xFF, 0xFF})},
      {"attribute: too big for a byte", cmd({0xAF, 11, 0, 3, 0, 1, 0, 0}),
       cmd({0xAF, 11, 0, 3, 0x04, 0xFF, 0xFF, 0xFF})},
      {"attribute: unknown", cmd({0xAF, 11, 0, 40, 0, 0, 0, 0}), cmd({0xAF, 11, 0, 40, 0x02, 0xFF, 0xFF, 0xFF})},
      {"attribute: read only", cmd({0xAF, 33, 0, 4, 9, 0, 0, 0}), cmd({0xAF, 33, 0, 4, 0x02, 0xFF, 0xFF, 0xFF})},
      {"priority", cmd({0xB0, 3, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), cmd({0xB0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF})},
      {"list item", cmd({0xB1, 16, 0, 1, 17, 0, 0xFF, 0xFF}), cmd({0xB1, 16, 0, 1, 17, 0, 0, 0xFF})},
      {"list item bad index", cmd({0xB1, 16, 0, 5, 17, 0, 0xFF, 0xFF}), cmd({0xB1, 16, 0, 5, 17, 0, 0x02, 0xFF})},
      {"string value", cmd({0xB3, 11, 0, 1, 0, 'Q', 0xFF, 0xFF}), cmd({0xB3, 0xFF, 0xFF, 11, 0, 0, 0xFF, 0xFF})},
      {"string too long", cmd({0xB3, 34, 0, 4, 0, 'a', 'b', 'c', 'd'}),
       cmd({0xB3, 0xFF, 0xFF, 34, 0, 0x04, 0xFF, 0xFF})},
      {"string shorter than its length byte", cmd({0xB3, 34, 0, 9, 0, 'a', 'b', 'c'}),
       cmd({0xB3, 0xFF, 0xFF, 34, 0, 0x08, 0xFF, 0xFF})},
      {"polygon point", cmd({0xB6, 15, 0, 2, 5, 0, 6, 0}), cmd({0xB6, 15, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"get attribute", cmd({0xB9, 12, 0, 6, 0xFF, 0xFF, 0xFF, 0xFF}), cmd({0xB9, 12, 0, 6, 21, 0, 0, 0})},
      {"get attribute of nothing", cmd({0xB9, 99, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}),
       cmd({0xB9, 0xFF, 0xFF, 1, 99, 0, 0x01, 0xFF})},
      {"execute macro", cmd({0xBE, 50, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       cmd({0xBE, 50, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"unsupported function", cmd({0x9F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       cmd({0xFD, 0x9F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  VtModel vt;
  ASSERT_EQ(transfer(vt, body(kCommandPool))[1], 0);
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vt.on_ecu_to_vt(c.command), c.answer);
  }
  // And their effects on the objects.
  EXPECT_FALSE(vt.object(10)->hidden);
  EXPECT_EQ(vt.object(13)->enabled & 1, 0);
  EXPECT_EQ(vt.object(11)->children.size(), 0u);
  const auto& kids = vt.object(1)->children;
  EXPECT_EQ(kids[1].x, 5 + 3);
  EXPECT_EQ(kids[1].y, 5 - 7);
  EXPECT_EQ(kids[2].x, 300);
  EXPECT_EQ(kids[2].y, -2);
  EXPECT_EQ(vt.object(11)->get(1), 60u); // size then attribute
  EXPECT_EQ(vt.object(11)->get(2), 12u);
  EXPECT_EQ(vt.object(11)->get(3), 12u);
  EXPECT_EQ(vt.text_of(11), "Q");
  EXPECT_EQ(vt.object(11)->text, "Q  ");
  EXPECT_EQ(vt.object(21)->value, 42u); // the macro set it after the numeric command set 45
  EXPECT_EQ(vt.text_of(12), "18.5");    // (42 - 5) * 0.5
  EXPECT_EQ(vt.object(14)->get(4), 1u);
  EXPECT_EQ(vt.object(30)->get(1), 12u);
  EXPECT_EQ(vt.object(31)->get(3), 0x0F0Fu);
  EXPECT_EQ(vt.object(32)->get(3), 33u);
  EXPECT_EQ(vt.object(2)->get(2), kNull);
  EXPECT_EQ(vt.object(3)->get(3), 0u);
  EXPECT_EQ(vt.object(16)->items[1], 17);
  EXPECT_EQ(vt.object(15)->points[2], (std::pair<uint16_t, uint16_t>{5, 6}));
  EXPECT_EQ(vt.last_audio(), cmd({3, 0x90, 1, 0xF4, 1, 0xC8}));
}

TEST(VtPeerModel, WhatTheActiveMaskShows) {
  VtModel vt;
  ASSERT_EQ(transfer(vt, body(kCommandPool))[1], 0);
  // Container 10 is hidden; the pointer shows the string it points at.
  std::vector<vtpeer::Shown> s = vt.shown();
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s[0].id, 11);
  EXPECT_EQ(s[0].text, "abc");
  EXPECT_FALSE(vt.is_shown(10));
  EXPECT_TRUE(vt.is_shown(11));
  EXPECT_EQ(vt.text_of(12), "47.5"); // (100 - 5) * 0.5 from the variable
  EXPECT_EQ(vt.text_of(16), "abc");  // item 0
  EXPECT_EQ(vt.text_of(17), "abc");
  vt.on_ecu_to_vt(cmd({0xA8, 17, 0, 0xFF, 0xFF, 0xFF, 0, 0})); // pointer to nothing
  EXPECT_EQ(vt.text_of(17), "");
  EXPECT_EQ(vt.soft_keys(), std::vector<uint16_t>{41});
  EXPECT_TRUE(vt.is_shown(41));
  vt.on_ecu_to_vt(cmd({0xAD, 0, 0, 2, 0, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(vt.shown().empty());
  EXPECT_EQ(vt.active_soft_key_mask(), kNull);
}

TEST(VtPeerModel, VersionsAreStoredListedLoadedAndDeleted) {
  VtModel vt;
  Bytes pool = body(kMini);
  const Bytes store = cmd({0xD0, 'N', 'B', '7', '2', 'Q', 'K', 'T'});
  const Bytes load = cmd({0xD1, 'N', 'B', '7', '2', 'Q', 'K', 'T'});
  const Bytes del = cmd({0xD2, 'N', 'B', '7', '2', 'Q', 'K', 'T'});
  const Bytes list = cmd({0xDF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(vt.on_ecu_to_vt(store), cmd({0xD0, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0xFF, 0xFF})); // nothing loaded
  ASSERT_EQ(transfer(vt, pool)[1], 0);
  EXPECT_EQ(vt.on_ecu_to_vt(store), cmd({0xD0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF}));
  EXPECT_EQ(vt.on_ecu_to_vt(list), cmd({0xE0, 1, 'N', 'B', '7', '2', 'Q', 'K', 'T'}));

  vt.reset_working_set();
  EXPECT_FALSE(vt.pool_loaded());
  EXPECT_EQ(vt.on_ecu_to_vt(cmd({0xD1, 'X', 'X', 'X', 'X', 'X', 'X', 'X'})),
            cmd({0xD1, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0xFF, 0xFF}));
  EXPECT_EQ(vt.on_ecu_to_vt(load), cmd({0xD1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF}));
  EXPECT_TRUE(vt.pool_loaded());
  EXPECT_EQ(vt.active_mask(), 1);

  EXPECT_EQ(vt.on_ecu_to_vt(del), cmd({0xD2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF}));
  EXPECT_EQ(vt.on_ecu_to_vt(del), cmd({0xD2, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0xFF, 0xFF}));
  EXPECT_EQ(vt.on_ecu_to_vt(list), cmd({0xE0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  vt.on_ecu_to_vt(store);
  vt.forget_versions();
  EXPECT_TRUE(vt.stored_versions().empty());
}

TEST(VtPeerModel, TechnicalDataAndMaintenance) {
  vtpeer::VtProperties p;
  p.mask_width = 800;
  p.mask_height = 480;
  p.memory_bytes = 1000;
  VtModel vt(p);
  const Bytes q = cmd({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  Bytes m = q;
  m[0] = 0xC7;
  EXPECT_EQ(vt.on_ecu_to_vt(m), cmd({0xC7, 5, 2, 3, 0x20, 0x03, 0xE0, 0x01}));
  m[0] = 0xC2;
  EXPECT_EQ(vt.on_ecu_to_vt(m), cmd({0xC2, 0, 0xFF, 0xFF, 60, 32, 64, 6}));
  m[0] = 0xC3;
  EXPECT_EQ(vt.on_ecu_to_vt(m), cmd({0xC3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF}));
  EXPECT_EQ(vt.on_ecu_to_vt(cmd({0xC0, 0xFF, 0xE8, 0x03, 0, 0, 0xFF, 0xFF})),
            cmd({0xC0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(vt.on_ecu_to_vt(cmd({0xC0, 0xFF, 0xE9, 0x03, 0, 0, 0xFF, 0xFF})),
            cmd({0xC0, 4, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  EXPECT_FALSE(vt.maintenance_seen());
  EXPECT_TRUE(vt.on_ecu_to_vt(cmd({0xFF, 1, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})).empty());
  EXPECT_TRUE(vt.on_ecu_to_vt(cmd({0xFF, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})).empty());
  EXPECT_TRUE(vt.maintenance_seen());
  EXPECT_TRUE(vt.first_maintenance_initiating());
  EXPECT_EQ(vt.working_set_vt_version(), 4);
  EXPECT_TRUE(vt.on_ecu_to_vt(cmd({0x60, 1, 2, 3, 4, 5, 6, 7})).empty()); // proprietary: no answer
}

TEST(VtPeerModel, StatusAndOperatorEvents) {
  VtModel vt;
  ASSERT_EQ(transfer(vt, body(kCommandPool))[1], 0);
  EXPECT_EQ(vt.status(0x87, true, 0x10), cmd({0xFE, 0x87, 1, 0, 40, 0, 0x10, 0xFF}));
  EXPECT_EQ(vt.status(0x90, false), cmd({0xFE, 0x90, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF}));
  EXPECT_EQ(vt.soft_key_activation(0, 1), cmd({0x00, 1, 41, 0, 1, 0, 5, 0xFF}));
  EXPECT_TRUE(vt.soft_key_activation(1, 1).empty());
  EXPECT_EQ(vt.button_activation(19, 2), cmd({0x01, 2, 19, 0, 1, 0, 4, 0xFF}));
  EXPECT_EQ(vt.enter_numeric(12, 9), cmd({0x05, 12, 0, 0xFF, 9, 0, 0, 0}));
  EXPECT_EQ(vt.object(21)->value, 9u); // through the variable
  EXPECT_EQ(vt.enter_string(34, "ok"), cmd({0x08, 34, 0, 2, 'o', 'k', 0xFF, 0xFF}));
  EXPECT_EQ(vt.text_of(34), "ok");
}

// ---------------------------------------------------------------- limits, key pages, screen

const char* kScreenPool = R"(
working_set 0 active_mask=1
data_mask 1 soft_key_mask=40
  child 11 0 0
  child 12 0 40
  child 13 0 80
  child 14 10 85
  child 15 0 120
  child 16 100 120
  child 17 0 150
soft_key_mask 40
  object 41
  object 42
  object 43
  object 44
  object 45
  object 46
  object 47
  object 48
key 41 key_code=1
  child 51 0 0
key 42 key_code=2
key 43 key_code=3
key 44 key_code=4
key 45 key_code=5
key 46 key_code=6
key 47 key_code=7
key 48 key_code=8
  child 52 0 0
output_string 11 width=60 height=40 font=30 options=2 value="a long text wraps"
output_string 12 width=60 height=8 font=30 value="no wrap here"
output_string 13 width=60 height=24 font=30 options=2 value="two\x0D\x0Alines"
output_string 14 width=20 height=8 font=30 value="x"
input_number 15 width=60 height=8 font=30 value=5 min=2 max=20
output_string 16 width=60 height=8 font=30 value="right"
container 17 width=60 height=8 hidden=1
output_string 51 width=60 height=8 font=30 value="fits"
output_string 52 width=30 height=8 font=30 value="too long"
font_attributes 30 size=0
)";

TEST(VtPeerModel, AnInputNumberTakesOnlyAValueWithinItsLimits) {
  VtModel vt;
  ASSERT_EQ(transfer(vt, body(kScreenPool))[1], 0);
  struct Case {
    uint32_t value;
    bool taken;
  } cases[] = {{2, true}, {20, true}, {1, false}, {21, false}, {0xFFFFFFFFu, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const uint32_t before = vt.object(15)->value;
    EXPECT_EQ(vt.accepts(15, c.value), c.taken);
    EXPECT_EQ(vt.enter_numeric(15, c.value).empty(), !c.taken);
    EXPECT_EQ(vt.object(15)->value, c.taken ? c.value : before) << "a refused value leaves the input as it was";
  }
}

TEST(VtPeerModel, MoreKeysThanPhysicalKeysAreShownAPageAtATime) {
  struct Case {
    uint8_t physical, navigation;
    size_t per_page, pages;
  } cases[] = {
      {6, 0, 5, 2}, // the sixth place is the terminal's own "more" key
      {6, 2, 6, 2}, // navigation keys of its own: all six show mask keys
      {8, 0, 8, 1}, // every key fits
      {10, 0, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.physical));
    vtpeer::VtProperties p;
    p.physical_keys = c.physical;
    p.navigation_keys = c.navigation;
    VtModel vt(p);
    ASSERT_EQ(transfer(vt, body(kScreenPool))[1], 0);
    EXPECT_EQ(vt.soft_keys_per_page(), c.per_page);
    EXPECT_EQ(vt.soft_key_pages(), c.pages);
    EXPECT_EQ(vt.shown_soft_keys().front(), 41);
    EXPECT_EQ(vt.shown_soft_keys().size(), std::min<size_t>(8, c.per_page));
    // The last key is on the last page; turning past it comes back to the first.
    EXPECT_EQ(vt.soft_key_page_of(7), c.pages - 1);
    vt.show_soft_key_page(vt.soft_key_page_of(7));
    EXPECT_EQ(vt.shown_soft_keys().back(), 48);
    vt.show_soft_key_page(vt.soft_key_page() + 1);
    EXPECT_EQ(vt.soft_key_page(), 0u);
  }
  // Six physical keys: the screen draws five keys and the "more" key, the
  // second page the other three; a key's place on the page is its index
  // less the keys of the pages before.
  vtpeer::VtProperties p;
  VtModel vt(p);
  ASSERT_EQ(transfer(vt, body(kScreenPool))[1], 0);
  vt.show_soft_key_page(1);
  EXPECT_EQ(vt.shown_soft_keys(), (std::vector<uint16_t>{46, 47, 48}));
  // A new soft key mask starts at its first page.
  vt.on_ecu_to_vt(cmd({0xAE, 1, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  vt.on_ecu_to_vt(cmd({0xAE, 1, 1, 0, 40, 0, 0xFF, 0xFF}));
  EXPECT_EQ(vt.soft_key_page(), 0u);
}

TEST(VtPeerScreen, StringsWrapAsTheirOptionsSayAndClippedTextsAreTold) {
  // Lines of a 60-pixel field with 6-pixel characters (10 a line).
  struct Case {
    const char* text;
    bool wrap, hyphen;
    std::vector<std::string> lines;
  } cases[] = {
      {"a long text wraps", true, false, {"a long", "text wraps"}},
      {"a long text wraps", false, false, {"a long text wraps"}},
      {"abcdefghijklmno", true, false, {"abcdefghij", "klmno"}}, // a word longer than the line
      {"one\r\ntwo\n\rthree\rfour\nfive", false, false, {"one", "two", "three", "four", "five"}},
      {"L/min too-high above", true, true, {"L/min too-", "high above"}},
      {"L/min too-high above", true, false, {"L/min", "too-high", "above"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vtpeer::text_lines(c.text, 60, 6, c.wrap, c.hyphen), c.lines);
  }
  vtpeer::VtProperties p;
  p.mask_width = p.mask_height = 200;
  VtModel vt(p);
  ASSERT_EQ(transfer(vt, body(kScreenPool))[1], 0);
  const vtpeer::Screen s = vtpeer::render_screen(vt, p);
  std::vector<uint16_t> clipped;
  for (const vtpeer::Clipped& c : s.clipped) clipped.push_back(c.id);
  // 12 runs on past its field; 52 is wider than its field in key 48 (on the
  // second page: not drawn now); 11 and 13 wrap into their fields.
  EXPECT_EQ(clipped, std::vector<uint16_t>{12});
  // The second line of the wrapped string is drawn below the first.
  bool second_line = false;
  for (int y = 8; y < 16; ++y)
    for (int x = 0; x < 60; ++x) second_line = second_line || s.pixel(x, y) == 0x000000;
  EXPECT_TRUE(second_line);
  vt.show_soft_key_page(1);
  clipped.clear();
  for (const vtpeer::Clipped& c : vtpeer::render_screen(vt, p).clipped) clipped.push_back(c.id);
  EXPECT_EQ(clipped, (std::vector<uint16_t>{12, 52}));
  // 14 lies on 13; 15 and 16 stand apart; the hidden 17 shows nothing.
  const std::vector<vtpeer::Overlap> o = vtpeer::overlapping_siblings(vt);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].parent, 1);
  EXPECT_EQ(o[0].first, 13);
  EXPECT_EQ(o[0].second, 14);
}

// A linear bar graph at half its range fills the half of its rectangle at
// its origin: vertical (options bit 4 clear) from the bottom when it grows
// positive (bit 5), from the top otherwise; horizontal from the left when
// it grows positive, from the right otherwise.
TEST(VtPeerScreen, ALinearBarGraphFillsFromTheEndItsDirectionNames) {
  const char* pool = R"(
working_set 0 active_mask=1
data_mask 1
  child 2 0 0
  child 3 20 0
  child 4 40 0
  child 5 40 20
output_linear_bar_graph 2 width=10 height=10 colour=0 options=0x20 max=10 value=5
output_linear_bar_graph 3 width=10 height=10 colour=0 options=0x00 max=10 value=5
output_linear_bar_graph 4 width=10 height=10 colour=0 options=0x30 max=10 value=5
output_linear_bar_graph 5 width=10 height=10 colour=0 options=0x10 max=10 value=5
)";
  vtpeer::VtProperties p;
  p.mask_width = p.mask_height = 200;
  VtModel vt(p);
  ASSERT_EQ(transfer(vt, body(pool))[1], 0);
  const vtpeer::Screen s = vtpeer::render_screen(vt, p);
  const auto filled = [&](int x, int y) { return (s.pixel(x, y) & 0xFFFFFFu) == 0u; };
  struct Case {
    int x, y;
    bool first_half; // the top (vertical) or left (horizontal) half filled
    bool horizontal;
  } cases[] = {{0, 0, false, false}, {20, 0, true, false}, {40, 0, true, true}, {40, 20, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    const int along = 2, across = 5; // a quarter into each half, the middle across
    for (const bool first : {true, false}) {
      const int at = first ? along : 10 - 1 - along;
      const int x = c.x + (c.horizontal ? at : across), y = c.y + (c.horizontal ? across : at);
      EXPECT_EQ(filled(x, y), first == c.first_half) << (first ? "first half" : "second half");
    }
  }
}

// A screen written as a PNG reads back pixel for pixel, and the contact
// sheet of the docs (tools/terminal) puts the pictures at half size in a
// row, each 2 x 2 block as its mean colour; a file that is no PNG fails it.
TEST(ContactSheet, APngReadsBackAndTheSheetHalvesThePictures) {
  const test::ScratchDir scratch("vt_contact_sheet");
  vtpeer::Screen s;
  s.width = 4, s.height = 2;
  s.rgb = {0xFF, 0, 0, 0x00, 0, 0, 10, 20, 30, 10, 20, 30, //
           0xFF, 0, 0, 0xFF, 0, 0, 10, 20, 30, 30, 40, 50};
  const std::string a = (scratch.path() / "first.png").string(), b = (scratch.path() / "second.png").string();
  ASSERT_TRUE(vtpeer::write_png(s, a));
  ASSERT_TRUE(vtpeer::write_png(s, b));
  vtpeer::Screen back;
  ASSERT_TRUE(vtpeer::read_png(a, &back));
  EXPECT_EQ(back.width, 4);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.rgb, s.rgb);

  const std::string tool = (test::build_dir() / "tools/contact_sheet").string();
  const std::string sheet = (scratch.path() / "sheet.png").string();
  std::string text;
  ASSERT_EQ(test::run_capture({tool, "--out", sheet, "--columns", "2", a, b}, &text), 0) << text;
  vtpeer::Screen c;
  ASSERT_TRUE(vtpeer::read_png(sheet, &c));
  // Margins of 8, tiles of 2 x 1, a caption's row of 12 below each.
  EXPECT_EQ(c.width, 8 + 2 * (2 + 8));
  EXPECT_EQ(c.height, 8 + 1 + 12 + 8);
  for (const int x0 : {8, 18}) {
    EXPECT_EQ(c.pixel(x0, 8), 0xBF0000u) << x0;     // three red of four
    EXPECT_EQ(c.pixel(x0 + 1, 8), 0x0F1923u) << x0; // (10+10+10+30)/4 ...
  }
  const std::string junk = (scratch.path() / "junk.png").string();
  std::fclose(std::fopen(junk.c_str(), "w"));
  EXPECT_EQ(test::run_capture({tool, "--out", sheet, a, junk}, &text), 1) << text;
  EXPECT_NE(text.find("junk.png: not a PNG"), std::string::npos) << text;
}

} // namespace
