// Function-name table of the sprayer: one row per hardware function the
// sprayer's machines can configure, {function number (identifier AND
// 0x07FF), upper-case name zero-padded to 32 characters}, sorted by number:
// outputs 1..506, inputs 0x0200..0x03FF, internal functions 0x0401..0x05FF
// and the free timers 0x0601.., closed by the row 0xFFFF with an empty name.
// Application data, constant after start-up: no kernel objects, no lock; the
// hardware layer reads it (HW_GetFunctionNameByIndex), the diagnostic pages
// and the diagnostic service list and name functions by it.
#include "CL_Hard.h"

namespace {
constexpr uint16_t kCapacity = 611;
} // namespace

extern const uint16_t DiagStringMaxNumber = kCapacity;
const FunctionString arDiagString[] = {
#include "hw_pin_function_names.inc"
    {1026, "TILT_MIRROR"},
    {1027, "WIDE_NOZZLE_LEFT"},
    {1028, "WIDE_NOZZLE_RIGHT"},
    {1029, "VELMOR_LOCK"},
    {1035, "TILT_BEFORE_FOLD_IN"},
    {1036, "TILT_BEFORE_FOLD_IN_INNER"},
    {1037, "TILT_BEFORE_FOLD_IN_OUTER"},
    {1038, "TILT_BEFORE_ANY_FOLD"},
    {1039, "TILT_BEFORE_ANY_FOLD_INNER"},
    {1040, "TILT_BEFORE_ANY_FOLD_OUTER"},
    {1041, "TILT_BEFORE_FOLD_OUT"},
    {1042, "TILT_BEFORE_FOLD_OUT_INNER"},
    {1043, "TILT_BEFORE_FOLD_OUT_OUTER"},
    {1047, "HEADLAND_REGULATION"},
    {1048, "RINSING_KEEPS_ON"},
    {1049, "PROPORTIONNAL_SPRAYING_PUMP"},
    {1050, "CIRCUMVENT_CONDITIONS"},
    {1051, "NOZZLE_ASSISTANT"},
    {1052, "JOYSTICK_HELP_MASK_FOR_WORKING"},
    {1054, "INFO"},
    {1056, "CONNECT_MASTERSLAVE_ONOFF"},
    {1058, "PROPORTIONNAL_REG_MOTORVALVE"},
    {1059, "1ST_PRESET_APPLICATION_RATE"},
    {1060, "2ND_PRESET_APPLICATION_RATE"},
    {1061, "HEADLAND_PRESSURE_REGULATION"},
    {1062, "HEADLAND_TIME_CTRL_REG_VALVE"},
    {1063, "TRACTOR_FACILITIES_MESSAGE"},
    {1064, "TIME_CTRL_REG_VALVE_FILLING"},
    {1081, "DISTANCE_CONTROL_AUTO"},
    {1083, {'H', 'E', 'A', 'D', 'L', 'A', 'N', 'D', '_', 'L', 'H', 'A', '_', 'P', 'R', 'E',
            'S', 'S', 'U', 'R', 'E', '_', 'R', 'E', 'G', 'U', 'L', 'A', 'T', 'I', 'O', 'N'}},
    {1085, "FILLING_FORCES_STIRING"},
    {1086, "COND_FCT_FOR_SU"},
    {1087, "ACT_FCT_FOR_SU"},
    {1088, "GROUP_FCT_FOR_SU"},
    {1090, "SPEED_JUMP_START"},
    {1091, "AUTO_FOLDING"},
    {1092, "TELDRIX_STAND_ALONE"},
    {1093, "HAHR_WORKING_AREA"},
    {1094, "HAHR_DESCENT_FORBIDDEN"},
    {1095, "HAHR_HALF_FOLDING"},
    {1096, "WORK_MODE"},
    {1097, "WELCOME_MASK_SPECIFIC"},
    {1098, "LIQUID_DENSITY"},
    {1099, "SAME_NOZZLE_ON_ALL_MACHINE"},
    {1100, "USER_BOOST_PRESSURE"},
    {1101, "WORKING_POSITION"},
    {1537, "FREE_TIMER_1"},
    {1538, "FREE_TIMER_2"},
    {1539, "FREE_TIMER_3"},
    {1540, "FREE_TIMER_4"},
    {0xFFFF, ""},
};

namespace {
constexpr uint16_t kRows = sizeof arDiagString / sizeof arDiagString[0];
static_assert(kRows <= kCapacity, "the table outgrew its capacity");
} // namespace

uint16_t DiagStringCurrentNumber = kRows;
