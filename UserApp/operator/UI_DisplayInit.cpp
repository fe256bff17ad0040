// The operator interface brought into the state that matches the machine
// each time the terminal is ready (InitializeDisplay, from the display
// notification hook): the units engine started, the key layout chosen from
// the terminal's soft keys, the folding mask in use, the display caches
// invalidated, the operator's object grid written into the work mask's
// pointers, the machine and boom pictures, the multi-nozzle resources, the
// side separators and marks and the spraying-area pictures
// (UI_DisplayAreas.cpp) with the areas' states drawn on them, the first
// states of the work-mask blocks, the 33 configurable soft key masks
// composed, the page flags cleared and the start mask asked for; it finds
// which values the work mask shows (the tank's bar graph, the trip counters) and starts the shortcut button's
// indicator time-out. Init_RegulationMode_mask shows or hides the regulation-mode part of
// the work mask. Runs in the display task only (its notification hook and
// its refresh), which owns the tables it writes; the settings record is
// read by value and written through the stored-value service.
#include "TDX_Task.h"
#include "UI_Display.h"
#include "UI_DisplayAreas.h"
#include "UI_DisplayMachine.h"
#include "UI_MachinePages.h"
#include "UI_ObjectGrids.h"
#include "UI_SettingsLists.h"
#include "UI_SoftkeyMasks.h"
#include "UI_StoredEntries.h"
#include "UI_SoftkeyStates.h"
#include "UI_VTChange.h"
#include "UI_VTEvent.h"
#include "UI_VTEventDeps.h"
#include "SSM_SensorTask.h"

#include "CL_Debug.h"
#include "CL_Display.h"
#include "CL_Hard.h"
#include "CL_ObjectPool.h"
#include "CL_PoolScaling.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_FanControl.h"
#include "SPR_PartnerMessages.h"
#include "SPR_SprayingControl.h"
#include "SPR_WorkMode.h"
#include "UI_SideDisplay.h"
#include "SPR_Nozzles.h"
#include "SPR_Regulation.h"
#include "SPR_Session.h"
#include "SPR_Tank.h"
#include "SPR_Units.h"
#include "UI_Diag.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

#include <string.h>
#include "UI_None.h"

// State of this module that its neighbours read (extern in their headers).
uint8_t boom_type_b;
uint8_t Force_8sk_Softkeys;
uint8_t WelcomeMask_option;
uint8_t VT_PLUS_command_parsing_on;
uint8_t washing_partner_init_counter;

uint16_t SKM_Klappung_intern = SKM_FOLDING;
uint8_t DataMask_PoolSize = 1;
uint8_t UI_RegulationModeShown;
uint8_t First_side_out; // the side configuration page starts from the first side out
// What the work mask holds, found at each initialisation: the tank's bar
// graph and the trip counters are refreshed only when it shows them.
uint8_t tank_level_bargraph_in_the_mask = 1, refresh_WM_counter = 1;
// The shortcut button's indicator on the work mask: 2 s steps left (0:
// hidden). Set here (display task), counted down and toggled by the process
// task: one byte written whole, no lock; a step lost to a race only moves
// the indicator's end by one step.
uint8_t ISB_DisplayTimeout;

