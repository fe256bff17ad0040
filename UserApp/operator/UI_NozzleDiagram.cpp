// The nozzle-combination diagram and the nozzle pages: the horizontal
// rate-range diagram of the applied combinations (a rectangle per
// combination, a transition rectangle between neighbours, the 100 % window
// at the set rate), drawn on the section rate control page (with the
// per-section rate deviations) and on the nozzle settings page (the
// combinations the operator may select or exclude), and the nozzle
// calibration page's figures. Objects are moved relative to their
// remembered place and resized only when their length changed, so an
// unchanged diagram sends nothing.
// Kernel objects: none. Runs in the display task only (the display
// refresh); the spraying control's combination tables are read there
// between its cycles. Touches: container 10061 and its rate and transition
// rectangles, their fill colours, the combination image pointers (moved
// with their rectangles) and the marker pointers, the 100 % window and its
// markers, the per-cent and deviation number variables, the rate and speed
// range units rows, the marks of the section rate control's sources (10062,
// 10063), and the nozzle settings page's selection, exclusion and
// nozzle-set buttons.
#include "UI_NozzleDiagram.h"

#include "UI_Display.h"
#include "UI_DisplayParameterPages.h"
#include "UI_SoftkeyStates.h"
#include "UI_SideDisplay.h"
#include "Units.h"

#include "CL_Hard.h"
#include "CL_VtServices.h"
#include "SPR_FaceValues.h"
#include "SPR_Messages.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_SprayingControl.h"
#include "SPR_TcCoupling.h"
#include "UI_Diag.h"

#include <math.h>
#include <string.h>
#include "UI_None.h"

const uint8_t* const Nozzle_Combination_colors = Standard_Nozzle_colors + NOZZLE_TYPE_COLOURS;

UI_PosLength Combinations_Rate_Pos_Length_old[MAX_COMBINATIONS], Transition_Pos_Length_old[MAX_COMBINATIONS - 1u];
int16_t SRC_100PerCentWindowPos_old;
uint8_t reference_combination_idx_old = UI_NO_SELECTION, selected_combination_idx_old = UI_NO_SELECTION,
        MN_NumberOfAppliedCombinations_old = 0xFFu, SRC_Combination_mode = 1, SRC_Combination_mode_old,
        non_overlapped_condition_color_old = 12, init_multinozzle_diagram = 1, refresh_display_combinations_exclusion,
        force_nozzle_settings_refresh, number_of_displayed_combination;
uint8_t SRC_Page_is_ready, Visible_SRC_Page, Page_Index_SRC, Page_Index_SRC_old = 0xFFu, NozzleSettings_Page_is_ready,
                                                             NozzleCalibration_Page_is_ready;
uint8_t SRC_parameter_editing_mode;

