// The sprayer's display side booted with its pool on a simulated terminal:
// every object the display code commands exists in the compiled pool with a
// type that takes the command; the pool (main part and its size part)
// loads at 480 x 480 and on a small terminal without an object refused;
// the work mask shows the values and, with steady values, the refresh
// sends nothing; the block commands of the tasks; alarms on their masks;
// the pool choice and version label for terminals; the tank content's
// rounding, the dials and the shortcut-button list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CL_Alarm.h"
#include "CL_Display.h"
#include "CL_Message.h"
#include "CL_Service.h"
#include "ECU_Definition.h"
#include "FactoryParameters.h"
#include "Faults_Def.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "SPR_Inputs.h"
#include "SPR_SprayingControl.h"
#include "SPR_WorkMode.h"
#include "SprayingCondition_analog.h"
#include "TDX_Task.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "SPR_Nozzles.h"
#include "SPR_Session.h"
#include "SPR_Task.h"
#include "SPR_Sections.h"
#include "SPR_Tank.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_DisplayParameterPages.h"
#include "UI_MachinePages.h"
#include "UI_SettingsLists.h"
#include "UI_ObjectGrids.h"
#include "UI_SoftkeyMasks.h"
#include "UI_UnitsPage.h"
#include "UI_VTChange.h"
#include "UI_VTEvent.h"
#include "UI_VTEventDeps.h"
#include "Units.h"
#include "SPR_Speed.h"
#include "booted_sprayer.h"
#include "operator_routes.h"
#include "peers/vt_font.h"
#include "peers/vt_pool.h"
#include "peers/vt_screen.h"
#include "support/processes.h"
#include "support/spraying_task_job.h"
#include "support/test_build.h"