namespace {

const uint16_t kInfoFunction = 1054;                  // INFO: the information layer
const uint16_t kObjectOldTank = UI_OBJ_GRID_OLD_TANK; // replaced by kObjectTank in the stored grids
const uint16_t kObjectTank = UI_OBJ_GRID_TANK;
const uint16_t kObjectWorkingInfo = UI_OBJ_GRID_WORKING_INFO;  // the working-information object of the grid
const uint16_t kObjectLineMark = UI_OBJ_LINE_MARK;             // shown when grid line 2 is drawn and line 8 is not
const uint16_t kPointerRegulationMode = UI_NV_REGULATION_MODE; // the regulation-mode mark
const uint8_t kBlockRegulationMode = 28;                       // global blocks 28 and 29
const uint8_t kBlockConfigBit5 = 28;                           // global block shown with bit 5 of ConfigBitSet
const uint8_t kBlockWorkingInfo = 7;                           // working-information block of the grid object 1426
const uint8_t kBlockHeightManagement = 36;                     // work-mask block of the height management
const uint16_t kMakerManufacturerCode = 0x0B5;                 // the maker's own terminals
const uint8_t kRateUnitMass = 1;                               // diag.Rate_Unit: the rate in kg/ha
const uint8_t kBoomTypeFront = 6;                              // diag.gestaenge_typ_b: the boom with a front part
const uint8_t kMachineCategoryAlt = 2;                         // machine category with its own side pictures
const uint8_t kTouchHardware = 0x01;                           // the terminal's hardware byte: touch screen
const uint16_t kHeaderTerminals[] = {196, 339, 250, 299, 348};
const uint8_t kMultiNozzleHolders = 0x0Fu; // diag.Nozzles_combinations: nozzle holders fitted

bool configured(uint16_t function) { return HW_IsFunctionConfigured(function) != FCT_TABLE_NOT_FOUND; }
void show_if(uint16_t object, bool shown) {
  if (shown)
    (void)VT_ShowObject(object);
  else
    (void)VT_HideObject(object);
}

// This pool's work mask draws the tank's bar graph and the trip counters in
// fixed places, besides the cells of the operator's grid.
const uint16_t kFixedOnWorkMask[] = {UI_OBJ_GRID_TANK_BARGRAPH, UI_OBJ_GRID_COUNTERS};
// Whether the work mask shows `object`: in the operator's grid or fixed.
bool on_work_mask(uint16_t object) {
  for (uint16_t fixed : kFixedOnWorkMask)
    if (fixed == object) return true;
  return IsObject_in_the_WorkMask_ObjectGrid(object) != 0u;
}

// The key layout by the terminal's physical soft key count: 2 for 12 or
// more or exactly 6, 1 for 10 or 11 and for fewer than 8, 0 for 8 or 9.
uint8_t key_layout(uint8_t physical) {
  if (Force_8sk_Softkeys) return 0;
  if (physical >= 12u || physical == 6u) return 2;
  if (physical == 8u || physical == 9u) return 0;
  return 1;
}

uint16_t terminal_manufacturer(void) {
  return uint16_t(ISO_Application.VT.Properties.VTName._All_Fields.ManufacturerCode);
}

bool builds_headers(uint16_t manufacturer) {
  if (manufacturer == kMakerManufacturerCode) return true;
  for (uint16_t m : kHeaderTerminals)
    if (m == manufacturer) return true;
  return false;
}

} // namespace

uint8_t UI_KeyLayoutForTerminal(uint8_t physical_softkeys) { return key_layout(physical_softkeys); }

// The stack's client keeps each command it is handed in the memory pools
// of the guarded heap until the terminal has answered it; a page built at
// once (the grid, the soft key masks) would empty them. While any of the
// pools a queued command takes is more than a quarter in use the caller
// waits for the terminal (at most about half a second). A command's record
// and bytes take the two small pools (24 and 108 bytes a block); the large
// pool's few blocks hold long-lived objects, one stack client per terminal
// on the bus among them, so that three terminals would keep it "busy" for
// ever and every command of a page would wait its half second.
void UI_PaceTerminalCommands(void) {
  constexpr uint8_t kCommandPools = 2;
  if (K_OS_Task_Slot_Get() == 0u) return; // not in a task: nothing to wait for
  for (uint16_t waited = 0; waited < 500u; waited = uint16_t(waited + 4u)) {
    bool busy = false;
    for (uint8_t i = 0; i < kCommandPools && i < save_no_of_fixed_stack_areas && i < cmx_memory_s.buff_index; ++i) {
      const cmx_buf_m& b = cmx_memory_s.buf[i];
      if (b.counter > 0 && uint32_t(b.counter) * 4u > b.number) busy = true;
    }
    if (!busy) return;
    (void)K_Task_Wait(4);
  }
}