namespace {

constexpr uint8_t kColourExcluded = 7;
constexpr uint8_t kBlinkA = 12, kBlinkB = 14;
constexpr uint8_t kLineArtFull = 0xFFu;
constexpr uint16_t kDeviationNone = 9999;
constexpr uint8_t kSectionsPerPage = 5;
constexpr uint16_t kSecondVarioSetOutput = 272; // the output of the second Vario nozzle set

UI_DiagramGeometry g_geometry;
uint16_t set_warning_old = 0xFFFFu;
int32_t window_target_old = -1;
uint8_t calibrated_old = 0xFFu, strategy_old = 0xFFu;
uint8_t deviation_warning_old[kSectionsPerPage];
uint16_t deviation_old[kSectionsPerPage];
uint16_t combination_old[kSectionsPerPage]; // the combination view's rank + 1 of the shown sections
uint16_t src_caption_old = UI_NO_OBJECT;
uint8_t src_view_old = 0xFFu, src_editing_old = 0xFFu;

// The combinations the diagram draws: none while every rate is the same
// (no rates yet), when each picture would stand at the diagram's start over
// the others.
uint8_t applied_count(void) {
  const uint8_t n =
      MN_NumberOfAppliedCombinations <= MAX_COMBINATIONS ? MN_NumberOfAppliedCombinations : uint8_t(MAX_COMBINATIONS);
  return n != 0u && Combinations_Rate_Min_Max[n - 1u][1] != Combinations_Rate_Min_Max[0][0] ? n : 0u;
}

uint8_t section_count(void) {
  return anz_teilbreiten_total_b < UI_MAX_SECTIONS ? anz_teilbreiten_total_b : uint8_t(UI_MAX_SECTIONS);
}

void activate(uint16_t mask) { (void)VT_ChangeActiveMask(UI_WORKING_SET_OBJECT, mask); }

// A float of the packed settings record, reached through the spraying
// control's pointer (no alignment to rely on).
float stored(const float* p) {
  float v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Moves `object` inside the diagram's container from `from` to `to`.
void move(uint16_t object, int32_t from, int32_t to, int32_t step) {
  uint8_t offsets[16];
  const uint8_t n = UI_DiagramMoveOffsets(to - from, step, offsets, sizeof offsets);
  for (uint8_t i = 0; i < n; ++i)
    (void)VT_BasicChangeChildLocation(object, UI_OBJ_DIAGRAM, offsets[i], UI_DIAGRAM_NO_MOVE);
}

// Brings rectangle u (or transition u) to its place and length.
void place(uint16_t object, UI_PosLength* old, int32_t position, int32_t length, uint16_t height) {
  if (position != old->position) {
    move(object, old->position, position, UI_DIAGRAM_STEP);
    old->position = int16_t(position);
  }
  if (length != old->length) {
    (void)VT_BasicChangeSize(object, uint16_t(length), height);
    old->length = int16_t(length);
  }
}

void reset_drawing(void) {
  for (uint8_t u = 0; u < MAX_COMBINATIONS; ++u)
    Combinations_Rate_Pos_Length_old[u] = {int16_t(g_geometry.p0), int16_t(g_geometry.rate_size)};
  for (uint8_t t = 0; t + 1u < MAX_COMBINATIONS; ++t)
    Transition_Pos_Length_old[t] = {int16_t(g_geometry.transition_position), int16_t(g_geometry.transition_size)};
  init_multinozzle_diagram = 0;
}

// The rectangles and the transitions between them for `count` entries whose
// places are given.
void draw_rectangles(const int32_t* pos, const int32_t* len, uint8_t count, bool transitions_follow_gaps) {
  for (uint8_t u = 0; u < MAX_COMBINATIONS; ++u) {
    const int32_t p = u < count ? pos[u] : int32_t(g_geometry.p0);
    const int32_t l = u < count ? len[u] : 1;
    // The entry's image (pointer 12275 + u) sits under its rectangle's start.
    if (p != Combinations_Rate_Pos_Length_old[u].position)
      move(uint16_t(UI_PTR_COMBINATION_IMAGE_FIRST + u), Combinations_Rate_Pos_Length_old[u].position, p,
           UI_DIAGRAM_STEP);
    place(uint16_t(UI_OBJ_RATE_RECT_FIRST + u), &Combinations_Rate_Pos_Length_old[u], p, l, g_geometry.rate_height);
  }
  for (uint8_t u = 1; u < MAX_COMBINATIONS; ++u) {
    const uint8_t t = uint8_t(u - 1u);
    UI_PosLength* old = &Transition_Pos_Length_old[t];
    const uint16_t object = uint16_t(UI_OBJ_TRANSITION_FIRST + t);
    const int32_t end_prev = (u - 1u < count ? pos[u - 1u] + len[u - 1u] : int32_t(g_geometry.p0) + 1);
    const int32_t start = u < count ? pos[u] : int32_t(g_geometry.p0);
    if (!transitions_follow_gaps || set_MN_overlapping_alarm != 1u || u >= count || start < end_prev) {
      place(object, old, g_geometry.transition_position, 1, g_geometry.transition_height);
      continue;
    }
    const int32_t length = start - end_prev + 2;
    if (end_prev + old->length != start + 2) {
      (void)VT_BasicChangeSize(object, uint16_t(length), g_geometry.transition_height);
      old->length = int16_t(length);
    }
    if (end_prev != old->position + 1) {
      move(object, old->position, end_prev - 1, UI_DIAGRAM_STEP);
      old->position = int16_t(end_prev - 1);
    }
  }
}

void colour_entry(uint8_t u, uint8_t colour) {
  (void)VT_ChangeAttribute(uint16_t(UI_OBJ_RATE_FILL_FIRST + u), 2, colour);
}

// The standard drawing of the applied combinations by the scale.
void draw_applied(uint8_t count) {
  int32_t pos[MAX_COMBINATIONS], len[MAX_COMBINATIONS];
  for (uint8_t u = 0; u < count; ++u) {
    UI_DiagramRectangle(g_geometry, count, u, &pos[u], &len[u]);
    colour_entry(u, UI_CombinationColour(u));
  }
  draw_rectangles(pos, len, count, true);
}

// The 100 % window to position o: at most `step` pixels per call.
void move_window(int32_t o, int32_t step) {
  int32_t d = o - SRC_100PerCentWindowPos_old;
  if (d > step) d = step;
  if (d < -step) d = -step;
  if (d == 0) return;
  (void)VT_BasicChangeChildLocation(UI_OBJ_RATE_WINDOW, UI_OBJ_DIAGRAM, uint8_t(UI_DIAGRAM_NO_MOVE + d),
                                    UI_DIAGRAM_NO_MOVE);
  SRC_100PerCentWindowPos_old = int16_t(SRC_100PerCentWindowPos_old + d);
}

// The markers of the reference (or selected) combination c at window place o.
void markers(uint8_t c, uint8_t previous, int32_t o) {
  if (c < MAX_COMBINATIONS) {
    if (o >= int32_t(g_geometry.p0 + 3u * g_geometry.width / 10u) || c >= 12u) {
      (void)VT_HideObject(UI_OBJ_WINDOW_MARK_LEFT);
      (void)VT_ChangeNumericValue(UI_PTR_WINDOW_MARK, UI_OBJ_WINDOW_MARK_RIGHT);
      (void)VT_ChangeNumericValue(uint16_t(UI_PTR_COMBINATION_MARK_FIRST + c), UI_OBJ_COMBINATION_MARK_RIGHT);
    } else {
      (void)VT_ChangeNumericValue(UI_PTR_WINDOW_MARK, UI_NO_OBJECT);
      (void)VT_ShowObject(UI_OBJ_WINDOW_MARK_LEFT);
      (void)VT_ChangeNumericValue(uint16_t(UI_PTR_COMBINATION_MARK_FIRST + c), UI_OBJ_COMBINATION_MARK_LEFT);
    }
    (void)VT_ChangeAttribute(uint16_t(UI_OBJ_RATE_RECT_FIRST + c), 1, UI_OBJ_LINE_SELECTED);
  }
  if (previous < MAX_COMBINATIONS && previous != c) {
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_COMBINATION_MARK_FIRST + previous), UI_NO_OBJECT);
    (void)VT_ChangeAttribute(uint16_t(UI_OBJ_RATE_RECT_FIRST + previous), 1, UI_OBJ_LINE_PLAIN);
  }
}

