// The seeded function table of the hardware-layer tests (hard_seed.h).
#include "support/hard_seed.h"

#include <cstring>

namespace seed {
namespace {

constexpr uint16_t kRst = KEY_TYPE_RESET;
constexpr uint16_t kPort0 = FCT_MASK_OUTPUT_EXTENSION_MARKER | 128u;

// FctId, PortDef1, PortDef2, PortDef3, Param1, GrpId, InvId1, InvId2, CondId1, CondId2
const FunctionConfig kTable[kCount] = {
    {F_MOMENTARY, 3, 0, 0, 0, 0, 0, 0, 0, 0},
    {F_TOGGLE, 16, 0, 0, 0, 0, 0, 0, 0, 0},
    {F_SET, 23, 0, 0, 0, 0, 0, 0, 0, 0},
    {F_RESET, 29, 0, 0, 0, 0, 0, 0, 0, 0},
    {F_PWM, PORT_TYPE_PWM_OUT | 39, 0, 0, 0, 0, 0, PORT_PWM_SET_INITIAL_VALUE | 250, 0, 0},
    {F_CURRENT, PORT_TYPE_CURRENT_OUT | 8, 0, 0, 0, 0, 0, PORT_PWM_SET_INITIAL_VALUE | 150, 0, 0},
    {F_OFF_DELAY, 32, 0, 0, PARAM_FCT_OUT_DELAY_ENDING | 10, 0, 0, 0, 0, 0},
    {F_ON_DELAY, 40, 0, 0, PARAM_FCT_OUT_DELAY_STARTUP | 3, 0, 0, 0, 0, 0},
    {F_UP, 24, 0, 0, 0, 0, uint16_t(num(F_DOWN) | kRst), 0, 0, 0},
    {F_DOWN, 30, 0, 0, 0, 0, uint16_t(num(F_UP) | kRst), 0, 0, 0},
    {F_GUARDED, 7, 0, 0, 0, 0, 0, 0, num(F_TOGGLE), uint16_t(I_STATIC | KEY_TYPE_TOGGLE)},
    {F_TIMED, 0, 0, 0, 0, 0, uint16_t(T_ONE | kRst), 0, 0, 0},
    {T_ONE, 1, 5, 0, 0, 0, num(F_TIMED), 0, 0, 0},
    {F_SECTION_1, 4, 0, 0, 0, G_SECTIONS, 0, 0, 0, 0},
    {F_SECTION_2, 31, 0, 0, 0, G_SECTIONS, 0, 0, num(F_TOGGLE), 0},
    {P_SUPPLY, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {F_USER, 0, 0, 0, 0, kPort0, 0, 0, 0, 0},
    {F_YIELDING, 0, 0, 0, 0, kPort0 | FCT_MASK_OUTPUT_PRIORITY | FCT_MASK_OUTPUT_REARM_LOWER_PRIO, 0, 0, 0, 0},
    {F_SLAVE_PIN, 17, 0, 0, 0, 0, 0, 0, 0, 0},
    {F_PARTNER_OUT, 0x2000 | 5, 0, 0, 0, 0, 0, 0, 0, 0},
    {I_STATIC, PORT_LOGIC_NEG | 2, 0, 0, 1, 0, 0, 0, 0, 0},
    {I_FREQUENCY, PORT_TYPE_FREQ_IN | 10, 0, 0, 4, 0, 0, 0, 0, 0},
    {I_ANALOG, PORT_TYPE_ANA_UNI_IN | PORT_AI_0_10V | 4, 0, 0, 1, 0, 0, 0, 0, 0},
    {I_PARTNER, 0x2000 | 1, 0, 0, 1, 0, 0, 0, 0, 0},
    {0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

FunctionConfig g_table[kCount];

} // namespace

FunctionConfig* fresh() {
  std::memcpy(g_table, kTable, sizeof g_table);
  return g_table;
}

} // namespace seed
