// The page builder of the shortcut-button settings (mask 14028): its list
// of five parameter lines (the title, then one line for each function of
// this machine the button may stop: spraying, boom height regulation, task
// controller) with each function's mark shown while the operator lets the
// button stop it, and page 1 shown through the shared line pointers.
// Runs in the display task only (the page's first display); the list is
// its own.
#include <stdint.h>

#include "CL_VtServices.h"
#include "SPR_Startup.h"
#include "UI_Diag.h"
#include "UI_Display.h"
#include "UI_PoolObjects.h"

#define ISB_SETTINGS_LINES 5u
uint16_t ISB_Settings_Parameter_list[ISB_SETTINGS_LINES] = {0xFFFFu, 0xFFFFu, 0xFFFFu, 0xFFFFu, 0xFFFFu};

void ManageISBSettingsParametersDisplay(uint8_t mode) {
  if (mode == 0u) {
    static const struct {
      uint16_t line, mark;
    } kFunctions[3] = {{UI_OBJ_ISB_SPRAYING, UI_OBJ_ISB_SPRAYING_MARK},
                       {UI_OBJ_ISB_HEIGHT, UI_OBJ_ISB_HEIGHT_MARK},
                       {UI_OBJ_ISB_TASK_CONTROLLER, UI_OBJ_ISB_TASK_CONTROLLER_MARK}};
    uint8_t n = 0;
    ISB_Settings_Parameter_list[n++] = UI_OBJ_ISB_FUNCTIONS_TITLE;
    for (uint8_t bit = 0; bit < 3u; ++bit) {
      if (!(ISB_AvailableFunctions & (1u << bit))) continue;
      ISB_Settings_Parameter_list[n++] = kFunctions[bit].line;
      (void)VT_HideShowObject(kFunctions[bit].mark, (diag.ISB_FunctionsList & (1u << bit)) ? 1u : 0u);
    }
    while (n < ISB_SETTINGS_LINES) ISB_Settings_Parameter_list[n++] = 0xFFFFu;
    ISB_Settings_Page_is_ready = 1;
  } else if (mode == 1u) {
    for (uint8_t i = 0; i < ISB_SETTINGS_LINES; ++i)
      (void)VT_ChangeNumericValue(uint16_t(UI_PTR_PARAM_LINE + i), ISB_Settings_Parameter_list[i]);
  }
}