namespace {

using sim::kMilli;
using vtpeer::Bytes;

Bytes read_part(const std::string& name) {
  std::ifstream in(std::string(POOL_BUILD_DIR) + "/parts/" + name + ".part", std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The objects of the main part and its size part (and a key part), as a
// terminal parses them: a later part's object replaces the one of that id.
std::map<uint16_t, vtpeer::VtObject> compiled_pool(const std::string& size_part, const std::string& key_part = "") {
  std::map<uint16_t, vtpeer::VtObject> pool;
  for (const std::string& name : {std::string("NB72QKT"), size_part, key_part}) {
    if (name.empty()) continue;
    const Bytes part = read_part(name);
    EXPECT_GT(part.size(), 1u) << name;
    std::vector<vtpeer::VtObject> objects;
    EXPECT_EQ(vtpeer::parse_objects(Bytes(part.begin() + 1, part.end()), 4, objects).error, 0) << name;
    for (auto& o : objects) pool[o.id] = o;
  }
  return pool;
}

bool kind_fits(uint8_t kind, uint8_t type) {
  switch (kind) {
  case UI_KIND_NUMBER_VARIABLE:
    return type == vtpeer::kNumberVariable;
  case UI_KIND_POINTER:
    return type == vtpeer::kObjectPointer;
  case UI_KIND_SHOW_HIDE:
    return type == vtpeer::kContainer;
  case UI_KIND_RECTANGLE:
    return type == vtpeer::kOutputRectangle;
  case UI_KIND_FILL:
    return type == vtpeer::kFillAttributes;
  case UI_KIND_POINTED:
    return vtpeer::drawable(type);
  case UI_KIND_DATA_MASK:
    return type == vtpeer::kDataMask;
  case UI_KIND_KEY:
    return type == vtpeer::kKey;
  case UI_KIND_SOFTKEY_MASK:
    return type == vtpeer::kSoftKeyMask;
  case UI_KIND_INPUT_LIST:
    return type == vtpeer::kInputList;
  case UI_KIND_POLYGON:
    return type == vtpeer::kOutputPolygon;
  default:
    return false;
  }
}

// Terminal commands (function codes, ECU to VT, PGN 0xE700) that name an object in bytes 1-2.
bool names_object(uint8_t function) {
  switch (function) {
  case 0xA0: // Hide/Show
  case 0xA1: // Enable/Disable
  case 0xA6: // Change Size
  case 0xA8: // Change Numeric Value
  case 0xAD: // Change Active Mask
  case 0xAF: // Change Attribute
  case 0xB3: // Change String Value
    return true;
  default:
    return false;
  }
}

class Display : public booted::BootedSprayer {
protected:
  // Boots with a terminal of `props` and waits until it shows the work mask.
  void boot(const vtpeer::VtProperties& props = {}, const std::function<void(_diag&)>& machine_change = {}) {
    test::VtSetup setup;
    setup.properties = props;
    seed(machine_change);
    ASSERT_FALSE(HasFatalFailure());
    start_image();
    power_on(setup, 59500 * kMilli);
    ASSERT_TRUE(vt_->model().pool_loaded()) << vt_->describe();
    ASSERT_EQ(vt_->model().active_mask(), UI_WORK_MASK) << vt_->describe();
  }
  bool started() override { return BootedSprayer::started() && vt_->model().active_mask() == UI_WORK_MASK; }
  // Commands the working set sent from message `from` on, with their function codes.
  std::vector<Bytes> commands(size_t from = 0) const {
    std::vector<Bytes> v;
    const auto& all = vt_->from_working_set();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].pgn == 0xE700u && !all[i].data.empty()) v.push_back(all[i].data);
    return v;
  }
  uint32_t value_of(uint16_t id) const {
    const vtpeer::VtObject* o = vt_->model().object(id);
    return o ? o->value : 0xFFFFFFFFu;
  }
};

// ---------------------------------------------------------------- the pool

TEST(DisplayPool, EveryObjectTheDisplayCommandsIsInEachSizeAndKeyPartWithATypeThatTakesTheCommand) {
  for (const auto& [size_part, key_part] : std::vector<std::pair<std::string, std::string>>{
           {"NB72QX1", ""}, {"NB72QX2", ""}, {"NB72QX1", "NB72QX8"}, {"NB72QX2", "NB72QX9"}}) {
    SCOPED_TRACE(key_part);
    const auto pool = compiled_pool(size_part, key_part);
    for (uint16_t i = 0; i < UI_PoolObjectTableCount; ++i) {
      const UI_PoolObjectRange& r = UI_PoolObjectTable[i];
      for (uint32_t id = r.first; id <= r.last; ++id) {
        const auto it = pool.find(uint16_t(id));
        ASSERT_NE(it, pool.end()) << size_part << ": object " << id << " is not in the pool";
        EXPECT_TRUE(kind_fits(r.kind, it->second.type))
            << size_part << ": object " << id << " is a " << vtpeer::type_name(it->second.type);
      }
    }
    // Every key with looks of its own holds its look containers.
    for (uint8_t row = 0; const _SoftkeyObjects* o = SKM_ObjectsRow(row); ++row) {
      if (o->SoftkeyId == SKM_NONE) continue;
      const auto key = pool.find(o->SoftkeyId);
      ASSERT_NE(key, pool.end()) << "key " << o->SoftkeyId;
      for (uint16_t c : {o->SoftkeyContainer1, o->SoftkeyContainer2}) {
        if (c == SKM_NONE) continue;
        const auto it = pool.find(c);
        ASSERT_NE(it, pool.end()) << "look " << c << " of key " << o->SoftkeyId;
        EXPECT_EQ(it->second.type, vtpeer::kContainer) << c;
        EXPECT_TRUE(std::any_of(key->second.children.begin(), key->second.children.end(),
                                [c](const vtpeer::VtChild& ch) { return ch.id == c; }))
            << "look " << c << " is not in key " << o->SoftkeyId;
      }
    }
    std::map<uint16_t, vtpeer::VtObject> whole = pool;
    EXPECT_EQ(vtpeer::check_pool(whole).error, 0) << size_part;
  }
}

// Every text of the pool fits its field in its font, in every size and key
// part a terminal may load: its lines (at line breaks, and between words
// where the string wraps) neither run past the field's width nor below its
// height. A text shown only in some state (the fan's "Fan turning" while
// the fan turns) is read here whatever the walk's machines show.
TEST(DisplayPool, EveryTextFitsItsField) {
  // (the main pool with its size and key parts; the tank gauge's and the
  // service pages' pools alone)
  for (const auto& [size_part, key_part] : std::vector<std::pair<std::string, std::string>>{{"NB72QX1", ""},
                                                                                            {"NB72QX2", ""},
                                                                                            {"NB72QX1", "NB72QX8"},
                                                                                            {"NB72QX2", "NB72QX9"},
                                                                                            {"", "Q3LIBXA"},
                                                                                            {"", "DIAG_XA"}}) {
    SCOPED_TRACE(size_part + " " + key_part);
    std::map<uint16_t, vtpeer::VtObject> pool;
    if (size_part.empty()) {
      std::vector<vtpeer::VtObject> objects;
      const Bytes part = read_part(key_part);
      ASSERT_GT(part.size(), 1u) << key_part;
      ASSERT_EQ(vtpeer::parse_objects(Bytes(part.begin() + 1, part.end()), 4, objects).error, 0) << key_part;
      for (auto& o : objects) pool[o.id] = o;
    } else {
      pool = compiled_pool(size_part, key_part);
    }
    for (const auto& [id, o] : pool) {
      if (o.type != vtpeer::kOutputString && o.type != vtpeer::kInputString) continue;
      const auto font = pool.find(uint16_t(o.get(4, vtpeer::kNull)));
      if (font == pool.end()) continue;
      const uint32_t size = std::min<uint32_t>(font->second.get(2), 14);
      const int w = int(o.get(1)), h = int(o.get(2)), cw = vtpeer::kFontCell[size][0], ch = vtpeer::kFontCell[size][1];
      const uint8_t options = uint8_t(o.get(5));
      std::vector<std::string> lines =
          vtpeer::text_lines(o.text, w, cw, (options & 0x02u) != 0, (options & 0x04u) != 0);
      while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
      for (const std::string& line : lines) {
        const size_t inked = line.find_last_not_of(' ') + 1;
        EXPECT_LE(int(inked) * cw, w) << "text " << id << " \"" << o.text << "\" runs past its field";
      }
      EXPECT_LE(int(lines.size()) * ch, h) << "text " << id << " \"" << o.text << "\" runs below its field";
    }
  }
}

// Every object the display commands has one use: no two ranges of the
// table share an object (a pointer of one list written by another page's
// code shows the one's texts on the other's page).
TEST(DisplayPool, NoObjectTheDisplayCommandsServesTwoRanges) {
  std::map<uint16_t, uint16_t> owner; // object -> row
  for (uint16_t i = 0; i < UI_PoolObjectTableCount; ++i) {
    const UI_PoolObjectRange& r = UI_PoolObjectTable[i];
    for (uint32_t id = r.first; id <= r.last; ++id) {
      const auto [it, fresh] = owner.emplace(uint16_t(id), i);
      EXPECT_TRUE(fresh) << "object " << id << " is in rows " << it->second << " ("
                         << UI_PoolObjectTable[it->second].first << ".." << UI_PoolObjectTable[it->second].last
                         << ") and " << i << " (" << r.first << ".." << r.last << ")";
    }
  }
}

// The key codes the soft key dispatch acts on, by soft key mask (the
// spraying, boom, hardware and page keys of the working, additional,
// folding and page masks; the navigation key 2 or the back key 4).
struct DispatchedKeys {
  uint16_t mask;
  std::vector<uint8_t> codes;
};
std::vector<uint8_t> span(uint8_t first, uint8_t last) {
  std::vector<uint8_t> v;
  for (unsigned c = first; c <= last; ++c) v.push_back(uint8_t(c));
  return v;
}
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::vector<DispatchedKeys>& dispatched_keys() {
  static const std::vector<DispatchedKeys> k = {
      {601, std::vector<uint8_t>{2} + span(11, 19)},
      {602, std::vector<uint8_t>{1, 2} + span(19, 26)},
      {603, {1, 2, 28, 29, 31, 32, 33, 34}},
      {604, {2, 35, 36, 37, 38, 41, 42}},
      {605, {2, 43, 44, 45, 47, 48, 49, 50}},
      {606, {2, 51, 52, 54, 55, 56, 57, 58}},
      {607, std::vector<uint8_t>{2} + span(60, 68)},
      {608, {2, 69, 70, 72, 73, 74, 75, 77}},
      {609, {2, 79, 80, 81, 82, 87}},
      {610, std::vector<uint8_t>{4} + span(11, 18)},
      {611, std::vector<uint8_t>{2} + span(111, 118)},
      {612, std::vector<uint8_t>{4} + span(89, 97)},
      {613, {4, 99, 100, 101, 102, 103, 105, 107}},
      {618, {2, 119, 120, 122, 123, 124, 125, 126, 127}},
      {619, {2, 129, 130, 131, 132, 134, 136}},
      {624, {2, 11, 12, 13, 14, 16, 18}},
      {625, std::vector<uint8_t>{2} + span(11, 16)},
      {627, {4, 11, 13, 19}},
      {628, {4}},
      {630, std::vector<uint8_t>{4} + span(11, 18)},
      {631, std::vector<uint8_t>{4} + span(21, 28)},
      {632, std::vector<uint8_t>{4} + span(29, 36)},
      {633, std::vector<uint8_t>{4} + span(39, 46)},
      {634, std::vector<uint8_t>{4} + span(49, 56)},
      {663, std::vector<uint8_t>{2} + span(11, 18)},
      {664, {2, 12, 14}},
      {667, {2}},
      {680, std::vector<uint8_t>{4} + span(59, 64)},
      {681, {4, 70, 72, 73, 74, 76, 77}},
      {682, {4}},
      {683, {4}},
      {684, {4}},
      {685, std::vector<uint8_t>{4} + span(111, 119)},
      {620, {4, 12, 14, 16}},
      {657, {4, 11, 13, 15, 17}},
      {658, {4, 16}},
      {673, {4}},
  };
  return k;
}

// The keys a soft key mask shows as loaded: its references, pointers
// followed to the key they point at.
std::vector<const vtpeer::VtObject*> keys_of(const std::map<uint16_t, vtpeer::VtObject>& pool, uint16_t mask) {
  std::vector<const vtpeer::VtObject*> keys;
  const auto m = pool.find(mask);
  if (m == pool.end()) return keys;
  for (uint16_t ref : m->second.refs) {
    auto it = pool.find(ref);
    if (it != pool.end() && it->second.type == vtpeer::kObjectPointer) it = pool.find(uint16_t(it->second.value));
    if (it != pool.end() && it->second.type == vtpeer::kKey) keys.push_back(&it->second);
  }
  return keys;
}

// A person pressing a shown key reaches the handler the dispatch has for
// it: every code the dispatch acts on for a mask is carried by a key the
// mask shows (in each key part's arrangement), the keys of a mask carry
// distinct codes, each home key (mask x 10 + position - 1) the code the
// joystick translation gives its position, and no key but the alarm
// masks' acknowledge key carries an acknowledging code (0 or 255).
TEST(DisplayPool, EveryKeyCarriesTheCodeTheDispatchReadsForIt) {
  for (const std::string& key_part : {std::string(), std::string("NB72QX8"), std::string("NB72QX9")}) {
    SCOPED_TRACE(key_part);
    const auto pool = compiled_pool("NB72QX1", key_part);
    for (const DispatchedKeys& d : dispatched_keys()) {
      std::set<uint8_t> carried, labelled;
      for (const vtpeer::VtObject* k : keys_of(pool, d.mask)) {
        carried.insert(uint8_t(k->get(2)));
        if (!k->children.empty()) labelled.insert(uint8_t(k->get(2)));
      }
      for (uint8_t code : d.codes) {
        EXPECT_TRUE(carried.count(code)) << "no key of mask " << d.mask << " carries code " << int(code);
      }
      // The static folding's keys are held while their pictures are looked
      // at: each code the folding acts on sits on the key with its picture.
      if (d.mask == 681) {
        for (uint8_t code : {uint8_t(73), uint8_t(74)})
          EXPECT_TRUE(labelled.count(code)) << "mask 681: code " << int(code) << " on a blank key";
      }
    }
  }
  const auto pool = compiled_pool("NB72QX1");
  for (const auto& [id, o] : pool) {
    if (o.type != vtpeer::kKey) continue;
    const uint8_t code = uint8_t(o.get(2));
    if (id == 6980) {
      EXPECT_EQ(code, 0) << "the alarm masks' acknowledge key";
      continue;
    }
    EXPECT_TRUE(code != 0 && code != 255) << "key " << id << " would acknowledge an alarm";
  }
  for (uint16_t mask = 601; mask < 698; ++mask) { // 698: the alarm masks' keys
    if (pool.find(mask) == pool.end() || pool.at(mask).type != vtpeer::kSoftKeyMask) continue;
    std::set<uint8_t> seen;
    for (uint8_t p = 1; p <= SKM_POSITIONS; ++p) {
      const auto key = pool.find(uint16_t(mask * 10 + p - 1));
      if (key == pool.end() || key->second.type != vtpeer::kKey) continue;
      const uint8_t code = uint8_t(key->second.get(2));
      EXPECT_TRUE(seen.insert(code).second) << "mask " << mask << ": code " << int(code) << " twice";
      EXPECT_EQ(code, SKM_KeyCode(mask, p)) << "key " << key->first;
    }
  }
  // The telling codes: the sections and the main spraying key, the
  // counters key, the first additional key, the pump, the rate presets.
  for (const auto& [key, code] : std::vector<std::pair<uint16_t, uint8_t>>{
           {6010, 11}, {6015, 12}, {6020, 19}, {6070, 60}, {6094, 87}, {6110, 111}, {6850, 111}, {6019, 2}, {6129, 4}})
    EXPECT_EQ(pool.at(key).get(2), code) << "key " << key;
}

// The objects a person reaches on a data mask: its children, and theirs
// through containers and object pointers.
// `lines` are the parameter lines the page builders put behind the line
// pointers 12295-12299 (a pointer holds only its first value in the pool).
std::set<uint16_t> on_some_page(const std::map<uint16_t, vtpeer::VtObject>& pool,
                                const std::vector<uint16_t>& lines = {}) {
  std::set<uint16_t> seen;
  std::vector<uint16_t> todo(lines);
  for (const auto& [id, o] : pool)
    if (o.type == vtpeer::kDataMask) todo.push_back(id);
  while (!todo.empty()) {
    const uint16_t id = todo.back();
    todo.pop_back();
    const auto it = pool.find(id);
    if (it == pool.end() || !seen.insert(id).second) continue;
    for (const vtpeer::VtChild& c : it->second.children) todo.push_back(c.id);
    if (it->second.type == vtpeer::kObjectPointer) todo.push_back(uint16_t(it->second.value));
  }
  return seen;
}

// An input number's range and the value its variable starts with, in the
// units it shows ((raw + offset) x scale).
struct Shown {
  double min, max;
};
float float_of(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
Shown shown_range(const vtpeer::VtObject& input) {
  const double offset = int32_t(input.get(9)), scale = float_of(input.get(10));
  return {(double(input.get(7)) + offset) * scale, (double(input.get(8)) + offset) * scale};
}

// Every id the numeric entry handles (asked of the handler itself, in the
// booted sprayer) can be entered on the terminal: a list entry (1900-1994)
// is an input list of that id, a number entry (4739-4899) the input number
// of id - 3000 whose variable is the entry's number variable, which is the
// variable the units engine writes for the entry's row and whose row
// names that input as its field. Each input stands on a data mask, and
// each input starts with a value inside its own range.
TEST_F(Display, EveryEntryTheHandlerTakesHasItsInputOfTheRightKindOnAPage) {
  boot();
  // The handler runs in a task and may wait for the terminal: ten ids a job.
  std::vector<uint16_t> handled;
  for (uint16_t next = 1900; next <= 4899;) {
    in_task([&] {
      for (int n = 0; n < 10 && next <= 4899; ++n, next = next == 1994 ? 4739 : uint16_t(next + 1))
        if (UI_HandleNumericalValue(next, 0, 0)) handled.push_back(next);
    });
  }
  ASSERT_GT(handled.size(), 100u);
  for (uint16_t id : {1920, 1942, 1930, 4800, 4804, 4805, 4739, 4746, 4898}) // a few the code is known to take
    EXPECT_NE(std::find(handled.begin(), handled.end(), id), handled.end()) << id;
  // The lines the builders show: their lists with every option on, and
  // the lines the section pages compute per page.
  std::vector<uint16_t> lines;
  in_task([&] {
    Section_Operation_required = pnv_mode = 1;
    SPR_same_nozzle_on_all_machine_option = 1;
    diag.Vario_Select_option_bits_2 |= 0x01u;
    Product_lib_activation = Density_linked_to_product = 1;
    ManageISOSettingsParametersDisplay(0);
    ManageNozzleParametersDisplay(0);
    ManageMultiNozzleParametersDisplay(0);
    ManageFlowCalParametersDisplay(0);
    SideConfiguration_Mask_Manage_Display(0);
    for (const auto& list :
         {std::vector<uint16_t>(std::begin(ISO_Settings_Parameter_list), std::end(ISO_Settings_Parameter_list)),
          std::vector<uint16_t>(std::begin(Nozzle_Parameter_list), std::end(Nozzle_Parameter_list)),
          std::vector<uint16_t>(std::begin(MultiNozzle_Parameter_list), std::end(MultiNozzle_Parameter_list)),
          std::vector<uint16_t>(std::begin(FlowCal_Parameter_list), std::end(FlowCal_Parameter_list)),
          std::vector<uint16_t>(std::begin(SConfM_Elements_list), std::end(SConfM_Elements_list))})
      lines.insert(lines.end(), list.begin(), list.end());
  });
  const uint16_t section_lines[] = {UI_OBJ_SECTION_LINE_FIRST, UI_OBJ_SECTION_SIDE_LINE_FIRST,
                                    UI_OBJ_SECTION_NOZZLE_LINE_FIRST, UI_OBJ_SRC_LINE_FIRST,
                                    UI_OBJ_SRC_COMBINATION_LINE_FIRST};
  for (uint16_t k = 0; k < 5; ++k)
    for (uint16_t first : section_lines) lines.push_back(uint16_t(first + k));
  // The lines the scissor and row-spacing pages show in their frame.
  lines.insert(lines.end(),
               {UI_OBJ_SCISSOR_POINT_LINE, UI_OBJ_SCISSOR_FIELD_LINES, UI_OBJ_ROW_POINT_LINE, UI_OBJ_ROW_FIELD_LINES});
  // The sensor settings page's lines (its pages' list, built when it opens).
  lines.insert(lines.end(), {UI_OBJ_SENSOR_LINE_ON, UI_OBJ_SENSOR_LINE_WINDOW, UI_OBJ_SENSOR_LINE_CONDITION,
                             UI_OBJ_SENSOR_LINE_TYPE, UI_OBJ_SENSOR_LINE_SYNC});
  const auto pool = compiled_pool("NB72QX1");
  const std::set<uint16_t> reachable = on_some_page(pool, lines);
  for (uint16_t id : handled) {
    SCOPED_TRACE(id);
    const bool list = id <= 1994;
    const uint16_t input = list ? id : uint16_t(id - UI_ENTRY_INPUT_TO_VARIABLE);
    const auto it = pool.find(input);
    ASSERT_NE(it, pool.end()) << "no input " << input;
    EXPECT_TRUE(reachable.count(input)) << "input " << input << " stands on no data mask";
    if (list) {
      ASSERT_EQ(it->second.type, vtpeer::kInputList) << input;
      EXPECT_EQ(it->second.get(3), vtpeer::kNull) << "the list holds its own choice";
      continue;
    }
    ASSERT_EQ(it->second.type, vtpeer::kInputNumber) << input;
    EXPECT_EQ(it->second.get(6), id) << "input " << input << " enters its variable";
    ASSERT_NE(pool.find(id), pool.end());
    EXPECT_EQ(pool.at(id).type, vtpeer::kNumberVariable);
    const uint8_t row = unitsRowOfVariable(id);
    if (row != 255) {
      EXPECT_EQ(VariableRomTable[row].field, input) << "the units row's field";
      EXPECT_EQ(VariableRomTable[row].var, id) << "the units row writes the entry's variable";
    }
  }
  // The first entries' inputs (1739-1746) take the units engine's input
  // attributes: limits, scale and decimals, never an output number's.
  static const uint16_t kFirstEntries[] = {4739, 4740, 4741, 4742, 4746};
  in_task([] {
    for (uint16_t v : kFirstEntries) {
      VariableRamTable[unitsRowOfVariable(v)].init_done = 0;
      unitsChangeNumericValue(unitsRowOfVariable(v), 1.0f);
    }
  });
  sim::run_for(500 * kMilli);
  for (uint16_t v : kFirstEntries) {
    const uint16_t input = uint16_t(v - UI_ENTRY_INPUT_TO_VARIABLE);
    const vtpeer::VtObject* shown = vt_->model().object(input);
    ASSERT_NE(shown, nullptr) << input;
    EXPECT_EQ(shown->get(8), pool.at(input).get(8)) << "input " << input << " max";
    EXPECT_EQ(shown->get(10), pool.at(input).get(10)) << "input " << input << " scale";
    EXPECT_EQ(shown->get(11), pool.at(input).get(11)) << "input " << input << " decimals";
  }
  for (const auto& [id, o] : pool) {
    if (o.type == vtpeer::kInputNumber && o.get(6) != vtpeer::kNull) {
      const uint32_t start = pool.at(uint16_t(o.get(6))).value;
      EXPECT_TRUE(start >= o.get(7) && start <= o.get(8))
          << "input " << id << " starts at " << start << " outside " << o.get(7) << ".." << o.get(8);
    } else if (o.type == vtpeer::kInputList) {
      EXPECT_LT(o.value, o.items.size()) << "list " << id;
    }
  }
}

// The checked-in machine's stored settings, as the terminal shows them in
// the metric units the pool's inputs are drawn for, lie inside the range
// each input declares; the list entries' stored choices are items of
// their lists.
TEST_F(Display, TheMachinesStoredSettingsLieInsideTheirInputsRanges) {
  boot();
  const _diag d = diag;
  ASSERT_EQ(VTUnitsSystem, UNITS_METRIC);
  const auto pool = compiled_pool("NB72QX1");
  // The reopen time and the tolerance angle stay 0 while their functions
  // are not configured (their pages are not offered); a value is checked
  // once stored.
  struct Stored {
    uint16_t entry;
    double value; // in the row's base unit, or the raw value the entry takes
    bool zero_while_unused = false;
  };
  const Stored numbers[] = {
      {4800, d.ApplicationRateSet},
      {4804, d.impulse_100m_f},
      {4805, d.working_width_f},
      {4869, double(d.stored_track_width_f[0]) * 100.0},
      {4814, d.MinAutoSpeed},
      {4815, d.MinWorkingSpeed},
      {4853, d.SimulatedSpeedValue_f},
      {4808, d.tank_contents_max_f},
      {4746, d._2nd_Tank_contents_max_f},
      {4806, d.container_alarm_rest_f},
      {4847, d._2nd_Tank_alarm_rest_f},
      {4801, d.max_pressure_f},
      {4802, d.min_pressure_f},
      {4823, d.User_Pressure_Boost},
      {4793, d.Pressure_Regulation_Spraying_Off},
      {4827, d.MaxPressure_Regulation_Spraying_Off},
      {4803, d.max_wind_f},
      {4811, d.RPM_SetPoint_pump_f},
      {4833, d.WaterPressure_Scale_Step_2},
      {4890, d.Booms_XOffset_f},
      {4787, d.Connector_1_XOffset_f},
      {4889, d.Booms_MostRightYOffset_f},
      {4891, d.Section_XOffset_Booms_f[0]},
      {4792, d.Headland_RegValve_CtrlTime / 10.0, true},
      {4799, double(d.JumpStart_simulated_speed_time)},
      {4798, double(d.Pump_PWM_Level_SprayingOff)},
      {4807, d.max_pump_performance_f},
      {4785, double(d.Section_On_delay)},
      {4786, double(d.Section_Off_delay)},
      {4747, double(d.VehiculeDirection_tolerance_angle), true},
      {4851, double(d.Joystick_Assistant_timeout)},
  };
  for (const Stored& s : numbers) {
    if (s.zero_while_unused && s.value == 0.0) continue;
    const uint16_t input = uint16_t(s.entry - UI_ENTRY_INPUT_TO_VARIABLE);
    ASSERT_NE(pool.find(input), pool.end()) << input;
    const Shown r = shown_range(pool.at(input));
    const uint8_t row = unitsRowOfVariable(s.entry);
    const double v = row == 255 ? s.value : s.value * unitsComputeCombinedFactor(row);
    const double step = float_of(pool.at(input).get(10)) / 2.0;
    EXPECT_TRUE(v >= r.min - step && v <= r.max + step)
        << "entry " << s.entry << ": stored " << v << " outside " << r.min << ".." << r.max;
  }
  uint32_t boom_options;
  std::memcpy(&boom_options, &d.Boom_options, sizeof boom_options);
  const std::pair<uint16_t, uint32_t> lists[] = {
      {1920, d.Wheel_Index ? d.Wheel_Index - 1u : 0u},
      {1927, d.ReversedSpeedMode & 0x7Fu},
      {1942, d.ForwardSpeedMode & 0x7Fu},
      {1934, d.Rate_Unit},
      {1946, boom_options & 1u},
      {1900, (d.SectionMode >> 5) & 1u},
      {1901, (d.container_state_b & 0x80u) ? 0u : (d.container_state_b & 0x0Fu)},
      {1930, (d.FixedCfg.Iso_Options & 0x04u) ? 0u : 1u},
      {1932, (d.FixedCfg.Iso_Options >> 3) & 1u},
      {1941, (d.FixedCfg.Iso_Options >> 6) & 1u},
  };
  for (const auto& [list, choice] : lists) {
    const vtpeer::VtObject& o = pool.at(list);
    ASSERT_LT(choice, o.items.size()) << "list " << list;
    EXPECT_NE(o.items[choice], vtpeer::kNull) << "list " << list << " item " << choice;
  }
}

// The speed calibration page as a person uses it: the page is brought up,
// the minimum working speed selected and entered in mph (the operator's
// unit) is stored in km/h, a speed beyond the entry's range is refused and
// the field shows the stored speed again, and the speed source is chosen
// from its list. The page with the entries is drawn into a PNG.
TEST_F(Display, APersonEntersASpeedInMphHasAnOutOfRangeSpeedRefusedAndChoosesTheSpeedSource) {
  constexpr uint16_t kPage = 14008, kMinSpeed = 1815, kMinSpeedVariable = 4815, kSpeedSource = 1942;
  boot({}, [](_diag& d) {
    std::memset(d.SpecificSettingsMask_Level1_Protection, 0, sizeof d.SpecificSettingsMask_Level1_Protection);
    d.ForwardSpeedMode = 0x80; // the wheel sensor
  });
  const test::ScratchDir scratch("display_entries");
  in_task([] {
    diag.UnitSubcatDgnTable[UNITS_SPEEDS_PROPELLING] = {UNIT_MI, UNIT_H, 1};
    VariableRamTable[unitsRowOfVariable(kMinSpeedVariable)].init_done = 0;
  });
  ASSERT_EQ(routes::open(*vt_, routes::shipped_machine(), "speed calibration"), "");
  ASSERT_EQ(vt_->model().active_mask(), kPage) << vt_->describe();
  EXPECT_TRUE(vt_->model().is_shown(kMinSpeed));
  EXPECT_TRUE(vt_->model().is_shown(kSpeedSource));

  // 5.0 mph: the input's integer 50 at one decimal is 8.05 km/h.
  vt_->select_input(kMinSpeed, true, true);
  ASSERT_TRUE(vt_->enter_numeric(kMinSpeed, 50));
  sim::run_for(500 * kMilli);
  EXPECT_NEAR(diag.MinWorkingSpeed, 8.047f, 0.01f);
  EXPECT_EQ(vt_->model().object(kMinSpeedVariable)->value, 50u);
  // The units engine gave the input its mph limits: 99.9 km/h is 62.0 mph.
  const Shown r = shown_range(*vt_->model().object(kMinSpeed));
  EXPECT_NEAR(r.max, 62.0, 0.15);

  // 100.0 mph lies beyond the row's 99.9 km/h: the terminal keeps to the
  // input's maximum; sent all the same, the sprayer refuses it and the
  // field shows the stored 5.0 mph again.
  EXPECT_FALSE(vt_->enter_numeric(kMinSpeed, 1000));
  vt_->send_to_working_set({0x05, uint8_t(kMinSpeed), uint8_t(kMinSpeed >> 8), 0xFF, 0xE8, 0x03, 0x00, 0x00});
  sim::run_for(500 * kMilli);
  EXPECT_NEAR(diag.MinWorkingSpeed, 8.047f, 0.01f);
  EXPECT_EQ(vt_->model().object(kMinSpeedVariable)->value, 50u);
  // The refusal told: the alarm of a value outside what the setting keeps,
  // acknowledged.
  sim::run_for(500 * kMilli);
  EXPECT_EQ(vt_->model().object(UI_PTR_ALARM_DESCRIPTION)->value, UI_TXT_ALARM_132) << vt_->describe();
  acknowledge_alarms(0);

  // The speed source list: item 1, the speed on the bus.
  vt_->select_input(kSpeedSource, true, true);
  ASSERT_TRUE(vt_->enter_numeric(kSpeedSource, 1));
  sim::run_for(500 * kMilli);
  EXPECT_EQ(diag.ForwardSpeedMode, 0x81);
  EXPECT_EQ(SpeedSource_OnCAN, 1);
  EXPECT_EQ(SpeedSource_SensorActivated, 0);
  EXPECT_EQ(vt_->model().text_of(kSpeedSource), "CAN");
  booted::write_screen(vt_->model(), (scratch.path() / "speed_calibration.png").string());
}

TEST_F(Display, ThePoolLoadsScaledOnA480AndASmallTerminalAndEveryCommandNamesAnExistingObject) {
  struct Case {
    uint16_t side;
    uint8_t key_w, key_h;
    uint32_t digit_width; // the digit pictures' own width: 24 in the 400 part, 16 in the 272 part
  };
  for (const Case c : {Case{480, 60, 32, 24}, Case{240, 60, 32, 16}}) {
    SCOPED_TRACE(c.side);
    vtpeer::VtProperties p;
    p.mask_width = p.mask_height = c.side;
    p.key_width = c.key_w;
    p.key_height = c.key_h;
    boot(p);
    // The size part the terminal got: 400 pixels at 480, 272 below.
    const vtpeer::VtObject* digit = vt_->model().object(UI_PIC_DIGIT);
    ASSERT_NE(digit, nullptr);
    EXPECT_EQ(digit->get(4), c.digit_width);
    sim::run_for(3000 * kMilli);
    for (const Bytes& cmd : commands()) {
      if (!names_object(cmd[0]) || cmd.size() < 3) continue;
      const uint16_t id = uint16_t(cmd[1] | cmd[2] << 8);
      if (cmd[0] == 0xAD)
        EXPECT_NE(vt_->model().object(uint16_t(cmd[3] | cmd[4] << 8)), nullptr);
      else
        EXPECT_NE(vt_->model().object(id), nullptr)
            << "command 0x" << std::hex << int(cmd[0]) << std::dec << " to " << id;
    }
    // The work mask shows its values with units.
    EXPECT_TRUE(vt_->model().is_shown(1501));
    EXPECT_TRUE(vt_->model().is_shown(14115));
    EXPECT_EQ(vt_->model().text_of(14115), "km/h");
    TearDown();
  }
}

// The key part by the terminal's physical soft keys: eight keys take the
// eight-key layout with the X8 part, twelve the X9 part, ten neither. The
// pool loads whole (no object refused), the terminal's soft key masks are
// the part's (a key or the empty key at each place of the table; on the
// full layouts the boom height keys take 630's first free columns, on the
// eight-key layout every key stays at home), and every key the composition
// left on a configurable mask stands in that mask.
TEST_F(Display, TheEightAndTwelveKeyPartsLoadAndEveryComposedKeyStandsInItsMask) {
  constexpr uint16_t E = 6999; // the empty key
  struct Place {
    uint16_t mask;
    size_t slot; // place on the terminal's mask, 0 first
    uint16_t key;
  };
  struct Case {
    uint8_t physical, layout, pool8, pool12;
    size_t keys; // per ten-position mask
    std::vector<Place> places;
  };
  const Case cases[] = {
      {8,
       0,
       1,
       0,
       10,
       {{602, 0, 6020},
        {602, 3, 6023},
        {602, 4, 6025},
        {602, 7, 6028},
        {602, 8, 6024},
        {602, 9, 6029},
        {609, 8, 6094},
        {630, 0, 6300},
        {630, 4, 6305},
        {630, 9, 6309}}},
      {12,
       2,
       0,
       1,
       12,
       {{602, 0, 6020},
        {602, 4, 6024},
        {602, 5, E},
        {602, 6, 6025},
        {602, 10, 6029},
        {602, 11, E},
        {609, 4, 6094},
        {630, 0, 6033},
        {630, 6, 6038},
        {630, 11, E}}},
      {10, 1, 0, 0, 10, {{602, 4, 6024}, {602, 5, 6025}, {602, 9, 6029}, {630, 0, 6033}, {630, 5, 6038}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.physical));
    vtpeer::VtProperties p;
    p.physical_keys = c.physical;
    boot(p);
    sim::run_for(2000 * kMilli);
    const vtpeer::VtModel& m = vt_->model();
    EXPECT_TRUE(m.last_pool_fault().ok());
    EXPECT_EQ(Number_Of_Softkeys, c.layout);
    EXPECT_EQ(Pool_8_Softkeys, c.pool8);
    EXPECT_EQ(Pool_12_Softkeys, c.pool12);
    // The keys a mask of the terminal shows, in its order (pointers resolved).
    auto keys_of = [&](uint16_t mask) {
      std::vector<uint16_t> keys;
      const vtpeer::VtObject* o = m.object(mask);
      if (!o) return keys;
      for (uint16_t r : o->refs) {
        const vtpeer::VtObject* k = m.object(r);
        keys.push_back(k && k->type == vtpeer::kObjectPointer ? uint16_t(k->value) : r);
      }
      return keys;
    };
    for (const Place& pl : c.places) {
      const std::vector<uint16_t> keys = keys_of(pl.mask);
      ASSERT_LT(pl.slot, keys.size()) << pl.mask;
      EXPECT_EQ(keys[pl.slot], pl.key) << pl.mask << " place " << pl.slot;
    }
    for (uint8_t i = 0; i < SKM_CONFIGURABLE_MASKS; ++i) {
      const uint16_t mask = GetSKMIndex(i);
      const std::vector<uint16_t> keys = keys_of(mask);
      EXPECT_EQ(keys.size(), c.keys) << mask;
      const uint16_t shown = uint16_t(ActualMasksOccupation[i] | ActualNavigationMasksOccupation[i]);
      for (uint8_t pos = 0; pos < SKM_POSITIONS; ++pos) {
        if (!(shown & (1u << pos))) continue;
        const uint16_t key = GetCurrentSoftkey(mask, pos);
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end())
            << "key " << key << " of " << mask << " position " << pos + 1 << " is not on the terminal";
      }
    }
    TearDown();
  }
}

// The terminal's ready state initialises the display: every work-grid
// cell and grid line is written into its pointer, the section-control mark
// takes the first free cell of rows 5-6, the soft key masks are composed
// from the machine's functions (the pump key's container shown in its
// filling mask, each configurable mask's navigation key occupied except
// TELDRIX's) and the work masks are asked for.
TEST_F(Display, TheReadyTerminalGetsTheGridConnectedAndTheSoftKeyMasksComposed) {
  boot();
  sim::run_for(2000 * kMilli);
  std::map<uint16_t, int> writes;
  for (const Bytes& c : commands())
    if (c[0] == 0xA8) ++writes[uint16_t(c[1] | c[2] << 8)];
  for (uint16_t p = UI_GRID_CELL_POINTER; p < UI_GRID_CELL_POINTER + UI_GRID_CELLS; ++p)
    EXPECT_GE(writes[p], 1) << "cell pointer " << p;
  for (uint16_t p = UI_GRID_LINE_POINTER; p < UI_GRID_LINE_POINTER + UI_GRID_LINES; ++p) {
    EXPECT_EQ(writes[p], 1) << "line pointer " << p;
    EXPECT_EQ(value_of(p), UI_GRID_LINE_PICTURE + 4u * (p - UI_GRID_LINE_POINTER)) << "no line drawn";
  }
  EXPECT_EQ(value_of(UI_GRID_CELL_POINTER + 50), UI_GRID_SECTION_CONTROL) << "the empty grid's first cell of row 5";
  EXPECT_EQ(writes[UI_GRID_HEADER1_POINTER], 0) << "this terminal shows no headers";
  const vtpeer::VtObject* pump = vt_->model().object(8000 + 121);
  ASSERT_NE(pump, nullptr);
  EXPECT_FALSE(pump->hidden) << "the pump's key look on 609";
  for (uint8_t i = 0; i < SKM_CONFIGURABLE_MASKS; ++i) {
    const uint16_t m = GetSKMIndex(i);
    EXPECT_EQ((ActualNavigationMasksOccupation[i] >> 9) & 1u, m == 685 ? 0u : 1u) << m;
  }
  EXPECT_EQ(Number_Of_Softkeys, 2u) << "a terminal with 6 physical keys takes the full layout";
  EXPECT_EQ(SKM_Klappung_intern, SKM_FOLDING_ASYMMETRIC) << "no folding mask stored: 630";
  EXPECT_EQ(vt_->model().active_mask(), UI_WORK_MASK);
  EXPECT_EQ(vt_->model().active_soft_key_mask(), UI_WORK_SOFTKEY_MASK);
}

// The first states the ready terminal gets from the machine: the rate
// unit's mark, the density's name, the container state, the side picture
// (this machine's sides are its eight spraying units), the boom type's
// mark and the front boom, and the touch terminal's keys of mask 699.
TEST_F(Display, TheFirstStatesOfThePagesFollowTheMachine) {
  struct Case {
    const char* name;
    uint8_t boom, category, rate_unit, density, container;
    uint8_t physical_keys;
    uint16_t sides_picture, density_name, boom_mark, container_mark, last_key;
  };
  const Case cases[] = {
      {"the checked-in machine", 3, 0, 0, 1, 0, 6, UI_OBJ_SIDES_MANY, UI_TXT_DENSITY + 1, UI_OBJ_BOOM_TYPE3,
       UI_OBJ_CONTAINER_OTHER, 6999},
      {"front boom, category 2, kg/ha, twelve keys", 6, 2, 1, 3, 1, 12, UI_OBJ_SIDES_MANY_ALT, UI_TXT_DENSITY + 3,
       UI_OBJ_BOOM_OTHER, UI_OBJ_CONTAINER_STATE1, UI_KEY_TOUCH_LAST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vtpeer::VtProperties p;
    p.physical_keys = c.physical_keys;
    boot(p, [&](_diag& d) {
      d.gestaenge_typ_b = c.boom;
      d.machine_category = c.category;
      d.Rate_Unit = c.rate_unit;
      d.NumberOfLiquidDensity = c.density;
      d.container_state_b = c.container;
    });
    sim::run_for(1000 * kMilli);
    const vtpeer::VtModel& m = vt_->model();
    EXPECT_EQ(value_of(UI_PTR_SIDES_PICTURE), c.sides_picture);
    EXPECT_EQ(value_of(UI_PTR_DENSITY), c.density_name);
    EXPECT_FALSE(m.object(c.boom_mark)->hidden);
    EXPECT_FALSE(m.object(c.container_mark)->hidden);
    EXPECT_NE(m.object(UI_OBJ_RATE_UNIT_MASS)->hidden, c.rate_unit == 1);
    EXPECT_EQ(m.object(UI_OBJ_RATE_UNIT_VOLUME)->hidden, c.rate_unit == 1);
    EXPECT_EQ(m.object(UI_OBJ_FRONT_BOOM)->hidden, c.boom != 6);
    if (c.boom == 6) {
      EXPECT_EQ(value_of(UI_PTR_FRONT_BOOM + 2), UI_TXT_FRONT_BOOM + 2u);
    }
    EXPECT_EQ(value_of(UI_PTR_TOUCH_KEY), UI_KEY_EMPTY) << "a touch terminal";
    EXPECT_EQ(value_of(UI_PTR_TOUCH_LAST_KEY), c.last_key);
    TearDown();
  }
}

TEST(DisplayInit, TheKeyLayoutFollowsThePhysicalSoftKeys) {
  struct Case {
    uint8_t physical, layout;
  };
  for (const Case c :
       {Case{6, 2}, Case{12, 2}, Case{14, 2}, Case{10, 1}, Case{11, 1}, Case{8, 0}, Case{9, 0}, Case{7, 1}, Case{4, 1}})
    EXPECT_EQ(UI_KeyLayoutForTerminal(c.physical), c.layout) << int(c.physical);
}

// A started display raises no fault of its own: the spraying units' first
// state asks for its block command (not for a group the display task does
// not have), and no block is given back that the memory pools do not own.
TEST_F(Display, AStartedDisplayAndItsWorkMaskRaiseNoFault) {
  boot();
  sim::run_for(5000 * kMilli);
  for (const Fault_Instance* f : {&Fault__Disp_BadGroupId, &Fault__CMX_MemoryBuffNotFound, &Fault__CMX_MemoryBuffFull})
    EXPECT_EQ(f->pValue->Occurence, 0u) << f->pParameters->Name << " env " << std::hex << f->pValue->Env1 << " "
                                        << f->pValue->Env2;
}

// ---------------------------------------------------------------- the refresh

TEST_F(Display, WithSteadyValuesTheRefreshSendsNothingAndAChangeSendsOneCommand) {
  boot();
  sim::run_for(3000 * kMilli);
  size_t from = vt_->from_working_set().size();
  sim::run_for(60000 * kMilli);
  std::vector<Bytes> steady;
  for (const Bytes& c : commands(from))
    if (c[0] == 0xA8 || c[0] == 0xA0 || c[0] == 0xAF || c[0] == 0xA6) steady.push_back(c);
  EXPECT_TRUE(steady.empty()) << steady.size() << " commands, first to "
                              << (steady.empty() ? 0 : steady[0][1] | steady[0][2] << 8);

  from = vt_->from_working_set().size();
  // The tank content (units row 2, number variable 4502, litres in the
  // metric default) is an input of the test; the spraying side computes the
  // other shown values itself.
  const float before = bins_content_table_f[0];
  bins_content_table_f[0] = 1500.0f;
  sim::run_for(2000 * kMilli);
  size_t n = 0;
  for (const Bytes& c : commands(from))
    if (c[0] == 0xA8 && uint16_t(c[1] | c[2] << 8) == UI_NV_TANK) ++n;
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(value_of(UI_NV_TANK), 1500u);
  bins_content_table_f[0] = before;
}

TEST_F(Display, TheTankContentIsShownRoundedWithItsBarGraph) {
  boot();
  bins_content_table_f[0] = 1234.4f;
  tank_contents_max_table_f[0] = 1000.0f;
  sim::run_for(1000 * kMilli);
  EXPECT_EQ(value_of(UI_NV_TANK), 1234u); // litres, no decimal for four integer digits
  EXPECT_EQ(value_of(UI_NV_TANK_PERCENT), 100u) << "a content above the capacity shows 100 %";
  EXPECT_EQ(vt_->model().text_of(1502), "1234");
}

// The terminal's screen: the work mask with its values drawn, the hidden
// blocks not drawn, the soft keys beside it; written as a PNG.
TEST_F(Display, TheScreenShowsTheWorkMaskWithItsValuesAndKeys) {
  boot();
  bins_content_table_f[0] = 2500.0f;
  sim::run_for(1000 * kMilli);
  const vtpeer::VtModel& m = vt_->model();
  const test::ScratchDir scratch("display_screen");
  const vtpeer::Screen screen = booted::write_screen(m, (scratch.path() / "terminal.png").string());
  ASSERT_EQ(screen.width, int(m.properties().mask_width) + m.properties().key_width + 8);
  auto dark_pixels = [&](int x, int y, int w, int h) {
    int n = 0;
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) n += screen.pixel(i, j) == 0x000000u;
    return n;
  };
  auto place = [&](uint16_t id) {
    for (const vtpeer::Shown& sh : m.shown())
      if (sh.id == id) return sh;
    return vtpeer::Shown{0, 0, -1, -1, ""};
  };
  // The tank content's number reads "2500" and is drawn in black.
  const vtpeer::Shown tank = place(1502);
  ASSERT_GE(tank.x, 0);
  EXPECT_EQ(tank.text, "2500");
  const vtpeer::VtObject* o = m.object(1502);
  EXPECT_GT(dark_pixels(tank.x, tank.y, int(o->get(1)), int(o->get(2))), 20);
  // A hidden block (pump turning) is not drawn: its place is the mask's white.
  const vtpeer::VtObject* mask = m.object(UI_WORK_MASK);
  for (const vtpeer::VtChild& c : mask->children)
    if (c.id == UI_BLOCKS_HYDRAULICS + 96) {
      const vtpeer::VtObject* b = m.object(c.id);
      ASSERT_TRUE(b->hidden);
      EXPECT_EQ(dark_pixels(c.x, c.y, int(b->get(1)), int(b->get(2))), 0);
    }
  // The first soft key's label is drawn in the key column.
  EXPECT_GT(dark_pixels(int(m.properties().mask_width) + 4, 4, m.properties().key_width, m.properties().key_height),
            20);
}

// ---------------------------------------------------------------- block commands and alarms

CL_Message block_command(uint8_t code, uint8_t method, uint8_t a1, uint8_t s) {
  CL_Message m{};
  m.app_msg.msg_type = APPLICATION_MESSAGE;
  m.app_msg.app_opcode = BLOCK_UPDATE;
  m.app_msg.msg.Block_update.block_group = code;
  m.app_msg.msg.Block_update.block_count = 1;
  m.app_msg.msg.Block_update.block_number_1 = a1;
  m.app_msg.msg.Block_update.block_event_1 = s;
  m.app_msg.msg.Block_update.block_method = method;
  return m;
}

TEST_F(Display, BlockCommandsRedrawTheirPagesAndAskForARefreshAsTheTableSays) {
  boot();
  struct Case {
    uint8_t code, a1, s;
    uint8_t result;
    const uint8_t* kept = nullptr; // the page state the command's soft key states keep (S)
  };
  const std::vector<Case> cases = {
      {35, 0, 0, 1}, // the section states (UI_SectionDisplay.cpp)
      {39, 2, 3, 1, &BoomSlantPotiMask_State},
      {40, 0, 2, 1, &SpeedMask_State},
      {41, 0, 2, 1, &FlowMask_State},
      {42, 0, 0, 1},
      {43, 0, 0, 1}, // the set-value indicators (UI_SideDisplay.cpp)
      {44, 0, 0, 0},
      {45, 0, 0, 0},
      {47, 0, 0, 1},
      {49, 0, 2, 1}, // the area buttons (UI_SideDisplay.cpp)
      {49, 1, 1, 1},
      {50, 0, 0, 1}, // the side and area states
      {51, 1, 0, 1},
      {52, 1, 1, 0}, // the arm pages (UserApp/boom/Auto_Folding_ArmPagesDisplay.cpp)
      {52, 1, 3, 1},
      {52, 1, 99, 0},
      {53, 0, 0, 0},
      {54, 1, 11, 0},                     // the start key's look (UserApp/boom/Auto_Folding_Display.cpp)
      {54, 1, 12, 1},                     // the sequence blocks, below
      {55, 0, 2, 1, &PressureMask_State}, // the pressure calibration's lines (UI_DisplayParameterPages.cpp)
      {56, 0, 3, 0},                      // the sensor block's shift bar (UserApp/boom_features/SSM_SensorTask.cpp)
      {57, 2, 1, 0},                      // the height regulation's indicator, below
      {58, 0, 1, 0},                      // the work-mode page (SPR_WorkMode.cpp)
      {59, 0, 2, 0}, // the driving direction's indicators (UserApp/boom_features/VehiculeDirection.cpp)
      {60, 0, 3, 0}, // the scissor and row pages (their tasks' page functions)
      {61, 0, 6, 0},
      {61, 0, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "command " << int(c.code) << " S " << int(c.s));
    CL_Message m = block_command(c.code, UI_BLOCK_METHOD_COMMAND, c.a1, c.s);
    in_task([&] { EXPECT_EQ(UI_HandleBlockListMessage(m.data), c.result); });
    if (c.kept) {
      EXPECT_EQ(*c.kept, c.s);
    }
  }
  // 54/12 with a running sequence: play and running shown, pause hidden;
  // 57 in automatic mode (2): block 134 of the three indicators.
  EXPECT_EQ(AutoFoldingMaskBlock_StateTable[56] & 0x10, 0x10);
  EXPECT_EQ(AutoFoldingMaskBlock_StateTable[54] & 0x10, 0x10);
  EXPECT_EQ(AutoFoldingMaskBlock_StateTable[57] & 0x10, 0);
  EXPECT_EQ(WorkMaskBlock_StateTable[134] & 0x10, 0x10);
  EXPECT_EQ(WorkMaskBlock_StateTable[36] & 0x10, 0);
  EXPECT_EQ(WorkMaskBlock_StateTable[40] & 0x10, 0);
  // 51 shows the regulation-mode part of the work mask (its mark 1904 set)
  // and hides it again.
  EXPECT_EQ(UI_RegulationModeShown, 1u);
  sim::run_for(500 * kMilli);
  EXPECT_EQ(value_of(1904), 1u);
  CL_Message off = block_command(51, UI_BLOCK_METHOD_COMMAND, 0, 0);
  in_task([&] { EXPECT_EQ(UI_HandleBlockListMessage(off.data), 1u); });
  sim::run_for(500 * kMilli);
  EXPECT_EQ(UI_RegulationModeShown, 0u);
  EXPECT_EQ(value_of(1904), 0u);
  // A command code sent with the show/hide method is no command.
  CL_Message wrong = block_command(35, 2, 0, 0);
  in_task([&] { EXPECT_EQ(UI_HandleBlockListMessage(wrong.data), 0u); });
  // A value report reaches its page with both values.
  // (the arm height page's right reading, 4688: a Change Numeric Value).
  CL_Message report = block_command(53, UI_BLOCK_METHOD_VALUE, 2, 0);
  report.data[10] = 0x34, report.data[11] = 0x12;
  const size_t sent = vt_->from_working_set().size();
  in_task([&] { EXPECT_EQ(UI_HandleBlockListMessage(report.data), 0u); });
  sim::run_for(500 * kMilli);
  bool reported = false;
  for (const Bytes& c : commands(sent))
    reported =
        reported || (c.size() >= 8 && c[0] == 0xA8 && c[1] == 0x50 && c[2] == 0x12 && c[4] == 0x34 && c[5] == 0x12);
  EXPECT_TRUE(reported) << "4688 = 0x1234";
}

TEST_F(Display, CommandsShowAndHideWorkMaskBlocksAndChangeTheMasks) {
  boot();
  // 36: a show request of work-mask block 96 (pump turning), then hide 95.
  CL_Message show = block_command(36, UI_BLOCK_METHOD_COMMAND, 96, UI_BLOCK_SHOW);
  show.app_msg.msg.Block_update.block_number_2 = 95;
  show.app_msg.msg.Block_update.block_event_2 = UI_BLOCK_HIDE;
  show.app_msg.msg.Block_update.block_count = 2;
  in_task([&] { EXPECT_EQ(UI_HandleBlockListMessage(show.data), 1u); });
  sim::run_for(500 * kMilli);
  EXPECT_TRUE(vt_->model().is_shown(UI_BLOCKS_HYDRAULICS + 96)) << vt_->describe();
  EXPECT_FALSE(vt_->model().is_shown(UI_BLOCKS_HYDRAULICS + 95));
  // 37 and 38: the work mask, the boom overview with the folding keys.
  CL_Message boom = block_command(38, UI_BLOCK_METHOD_COMMAND, 0, 0);
  in_task([&] { EXPECT_EQ(UI_HandleBlockListMessage(boom.data), 1u); });
  EXPECT_EQ(DISP_NewMask, 14002u);
  CL_Message work = block_command(37, UI_BLOCK_METHOD_COMMAND, 0, 0);
  in_task([&] { EXPECT_EQ(UI_HandleBlockListMessage(work.data), 1u); });
  EXPECT_EQ(DISP_NewMask, UI_WORK_MASK);
}

// Every page the refresh dispatches that the options machine offers opens
// by its keys with its title; the settings and service pages are built at
// their first display: the ISB page's shared keys with its own key on
// position 4 and the server count, the ISO settings' function instance and
// marks, the menu keys' looks, the optimisation menu's list and pointers;
// the factory page's first and sixth keys follow the unsaved parameters.
// (The sensor settings, 14036, are offered only with the conditions
// sensors, and the extreme nozzles page, 14023, only when their settings
// are asked for: neither is on this machine.)
TEST_F(Display, EveryDispatchedPageOpensAndTheServicePagesAreBuiltAtTheirFirstDisplay) {
  with_options_machine();
  boot();
  acknowledge_alarms();
  const std::set<uint16_t> pages = {14002, 14004, 14005, 14006, 14007, 14008, 14009, 14010, 14012,       14013,
                                    14014, 14015, 14016, 14017, 14018, 14019, 14020, 14021, 14022,       14024,
                                    14025, 14026, 14027, 14028, 14030, 14031, 14032, 14033, 14034,       14035,
                                    14037, 14038, 14039, 14040, 14041, 14042, 14043, 14119, UI_WORK_MASK};
  std::set<uint16_t> opened;
  size_t from = vt_->from_working_set().size();
  for (const routes::Route& route : routes::options_machine()) {
    const uint16_t page = route.page;
    if (!pages.count(page) || opened.count(page)) continue;
    SCOPED_TRACE(route.name);
    ASSERT_EQ(routes::open(*vt_, routes::options_machine(), route.name), "");
    sim::run_for(600 * kMilli);
    opened.insert(page);
    if (page != UI_WORK_MASK && page != 14005 && page != 14019) {
      EXPECT_TRUE(vt_->model().is_shown(uint16_t(14700 + page - 14000))) << "title of " << page;
    }
    if (page == 14028) { // no shortcut button server known: its page's key not offered
      EXPECT_EQ(value_of(UI_PTR_SHARED_LAYOUT + 3), UI_KEY_SHARED_LAYOUT + 3);
      for (uint8_t n : {0, 1, 2, 4, 5, 9}) EXPECT_EQ(value_of(UI_PTR_SHARED_LAYOUT + n), UI_KEY_SHARED_LAYOUT + n);
      size_t servers = 0;
      for (const Bytes& c : commands(from))
        if (c[0] == 0xA8 && uint16_t(c[1] | c[2] << 8) == UI_NV_ISB_SERVERS) ++servers;
      EXPECT_EQ(servers, 1u) << "the server count is written once and then only when it changes";
    }
    if (page == 14025) {
      EXPECT_EQ(value_of(UI_NV_FUNCTION_INSTANCE), diag.FixedCfg.Function_Instance + 1u);
      EXPECT_NE(vt_->model().is_shown(UI_OBJ_AEF_COMPLIANT), vt_->model().is_shown(UI_OBJ_NOT_AEF_COMPLIANT));
    }
    if (page == 14024) {
      for (uint16_t look : {9570, 9571, 9572}) EXPECT_FALSE(vt_->model().object(look)->hidden) << look;
    }
    if (page == 14026) {
      EXPECT_EQ(routes::detail::key_text(vt_->model(), UI_SK_KEY(UI_SKM_MENU, 10)), "Back") << "the menu's back key";
    }
    if (page == 14119) {
      const vtpeer::VtObject* list = vt_->model().object(UI_LIST_OPTIMISATION);
      ASSERT_NE(list, nullptr);
      ASSERT_GT(list->items.size(), 5u);
      if ((diag.Joystick & 3u) != 1u) {
        EXPECT_EQ(list->items[5], 0xFFFFu) << "no joystick entry without its joystick";
      }
      EXPECT_EQ(value_of(UI_PTR_OPTIMISATION_2), UI_TXT_OPTIMISATION_HELP);
      EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_OPTIMISATION_MENU));
    }
  }
  std::string missing;
  for (uint16_t page : pages)
    if (!opened.count(page)) missing += " " + std::to_string(page);
  EXPECT_EQ(missing, "") << "pages without a route";
  // The factory page's keys while parameters wait to be saved (the walk
  // ended at the service level, on the factory page).
  new_factory_param_to_save = 1;
  ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "factory settings"), "");
  sim::run_for(600 * kMilli);
  new_factory_param_to_save = 0;
  EXPECT_EQ(value_of(UI_PTR_SHARED_LAYOUT), UI_KEY_FACTORY_CANCEL);
  EXPECT_EQ(value_of(UI_PTR_SHARED_LAYOUT + 5), UI_KEY_SAVE);
  EXPECT_EQ(value_of(UI_PTR_SHARED_LAYOUT + 1), UI_KEY_SHARED_LAYOUT + 1);
}

