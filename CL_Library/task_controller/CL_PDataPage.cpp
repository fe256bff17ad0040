// The task-controller selection page of the service pages (CL_PData.h):
// mask 60014 with soft-key mask 60613 in the diagnostic pool. It lists up
// to five connected task controllers (or data loggers, by the list switch
// 61903) with their NAME and function instance, marks the preferred and
// the chosen server, shows the default boot time (61904) and the apply key
// (60560) while the choice differs from the selection. Apply stores the
// choices as the preferred NAMEs and replaces a selected server; one whose
// pool is active is deactivated first and replaced when it answers
// (PDAT_ServerDeactivated in the process-data task).
//
// Guard: the page's entries run in the task that serves the service pages;
// the choices and the pending replacements they share with the process-data
// task are written under the kernel's task lock.
#include "CL_PData.h"

#include <stdio.h>
#include <string.h>

#include "CL_Display.h"
#include "CL_ObjectPool.h"
#include "CL_Prom.h"
#include "CL_VtServices.h"
#include "cmx_kernel.h"

uint8_t PDAT_PendingTC = PDAT_NO_SERVER, PDAT_PendingDL = PDAT_NO_SERVER;

namespace {

uint16_t return_display = 0xFFFF, return_softkey = 0xFFFF;
uint8_t list_loggers;                                           // 0 task controllers, 1 data loggers
uint8_t chosen_tc = PDAT_NO_SERVER, chosen_dl = PDAT_NO_SERVER; // server index, 255 none
uint8_t rows[PDAT_SELECT_ROWS];                                 // the servers of the rows shown

uint8_t function_of(uint8_t s) { return uint8_t(PDAT_Controller[s].ISOName._All_Fields.Function); }

// The connected servers of the kind shown, in table order.
uint8_t list_servers(void) {
  uint8_t n = 0;
  memset(rows, PDAT_NO_SERVER, sizeof rows);
  const uint8_t function = list_loggers ? PDAT_FUNCTION_DL : PDAT_FUNCTION_TC;
  for (uint8_t s = 0; s < PDAT_DEVICE_MAX && n < PDAT_SELECT_ROWS; ++s)
    if (PDAT_Controller[s].state == PDAT_DEVICE_CONNECTED && function_of(s) == function) rows[n++] = s;
  return n;
}

bool choice_differs(void) { return chosen_tc != PDAT_SelectedTC || chosen_dl != PDAT_SelectedDL; }

// Stores `s`'s NAME (all zero for none) as the preferred one at `address`.
void store_preferred(uint32_t address, _NAME& preferred, uint8_t s) {
  _NAME n;
  n._Identifier = s == PDAT_NO_SERVER ? 0 : PDAT_Controller[s].ISOName._Identifier;
  preferred = n;
  (void)PROM_WriteNVData(address, 8, n._Array);
}

// Replaces the selected server of one kind by `chosen`.
void replace(uint8_t& selected, uint8_t& pending, uint8_t chosen) {
  if (chosen == selected) return;
  const uint8_t old = selected;
  if (old != PDAT_NO_SERVER && PDAT_DDState[old] != DCM_INIT && PDAT_Controller[old].state == PDAT_DEVICE_CONNECTED) {
    K_Task_Lock();
    pending = chosen;
    K_Task_Unlock();
    PDAT_SendPoolDeactivate(old);
    return;
  }
  K_Task_Lock();
  selected = chosen;
  pending = PDAT_NO_SERVER;
  K_Task_Unlock();
  if (old != PDAT_NO_SERVER) PDAT_TaskOnRun[old] = PDAT_CountingFlag[old] = 0;
}

} // namespace

uint8_t PDAT_SetReturnMaskAndActiveSelectTCMask(uint16_t display, uint16_t softkey) {
  if (!OP_DiagResourceIsActive) return 0;
  K_Task_Lock();
  return_display = display;
  return_softkey = softkey;
  chosen_tc = PDAT_SelectedTC;
  chosen_dl = PDAT_SelectedDL;
  K_Task_Unlock();
  list_loggers = 0;
  DISP_SetDisplayMask(PDAT_SELECT_MASK);
  DISP_SetSoftkeyMask(PDAT_SELECT_SOFTKEY_MASK);
  PDAT_UpdateMask(1);
  return 1;
}

