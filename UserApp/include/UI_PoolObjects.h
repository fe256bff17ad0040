// The object identifiers of the sprayer's pool (UserApp/pools/) that the
// display code sends terminal commands to, with the kind of command each
// takes. The display modules use these names; UI_PoolObjectTable lists
// every range so that a test can check each against the compiled pool.
#pragma once

#include <stdint.h>

// ---- number variables written by the value refreshers
#define UI_NV_SET_RATE 4500u
#define UI_NV_SPEED 4501u
#define UI_NV_TANK 4502u
#define UI_NV_DEVIATION 4507u
#define UI_NV_FAN_RATE 4513u
#define UI_NV_FOAM_PRESSURE 4515u
#define UI_NV_STIRRING_LEVEL 4531u
#define UI_NV_WIND_TUNNEL 4555u
#define UI_NV_PAGE_SHOWN 4558u
#define UI_NV_PAGE_COUNT 4559u
#define UI_NV_PRODUCT 4564u
#define UI_NV_COUNTER_SET_SHOWN 4572u
#define UI_NV_COUNTER_SET_COUNTING 4573u
#define UI_NV_TANK_PERCENT 4675u
#define UI_NV_COUNTDOWN 5703u
#define UI_NV_COUNTUP 5704u
// ---- objects shown and hidden
#define UI_OBJ_COUNTDOWN_DIAL 922u
#define UI_OBJ_COUNTUP_DIAL 923u
#define UI_OBJ_PAGE_INDICATOR 950u
#define UI_OBJ_WORK_FRAME 1470u
#define UI_OBJ_JOYSTICK_HELP 1304u
#define UI_OBJ_INFO_MARK_1 1331u
#define UI_OBJ_INFO_MARK_2 1332u
#define UI_OBJ_RECYCLING 10549u
#define UI_OBJ_TANK_ALARM 10637u
#define UI_OBJ_TANK1_ALARM 10638u
#define UI_OBJ_TANK2_ALARM 10639u
#define UI_OBJ_ISB_INDICATOR 60449u
// ---- resized rectangles and recoloured fill attributes
#define UI_OBJ_SLOPE_LEFT 1324u
#define UI_OBJ_SLOPE_RIGHT 1325u
#define UI_OBJ_TANK_LIMIT_FILL 285u
#define UI_OBJ_STIRRING_FILL 2272u
#define UI_OBJ_RINSING_FILL 2278u
// ---- object pointers and what they show
#define UI_PTR_ISB_INDICATOR 12069u
#define UI_PTR_ISB_LIST 12803u    // 12803-12810
#define UI_TXT_ISB_FUNCTION 3461u // 3461-3468
#define UI_PTR_DIGIT 12810u       // 12810-12814 the digits, 12815-12817 the point
#define UI_PIC_DIGIT 10801u       // 10801-10810
#define UI_PIC_POINT 10811u
#define UI_PIC_LARGE_DIGIT 10814u // 10814-10823
#define UI_PTR_COUNTER_ROW 12904u // 12904-12908 trip rows, 12909-12912 overall rows
#define UI_OBJ_COUNTER_TRIP_ROW 10560u
#define UI_OBJ_COUNTER_TOTAL_ROW 10550u
// ---- section strip (element e = 0..17 over all sections)
#define UI_SECTION_ELEMENTS 18u
#define UI_OBJ_SECTION_STATE0 11846u
#define UI_OBJ_SECTION_STATE1 11864u
#define UI_OBJ_SECTION_STATE2 11901u
#define UI_OBJ_SECTION_STATE3 11883u
#define UI_OBJ_SECTION_STATE4 11920u
#define UI_OBJ_SECTION_STATE14 11978u
#define UI_OBJ_SECTION_FILL 39800u // 39800-39818 (one more for the side offset)
#define UI_PTR_SECTION_LOCK 12100u
#define UI_OBJ_SECTION_LOCKED_OFF 2092u
#define UI_OBJ_SECTION_LOCKED_ON 2418u
#define UI_PTR_SECTION_CONDITION 12172u
#define UI_OBJ_CONDITION_NOT_MET 2247u
#define UI_OBJ_CONDITION_UNDEFINED 2246u
#define UI_PTR_SECTION_FRAME 12154u
#define UI_OBJ_SECTION_FRAME 11758u
#define UI_OBJ_FRAME_PICTURE 10249u
// ---- block objects of the application's groups
#define UI_BLOCKS_HYDRAULICS 31000u // + block number
#define UI_BLOCKS_GLOBAL 32000u
#define UI_BLOCKS_WORKINGINFO 33000u
#define UI_BLOCKS_COUNTERS 33100u