// The joystick page, opened by its work key on the options machine, goes
// back by itself after the assistant's timeout to the page it was opened
// from. Left another way first, its return is dropped: the page shown
// afterwards stays past the timeout.
TEST_F(Display, TheJoystickPageReturnsByItselfOnlyWhileItIsShown) {
  with_options_machine();
  boot();
  acknowledge_alarms();
  const unsigned timeout = diag.Joystick_Assistant_timeout; // seconds, 1..9
  ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "joystick"), "");
  const routes::Table& t = routes::options_machine();
  const uint16_t opened_from = routes::find(t, routes::find(t, "joystick")->from)->keys; // the work keys with its key
  sim::run_for(timeout * 1000 * kMilli);
  EXPECT_EQ(vt_->model().active_mask(), UI_WORK_MASK) << "back after " << timeout << " s";
  EXPECT_EQ(vt_->model().active_soft_key_mask(), opened_from);

  ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "joystick"), "");
  // Left by its back key, then the units page opened before the timeout.
  ASSERT_TRUE(vt_->press_key(routes::detail::key_with_code(*vt_, 4))) << vt_->describe();
  sim::run_for(500 * kMilli);
  ASSERT_NE(vt_->model().active_mask(), UI_MASK_JOYSTICK) << vt_->describe();
  ASSERT_EQ(routes::open(*vt_, routes::options_machine(), "units"), "");
  for (unsigned tick = 0; tick < timeout * 5u; ++tick) {
    sim::run_for(200 * kMilli);
    ASSERT_EQ(vt_->model().active_mask(), UI_MASK_UNITS) << "at " << tick * 200 << " ms";
  }
}