void show_range(float lo, float hi, uint8_t rate_row_lo, uint8_t rate_row_hi, uint8_t kg_row_lo, uint8_t kg_row_hi,
                bool liquid) {
  if (diag.Rate_Unit == 0u) {
    unitsChangeNumericValue(rate_row_lo, lo);
    unitsChangeNumericValue(rate_row_hi, hi);
    return;
  }
  const float k = (liquid ? liquid_density_f : 1.0f) * 0.1f;
  unitsChangeNumericValue(kg_row_lo, lo * k);
  unitsChangeNumericValue(kg_row_hi, hi * k);
}

void section_deviations(uint8_t page) {
  for (uint8_t k = 0; k < kSectionsPerPage; ++k) {
    const uint8_t q = uint8_t(kSectionsPerPage * page + k);
    if (q >= section_count()) break;
    const uint16_t deviation = uint16_t((extern_section_application_rate_deviation_w[q] & 0x7FFFu) / 10u);
    uint16_t shown = deviation;
    if (extern_section_application_rate_deviation_timeout[q] != 0u) {
      if (deviation_warning_old[k] != 0u) {
        (void)VT_ChangeNumericValue(uint16_t(UI_PTR_SECTION_DEVIATION_FIRST + k), UI_NO_OBJECT);
        deviation_warning_old[k] = 0;
      }
    } else {
      if (deviation_warning_old[k] != 1u) {
        (void)VT_ChangeNumericValue(uint16_t(UI_PTR_SECTION_DEVIATION_FIRST + k), UI_OBJ_SECTION_DEVIATION_WARNING);
        deviation_warning_old[k] = 1;
      }
      if (SRC_by_sensors_option_active == 1u) shown = kDeviationNone;
    }
    if (shown != deviation_old[k]) {
      (void)VT_ChangeNumericValue(uint16_t(UI_NV_SECTION_DEVIATION_FIRST + k), shown);
      deviation_old[k] = shown;
    }
  }
}

// The combination applied on each shown section (its rank + 1, 0 while the
// sections do not vary by their nozzles or the rank is outside the table).
void section_combinations(uint8_t page) {
  const bool varying = Is_Variable_Section_by_Vario_nozzles_active() != 0u;
  for (uint8_t k = 0; k < kSectionsPerPage; ++k) {
    const uint8_t q = uint8_t(kSectionsPerPage * page + k);
    if (q >= section_count()) break;
    const uint8_t rank = CCA_corrected_Vario_Section[q].combination_ID;
    const uint16_t shown = varying && rank < MAX_COMBINATIONS ? uint16_t(rank + 1u) : 0u;
    if (shown == combination_old[k]) continue;
    (void)VT_ChangeNumericValue(uint16_t(UI_NV_SECTION_COMBINATION_FIRST + k), shown);
    combination_old[k] = shown;
  }
}

// The caption of the shown view and the editing marks.
void src_captions(void) {
  const uint8_t view = Visible_SRC_Page;
  const uint16_t caption =
      view == UI_SRC_VIEW_SETTINGS ? UI_OBJ_SRC_CAPTION_SETTINGS
      : view == UI_NONE ? (SRC_Combination_mode == 1u ? UI_OBJ_SRC_CAPTION_COMBINATIONS : UI_OBJ_SRC_CAPTION_PICTURES)
      : view == 0u      ? UI_OBJ_SRC_CAPTION_DEVIATIONS
                        : UI_OBJ_SRC_CAPTION_SECTION_COMBINATIONS;
  if (caption != src_caption_old) {
    if (src_caption_old != UI_NO_OBJECT) (void)VT_HideObject(src_caption_old);
    (void)VT_ShowObject(caption);
    src_caption_old = caption;
  }
  const uint8_t editing = SRC_parameter_editing_mode ? 1u : 0u;
  if (editing != src_editing_old) {
    (void)VT_HideShowObject(UI_OBJ_SRC_EDITING, editing);
    (void)VT_HideShowObject(UI_OBJ_SRC_EDITING_KEYS, editing);
    src_editing_old = editing;
  }
}

