// Default machine parameters pages (parameter_pages.h).
#include "parameter_pages.h"
#include "machine_description.h"

#include <cstring>
#include <initializer_list>

#include "SPR_Functions.h"
#include "UI_PoolNames.h"

namespace machine {
namespace {

bool configured(const _diag& d, uint16_t function) {
  for (size_t i = 0; i < DIAG_FUNCTION_ROWS; ++i) {
    const uint16_t fct = function_row_at(d, i).FctId;
    if (fct != 0 && (fct & 0x07FFu) == function) return true;
  }
  return false;
}

void page(_ParametersTable& p, uint16_t keys, uint16_t title, std::initializer_list<uint16_t> lines) {
  p = _ParametersTable{};
  p.Softkey_Mask = keys;
  p.title = title;
  uint8_t l = 0;
  for (uint16_t line : lines)
    if (line != 0 && l < 5) p.line[l++] = line;
}

} // namespace

void default_parameter_pages(_diag& d) {
  // Built aligned and copied in whole: the packed machine record may lie at
  // any address, so no reference to its pages is taken.
  _ParametersConfig pages{};
  _ParametersTable* p = pages.page;
  // The machine: the working width, the sides, the sections and nozzles.
  page(p[0], UI_SKM_MENU_MACHINE, 1,
       {UI_OBJ_SECTIONS_LINE_GENERAL, UI_OBJ_SECTIONS_LINE_SIDES, UI_OBJ_SECTIONS_LINE_OFF});
  // The machine's second menu: the regulation and the main flowmeter. (Not
  // the pump's reference speed: while that line is on the pages, the pump
  // key takes the measured speed over instead of opening the pump page.)
  page(p[1], UI_SKM_MENU_MACHINE_2, 2,
       {UI_OBJ_REG_GENERAL, uint16_t(configured(d, FLOWMETER_1) ? UI_OBJ_FLOW_CAL_MAIN : 0)});
  // The settings: the machine's category and its function instance.
  page(p[2], UI_SKM_MENU_SETTINGS, 3, {UI_OBJ_ISO_LINE_TASK_CONTROLLER, UI_OBJ_ISO_LINE_INSTANCE});
  // The second settings menu (pressure, speed regulation, scissor, row
  // spacing, injection): with a pressure sensor, its line.
  page(p[3], UI_SKM_MENU_SETTINGS_2, 4, {uint16_t(configured(d, WATER_PRESSURE) ? UI_OBJ_PRESSURE_CAL_SENSOR : 0)});
  page(p[4], 0, 5, {});
  std::memcpy(&d.ParametersConfig, &pages, sizeof pages);
}

} // namespace machine