namespace {

// The units engine, the pool size and key layout, the folding mask in use, the display caches.
void display_layout() {
  // 1: the units engine (and the stored entries' inputs written again on the new pool)
  uni_InitDisplay();
  UI_ForgetShownEntries();
  // 2: the pool size and the key layout
  const uint16_t best = OP_GetBestDataMaskSize();
  DataMask_PoolSize = (best == UI_POOL_SIZE_LARGE && !(diag.FixedCfg.Iso_Options & UI_ISO_OPTION_NO_400)) ? 1u : 0u;
  Number_Of_Softkeys = key_layout(ISO_Application.VT.Properties.physical_softkeys);
  // 3: the folding mask in use (a stored mask other than 610, 620, 630 is
  // read as 630 without being stored)
  if (diag.SKM_Klappung != SKM_FOLDING && diag.SKM_Klappung != SKM_FOLDING_STORED_620 &&
      diag.SKM_Klappung != SKM_FOLDING_ASYMMETRIC)
    diag.SKM_Klappung = SKM_FOLDING_ASYMMETRIC;
  SKM_Klappung_intern = diag.SKM_Klappung == SKM_FOLDING_STORED_620 ? SKM_FOLDING : diag.SKM_Klappung;
  // 4: display caches
  memset(&Bin_value_in_digits, 0xFF, sizeof Bin_value_in_digits);
  tank_level_bargraph_old = 0;
  current_volume_up_to_filling_limit_old = 0;
  set_value_deviation_old = 0;
}

// Pointer parsing, the stored grids, the information layer, the section drawings.
void display_terminal_and_grids() {
  // 5: pointer parsing on the terminals that offer it
  if (terminal_manufacturer() == 33u) {
    Printf("\r\n MC33:");
    Printf(VT_PLUS_command_parsing_on ? " VT Plus Parsing On" : " VT Plus Parsing Off");
    (void)VT_ParsePointers(VT_PLUS_command_parsing_on ? 1u : 0u);
  }
  // 6: the stored grids name the tank object by its current identifier
  (void)ReplaceObject_in_the_WorkMask_ObjectGrid(kObjectOldTank, kObjectTank);
  (void)ReplaceObject_in_the_Header_1_ObjectGrid(kObjectOldTank, kObjectTank);
  // the values refreshed by what the work mask shows
  tank_level_bargraph_in_the_mask = on_work_mask(UI_OBJ_GRID_TANK_BARGRAPH) ? 1u : 0u;
  refresh_WM_counter = (on_work_mask(UI_TXT_ALTERNATE_3_B) || on_work_mask(UI_TXT_ALTERNATE_3_A) ||
                        on_work_mask(UI_OBJ_GRID_ALTERNATE_3) || on_work_mask(UI_OBJ_GRID_COUNTERS))
                           ? 1u
                           : 0u;
  if (IsObject_in_the_WorkMask_ObjectGrid(kObjectWorkingInfo))
    UI_RequestBlock(WorkingInfoMaskBlock_StateTable, UI_WORKINGINFO_BLOCKS, kBlockWorkingInfo, 1);
  // 7: the information layer
  ToggleLayersBlocks(configured(kInfoFunction) ? 1u : 2u);
  // the joystick assistant shows no level
  Current_Joystick_Level = Current_Joystick_Group = UI_NONE;
  JoystickMask_return_Timer = 0;
  // 8: the section drawings start unknown
  for (uint8_t s = 0; s < UI_MAX_SECTIONS; ++s) {
    SectionDisplayState_Table[s][0] = 15;
    SectionDisplayState_Table[s][1] = 2;
    Sections_FoldSegment_Condition_old[s] = 1;
  }
}

// The rate unit, the density, the header and object grids, the page flags and the machine's objects.
void display_first_objects() {
  // 9: the rate unit's mark and the density's name
  (void)VT_ShowObject(diag.Rate_Unit == kRateUnitMass ? UI_OBJ_RATE_UNIT_MASS : UI_OBJ_RATE_UNIT_VOLUME);
  (void)VT_HideObject(diag.Rate_Unit == kRateUnitMass ? UI_OBJ_RATE_UNIT_VOLUME : UI_OBJ_RATE_UNIT_MASS);
  UI_ShowDensityName();
  // 10: the machine picture; header grids on the terminals that show them
  AssembleMachineDisplayStructure();
  Build_Headers = builds_headers(terminal_manufacturer()) ? 1u : 0u;
  // 11: the operator's object grid
  Connect_ObjectGrid(UI_GRID_CONNECT_ALL);
  if (diag.WorkingMask_LineGrid[2] != 0u && diag.WorkingMask_LineGrid[8] == 0u) (void)VT_ShowObject(kObjectLineMark);
  Connect_SectionControl_ObjectGrid();
  // 12: page flags and the first states of the machine's objects
  Counters_Page_is_ready = 0;
  Units_Settings_Page_is_ready = ISO_Menu_Page_is_ready = ISO_Settings_Page_is_ready = Aux_Settings_Page_is_ready = 0;
  ISB_Settings_Page_is_ready = Diagnose_Page_is_ready = ConfigurationFile_Page_is_ready = 0;
  HardwareDiag_Page_is_ready = MemoryDiag_Page_is_ready = FactorySettings_Page_is_ready = 0;
  Menu_Optimization_Page_is_ready = 0;
  const uint8_t container_state = diag.container_state_b;
  if (container_state == 1u)
    (void)VT_ShowObject(UI_OBJ_CONTAINER_STATE1);
  else if (container_state != 2u)
    (void)VT_ShowObject(UI_OBJ_CONTAINER_OTHER);
  else if (!Brim_Lock_II)
    (void)VT_ShowObject(UI_OBJ_CONTAINER_STATE2);
  if (diag.gestaenge_typ_b == kBoomTypeFront) {
    (void)VT_ShowObject(UI_OBJ_FRONT_BOOM);
    for (uint8_t i = 0; i < 3u; ++i)
      (void)VT_ChangeNumericValue(uint16_t(UI_PTR_FRONT_BOOM + i), uint16_t(UI_TXT_FRONT_BOOM + i));
  }
  // The work mask's bottom row: the ultrasonic sensors' row while their
  // task runs, else the pump's and the fan's speed where a sensor measures
  // them (a speed nothing measures is not shown as 0).
  const bool sensors = configured(COND_FCT_FOR_SU_FN);
  show_if(UI_OBJ_SENSOR_ROW, sensors);
  show_if(UI_OBJ_PUMP_SPEED_ROW, !sensors && PumpIdx != 0xFFFFu);
  show_if(UI_OBJ_FAN_SPEED_ROW, !sensors && FanIdx != 0xFFFFu);
  UI_FanDisplayInit();
  // 13: the multi-nozzle resources with nozzle holders fitted
  if (diag.Nozzles_combinations & kMultiNozzleHolders) {
    Vario_general_resources_init();
    // a third holder with a nozzle to choose
    const uint8_t kThirdHolder = 2, kNozzleCodeMask = 0x1Fu;
    if (nozzles_selectable && (Installed_nozzle_table()[kThirdHolder] & kNozzleCodeMask) != NO_NOZZLE)
      (void)VT_ShowObject(UI_OBJ_THIRD_NOZZLE_MARK);
  }
}

// The section states, the soft key masks, the side configuration and picture.
void display_soft_keys_and_sides() {
  // 14: the section states drawn (the single-nozzle marks first)
  if (pnv_mode) Init_Nozzle_PNV_Switching();
  SectionsStateUpdate(0);
  // 15: the soft key masks
  InitSoftkeyMasks();
  if (filling_session_enabled) update_2Stepfilling_display();
  // 16: the side configuration page starts on the first side
  uint32_t boom_options;
  memcpy(&boom_options, &diag.Boom_options, sizeof boom_options); // a word of the packed record
  First_side_out = uint8_t(boom_options & 0x01u);
  Selection_mode_SConfM = 0;
  Side_single_selection_idx = 1;
  SConfM_Page_is_ready = 0;
  // a fresh pool: the pages' keys, marks and shown lines again
  Standard_Container_Page_is_ready = Section_Control_Page_is_ready = FlowCal_Page_is_ready = 0;
  // 17: the side separators and marks, the spraying-area pictures
  Init_side_inter();
  Init_side_extended();
  Init_spraying_area();
  // 19: the machine's side picture
  const bool alt = diag.machine_category == kMachineCategoryAlt;
  (void)VT_ChangeNumericValue(UI_PTR_SIDES_PICTURE, side_total_b < 3u
                                                        ? (alt ? UI_OBJ_SIDES_FEW_ALT : UI_OBJ_SIDES_FEW)
                                                        : (alt ? UI_OBJ_SIDES_MANY_ALT : UI_OBJ_SIDES_MANY));
}

// The optional blocks and their first push, the boom type's mark.
void display_blocks() {
  // 18: the optional global block
  UI_RequestBlock(GlobalMaskBlock_StateTable, UI_GLOBAL_BLOCKS, kBlockConfigBit5,
                  (diag.ConfigBitSet & 0x20u) ? 1u : 0u);
  // 20: the height management's block and the first push of the blocks
  UI_RequestBlock(WorkMaskBlock_StateTable, UI_HYDRAULICS_BLOCKS, kBlockHeightManagement,
                  diag.Height_management_options.bits.HaHr ? 1u : 0u);
  UI_RequestGpsDrivingBlocks();
  Update_WorkingMask_ptr(UI_AREA_POINTERS_CLEAR);
  // the side and area states on the new layout's polygons (the spraying
  // control only reports changes)
  Update_SU_state_display(0);
  Init_RegulationMode_mask(RegulationMode_SU_option);
  BuildBoomStructure();
  // the two-tank display's tank shown and tank of the remainder, as chosen
  if (diag._2_Tanks_Display_Options & 0x01u) {
    Display_selected_tank_to_display();
    Display_selected_tank_to_compute_remainings();
  }
  ProcessWorkMaskBlocks();
  ProcessLayersBlocks();
  // 22: the boom type's mark; both access levels are asked for again and
  // a code half typed before is forgotten
  (void)VT_ShowObject(boom_type_b == 3u ? UI_OBJ_BOOM_TYPE3 : UI_OBJ_BOOM_OTHER);
  Password_User_OK = 0;
  Password_Service_OK = 0;
  current_Settings_Password = 0;
  UI_AlarmStopKeyShown = 0xFFu; // written by the next refresh
}

// The touch keys, the shortcut button's indicator and the start mask.
void display_start_mask() {
  // 23: the touch terminals' keys of the pointing mask
  if (ISO_Application.VT.Properties.hardware & kTouchHardware) {
    (void)VT_ChangeNumericValue(UI_PTR_TOUCH_KEY, UI_KEY_EMPTY);
    if (ISO_Application.VT.Properties.physical_softkeys > 11u)
      (void)VT_ChangeNumericValue(UI_PTR_TOUCH_LAST_KEY, UI_KEY_TOUCH_LAST);
  }
  // 24: the shortcut button's indicator when it switches functions
  if (diag.ISB_FunctionsList != 0u) {
    (void)VT_ChangeNumericValue(UI_PTR_ISB_INDICATOR, UI_OBJ_ISB_INDICATOR);
    ISB_DisplayTimeout = 3;
  }
  // 26: the start mask
  if (WelcomeMask_option) {
    DISP_SetDisplayMask(UI_WELCOME_MASK);
    DISP_SetSoftkeyMask(UI_WELCOME_SOFTKEY_MASK);
    WelcomeMask_should_be_displayed = 1;
  } else {
    DISP_SetDisplayMask(UI_WORK_MASK);
    DISP_SetSoftkeyMask(UI_WORK_SOFTKEY_MASK);
  }
  main_menus_return_to_SM = UI_WORK_SOFTKEY_MASK;
  // the pages start in their first state
  NozzleMask_State = MultiNozzleMask_State = FlowMask_State = SpeedMask_State = PressureMask_State = 0;
  BoomSlantPotiMask_State = DiagnosticsMask_Mode = DiagnosticsMask_State = 0;
  ++washing_partner_init_counter;
  UI_PaceTerminalCommands(); // the first refresh of the start mask follows
}

} // namespace