void section_page_change(uint8_t page) {
  for (uint8_t k = 0; k < kSectionsPerPage; ++k) {
    combination_old[k] = 0xFFFFu;
    deviation_old[k] = 0xFFFFu;
    deviation_warning_old[k] = 0xFFu;
    const uint8_t q = uint8_t(kSectionsPerPage * page + k);
    if (q < section_count()) (void)VT_ChangeNumericValue(uint16_t(UI_NV_SECTION_NUMBER_FIRST + k), q + 1u);
  }
  ManageSRCParametersDisplay(page);
  (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, page + 1u);
  (void)VT_ChangeNumericValue(UI_NV_PAGE_COUNT, section_count() ? (section_count() - 1u) / kSectionsPerPage + 1u : 1u);
}

} // namespace

UI_DiagramGeometry UI_DiagramGeometryFor(uint8_t pool_size_large) {
  if (pool_size_large == 1u) return {40, 18, 112, 20, 38, 112, 284};
  return {27, 12, 76, 14, 25, 76, 193};
}

int32_t UI_DiagramPosition(const UI_DiagramGeometry& g, uint8_t count, int32_t rate) {
  if (count == 0u) return g.p0; // no applied combination: no scale, everything at its start
  const int32_t min0 = Combinations_Rate_Min_Max[0][0], maxn = Combinations_Rate_Min_Max[count - 1u][1];
  if (maxn == min0) return g.p0;
  return int32_t(g.p0) + (rate - min0) * int32_t(g.width) / (maxn - min0);
}

void UI_DiagramRectangle(const UI_DiagramGeometry& g, uint8_t count, uint8_t u, int32_t* position, int32_t* length) {
  if (u >= count || count == 0u) {
    *position = g.p0;
    *length = 1;
    return;
  }
  const int32_t min0 = Combinations_Rate_Min_Max[0][0], maxn = Combinations_Rate_Min_Max[count - 1u][1];
  const int32_t span = maxn - min0;
  *position = UI_DiagramPosition(g, count, Combinations_Rate_Min_Max[u][0]);
  *length =
      span != 0 ? (Combinations_Rate_Min_Max[u][1] - Combinations_Rate_Min_Max[u][0]) * int32_t(g.width) / span : 1;
}

uint8_t UI_DiagramMoveOffsets(int32_t d, int32_t step, uint8_t* out, uint8_t max) {
  uint8_t n = 0;
  while ((d > step || d < -step) && n < max) {
    out[n++] = d > 0 ? uint8_t(UI_DIAGRAM_NO_MOVE + step) : uint8_t(UI_DIAGRAM_NO_MOVE - step);
    d += d > 0 ? -step : step;
  }
  if (d != 0 && n < max) out[n++] = uint8_t(int32_t(UI_DIAGRAM_NO_MOVE) + d);
  return n;
}

uint8_t UI_CombinationColour(uint8_t u) {
  uint8_t multi = 0;
  for (uint8_t i = 0; i <= u && i < MAX_COMBINATIONS; ++i) {
    const uint8_t c = supported_rate_table[i].combination;
    const bool single = c != 0u && (c & (c - 1u)) == 0u;
    if (i == u) {
      if (single) {
        uint8_t v = 0;
        while (!(c & (1u << v))) ++v;
        return Standard_Nozzle_colors[_ptr_diag_InstalledNozzle_Table[v] & 0x1Fu];
      }
      return Nozzle_Combination_colors[multi % NOZZLE_COMBINATION_COLOURS];
    }
    if (!single) ++multi;
  }
  return Nozzle_Combination_colors[0];
}

void update_Min_Max_LHA_covered_Multi_Nozzle_Diagram(uint8_t p_force_Vario_data) {
  const bool liquid = ApplyLiquidDensityOnPerformance() == 1u;
  float lo, hi;
  if (p_force_Vario_data == 1u) {
    lo = liquid ? Min_LHA_covered_Multi_Nozzle_Vario_Diagram : Min_LHA_covered_CW_Multi_Nozzle_Vario_Diagram;
    hi = liquid ? Max_LHA_covered_Multi_Nozzle_Vario_Diagram : Max_LHA_covered_CW_Multi_Nozzle_Vario_Diagram;
  } else {
    lo = liquid ? Min_LHA_covered_Multi_Nozzle_Diagram : Min_LHA_covered_CW_Multi_Nozzle_Diagram;
    hi = liquid ? Max_LHA_covered_Multi_Nozzle_Diagram : Max_LHA_covered_CW_Multi_Nozzle_Diagram;
  }
  show_range(lo, hi, UI_UNITS_DIAGRAM_RATE_MIN, UI_UNITS_DIAGRAM_RATE_MAX, UI_UNITS_DIAGRAM_RATE_MIN_KG,
             UI_UNITS_DIAGRAM_RATE_MAX_KG, liquid);
}