// A boom of type 9 with its folding functions: each folding key the
// composition places shows the function's own look and its boom-type
// variant (8000 + function + 900), both inside the key.
TEST_F(Display, FoldingKeysShowTheirBoomTypesVariant) {
  const uint16_t folding[] = {18, 19, 20, 21, 22, 23, 24, 25, 45, 46, 49, 53, 54, 55, 94, 144, 188, 192};
  boot({}, [&](_diag& d) {
    d.gestaenge_typ_b = 9;
    uint16_t row = 0; // the first free row of the function table
    while (row < DIAG_FUNCTION_ROWS && d.FctTable[row].FctId != 0u) ++row;
    for (const uint16_t f : folding) {
      ASSERT_LT(row, DIAG_FUNCTION_ROWS);
      FunctionConfig c{};
      c.FctId = f; // no port: configured, driving nothing
      c.PortDef1 = c.PortDef2 = c.PortDef3 = 0xFFFFu;
      c.GrpId = c.InvId1 = c.InvId2 = c.CondId1 = c.CondId2 = 0xFFFFu;
      d.FctTable[row++] = c;
    }
  });
  sim::run_for(1000 * kMilli);
  ASSERT_EQ(boom_type_b, 9u);
  for (const uint16_t f : folding) {
    SCOPED_TRACE(f);
    const uint16_t own = uint16_t(8000 + f), variant = uint16_t(8000 + f + 900);
    const vtpeer::VtObject* o = vt_->model().object(own);
    const vtpeer::VtObject* v = vt_->model().object(variant);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(o->hidden);
    EXPECT_FALSE(v->hidden);
    bool together = false;
    for (const auto& [id, key] : vt_->model().objects()) {
      if (key.type != vtpeer::kKey) continue;
      bool has_own = false, has_variant = false;
      for (const vtpeer::VtChild& ch : key.children) {
        has_own |= ch.id == own;
        has_variant |= ch.id == variant;
      }
      together |= has_own && has_variant;
    }
    EXPECT_TRUE(together) << "no key holds both looks";
  }
}

