// Boom geometry and section configuration (SPR_BoomGeometry.h). Guard: the
// spraying task under resource 20.
#include "SPR_BoomGeometry.h"

#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Display.h"
#include "CL_Log.h"
#include "CL_MsgPool.h"
#include "SPR_Messages.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "TDX_Task.h"
#include "SPR_Nozzles.h"
#include "SPR_Sections.h"
#include "SPR_SprayingControl.h"
#include "SPR_Startup.h"
#include "SPR_Task.h"
#include "SPR_Units.h"
#include "UI_Diag.h"
#include "cmx_mem.h"
#include "UI_MaskBlocks.h"
#include "UI_PoolNames.h"

uint8_t enabled_number_of_sections;
uint16_t enabled_number_of_nozzle;
uint8_t alarm_side_configuration_display_b;
uint16_t US_Sensor_warning_object;
float MaxSectionWidth[BOOM_SECTIONS], ApparentSectionWidth[BOOM_SECTIONS], ApparentSection_Y_Offset[BOOM_SECTIONS],
    sections_signed_position[BOOM_SECTIONS], sections_relative_speed[BOOM_SECTIONS];
uint16_t duesen_teilbreiten_bad_messages;
// The geometry entries' state: the Y offsets to recompute (0), a restart
// asked by a changed X offset, the section whose X offset is shown.
uint8_t Compute_Y_boom_offset_b, reset_required_by_new_geometry_param, section_under_geometry_setting;
// The row-spacing choice in use, the number of choices (the stored
// spacings) and whether the spacings are fixed (bit 7 of the stored choice).
uint8_t Row_spacing_selection, Row_spacing_no_edition_function;
uint8_t Row_spacing_selection_max = 5;