// The settings view's sources and diagram on the page's first show after a
// start, or the settings caption back in place of another view's.
static void src_open_settings_view(void) {
  if (!SRC_Page_is_ready) {
    Visible_SRC_Page = UI_SRC_VIEW_SETTINGS;
    (void)VT_ShowObject(UI_OBJ_SRC_CAPTION_SETTINGS);
    // The rate-control sources' marks as the settings hold them.
    if (SRC_by_sensors_option) {
      (void)VT_HideShowObject(UI_OBJ_SRC_BY_SENSORS, SRC_by_sensors_option_active ? 1u : 0u);
      (void)VT_HideShowObject(UI_OBJ_SRC_BY_SENSORS_OFF, SRC_by_sensors_option_active ? 0u : 1u);
    }
    if (SRC_by_TC_option) {
      (void)VT_HideShowObject(UI_OBJ_SRC_BY_TC, SRC_by_TC_option_active ? 1u : 0u);
      (void)VT_HideShowObject(UI_OBJ_SRC_BY_TC_OFF, SRC_by_TC_option_active ? 0u : 1u);
    }
    if (init_multinozzle_diagram) reset_drawing();
    if (!NozzleSettings_Page_is_ready) SRC_100PerCentWindowPos_old = int16_t(g_geometry.p0);
    reference_combination_idx_old = UI_NO_SELECTION;
    SRC_Page_is_ready = 1;
  } else if (Visible_SRC_Page != UI_SRC_VIEW_SETTINGS) {
    static const uint16_t kViews[] = {UI_OBJ_SRC_CAPTION_DEVIATIONS, UI_OBJ_SRC_CAPTION_SECTION_COMBINATIONS,
                                      UI_OBJ_SRC_CAPTION_PICTURES, UI_OBJ_SRC_CAPTION_COMBINATIONS};
    for (uint16_t caption : kViews) (void)VT_HideObject(caption);
    (void)VT_ShowObject(UI_OBJ_SRC_CAPTION_SETTINGS);
  }
}

// The page shown anew: geometry, settings view, editing marks hidden, every
// remembered state forgotten, the entries in the operator's units.
static void src_first_show(void) {
  g_geometry = UI_DiagramGeometryFor(DataMask_PoolSize);
  (void)VT_HideObject(UI_OBJ_DIAGRAM);
  (void)VT_ShowObject(UI_OBJ_RATE_WINDOW);
  (void)VT_ChangeFillAttributes(UI_OBJ_OVERLAP_FRAME_FILL, 0, non_overlapped_condition_color_old, UI_NO_OBJECT);
  (void)VT_ChangeLineAttributes(UI_OBJ_OVERLAP_LINE, non_overlapped_condition_color_old, 1, kLineArtFull);
  src_open_settings_view();
  src_caption_old = UI_OBJ_SRC_CAPTION_SETTINGS;
  Visible_SRC_Page = UI_SRC_VIEW_SETTINGS;
  src_view_old = UI_SRC_VIEW_SETTINGS;
  SRC_Combination_mode = 1;
  SRC_Combination_mode_old = 0;
  SRC_parameter_editing_mode = 0;
  static const uint16_t kMarks[] = {UI_OBJ_SRC_EDITING, UI_OBJ_SRC_EDITING_KEYS, UI_OBJ_COMBINATION_PREVIOUS,
                                    UI_OBJ_COMBINATION_NEXT};
  for (uint16_t mark : kMarks) (void)VT_HideObject(mark);
  src_editing_old = 0;
  set_warning_old = 0xFFFFu;
  window_target_old = -1;
  Page_Index_SRC = 0;
  Page_Index_SRC_old = 0xFFu;
  MN_NumberOfAppliedCombinations_old = 0xFFu;
  switch_sk_SRC_mask(Visible_SRC_Page, 0);
  UI_SectionRateControlPageIndicator();
  unitsChangeNumericValue(UI_UNITS_NOMINAL_SPEED, stored(_ptr_diag_NominalWorkSpeed_f));
  // the rate and the density entries of the page, in the operator's units
  update_ApplicationRateSet(1);
  unitsChangeNumericValue(unitsRowOfVariable(UI_NV_DENSITY), liquid_density_f);
  (void)VT_ShowObject(UI_OBJ_DIAGRAM);
  activate(UI_MASK_SECTION_RATE_CONTROL);
}