void PDAT_UpdateMask(uint8_t first_update) {
  (void)list_servers();
  const uint8_t chosen = list_loggers ? chosen_dl : chosen_tc;
  const _NAME& preferred = list_loggers ? PDAT_PreferedDL : PDAT_PreferedTC;
  for (uint8_t r = 0; r < PDAT_SELECT_ROWS; ++r) {
    char text[48] = "";
    const uint8_t s = rows[r];
    if (s != PDAT_NO_SERVER) {
      const _NAME& n = PDAT_Controller[s].ISOName;
      (void)snprintf(text, sizeof text, "%08lx%08lx: %2u%s%s", static_cast<unsigned long>(n._Identifier >> 32),
                     static_cast<unsigned long>(n._Identifier & 0xFFFFFFFFu),
                     unsigned(n._All_Fields.FunctionInstance) + 1u, s == chosen ? " <" : "",
                     n._Identifier == preferred._Identifier ? " *" : "");
    }
    (void)VT_ChangeStringValue(uint16_t(PDAT_OBJ_ROW_TEXT + r), text, uint16_t(strlen(text)));
  }
  if (first_update) {
    (void)VT_ChangeNumericValue(PDAT_OBJ_LIST_SWITCH, list_loggers);
    (void)VT_ChangeNumericValue(PDAT_OBJ_BOOT_TIME, PDAT_DefaultBootTime);
  }
  (void)VT_HideShowObject(PDAT_OBJ_APPLY_KEY, choice_differs() ? 1u : 0u);
}

uint8_t PDAT_ProcessButtonEvent(uint8_t button) {
  if (button < PDAT_SELECT_FIRST_BUTTON || button >= PDAT_SELECT_FIRST_BUTTON + PDAT_SELECT_ROWS) return 0;
  (void)list_servers();
  const uint8_t s = rows[button - PDAT_SELECT_FIRST_BUTTON];
  if (s == PDAT_NO_SERVER) return 1;
  uint8_t& chosen = list_loggers ? chosen_dl : chosen_tc;
  K_Task_Lock();
  chosen = chosen == s ? PDAT_NO_SERVER : s;
  K_Task_Unlock();
  PDAT_UpdateMask(0);
  return 1;
}

uint8_t PDAT_ProcessSoftkeyEvent(uint8_t key, uint8_t event) {
  if (key == PDAT_SELECT_KEY_APPLY && event == 0) {
    if (chosen_tc != PDAT_SelectedTC) {
      store_preferred(PDAT_NV_PREFERRED_TC, PDAT_PreferedTC, chosen_tc);
      replace(PDAT_SelectedTC, PDAT_PendingTC, chosen_tc);
    }
    if (chosen_dl != PDAT_SelectedDL) {
      store_preferred(PDAT_NV_PREFERRED_DL, PDAT_PreferedDL, chosen_dl);
      replace(PDAT_SelectedDL, PDAT_PendingDL, chosen_dl);
    }
    PDAT_UpdateMask(0);
    return 0;
  }
  if (key == PDAT_SELECT_KEY_BACK && event == 1) {
    DISP_SetDisplayMask(return_display);
    DISP_SetSoftkeyMask(return_softkey);
    return 1;
  }
  return 0;
}

uint8_t PDAT_HandleNumericalValue(uint16_t object, uint32_t value) {
  if (object == PDAT_OBJ_LIST_SWITCH) {
    list_loggers = value != 0 ? 1 : 0;
    PDAT_UpdateMask(0);
    return 1;
  }
  if (object == PDAT_OBJ_BOOT_TIME) {
    // 0 and 0xFF read back as "no stored time": only 1..254 s are taken.
    if (value >= 1 && value <= 254 && value != PDAT_DefaultBootTime) {
      PDAT_DefaultBootTime = uint8_t(value);
      (void)PROM_WriteNVData(PDAT_NV_BOOT_TIME, 1, &PDAT_DefaultBootTime);
    }
    return 1;
  }
  return 0;
}