uint8_t InitializeDisplay(void) {
  Parameter_Page_is_ready = 0; // the machine parameters mask is filled whole again
  display_layout();
  display_terminal_and_grids();
  display_first_objects();
  display_soft_keys_and_sides();
  display_blocks();
  display_start_mask();
  return 1;
}

void Init_RegulationMode_mask(uint8_t mode) {
  if (mode == 0u) {
    (void)VT_ChangeNumericValue(kPointerRegulationMode, 0);
    UI_RequestBlock(GlobalMaskBlock_StateTable, UI_GLOBAL_BLOCKS, kBlockRegulationMode, 0);
    UI_RequestBlock(GlobalMaskBlock_StateTable, UI_GLOBAL_BLOCKS, kBlockRegulationMode + 1u, 0);
    UI_RegulationModeShown = 0;
  } else if (mode == 1u || UI_RegulationModeShown) {
    // 255 refreshes the part when it is shown
    if (mode == 1u) (void)VT_ChangeNumericValue(kPointerRegulationMode, 1);
    UI_RequestBlock(GlobalMaskBlock_StateTable, UI_GLOBAL_BLOCKS, kBlockRegulationMode, 1);
    UI_RequestBlock(GlobalMaskBlock_StateTable, UI_GLOBAL_BLOCKS, kBlockRegulationMode + 1u, 1);
    UI_RegulationModeShown = 1;
  }
  ProcessGlobalMaskBlocks();
}