// The 100 % window's place at the set rate; outside the drawn range it waits
// at an end and the warning says so.
static int32_t src_window_target(uint8_t count) {
  const int32_t r = int32_t(diag.ApplicationRateSet);
  int32_t o;
  uint16_t warning = 0;
  if (count != 0u && r < Combinations_Rate_Min_Max[0][0]) {
    o = int32_t(g_geometry.p0) - 1;
    warning = 1;
  } else if (count != 0u && r > Combinations_Rate_Min_Max[count - 1u][1]) {
    o = int32_t(g_geometry.p0 + g_geometry.width) - 1;
    warning = 1;
  } else {
    o = UI_DiagramPosition(g_geometry, count, r);
  }
  if (warning != set_warning_old) {
    (void)VT_HideShowObject(UI_OBJ_SET_RATE_WARNING, uint8_t(warning));
    set_warning_old = warning;
  }
  return o;
}

// The combinations' pictures, in the picture set of the combination mode.
static void src_combination_images(uint8_t count) {
  for (uint8_t u = 0; u < MAX_COMBINATIONS; ++u) {
    const uint8_t c = supported_rate_table[u].combination;
    uint16_t image = UI_NO_OBJECT;
    if (u < count && c != 0u)
      image = uint16_t(
          (SRC_Combination_mode == 1u ? UI_OBJ_COMBINATION_IMAGE_BASE : UI_OBJ_COMBINATION_IMAGE_ALT_BASE) + c);
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_COMBINATION_IMAGE_FIRST + u), image);
  }
}

// Each applied combination's rate in per cent of the reference combination's.
static void src_combination_percents(uint8_t reference, uint8_t count) {
  const uint32_t ref = reference < MAX_COMBINATIONS ? supported_rate_table[reference].supported_rate_factor_w : 0u;
  for (uint8_t u = 0; u < count; ++u) {
    const uint8_t c = supported_rate_table[u].combination;
    const uint32_t pct =
        ref ? (uint32_t(supported_rate_table[u].supported_rate_factor_w) * 1000u / ref + 5u) / 10u : 0u;
    (void)VT_ChangeNumericValue(uint16_t(UI_NV_COMBINATION_PERCENT_FIRST + (c & 0x0Fu)), pct);
  }
}

// The window, its markers, the pictures, per cents and rectangles that
// changed since the last refresh.
static void src_update_diagram(uint8_t count, int32_t o) {
  const uint8_t reference = computed_reference_combination_idx;
  if (reference != reference_combination_idx_old || o != SRC_100PerCentWindowPos_old ||
      SRC_Combination_mode != SRC_Combination_mode_old || count != MN_NumberOfAppliedCombinations_old) {
    move_window(o, UI_WINDOW_STEP);
    if (reference != reference_combination_idx_old || o != window_target_old)
      markers(reference, reference_combination_idx_old, o);
    window_target_old = o;
    if (SRC_Combination_mode != SRC_Combination_mode_old || count != MN_NumberOfAppliedCombinations_old)
      src_combination_images(count);
    if (reference != reference_combination_idx_old || count != MN_NumberOfAppliedCombinations_old)
      src_combination_percents(reference, count);
    if (count != MN_NumberOfAppliedCombinations_old) draw_applied(count);
    reference_combination_idx_old = reference;
    SRC_Combination_mode_old = SRC_Combination_mode;
    MN_NumberOfAppliedCombinations_old = count;
  }
}

// The page indicator: in the sections' views with six sections or more,
// whose back key turns their pages of five sections.
void UI_SectionRateControlPageIndicator(void) {
  const bool sections_view = Visible_SRC_Page == 0u || Visible_SRC_Page == 1u;
  (void)VT_HideShowObject(UI_OBJ_PAGE_INDICATOR, sections_view && section_count() >= 6u ? 1u : 0u);
}

void UI_SectionRateControlPage(uint8_t first) {
  const uint8_t count = applied_count();
  if (first) src_first_show();
  if (Visible_SRC_Page != src_view_old) { // another view: its lines
    Page_Index_SRC_old = 0xFFu;
    src_view_old = Visible_SRC_Page;
  }
  src_captions();
  if (Page_Index_SRC != Page_Index_SRC_old) section_page_change(Page_Index_SRC);
  src_update_diagram(count, src_window_target(count));
  section_deviations(Page_Index_SRC);
  section_combinations(Page_Index_SRC);
  update_Min_Max_LHA_covered_Multi_Nozzle_Diagram(1);
  Page_Index_SRC_old = Page_Index_SRC;
}

