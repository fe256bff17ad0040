// The configurable soft key masks composed from a machine's functions: the
// keys each mask holds for a machine without and with folding functions,
// the moves onto free places (tilt keys, boom height keys on the folding
// mask), the filling group's access key and its substitutes, the operator's
// stored steps (replayed, or erased when their checksum fails), the
// joystick's key table and the occupation rules of single positions.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "CL_Hard.h"
#include "CL_Service.h"
#include "SPR_DataRegistration.h"
#include "SPR_FanControl.h"
#include "UI_Display.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "SPR_Rinsing.h"
#include "UI_Diag.h"
#include "UI_SoftkeyMasks.h"

namespace {

// Hardware function identifiers of the machines below.
enum : uint16_t {
  BOOM_UP_MIDDLE = 1,
  BOOM_DOWN_MIDDLE = 2,
  BOOM_LEFT_UP = 3,
  BOOM_RIGHT_UP = 4,
  SPR_RIGHT = 5,
  SPR_LEFT = 6,
  TILT_UP = 16,
  TILT_DOWN = 17,
  FLAP_IN_LEFT = 18,
  FLAP_OUT_LEFT = 19,
  FLAP_IN_RIGHT = 20,
  FLAP_OUT_RIGHT = 21,
  LOCK = 32,
  UNLOCK = 33,
  FLAP_IN = 34,
  FLAP_OUT = 35,
  RINSING = 38,
  BIN_STIRING = 86,
  INFO = 1054,
};

const std::vector<uint16_t> kSprayer = {BOOM_UP_MIDDLE, BOOM_DOWN_MIDDLE, BOOM_LEFT_UP, BOOM_RIGHT_UP, SPR_RIGHT,
                                        SPR_LEFT,       RINSING,          BIN_STIRING,  INFO};
const std::vector<uint16_t> kFolding = {TILT_UP,        TILT_DOWN, FLAP_IN_LEFT, FLAP_OUT_LEFT, FLAP_IN_RIGHT,
                                        FLAP_OUT_RIGHT, LOCK,      UNLOCK,       FLAP_IN,       FLAP_OUT};

class SoftkeyMasks : public ::testing::Test {
protected:
  void SetUp() override {
    memset(&diag, 0, sizeof diag);
    diag.Joystick = 1;
    diag.SKM_Klappung = 610;
    for (auto& s : diag.SKM_Relocation_Step) s = {0xFFFF, 0xFFFF};
    for (auto& s : diag.SKM_Relocation_Step_8sks) s = {0xFFFF, 0xFFFF};
    Number_Of_Softkeys = 1;
    diag.SKM_reallocation_checksum = diag.SKM_reallocation_checksum_8sks = Compute_ReallocationChecksum();
    boom_type_b = 0;
    Rinseflow = 0;
    Section_Operation_required = 0;
    memset(ActiveConfigurableSoftkeys, 0, sizeof ActiveConfigurableSoftkeys);
    memset(ActualMasksOccupation, 0, sizeof ActualMasksOccupation);
    memset(ActualNavigationMasksOccupation, 0, sizeof ActualNavigationMasksOccupation);
    memset(HidableMasksOccupation, 0, sizeof HidableMasksOccupation);
    // section 7 of diag (the operator interface's layout) is writable through the stored-value service
    _DiagSection_t& s7 = ISO_Application.Config_Data.arSection[7];
    saved_section_ = s7;
    s7.pWorkingMemory = reinterpret_cast<uint8_t*>(&diag) + offsetof(_diag, Joystick);
    s7.Length = uint16_t(offsetof(_diag, FctTable) - offsetof(_diag, Joystick));
  }
  void TearDown() override {
    ISO_Application.Config_Data.arSection[7] = saved_section_;
    HW_pAppFunctions = nullptr;
    HW_NumOfAppFunctions = 0;
  }
  void machine(std::initializer_list<const std::vector<uint16_t>*> parts) {
    table_.clear();
    for (const auto* p : parts)
      for (uint16_t f : *p) table_.push_back(FunctionConfig{f, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    table_.push_back(FunctionConfig{0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    HW_pAppFunctions = table_.data();
    HW_NumOfAppFunctions = uint16_t(table_.size() - 1);
  }
  static uint16_t active(uint16_t m) { return ActiveConfigurableSoftkeys[GetSKMOccupationIndex(m)]; }
  static uint16_t actual(uint16_t m) { return ActualMasksOccupation[GetSKMOccupationIndex(m)]; }
  static uint16_t hidable(uint16_t m) { return HidableMasksOccupation[GetSKMOccupationIndex(m)]; }
  static std::vector<std::pair<uint16_t, uint16_t>> predefined_rows() {
    std::vector<std::pair<uint16_t, uint16_t>> v;
    for (uint8_t r = 0; r < SKM_PREDEFINED_ROWS; ++r) {
      uint16_t key;
      const uint16_t p = SKM_PredefinedRow(r, &key);
      if (p != 0xFFFF) v.emplace_back(p, key);
    }
    return v;
  }
  _DiagSection_t saved_section_{};
  std::vector<FunctionConfig> table_;
};

using Rows = std::vector<std::pair<uint16_t, uint16_t>>;

TEST_F(SoftkeyMasks, KeysOfTwoMachinesLandAtTheirPlaces) {
  struct Expect {
    uint16_t mask, active, actual, hidable;
  };
  struct Case {
    const char* name;
    bool folding;
    std::vector<Expect> masks;
    Rows predefined;
    uint8_t folding_masks;
  };
  const Case cases[] = {
      // Without folding: the boom height keys of 603 are copied onto the
      // first two free column pairs of 610, which makes 610 a folding mask
      // to reach; the work keys of 601 and 603 are all on the joystick.
      {"no folding",
       false,
       {{601, 0x309, 0x109, 0x000},
        {602, 0x2F7, 0x0F7, 0x0F7},
        {603, 0x3AD, 0x1AD, 0x000},
        {606, 0x200, 0x000, 0x000},
        {607, 0x224, 0x024, 0x024},
        {610, 0x200, 0x063, 0x000},
        {630, 0x200, 0x000, 0x000}},
       {{16100, 6033}, {16105, 6038}, {16101, 6032}, {16106, 6037}},
       1},
      // With folding: 610 holds the flap keys, so only its column pair 4/9
      // takes a height key pair; the tilt keys of 606 move to 604's free
      // places; 630 holds the lock keys.
      {"folding",
       true,
       {{602, 0x2F7, 0x0F7, 0x0F7},
        {604, 0x200, 0x021, 0x021},
        {606, 0x221, 0x000, 0x000},
        {610, 0x2E7, 0x1EF, 0x0C6},
        {630, 0x308, 0x108, 0x108}},
       {{16060, 0xFFFF}, {16040, 6060}, {16065, 0xFFFF}, {16045, 6065}, {16103, 6033}, {16108, 6038}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.folding)
      machine({&kSprayer, &kFolding});
    else
      machine({&kSprayer});
    InitSoftkeyMasks();
    for (const Expect& e : c.masks) {
      SCOPED_TRACE(e.mask);
      EXPECT_EQ(active(e.mask), e.active);
      EXPECT_EQ(actual(e.mask), e.actual);
      EXPECT_EQ(hidable(e.mask), e.hidable);
    }
    EXPECT_EQ(predefined_rows(), c.predefined);
    EXPECT_EQ(number_of_flapping_mask, c.folding_masks);
    // two filling keys on one mask: the access key stays on 602/8
    EXPECT_EQ(additive_mask_access_key_position, SKM_POINTER_FILLING_ACCESS);
    EXPECT_EQ(GetCurrentSoftkey(602, 7), 6027);
  }
}

TEST_F(SoftkeyMasks, AsymmetricBoomKeysFillTheFoldingMaskBeforeTheHeightKeys) {
  // outer-middle, outer, middle and inner keys on a boom of type 9 with
  // the folding mask 630: the outer-middle pair takes column 3/8, the
  // outer keys columns 1/6 and 2/7, the height keys only 4/9
  const std::vector<uint16_t> asymmetric = {45 /* FLAP_IN_OUTER_LEFT */, 94 /* MIDDLE_OUTER_FOLD_IN */,
                                            49 /* FLAP_IN_MIDDLE_LEFT */, 55 /* FLAP_IN_INNER_LEFT */};
  machine({&asymmetric});
  diag.SKM_Klappung = 630;
  boom_type_b = 9;
  InitSoftkeyMasks();
  EXPECT_EQ(Outer_Assymetric_Boom + Middle_Assymetric_Boom + Inner_Assymetric_Boom + OuterMiddle_Assymetric_Boom, 4);
  const uint16_t E = 0xFFFF;
  EXPECT_EQ(predefined_rows(), (Rows{{16302, 6321},
                                     {16307, 6326},
                                     {16321, E},
                                     {16326, E},
                                     {16300, 6312},
                                     {16301, 6313},
                                     {16305, 6317},
                                     {16306, 6318},
                                     {16312, 6322},
                                     {16313, 6323},
                                     {16317, 6327},
                                     {16318, 6328},
                                     {16322, E},
                                     {16323, E},
                                     {16327, E},
                                     {16328, E},
                                     {16303, 6033},
                                     {16308, 6038}}));
  boom_type_b = 0;
}

TEST_F(SoftkeyMasks, JoystickTakesTheFoldingKeysAndTheOperatorsButtons) {
  machine({&kSprayer, &kFolding});
  diag.redirection_softkey[1] = {255, 0};       // unassigned
  diag.redirection_softkey[2] = {0xC0, 0};      // hardware button 0: default of slot 14 - 1
  diag.redirection_softkey[3] = {12, 10};       // key code 12 of 610: position 6
  diag.redirection_softkey[4] = {0xC0 + 30, 0}; // no such hardware button
  diag.redirection_softkey[5] = {99, 10};       // no such key code
  Build_JoystickKeyEquivalence_Table();
  auto is = [](uint8_t slot, uint16_t mask, uint8_t pos) {
    return KX_Joystick_Reallocated[slot].Softkey_Mask == mask && KX_Joystick_Reallocated[slot].Position == pos;
  };
  EXPECT_TRUE(is(0, 601, 1));
  EXPECT_TRUE(is(18, 610, 1));
  EXPECT_TRUE(is(19, 610, 6));
  EXPECT_TRUE(is(20, 610, 1));
  EXPECT_TRUE(is(21, 610, 6));
  EXPECT_TRUE(is(1, 0xFFFF, 255));
  EXPECT_TRUE(is(2, 603, 4));
  EXPECT_TRUE(is(3, 610, 6));
  EXPECT_TRUE(is(4, 0xFFFF, 255));
  EXPECT_TRUE(is(5, 0xFFFF, 255));
  EXPECT_TRUE(is(8, 602, 9));

  // the folding mask 630 with left/right flaps only: the slots take its keys
  diag.SKM_Klappung = 630;
  diag.redirection_softkey[3] = {17, 20}; // 620 reads 17 and 18 in 630
  Build_JoystickKeyEquivalence_Table();
  EXPECT_TRUE(is(18, 630, 2));
  EXPECT_TRUE(is(19, 630, 3));
  EXPECT_TRUE(is(20, 630, 7));
  EXPECT_TRUE(is(21, 630, 8));
  EXPECT_TRUE(is(3, 630, 4));
}

TEST_F(SoftkeyMasks, FillingAccessKeyGivesWayToASingleKeyOrTheHookedKey) {
  const std::vector<uint16_t> one_filling = {RINSING};
  struct Case {
    const char* name;
    const std::vector<uint16_t>* functions;
    uint8_t rinseflow;
    uint16_t shown_on_access;
    bool access_active;
  };
  const std::vector<uint16_t> none;
  const Case cases[] = {
      {"one key", &one_filling, 0, 6072, true},
      {"none, automatic cleaning", &none, 1, 6077, false},
      {"none at all", &none, 0, 6027, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    machine({c.functions});
    Rinseflow = c.rinseflow;
    InitSoftkeyMasks();
    EXPECT_EQ(GetCurrentSoftkey(602, 7), c.shown_on_access);
    EXPECT_EQ((active(602) & 0x80) != 0, c.access_active);
  }
}

TEST_F(SoftkeyMasks, StoredStepsReplayWhenSignedAndAreErasedOtherwise) {
  machine({&kSprayer, &kFolding});
  diag.SKM_Relocation_Step[0] = {16027, 6071}; // a filling key over the access key
  diag.SKM_Relocation_Step[1] = {16084, 6026}; // the folding access key moved
  diag.SKM_reallocation_checksum = Compute_ReallocationChecksum();
  InitSoftkeyMasks();
  EXPECT_EQ(additive_mask_access_key_position, SKM_DISPLACED);
  EXPECT_EQ(folding_mask_access_key_position, 16084);
  EXPECT_EQ(GetCurrentSoftkey(602, 7), 6071);
  EXPECT_EQ(uint16_t(diag.SKM_Relocation_Step[0].Position), 16027);

  SetUp();
  machine({&kSprayer, &kFolding});
  diag.SKM_Relocation_Step[0] = {16027, 6071};
  diag.SKM_reallocation_checksum = 0x1234;
  InitSoftkeyMasks();
  EXPECT_EQ(uint16_t(diag.SKM_Relocation_Step[0].Position), 0xFFFF);
  EXPECT_EQ(uint16_t(diag.SKM_Relocation_Step[0].NewSK), 0xFFFF);
  EXPECT_EQ(Verify_ReallocationChecksum(), 1);
  EXPECT_EQ(GetCurrentSoftkey(602, 7), 6027);
}

TEST_F(SoftkeyMasks, EightKeyTerminalAndDefaultPositionsKeepOnlyFeatureMoves) {
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    SetUp();
    machine({&kSprayer, &kFolding});
    if (variant == 0)
      Number_Of_Softkeys = 0;
    else
      diag.All_SK_default_position = 1;
    diag.SKM_reallocation_checksum = diag.SKM_reallocation_checksum_8sks = Compute_ReallocationChecksum();
    Rinseflow = 1;
    InitSoftkeyMasks();
    EXPECT_EQ(predefined_rows(), (Rows{{16077, 0xFFFF}}));
  }
  Number_Of_Softkeys = 1;
}

TEST_F(SoftkeyMasks, OccupationOfSinglePositions) {
  machine({&kSprayer});
  Build_JoystickKeyEquivalence_Table();
  FillOccupationMask(602, 10, 1); // navigation key
  EXPECT_EQ(ActualNavigationMasksOccupation[GetSKMOccupationIndex(602)], 0x200);
  EXPECT_EQ(actual(602), 0);
  FillOccupationMask(603, 9, 1); // on the joystick
  EXPECT_EQ(actual(603), 0x100);
  EXPECT_EQ(hidable(603), 0);
  FillOccupationMask(603, 5, 1);
  EXPECT_EQ(hidable(603), 0x10);
  FillOccupationMask(603, 9, 0);
  EXPECT_EQ(active(603), 0x10);
  // positions outside 1-10 and masks outside the 33 change nothing
  const uint16_t before = active(603);
  FillOccupationMask(603, 0, 1);
  FillOccupationMask(603, 17, 1);
  FillOccupationMask(650, 1, 1);
  EXPECT_EQ(active(603), before);
  lock_occupation_bit_filling = 1;
  FillOccupationMask(603, 1, 1);
  lock_occupation_bit_filling = 0;
  EXPECT_EQ(active(603), before);

  EXPECT_EQ(GetSKMIndex(21), 685);
  EXPECT_EQ(GetSKMIndex(33), 255);
  EXPECT_EQ(GetSKMOccupationIndex(650), 255);
  EXPECT_EQ(IsKeyBlockedInWorkgroup(6034), 1);
  EXPECT_EQ(IsKeyBlockedInWorkgroup(0xFFFF), 0);
  EXPECT_EQ(LookForSoftkeyInObjectsList(601, 2), 2);
  EXPECT_EQ(LookForSoftkeyInObjectsList(699, 1), 255);
}

} // namespace