// The section strip follows the spraying control: with the sprayer idle
// every element of an open section shows the "on" look and of a closed
// one the "off" look; a section the operator switches off for good is
// drawn as not enabled, and locked on it carries the lock mark; spraying
// started or stopped with the sections unchanged redraws them.
TEST_F(Display, TheSectionStripShowsTheSectionsOfTheSprayingControl) {
  boot();
  sim::run_for(1000 * kMilli);
  ASSERT_GE(anz_teilbreiten_total_b, 3u);
  const vtpeer::VtModel& m = vt_->model();
  uint16_t e = 0;
  for (uint8_t s = 0; s < anz_teilbreiten_total_b; ++s) {
    SCOPED_TRACE(int(s));
    const bool open = (ActiveSectionsMask >> s) & 1u;
    for (uint8_t j = 0; j < diag.Side_Table[s]; ++j, ++e)
      EXPECT_FALSE(m.object(uint16_t((open ? UI_OBJ_SECTION_STATE2 : UI_OBJ_SECTION_STATE1) + e))->hidden);
  }
  const uint16_t third = uint16_t(diag.Side_Table[0] + diag.Side_Table[1]); // the third section's first element
  const size_t from = vt_->from_working_set().size();
  in_task([] { toggle_section_permanent_off_on(2, 0); });
  sim::run_for(500 * kMilli);
  EXPECT_EQ(SectionDisplayState_Table[2][1] & 0x0Fu, 0u) << "drawn as not enabled";
  bool shown_off = false;
  for (const Bytes& c : commands(from))
    shown_off |= c[0] == 0xA0 && uint16_t(c[1] | c[2] << 8) == UI_OBJ_SECTION_STATE0 + third && c[3] == 1;
  EXPECT_TRUE(shown_off);
  in_task([] {
    LockedOn_SectionsMask |= 1u << 2;
    (void)DISP_ComposeBlockMessage(UI_BLOCK_CMD_FIRST, 0, UI_BLOCK_METHOD_COMMAND, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF);
  });
  sim::run_for(500 * kMilli);
  EXPECT_EQ(value_of(uint16_t(UI_PTR_SECTION_LOCK + third)), UI_OBJ_SECTION_LOCKED_ON);
  in_task([] { LockedOn_SectionsMask &= ~(1u << 2); });

  // Spraying starts with the sections as they are: no section request
  // comes, yet every open section takes a spraying look (states 4 to 6)
  // and the strip is drawn so; stopping brings the idle look back.
  in_task([] { SessionControl(CTRL_FORCE_ON); });
  for (int i = 0; i < 20 && SPR_IntrlCtrlBool != 1; ++i) sim::run_for(100 * kMilli);
  ASSERT_EQ(SPR_IntrlCtrlBool, 1u) << "the machine sprays";
  sim::run_for(500 * kMilli);
  for (uint8_t s = 0; s < anz_teilbreiten_total_b; ++s) {
    SCOPED_TRACE(int(s));
    if (s == 2 || !((ActiveSectionsMask >> s) & 1u)) continue;
    EXPECT_GE(SectionDisplayState_Table[s][1] & 0x0Fu, 4u) << "drawn as spraying";
  }
  in_task([] { SessionControl(CTRL_FORCE_OFF); });
  for (int i = 0; i < 20 && SPR_IntrlCtrlBool != 0; ++i) sim::run_for(100 * kMilli);
  sim::run_for(500 * kMilli);
  for (uint8_t s = 0; s < anz_teilbreiten_total_b; ++s) {
    SCOPED_TRACE(int(s));
    if (s != 2) {
      EXPECT_LE(SectionDisplayState_Table[s][1] & 0x0Fu, 2u) << "drawn as idle";
    }
  }
}

