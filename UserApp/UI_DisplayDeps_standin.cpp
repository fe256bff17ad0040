// What the display modules use of the modules not built yet
// (UI_DisplayDeps.h), as plain data, all weak: no pump, fan, wind or
// pressure input configured; the 400-pixel pool. No operation is left
// here (UI_DisplayDepsTrace, where a stand-in operation notes its name,
// stays empty). A module that comes defines its own. Runs in the calling
// task; no kernel objects.
#include "UI_DisplayDeps.h"
#include "UI_Process.h"
#include "SPR_TcCoupling.h"
#include "UI_SideDisplay.h"
#include "UI_NozzleDiagram.h"
#include "UI_VTChange.h"

#define WEAK __attribute__((weak))

const char* UI_DisplayDepsTrace[UI_DEPS_TRACE_SIZE];
uint16_t UI_DisplayDepsTraceCount;
void UI_DisplayDepsTraceClear(void) { UI_DisplayDepsTraceCount = 0; }

// The general section condition function of the operator interface (its
// hooks define it in the image; the runtime's tests link recording hooks).
WEAK uint16_t FanControl_StartRamp_PerCent_Step; // the fan keys' ramp (UI_VTEvent.cpp in the image)
WEAK uint8_t actual_wind_tunnel_power;
WEAK uint16_t General_Section_Function_Condition = 255;
WEAK float ha_to_go_f;
WEAK float meters_to_go_f;
WEAK float facevalue_ha_h_f;
WEAK float displayed_l_ha_f;
// The image fills these configuration indices (UI_Hardware.cpp,
// SetChannelIdentifiers); these serve the runtime's tests, which link
// recording hooks in its place.
WEAK uint16_t PendUnlockIdx = 0xFFFFu;
WEAK uint8_t stiring_exclusive_state;
WEAK uint8_t rinsing_exclusive_state;
WEAK uint16_t PressureIdx = 0xFFFFu;
WEAK uint16_t PumpIdx = 0xFFFFu;
WEAK uint16_t WindIdx = 0xFFFFu;
WEAK uint16_t FanIdx = 0xFFFFu;
WEAK uint8_t tank2_alarm_counter;
// the start-up hooks' settings (UI_Process.cpp in the image)
WEAK uint8_t VT_PLUS_command_parsing_on;
WEAK uint8_t CWS_Mode, New_Work_State_DDI, DDOP_with_2nd_Connector, DDOP_with_nozzles_as_unit;

// what the soft key masks' composition reads of modules not built yet
WEAK uint8_t Group_function_defined;
// The section displays' block of task-controller section control
// (declared in SPR_TcCoupling.h).
// the sensor page's fresh-list flag (UI_VTChange.cpp in the image)
WEAK uint8_t SSM_Page_init_parameter_page;
// the side configuration page's selection state (UI_VTChangeLayout.cpp in the image)
WEAK uint8_t Side_Spraying_area_idx, check_range, update_distribuors;
