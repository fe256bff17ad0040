// Least behaviour of the operator interface's neighbours that are not built
// yet (SPR_Neighbours.h, QMRIII_I.h): the set-up operations do nothing; availability questions answer "not
// available"; the
// state the operator interface reads or resets is plain data. No kernel
// objects.
#include "SPR_Neighbours.h"

#include "Auto_Folding_Sequences.h"
#include "Auto_Folding_Task.h"
#include "QMRIII_I.h"
#include "UI_Hardware.h"
#include "UI_Process.h"
#include "UI_VTEvent.h"

#include "CL_AppIdentity.h"
#include "CL_BridgeDeps.h"
#include "CL_Message.h"
#include "CL_Name.h"
#include "CL_Process.h"
#include "CL_VtServices.h"
#include "CL_MsgPool.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

// ---- spraying control
uint8_t Pnv_data_old[128];
uint8_t PNV_Parameter_Requested;
uint8_t filter_cleaning_state, filling_state, BoomRinsing_session;
uint8_t MLSRefreshReceived, TwinIsAlive;
uint32_t _3rdParty_Actuator_request, _3rdParty_Actuator_state;
uint8_t boom_type_b;
uint8_t StreetMode;

// ---- boom hydraulics
uint8_t SecurityFunctionState;
uint8_t Height_list_should_be_init, Height_available_in_reg;
uint8_t LeftActualtransportSensorValue, RightActualtransportSensorValue;
uint8_t CriticalBoomHeight_counter, LowOilLevel_counter;
int32_t leftUS_value, rightUS_value;

// ---- later modules of the operator interface and the tank gauge library
uint8_t washing_partner_connected, F2_partner_connected, F4_partner_connected, file_server_partner_connected,
    PNV_member_partner_connected, SerialLogger_partner_connected, Sprayer_partner_connected, SerialConfig_Ready,
    Emit_SerialConfig_to_Logger, PTool_State, Joystick_NLX_State;
uint8_t washing_partner_init_counter, washing_partner_init_returned_counter;
uint8_t Force_8sk_Softkeys;
uint8_t FanControl_Mode;
// The operator interface's fan globals and the critical boom height the
// fan control reads (UI_VTEvent.cpp and UI_ProcessCyclic.cpp in the image;
// the runtime's tests link recording hooks in their place).
__attribute__((weak)) int8_t offset_wind_tunnel_power, troncated_offset_wind_tunnel_power,
    edit_offset_wind_tunnel_power_timeout;
__attribute__((weak)) uint16_t FanControl_StartRamp;
__attribute__((weak)) uint8_t BoomAtCriticalHeight;
uint8_t ISB_AvailableFunctions;
uint8_t WelcomeMask_option;
uint8_t UnitIndex;
void show_flowmeter_calibration_blocks(uint8_t) {}
// The operator interface's options, defined by its hooks' module in the
// image; these weak ones serve the runtime's tests, which link recording
// hooks in its place.
__attribute__((weak)) uint8_t pnv_mode, Section_Operation_required, Full_AEF_Compliant_PCS, reset_virgin_counters,
    CWS_Mode;
__attribute__((weak)) void Emit_Message_to_mail_box(uint16_t, uint32_t, uint8_t) {}

// The boom tasks' slots, created by the start-up in the image, and the
// hardware hooks' internal function rows; these serve the runtime's tests,
// which link recording hooks in their place (no task, no row taken).
__attribute__((weak)) uint8_t HAHR_Slot = 255, AUTO_FOLDING_Slot = 255, Row_Slot = 255, Scissor_Slot = 255;
// The boom-feature task's and the sensor task's slots and the critical boom
// height's input, which the flap task and the headland detection read.
__attribute__((weak)) uint8_t TDX_Slot = 255, SENSOR_Slot = 255;
__attribute__((weak)) uint16_t CriticalBoomHeightIdx = 0xFFFF;
// The inputs and the injection units' rows the reports read (the operator
// interface's hardware table and cyclic operations in the image): none.
__attribute__((weak)) uint16_t InjectionCleaningActivationIdx = 0xFFFF, BoomGyroscopeZAxisSignalIdx = 0xFFFF;
__attribute__((weak)) _Injection_Unit_State Injection_Units_state_table[4];
__attribute__((weak)) uint8_t Introduce_internal_fct(uint16_t, uint8_t) { return 0; }
// The operator interface's key roads, defined by its event module in the
// image; these serve the runtime's tests, where the folding task never
// runs: the block is released.
__attribute__((weak)) void UI_RedirectMessageToDistanceControl(uint8_t* block) { k_mem_fb_release_s(&MSG_POOL, block); }