namespace {

constexpr uint8_t BLOCK_SECTION_TABLE = '#';

// cm of nozzle spacing of the selected row spacing (0 when not set).
float boom_spacing(void) {
  // Bit 7 marks fixed spacings; the choice is the low bits.
  const uint8_t sel = (diag.Boom_spacing_selection & 0x7Fu) < 5 ? uint8_t(diag.Boom_spacing_selection & 0x7Fu) : 0;
  const float v = diag.Boom_spacing[sel];
  return v > 0.0f && v < 1.0e6f ? v : 0.0f;
}

// Applies one edit of the table (count a at 0-based section n).
void apply(uint8_t opcode, uint8_t a, uint8_t n) {
  if (opcode == DUESEN_TEILBREITEN_INIT) {
    for (uint8_t i = uint8_t(n + 1); i < BOOM_SECTIONS; ++i) diag.Side_Table[i] = 0;
    for (uint8_t i = 0; i < n; ++i)
      if (diag.Side_Table[i] == 0) diag.Side_Table[i] = a;
  }
  diag.Side_Table[n] = a;
  uint8_t count = 0;
  for (uint8_t i = 0; i < BOOM_SECTIONS; ++i)
    if (diag.Side_Table[i]) ++count;
  anz_teilbreiten_total_b = enabled_number_of_sections = count;
  SectionsFullBitMask = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
  if (opcode == DUESEN_TEILBREITEN_INIT) {
    switch_partial_width(1, 254);
  } else {
    if (opcode == DUESEN_TEILBREITEN_REINIT)
      toggle_section_permanent_off_on(253, 1);
    else
      switch_partial_width(253, 254);
    if (nozzles_selectable || show_nozzle_mask) compute_LHA_covered();
  }
  (void)DISP_ComposeBlockMessage(GLOBAL_UpdateId, 1, 2, BLOCK_SECTION_TABLE, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
  (void)DIAG_SaveVariable(diag.Side_Table, sizeof diag.Side_Table);
  (void)DIAG_SaveByte(&diag.anz_teilbreiten_total_b_conf, count);
  Compute_SectionWidth();
  for (uint8_t i = 0; i < BOOM_SECTIONS; ++i) sections_relative_speed[i] = 1.0f;
}

} // namespace

void duesen_teilbreiten(_app_message* block) {
  const uint8_t opcode = block->app_opcode;
  const uint8_t a = block->msg.data[2];
  const uint16_t n = uint16_t(block->msg.data[4] | block->msg.data[5] << 8);
  k_mem_fb_release_s(&MSG_POOL, block);
  // The permanent mask re-applied after a section switched off or allowed
  // again names the entry after the last section, which a full boom does
  // not have: nothing to edit then, the mask is applied and stored.
  if (opcode == DUESEN_TEILBREITEN_REINIT && n == BOOM_SECTIONS && a == 0 && anz_teilbreiten_total_b == BOOM_SECTIONS) {
    toggle_section_permanent_off_on(SECTIONS_FROM_EXTERNAL, 1);
    return;
  }
  if (n >= BOOM_SECTIONS) { // a section the table does not have
    ++duesen_teilbreiten_bad_messages;
    return;
  }
  apply(opcode, a, uint8_t(n));
}

void request_nozzle_section_init(void) {
  const uint8_t n = anz_teilbreiten_total_b;
  if (n == 0 || n > BOOM_SECTIONS) return;
  uint8_t a = diag.Side_Table[n - 1] ? diag.Side_Table[n - 1] : diag.Side_Table[0] ? diag.Side_Table[0] : 1;
  apply(DUESEN_TEILBREITEN_INIT, a, uint8_t(n - 1));
}

void Compute_total_side(void) {
  uint16_t total = 0;
  for (uint8_t i = 0; i < BOOM_SECTIONS; ++i) {
    if (TDX_Stand_Alone_mode_b && diag.Side_Table[i] == 0) break;
    total = uint16_t(total + diag.Side_Table[i]);
  }
  side_total_b = total > 255 ? 255 : uint8_t(total);
  uint16_t nozzles = 0;
  for (uint8_t u = 0; u < side_total_b && u < SU_MAX; ++u)
    for (uint8_t k = 0; k < SU_AREAS; ++k) nozzles = uint16_t(nozzles + SU_Areas[u][k].Nozzle_number);
  // An area table that holds no nozzles yet keeps the configured total.
  if (nozzles != 0 && nozzles != diag.anz_duesen_total_i) (void)DIAG_SaveWord(&diag.anz_duesen_total_i, nozzles);
  enabled_number_of_nozzle = diag.anz_duesen_total_i;
  Printf("\r\n Side number = %u", unsigned(side_total_b));
  US_Sensor_warning_object = side_total_b < 4 ? UI_OBJ_SECTION_DEVIATION_WARNING : UI_OBJ_AREA_SENSOR_WARNING;
  if (side_total_b < 2 || side_total_b > 18 || (side_total_b & 1u)) {
    alarm_side_configuration_b = alarm_side_configuration_display_b = 1;
    Printf("\r\n Side number FALSE");
  }
}

void Compute_working_width(void) {
  const float spacing = boom_spacing();
  // Without a boom spacing the configured width stays.
  if (side_total_b != 0 && spacing == 0.0f) return;
  const float width = side_total_b ? float(side_total_b) / 2.0f * spacing / 100.0f : 0.0f;
  if (width != diag.working_width_f) (void)DIAG_SaveFloat(&diag.working_width_f, width);
}

void Compute_SectionWidth(void) {
  const float spacing = boom_spacing();
  // Without a boom spacing each section takes its share of the configured
  // working width, by its spraying units (cm).
  uint16_t units = 0;
  for (uint8_t i = 0; i < BOOM_SECTIONS; ++i) units = uint16_t(units + diag.Side_Table[i]);
  const float per_unit = spacing > 0.0f ? spacing / 2.0f : units ? diag.working_width_f * 100.0f / float(units) : 0.0f;
  float sum = 0.0f;
  for (uint8_t i = 0; i < BOOM_SECTIONS; ++i) {
    MaxSectionWidth[i] = ApparentSectionWidth[i] = float(diag.Side_Table[i]) * per_unit;
    sum += MaxSectionWidth[i];
  }
  float start = diag.Booms_MostRightYOffset_f * 100.0f - sum;
  for (uint8_t i = 0; i < BOOM_SECTIONS; ++i) {
    sections_signed_position[i] = ApparentSection_Y_Offset[i] = 0.0f;
    if (!diag.Side_Table[i]) continue;
    sections_signed_position[i] = ApparentSection_Y_Offset[i] = start + MaxSectionWidth[i] / 2.0f;
    start += MaxSectionWidth[i];
  }
}

void Compute_Y_boom_offset(void) {
  (void)DIAG_SaveFloat(&diag.Booms_MostRightYOffset_f, diag.working_width_f / 2.0f);
  (void)LOG_AppendText("Boom Auto Y offset = %s", FloatToString(diag.Booms_MostRightYOffset_f));
}