// ---- settings and service pages (UI_DisplayPages.cpp)
#define UI_MASK_UNITS 14022u
#define UI_MASK_ISO_MENU 14024u
#define UI_MASK_ISO_SETTINGS 14025u
#define UI_MASK_AUX_SETTINGS 14026u
#define UI_MASK_ISB_SETTINGS 14028u
#define UI_MASK_DIAGNOSTICS 14030u
#define UI_MASK_CONFIGURATION_FILE 14031u
#define UI_MASK_HARDWARE_DIAG 14032u
#define UI_MASK_MEMORY_DIAG 14033u
#define UI_MASK_FACTORY_SETTINGS 14034u
#define UI_MASK_OPTIMISATION 14119u
#define UI_SKM_MENU 651u
#define UI_SKM_ISO_MENU 657u
#define UI_PTR_SHARED_LAYOUT 16520u // 16520-16529, the positions of soft key mask 652
#define UI_KEY_SHARED_LAYOUT 6520u  // 6520-6529, their standard keys
#define UI_KEY_ISB_SETTINGS 62073u
#define UI_KEY_ACKNOWLEDGE 6980u
#define UI_KEY_SAVE 6983u
#define UI_NV_CWS_MODE 1930u // input lists of the ISO settings page (item 1 on)
#define UI_NV_NEW_WORK_STATE 1932u
#define UI_NV_NOZZLES_AS_UNITS 1941u
#define UI_NV_FUNCTION_INSTANCE 4780u
#define UI_NV_ISB_SERVERS 4554u
#define UI_OBJ_AEF_COMPLIANT 1108u
#define UI_OBJ_ISO_OPTION_MARK 1138u
#define UI_OBJ_NOT_AEF_COMPLIANT 10228u
#define UI_OBJ_SECOND_CONNECTOR 1437u
#define UI_OBJ_VT_PLUS_PARSING 1438u
#define UI_LIST_OPTIMISATION 1918u
#define UI_PTR_OPTIMISATION_1 12041u
#define UI_PTR_OPTIMISATION_2 12058u
#define UI_TXT_OPTIMISATION_HELP 3410u
#define UI_OBJ_OPTIMISATION_MENU 1300u
#define UI_OBJ_OPTIMISATION_ENTRY 1301u
#define UI_OBJ_FULL_KEY_LAYOUT 10027u
#define UI_OBJ_EIGHT_KEY_LAYOUT 10028u

// ---- first states of the display initialisation (UI_DisplayInit.cpp)
#define UI_OBJ_RATE_UNIT_VOLUME 1111u
#define UI_OBJ_RATE_UNIT_MASS 1112u
#define UI_PTR_DENSITY 12018u
#define UI_TXT_DENSITY 2330u // 2330-2339, the density names
#define UI_DENSITY_NAMES 10u
#define UI_OBJ_CONTAINER_OTHER 952u
#define UI_OBJ_CONTAINER_STATE1 953u
#define UI_OBJ_CONTAINER_STATE2 954u
#define UI_OBJ_FRONT_BOOM 1204u
#define UI_PTR_FRONT_BOOM 15510u // 15510-15512
#define UI_TXT_FRONT_BOOM 2604u  // 2604-2606
#define UI_PTR_SIDES_PICTURE 12292u
#define UI_OBJ_SIDES_FEW 2023u
#define UI_OBJ_SIDES_FEW_ALT 2144u
#define UI_OBJ_SIDES_MANY 2073u
#define UI_OBJ_SIDES_MANY_ALT 2145u
#define UI_OBJ_BOOM_TYPE3 973u
#define UI_OBJ_BOOM_OTHER 974u
#define UI_PTR_TOUCH_KEY 16995u
#define UI_PTR_TOUCH_LAST_KEY 16999u
#define UI_KEY_TOUCH_LAST 6995u
#define UI_KEY_EMPTY 6999u

// Kinds of command an object takes.
#define UI_KIND_NUMBER_VARIABLE 1u // Change Numeric Value of a number variable
#define UI_KIND_POINTER 2u         // Change Numeric Value of an object pointer
#define UI_KIND_SHOW_HIDE 3u       // Hide/Show of a container
#define UI_KIND_RECTANGLE 4u       // Change Size of an output rectangle
#define UI_KIND_FILL 5u            // Change Attribute of fill attributes
#define UI_KIND_POINTED 6u         // shown through a pointer: any drawable object
#define UI_KIND_DATA_MASK 7u       // Change Active Mask
#define UI_KIND_KEY 8u             // a key an object pointer of a soft key mask shows
#define UI_KIND_SOFTKEY_MASK 9u    // Change Soft Key Mask
#define UI_KIND_INPUT_LIST 10u     // Change Numeric Value and Change List Item of an input list

typedef struct {
  uint16_t first, last;
  uint8_t kind;
  uint8_t size_part; // 1: defined by the size parts ("X1"/"X2"), not the main part
} UI_PoolObjectRange;
extern const UI_PoolObjectRange UI_PoolObjectTable[];
extern const uint16_t UI_PoolObjectTableCount;