TEST_F(Display, LocalAlarmsShowOnTheirLevelsMaskWithTheirTexts) {
  struct Case {
    uint8_t number;
    uint16_t mask, group, description;
  };
  // 34 comes after the unused number 33 and keeps its number.
  for (const Case c : {Case{8, 14050, 3801, 834}, Case{34, 14051, 3801, 836}, Case{1, 14052, 3801, 812},
                       Case{93, 14050, 3805, 3943}}) {
    SCOPED_TRACE(int(c.number));
    boot();
    ASSERT_EQ(ALARM_SetAlarmRequestState(c.number, 1), 1u);
    // Each alarm's owner may take its request back on its next round (the
    // tank's low content, alarm 1, once a second while the tank is not
    // low): the request stands until the alarm shows, as a lasting cause's
    // would, whatever the boot's phase against that round.
    for (int i = 0; i < 40 && value_of(12801) != c.description; ++i) {
      (void)ALARM_SetAlarmRequestState(c.number, 1);
      sim::run_for(100 * kMilli);
    }
    EXPECT_EQ(vt_->model().active_mask(), c.mask);
    EXPECT_EQ(value_of(12800), c.group);
    EXPECT_EQ(value_of(12801), c.description);
    EXPECT_TRUE(vt_->model().is_shown(c.description));
    TearDown();
  }
}