void UI_NozzleCalibrationPage(uint8_t first) {
  const bool named = diag.InstalledSingleNozzle >= UI_FIRST_NAMED_NOZZLE;
  if (first) {
    calibrated_old = 0xFFu;
    unitsChangeNumericValue(UI_UNITS_LOW_PRESSURE, stored(_ptr_diag_LowWorkPressure_f));
    unitsChangeNumericValue(UI_UNITS_HIGH_PRESSURE, stored(_ptr_diag_HighWorkPressure_f));
    unitsChangeNumericValue(UI_UNITS_NOMINAL_SPEED, stored(_ptr_diag_NominalWorkSpeed_f));
    unitsChangeNumericValue(UI_UNITS_CAL_PRESSURE, NozzleISOCalPoint1_Pres_f / 100.0f);
    unitsChangeNumericValue(UI_UNITS_PERF_PRESSURE, Display_Perf_Pres_f / 100.0f);
    if (!NozzleCalibration_Page_is_ready) {
      ManageNozzleParametersDisplay(0);
      NozzleCalibration_Page_is_ready = 1;
    }
    switch_sk_Nozzle_mask(UI_NONE, 0);
    ManageNozzleParametersDisplay(Page_Index_Nozzle);
    (void)VT_HideShowObject(UI_OBJ_NOZZLE_CAL_RUNNING, NozzleMask_State != 0u ? 1u : 0u);
    (void)VT_HideShowObject(UI_OBJ_NOZZLE_CAL_IDLE, NozzleMask_State != 0u ? 0u : 1u);
    (void)VT_HideShowObject(UI_OBJ_PAGE_INDICATOR, Max_Page_Index_Nozzle >= 2u ? 1u : 0u);
    (void)VT_ChangeNumericValue(UI_PTR_NOZZLE_KIND, named ? UI_OBJ_NOZZLE_KIND_NAMED : UI_OBJ_NOZZLE_KIND_ISO);
    activate(UI_MASK_NOZZLE_CALIBRATION);
  }
  const uint8_t type = diag.InstalledSingleNozzle;
  const uint32_t bit = type < 32u ? 1ul << type : 0u;
  const uint8_t calibrated =
      ((diag.Calibrated_FirstPoint_Nozzles & bit) || (named && (diag.Calibrated_SecondPoint_Nozzles & bit))) ? 1u : 0u;
  if (NozzleMask_State == 2u) {
    if (calibrated != calibrated_old) {
      switch_sk_Nozzle_mask(NozzleMask_State, UI_NONE);
      calibrated_old = calibrated;
    }
  } else {
    calibrated_old = 0xFFu;
  }
  // The installed nozzle's calibration points, whichever lines show them.
  const bool liquid = ApplyLiquidDensityOnPerformance() == 1u;
  unitsChangeNumericValue(UI_UNITS_CAL_PRESSURE_1, NozzleCalPoint1_Pres_f / 100.0f);
  unitsChangeNumericValue(UI_UNITS_CAL_FLOW_1, (liquid ? NozzleCalPoint1_Flow : NozzleCalPoint1_CW_Flow) / 100.0f);
  unitsChangeNumericValue(UI_UNITS_CAL_FLOW_2, (liquid ? NozzleCalPoint2_Flow : NozzleCalPoint2_CW_Flow) / 100.0f);
  unitsChangeNumericValue(UI_UNITS_CAL_PRESSURE_2, NozzleCalPoint2_Pres_f / 100.0f);
  unitsChangeNumericValue(UI_UNITS_NOMINAL_FLOW, (liquid ? Nominal_Lmin_perf : Nominal_Lmin_CW_perf) / 100.0f);
  show_range(Min_LHA_covered_Single_Nozzle, Max_LHA_covered_Single_Nozzle, UI_UNITS_RANGE_RATE_MIN,
             UI_UNITS_RANGE_RATE_MAX, UI_UNITS_RANGE_RATE_MIN_KG, UI_UNITS_RANGE_RATE_MAX_KG, liquid);
  unitsChangeNumericValue(UI_UNITS_RANGE_SPEED_MIN, Min_KmperH_covered_Single_Nozzle);
  unitsChangeNumericValue(UI_UNITS_RANGE_SPEED_MAX, Max_KmperH_covered_Single_Nozzle);
  ProcessMultiNozzleBlocks();
}

