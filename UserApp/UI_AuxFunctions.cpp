// The sprayer's auxiliary functions (UI_AuxFunctions.h): the table the
// auxiliary-function service builds its pool and its soft-key emulation
// from (the availability of each function object on this machine is the
// hook UI_CheckIfAuxiliaryFunctionIsActive, UI_AuxInputs.cpp).
// A function emulates the soft key of the working masks that does the same
// (the key's object and code), so that an assigned joystick button acts
// exactly as that key: the spraying switch and the main key, the rate keys,
// the section keys and the folding keys. The spraying task and the boom
// tasks handle the emulated keys as the terminal's own.
// Runs in the task of the caller (display task at definition, the pool
// manager's when the auxiliary pool is built); reads the settings and the
// machine's configuration without a lock (single bytes). No kernel objects.
#include "UI_AuxFunctions.h"

#include "SPR_Session.h"
#include "UI_Diag.h"
#include "UI_PoolObjects.h"

namespace {

constexpr uint16_t kNoKey = 0xFFFFu;
constexpr uint8_t kNoCode = 255;
constexpr uint8_t kLatching = 0, kNonLatching = 2, kDualNonLatching = 6;

// Key codes of the working masks (the keys' own, see the pool).
enum : uint8_t {
  kRate100 = 11, // mask 601: rate back to 100 %
  kMainKey = 12, // mask 601: spraying on / off
  kLeftOn = 13,
  kRightOn = 14,
  kLeftOff = 15,
  kRightOff = 16,
  kRatePlus = 17,
  kRateMinus = 18,
  kSwitchOnOff = 11, // mask 693: the spraying switch (latching)
  kSwitchOff = 12,   // mask 693: spraying off
  kFoldIn = 11,      // mask 610
  kFoldOut = 12,
  kFoldInLeft = 13,
  kFoldInRight = 14,
  kFoldOutLeft = 15,
  kFoldOutRight = 16,
};

constexpr uint16_t work(uint8_t position) { return UI_SK_KEY(UI_SKM_WORK_SECTIONS, position); }
constexpr uint16_t fold(uint8_t position) { return UI_SK_KEY(UI_SKM_FOLDING, position); }
constexpr uint16_t sw(uint8_t position) { return UI_SK_KEY(UI_SKM_RETURN, position); }

constexpr AuxElement row(uint16_t id, uint8_t type, uint16_t key, uint8_t code) {
  return {id, type, AUX_CONDITION_APPLICATION, key, code, kNoKey, kNoCode};
}
constexpr AuxElement dual(uint16_t id, uint8_t type, uint16_t key1, uint8_t code1, uint16_t key2, uint8_t code2) {
  return {id, type, AUX_CONDITION_APPLICATION, key1, code1, key2, code2};
}

// Folding functions in pairs over the four boom shapes (boom_shape()): 8
// objects from `first`, even ids the first key, odd ids the second.
#define FOLD_PAIRS(first, key_a, code_a, key_b, code_b)                                                                \
  row(first + 0, kNonLatching, key_a, code_a), row(first + 1, kNonLatching, key_b, code_b),                            \
      row(first + 2, kNonLatching, key_a, code_a), row(first + 3, kNonLatching, key_b, code_b),                        \
      row(first + 4, kNonLatching, key_a, code_a), row(first + 5, kNonLatching, key_b, code_b),                        \
      row(first + 6, kNonLatching, key_a, code_a), row(first + 7, kNonLatching, key_b, code_b)

} // namespace

const AuxElement AuxFunction_Configuration_table[] = {
    // spraying switch (latching), main key, spraying off
    row(20000, kLatching, sw(1), kSwitchOnOff),
    row(20001, kNonLatching, work(6), kMainKey),
    row(20002, kNonLatching, sw(2), kSwitchOff),
    // rate: 100 %, plus, minus
    row(20003, kNonLatching, work(1), kRate100),
    row(20004, kNonLatching, work(4), kRatePlus),
    row(20005, kNonLatching, work(9), kRateMinus),
    // sections, with the real switches (even) and the switch simulation (odd)
    row(20006, kNonLatching, work(2), kLeftOn),
    row(20007, kNonLatching, work(2), kLeftOn),
    row(20008, kNonLatching, work(7), kRightOn),
    row(20009, kNonLatching, work(7), kRightOn),
    row(20010, kNonLatching, work(3), kLeftOff),
    row(20011, kNonLatching, work(3), kLeftOff),
    row(20012, kNonLatching, work(8), kRightOff),
    row(20013, kNonLatching, work(8), kRightOff),
    // rate plus (forward) and minus (backward) on one rocker
    dual(20014, kDualNonLatching, work(9), kRateMinus, work(4), kRatePlus),
    // folding: the whole boom, then the left and the right side
    FOLD_PAIRS(20230, fold(1), kFoldIn, fold(2), kFoldOut),
    FOLD_PAIRS(20240, fold(3), kFoldInLeft, fold(5), kFoldOutLeft),
    FOLD_PAIRS(20250, fold(4), kFoldInRight, fold(6), kFoldOutRight),
    {0, 0, 0, kNoKey, kNoCode, kNoKey, kNoCode}, // end of the table
};
const uint16_t AuxFunction_Configuration_rows =
    uint16_t(sizeof AuxFunction_Configuration_table / sizeof AuxFunction_Configuration_table[0] - 1u);

const uint8_t AuxInputNumber_Keycode_relation_table[24] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                                                           0xCA, 0xCB, 0xC5, 0xC4, 0xC7, 0xC6, 0xC8, 0xC9,
                                                           0xCC, 0xCD, 0xCE, 0xCF, 0xC1, 0xC0, 0xC2, 0xC3};

void UI_DefineAuxiliaryFunctions(const OP_Group* soft_key_area) {
  const bool kt = diag.FixedCfg.customer_id_machine == CUSTOMER_CODE('K', 'T');
  AUX_SetAuxiliaryFunctions(UI_AUX_POOL, kt ? UI_AUX_ADD_POOL_KT : UI_AUX_ADD_POOL, UI_AUX_WS_PICTURE, 6, soft_key_area,
                            AuxFunction_Configuration_rows, AuxFunction_Configuration_table);
}