// ---------------------------------------------------------------- pool choice and label

TEST(DisplayPoolChoice, TheSizeAndKeyPartsFollowTheTerminal) {
  struct Case {
    uint16_t best;
    uint8_t iso_options, physical;
    const char* label;
    uint8_t wanted;
  };
  const Case cases[] = {
      {400, 0x00, 10, "NB72QX1", 1}, {400, 0x80, 10, "NB72QX1", 0}, {400, 0x80, 10, "NB72QX2", 1},
      {272, 0x00, 10, "NB72QX2", 1}, {272, 0x00, 10, "NB72QX1", 0}, {400, 0x00, 8, "NB72QX8", 1},
      {400, 0x00, 12, "NB72QX8", 0}, {400, 0x00, 12, "NB72QX9", 1}, {400, 0x00, 11, "NB72QX9", 0},
      {400, 0x00, 10, "NB72QKT", 0}, {400, 0x00, 10, "AUXDTXA", 1}, {400, 0x00, 10, "SOMEXXX", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    diag.FixedCfg.Iso_Options = c.iso_options;
    diag.FixedCfg.customer_id_machine = 0;
    ISO_Application.VT.BestDMSize = c.best;
    ISO_Application.VT.Properties.physical_softkeys = c.physical;
    EXPECT_EQ(UI_ValidatePoolLabel(1, c.label), c.wanted) << "best " << c.best << " options " << int(c.iso_options);
  }
  diag.FixedCfg.Iso_Options = 0;
}

// The single-nozzle key parts follow the key part of the terminal at hand:
// after an eight-key terminal, a twelve-key one takes "PNV__X9" and no
// longer "PNV__X8".
TEST(DisplayPoolChoice, TheSingleNozzleKeyPartFollowsTheTerminalAtHand) {
  const uint8_t section_mode = diag.SectionMode;
  diag.SectionMode = uint8_t(section_mode | 0x08u); // single nozzles as sections
  diag.FixedCfg.Iso_Options = 0;
  ISO_Application.VT.BestDMSize = 400;
  struct Step {
    uint8_t physical;
    uint8_t x8, x9, pnv8, pnv9;
  };
  for (const Step st : {Step{8, 1, 0, 1, 0}, Step{12, 0, 1, 0, 1}, Step{10, 0, 0, 0, 0}, Step{9, 1, 0, 1, 0}}) {
    SCOPED_TRACE(int(st.physical));
    ISO_Application.VT.Properties.physical_softkeys = st.physical;
    EXPECT_EQ(UI_ValidatePoolLabel(1, "NB72QX8"), st.x8);
    EXPECT_EQ(UI_ValidatePoolLabel(1, "NB72QX9"), st.x9);
    EXPECT_EQ(UI_ValidatePoolLabel(1, "PNV__X8"), st.pnv8);
    EXPECT_EQ(UI_ValidatePoolLabel(1, "PNV__X9"), st.pnv9);
  }
  diag.SectionMode = section_mode;
  Pool_8_Softkeys = Pool_12_Softkeys = 0;
}

// The units part goes only to a terminal that reports its version and
// imperial (1) or US (2) units.
TEST(DisplayPoolChoice, TheUnitsPartFollowsTheTerminalsUnitSystem) {
  VT_Data& vt = ISO_Application.VT.Properties;
  const VT_Data saved = vt;
  struct Case {
    uint8_t version, units;
    const char* label;
    uint8_t wanted;
  };
  const Case cases[] = {
      {3, 1, "UNIT_XR", 1}, {3, 2, "UNIT_XRA", 1}, {3, 0, "UNIT_XR", 0}, {0, 2, "UNIT_XR", 0}, {3, 2, "UNIT_X", 0},
  };
  for (const Case& c : cases) {
    vt.Version = c.version;
    vt.language_unit_index = c.units;
    EXPECT_EQ(uni_SelectObjectPoolToLoad(c.label), c.wanted)
        << c.label << " version " << int(c.version) << " units " << int(c.units);
  }
  EXPECT_EQ(uni_SelectObjectPoolToLoad(nullptr), 0u);
  vt = saved;
}

TEST(DisplayPoolChoice, OnlyTheNamedMembersMayOpenTheirOwnMasks) {
  EXPECT_EQ(UI_PartnerMayChangeActiveMask(PNVMember_PartnerId, 49999), 0u);
  EXPECT_EQ(UI_PartnerMayChangeActiveMask(0x77, 50000), 0u);
}

TEST(DisplayPoolChoice, TerminalsThatDifferOnlyInLanguageStoreDifferentLabels) {
  ISO_Application.VT.Properties.x_pixels_mask = ISO_Application.VT.Properties.y_pixels_mask = 480;
  char a[8] = "NB72QKT", b[8] = "NB72QKT";
  ISO_Application.VT.Properties.language_code = uint16_t('e' | 'n' << 8);
  ChangeObjectPoolName(a);
  ISO_Application.VT.Properties.language_code = uint16_t('d' | 'e' << 8);
  ChangeObjectPoolName(b);
  EXPECT_EQ(std::string(a, 3), "NB7");
  EXPECT_NE(std::string(a), std::string(b));
  for (const char* l : {a, b})
    for (int i = 3; i < 7; ++i) EXPECT_TRUE(std::isxdigit(uint8_t(l[i])) && !std::isupper(uint8_t(l[i]))) << l;
}

// ---------------------------------------------------------------- values

TEST(DisplayValues, DialsTakeTheirStepAnglesAndNeverZeroUntilFinished) {
  struct Case {
    uint8_t step;
    uint16_t red, blue;
  };
  for (const Case c : {Case{0, 1, 360}, Case{1, 45, 315}, Case{8, 360, 1}, Case{9, 1, 360}}) {
    setvalue_redcountdown(c.step);
    setvalue_bluecountup(c.step);
    EXPECT_EQ(Countdown_Value, c.red) << int(c.step);
    EXPECT_EQ(Countup_Value, c.blue) << int(c.step);
  }
  finish_redcountdown();
  EXPECT_EQ(Countdown_Value, 0u);
  reload_redcountdown();
  EXPECT_EQ(Countdown_Value, 359u);
  EXPECT_EQ(Countdown_Value_old, 0xFFFFu);
}

TEST_F(Display, TheTankContentBelowOneStepMovesOnlyPastTheHysteresis) {
  boot();
  bin_contents_displayed_defined = 0;
  l_rounded_vol = 0.0f;
  Selected_Tank_to_Display = 0;
  const struct {
    float content, shown;
  } steps[] = {{0.85f, 0.0f}, {0.95f, 1.0f}, {0.75f, 1.0f}, {0.65f, 0.0f}, {3.6f, 4.0f}, {4.5f, 4.0f}, {4.8f, 5.0f}};
  for (const auto& s : steps) {
    bins_content_table_f[0] = s.content;
    in_task([] { DisplayActualTankLevel(0); });
    EXPECT_FLOAT_EQ(l_rounded_vol, s.shown) << s.content;
  }
}

TEST(DisplayValues, CounterPageOffsetWrapsAfterTwoSteps) {
  CountersPage_offset = 0;
  CounterMask_offset_management(1);
  EXPECT_EQ(CountersPage_offset, 1u);
  CounterMask_offset_management(1);
  EXPECT_EQ(CountersPage_offset, 0u);
  CounterMask_offset_management(1);
  CounterMask_offset_management(0);
  EXPECT_EQ(CountersPage_offset, 0u);
}

// The functions the shortcut button switched off fill the eight list
// positions in order; a ninth is not written past the last; the list's
// pointers are its own (none is a digit of the tank's large display).
TEST_F(Display, TheSwitchedOffFunctionsListStopsAtItsLastPosition) {
  boot();
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_ISB_LIST)) << "an empty list takes no place";
  const size_t from = vt_->from_working_set().size();
  for (uint8_t b = 0; b < 8; ++b) {
    ISB_DeactivatedFunctions = uint8_t(ISB_DeactivatedFunctions | (1u << b));
    sim::run_for(600 * kMilli);
    if (b == 3) { // one comes back on and goes off again: appended once more
      ISB_DeactivatedFunctions = uint8_t(ISB_DeactivatedFunctions & ~1u);
      sim::run_for(600 * kMilli);
      ISB_DeactivatedFunctions = uint8_t(ISB_DeactivatedFunctions | 1u);
      sim::run_for(600 * kMilli);
    }
  }
  std::set<uint16_t> written;
  for (const Bytes& c : commands(from))
    if (c[0] == 0xA8) written.insert(uint16_t(c[1] | c[2] << 8));
  for (uint16_t p = UI_PTR_ISB_LIST; p < UI_PTR_ISB_LIST + 8u; ++p) {
    EXPECT_TRUE(written.count(p)) << p;
    EXPECT_FALSE(p >= UI_PTR_DIGIT && p <= UI_PTR_DIGIT + 7u) << p << " is also a digit of the tank display";
  }
  EXPECT_FALSE(written.count(UI_PTR_ISB_LIST + 8u)) << "written past the list";
  EXPECT_EQ(value_of(UI_PTR_ISB_LIST), UI_TXT_ISB_FUNCTION + 0u);
  EXPECT_EQ(value_of(UI_PTR_ISB_LIST + 4), UI_TXT_ISB_FUNCTION + 0u) << "the function switched off again is appended";
  EXPECT_EQ(ISB_DeactivatedFunctions_idx, UI_ISB_LIST_SIZE);
  EXPECT_TRUE(vt_->model().is_shown(UI_OBJ_ISB_LIST));
  ISB_DeactivatedFunctions = 0;
  sim::run_for(1000 * kMilli);
  for (uint16_t p = UI_PTR_ISB_LIST; p < UI_PTR_ISB_LIST + 8u; ++p) EXPECT_EQ(value_of(p), 0xFFFFu) << p;
  EXPECT_FALSE(vt_->model().is_shown(UI_OBJ_ISB_LIST));
}

} // namespace