void UI_NozzleSettingsPage(uint8_t first) {
  const uint8_t count = applied_count();
  if (first || force_nozzle_settings_refresh) {
    g_geometry = UI_DiagramGeometryFor(DataMask_PoolSize);
    (void)VT_HideObject(UI_OBJ_RATE_WINDOW);
    unitsChangeNumericValue(UI_UNITS_LOW_PRESSURE, stored(_ptr_diag_LowWorkPressure_f));
    unitsChangeNumericValue(UI_UNITS_HIGH_PRESSURE, stored(_ptr_diag_HighWorkPressure_f));
    unitsChangeNumericValue(UI_UNITS_NOMINAL_SPEED, stored(_ptr_diag_NominalWorkSpeed_f));
    unitsChangeNumericValue(UI_UNITS_PERF_PRESSURE, Display_Perf_Pres_f / 100.0f);
    if (!NozzleSettings_Page_is_ready || force_nozzle_settings_refresh) {
      if (init_multinozzle_diagram) reset_drawing();
      ManageMultiNozzleParametersDisplay(0);
      strategy_old = *_ptr_diag_Vario_Select_strategy;
      selected_combination_idx_old = UI_NO_SELECTION;
      if (!SRC_Page_is_ready) SRC_100PerCentWindowPos_old = int16_t(g_geometry.p0);
      NozzleSettings_Page_is_ready = 1;
    }
    // The selection buttons, and the nozzle set's switch when the second
    // set's output is configured.
    (void)VT_ShowObject(UI_OBJ_COMBINATION_PREVIOUS);
    (void)VT_ShowObject(UI_OBJ_COMBINATION_NEXT);
    (void)VT_HideShowObject(UI_OBJ_VARIO_SET_SWITCH,
                            HW_IsFunctionConfigured(kSecondVarioSetOutput) != FCT_TABLE_NOT_FOUND ? 1u : 0u);
    switch_sk_MultiNozzle_mask(UI_NONE, Page_Index_MultiNozzle);
    ManageMultiNozzleParametersDisplay(Page_Index_MultiNozzle);
    MN_NumberOfAppliedCombinations_old = 0xFFu;
    refresh_display_combinations_exclusion = 1;
    force_nozzle_settings_refresh = 0;
    (void)VT_HideObject(UI_OBJ_PAGE_INDICATOR); // its keys turn its views, not numbered pages
    activate(UI_MASK_NOZZLE_SETTINGS);
  }
  const uint8_t selected = selected_combination_idx;
  uint16_t excluded;
  memcpy(&excluded, _ptr_diag_Vario_excluded_combination_mask, sizeof excluded);
  const bool exclusion = Vario_user_settings_exclusion_mode == 1u;
  if (count != MN_NumberOfAppliedCombinations_old || refresh_display_combinations_exclusion) {
    int32_t pos[MAX_COMBINATIONS], len[MAX_COMBINATIONS];
    for (uint8_t u = 0; u < MAX_COMBINATIONS; ++u) {
      const uint8_t c = supported_rate_table[u].combination;
      (void)VT_ChangeNumericValue(uint16_t(UI_PTR_COMBINATION_IMAGE_FIRST + u),
                                  u < count && c ? uint16_t(UI_OBJ_COMBINATION_IMAGE_BASE + c) : UI_NO_OBJECT);
      if (u >= count) continue;
      UI_DiagramRectangle(g_geometry, count, u, &pos[u], &len[u]);
      const bool out = exclusion && c && (excluded & (1u << (c - 1u)));
      colour_entry(u, out ? kColourExcluded : UI_CombinationColour(u));
      const uint16_t line = out ? (u == selected ? UI_OBJ_LINE_EXCLUDED_SELECTED : UI_OBJ_LINE_EXCLUDED)
                                : (exclusion && u == selected ? UI_OBJ_LINE_SELECTED : UI_OBJ_LINE_PLAIN);
      (void)VT_ChangeAttribute(uint16_t(UI_OBJ_RATE_RECT_FIRST + u), 1, line);
    }
    draw_rectangles(pos, len, count, true);
    MN_NumberOfAppliedCombinations_old = count;
  }
  if (selected != selected_combination_idx_old || refresh_display_combinations_exclusion) {
    if (selected < count) {
      const int32_t w = UI_DiagramPosition(g_geometry, count, Combinations_Rate_Min_Max[selected][0]);
      markers(selected, selected_combination_idx_old, w);
      move_window(w, UI_WINDOW_STEP);
    } else if (selected_combination_idx_old < MAX_COMBINATIONS) {
      (void)VT_ChangeAttribute(uint16_t(UI_OBJ_RATE_RECT_FIRST + selected_combination_idx_old), 1, UI_OBJ_LINE_PLAIN);
    }
    // The exclusion button offers to take an excluded selection back.
    const uint8_t c = selected < count ? supported_rate_table[selected].combination : 0u;
    const bool selection_out = c != 0u && c <= 16u && (excluded & (1u << (c - 1u)));
    (void)VT_HideShowObject(UI_OBJ_COMBINATION_EXCLUDE, selection_out ? 0u : 1u);
    (void)VT_HideShowObject(UI_OBJ_COMBINATION_INCLUDE, selection_out ? 1u : 0u);
    refresh_display_combinations_exclusion = 0;
    selected_combination_idx_old = selected;
  }
  if (set_MN_overlapping_alarm) {
    non_overlapped_condition_color_old = non_overlapped_condition_color_old == kBlinkA ? kBlinkB : kBlinkA;
    (void)VT_ChangeFillAttributes(UI_OBJ_OVERLAP_FRAME_FILL, 2, non_overlapped_condition_color_old, UI_NO_OBJECT);
    (void)VT_ChangeLineAttributes(UI_OBJ_OVERLAP_LINE, non_overlapped_condition_color_old, 1, kLineArtFull);
  }
  update_Min_Max_LHA_covered_Multi_Nozzle_Diagram(0);
  if (*_ptr_diag_Vario_Select_strategy != strategy_old) {
    strategy_old = *_ptr_diag_Vario_Select_strategy;
    (void)VT_ChangeNumericValue(UI_IN_VARIO_STRATEGY, strategy_old);
  }
  ProcessMultiNozzleBlocks();
}
