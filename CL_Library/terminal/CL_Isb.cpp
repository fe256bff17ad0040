// ISOBUS shortcut button client: follows up to five shortcut-button
// servers (PGN 0xFD02: transition counter, stop / permit / error / not
// available), derives the global state that stops the implement, tells
// the application every change of it (UI_ProcessISBEvent) and draws the
// service mask that lists the servers.
// Runs in the bridge task (messages, the 100 ms time-out), the address
// manager's task (a server's NAME and address) and the tasks that drive the
// service mask (its drawing and soft keys). Guard: the kernel's task lock
// (K_Task_Lock) around every change and every copy of the server records
// and of the global state; the application is told, and the terminal
// written, after the lock is given back.
#include "CL_Isb.h"

#include <stdio.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Display.h"
#include "CL_ObjectPool.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "cmx_kernel.h"
#include "isobus_names.h"

ISB_Server ISB_arServer[ISB_MAX_SERVER];
uint8_t ISB_NumOfServer;
eISB_State ISB_GlobalState = ISB_UNDEFINED_STATE, ISB_oldGlobalState = ISB_UNDEFINED_STATE;
uint8_t ISB_Origin, ISB_oldOrigin = 0xFFu;
uint8_t ISB_Update[ISB_MAX_SERVER];
uint16_t ISB_CallingDisplayMask = ISB_NO_MASK, ISB_CallingSoftkeyMask = ISB_NO_MASK;
uint8_t ISB_Display_CF;

namespace {

constexpr uint8_t kPressed = 1;

struct TaskLock {
  TaskLock() { K_Task_Lock(); }
  ~TaskLock() { K_Task_Unlock(); }
  TaskLock(const TaskLock&) = delete;
  TaskLock& operator=(const TaskLock&) = delete;
};

// A change to tell the application, taken over under the lock.
struct Report {
  bool due = false;
  uint8_t origin = 0;
  eISB_State state = ISB_UNDEFINED_STATE;
};

Report take_change() {
  Report r;
  if (ISB_GlobalState != ISB_oldGlobalState || ISB_Origin != ISB_oldOrigin) {
    r = {true, ISB_Origin, ISB_GlobalState};
    ISB_oldGlobalState = ISB_GlobalState;
    ISB_oldOrigin = ISB_Origin;
  }
  return r;
}

void tell(const Report& r) {
  if (r.due) UI_ProcessISBEvent(r.origin, r.state);
}

int find_address(uint8_t address) {
  for (uint8_t i = 0; i < ISB_NumOfServer; ++i)
    if (ISB_arServer[i].address == address) return i;
  return -1;
}

uint8_t servers_in(uint8_t state_byte) {
  uint8_t bits = 0;
  for (uint8_t i = 0; i < ISB_NumOfServer; ++i)
    if (ISB_arServer[i].state == state_byte) bits = uint8_t(bits | (1u << i));
  return bits;
}

// The global state after a message, each change reported. A stop or an
// error is taken in every state but stop itself (the state before the
// first event, undefined, counts as permit); every other state returns to
// permit only when every available server permits without a missed or
// lost mark.
void evaluate(Report* first, Report* second) {
  const eISB_State at_entry = ISB_GlobalState;
  if (at_entry != ISB_STOP_IMPLEMENT_OPERATIONS) {
    if (const uint8_t stop = servers_in(ISB_CODE_STOP); stop != 0u) {
      ISB_GlobalState = ISB_STOP_IMPLEMENT_OPERATIONS;
      ISB_Origin = stop;
      *first = take_change();
    }
    if (const uint8_t error = servers_in(ISB_CODE_ERROR); error != 0u) {
      ISB_GlobalState = ISB_SERVER_ERROR;
      ISB_Origin = error;
      *second = take_change();
    }
  }
  if (ISB_GlobalState == ISB_PERMIT_IMPLEMENT_OPERATIONS || ISB_GlobalState == ISB_UNDEFINED_STATE) return;
  uint8_t available = 0;
  for (uint8_t i = 0; i < ISB_NumOfServer; ++i) {
    const uint8_t s = ISB_arServer[i].state;
    if (s == ISB_CODE_NOT_AVAILABLE) continue;
    if (s != ISB_CODE_PERMIT) return;
    available = uint8_t(available | (1u << i));
  }
  ISB_GlobalState = ISB_PERMIT_IMPLEMENT_OPERATIONS;
  ISB_Origin = available;
  *second = take_change();
}

} // namespace

void ISB_InitializeServerMonitoring(void) {
  TaskLock lock;
  for (ISB_Server& s : ISB_arServer) {
    memset(&s, 0, sizeof s);
    s.address = ISOBUS_ADDRESS_NULL;
  }
  memset(ISB_Update, 0, sizeof ISB_Update);
  ISB_NumOfServer = 0;
  ISB_CallingDisplayMask = ISB_CallingSoftkeyMask = ISB_NO_MASK;
  ISB_GlobalState = ISB_oldGlobalState = ISB_UNDEFINED_STATE;
  ISB_Origin = 0;
  ISB_oldOrigin = 0xFFu;
  ISB_Display_CF = 0;
}

void ISB_ProcessIsobusISBMessage(uint8_t source, uint8_t data6, uint8_t data7) {
  const uint8_t state = uint8_t(data7 & ISB_SERVER_STATE_BITS);
  // What a new server needs from the address manager, asked before the lock.
  _NAME name{};
  uint8_t partner = 255;
  bool known;
  {
    TaskLock lock;
    known = find_address(source) >= 0;
  }
  if (!known) {
    partner = ADRMG_GetPartnerIndex(source, 255);
    if (partner != 255u) {
      const _Partner* p = ADRMG_GetPartnerAddressByIndex(partner);
      if (p)
        name = p->PartnerISOName;
      else
        partner = 255;
    }
  }
  Report missed, first, second;
  bool added = false, ask_claim = false;
  {
    TaskLock lock;
    const int at = find_address(source);
    if (at >= 0) {
      ISB_Server& s = ISB_arServer[at];
      if ((s.state & ISB_SERVER_STATE_BITS) != state || s.counter != data6) ISB_Update[at] = 1;
      s.timeout = ISB_SERVER_TIMEOUT;
      s.state = uint8_t((s.state & (ISB_SERVER_LOST | ISB_SERVER_MISSING)) | state);
      if (s.state & ISB_SERVER_LOST) {
        s.counter = data6;
        s.state = state;
      } else if (s.counter != data6) {
        const bool new_press = state == ISB_CODE_STOP && data6 == uint8_t(s.counter + 1u);
        if (!new_press) {
          s.state = uint8_t(s.state | ISB_SERVER_MISSING);
          ISB_GlobalState = ISB_MISSING_MESSAGE;
          ISB_Origin = uint8_t(1u << at);
          missed = take_change();
          ISB_Update[at] = 1;
        }
        s.counter = data6;
      }
    } else if (ISB_NumOfServer < ISB_MAX_SERVER) {
      const uint8_t i = ISB_NumOfServer;
      ISB_Server& s = ISB_arServer[i];
      memset(&s, 0, sizeof s);
      s.address = source;
      s.counter = data6;
      s.state = state;
      s.timeout = ISB_SERVER_TIMEOUT;
      if (partner != 255u)
        s.name = name;
      else
        ask_claim = true;
      added = ISB_NumOfServer == 0u;
      ++ISB_NumOfServer;
      ISB_Update[i] = 1;
    } else {
      return; // a sixth server
    }
    evaluate(&first, &second);
  }
  if (ask_claim) ADRMG_SendRequestForAddressClaimMessage(ISO_Application.SA_Value, source);
  if (added && ISO_Application.Global_State >= GLOBAL_STATE_TERMINAL_CONNECTED) (void)VT_ShowObject(ISB_OBJ_INDICATOR);
  tell(missed);
  tell(first);
  tell(second);
}

void ISB_UpdateServerTimeOut(void) {
  Report r;
  {
    TaskLock lock;
    uint8_t lost = 0;
    for (uint8_t i = 0; i < ISB_NumOfServer; ++i) {
      ISB_Server& s = ISB_arServer[i];
      if (s.timeout > 0u) --s.timeout;
      if (s.timeout == 0u) {
        s.state = uint8_t(s.state | ISB_SERVER_LOST);
        ISB_Update[i] = 1;
        lost = uint8_t(lost | (1u << i));
      }
    }
    if (lost != 0u) {
      ISB_Origin = lost;
      ISB_GlobalState = ISB_LOSS_SERVER;
      r = take_change();
    }
  }
  tell(r);
}

void ISB_StoreServerNameAndAddress(uint32_t name_low, uint32_t name_high, uint8_t address) {
  const uint64_t name = uint64_t(name_high) << 32 | name_low;
  TaskLock lock;
  int at = find_address(address);
  if (at >= 0) {
    ISB_arServer[at].name._Identifier = name;
  } else {
    for (uint8_t i = 0; i < ISB_NumOfServer && at < 0; ++i)
      if (ISB_arServer[i].name._Identifier == name) at = i;
    if (at < 0) return;
    ISB_arServer[at].address = address;
  }
  ISB_Update[at] = 1;
}

uint8_t ISB_GetNumberOfServer(void) { return ISB_NumOfServer; }

uint8_t ISB_SetReturnMaskAndActiveIsobusISB(uint16_t display_mask, uint16_t softkey_mask) {
  if (display_mask == ISB_NO_MASK || softkey_mask == ISB_NO_MASK || OP_DiagResourceIsActive != 1u ||
      ISB_NumOfServer == 0u)
    return 0;
  ISB_CallingDisplayMask = display_mask;
  ISB_CallingSoftkeyMask = softkey_mask;
  DISP_SetDisplayMask(ISB_DATA_MASK);
  DISP_SetSoftkeyMask(ISB_SOFTKEY_MASK);
  return 1;
}

void ISB_UpdateMask(uint8_t first) {
  ISB_Server copy[ISB_MAX_SERVER];
  uint8_t update[ISB_MAX_SERVER], count;
  {
    TaskLock lock;
    if (first == 1u) memset(ISB_Update, 1, sizeof ISB_Update);
    count = ISB_NumOfServer;
    memcpy(copy, ISB_arServer, sizeof copy);
    memcpy(update, ISB_Update, sizeof update);
  }
  for (uint8_t i = 0; i < count; ++i) {
    if (!update[i]) continue;
    const ISB_Server& s = copy[i];
    char text[24];
    snprintf(text, sizeof text, "0x%08lX%08lX", static_cast<unsigned long>(s.name._Identifier >> 32),
             static_cast<unsigned long>(s.name._Identifier & 0xFFFFFFFFu));
    (void)VT_ChangeStringValue(uint16_t(ISB_OBJ_NAME + i), text, uint16_t(strlen(text)));
    (void)VT_ChangeNumericValue(uint16_t(ISB_OBJ_ADDRESS + i), s.address);
    (void)VT_ChangeNumericValue(uint16_t(ISB_OBJ_COUNTER + i), s.counter);
    uint16_t picture = 0;
    if (s.timeout == 0u)
      picture = ISB_PIC_LOST;
    else if (s.state & ISB_SERVER_MISSING)
      picture = ISB_PIC_MISSING;
    else if ((s.state & ISB_SERVER_STATE_BITS) == ISB_CODE_STOP)
      picture = ISB_PIC_STOP;
    else if ((s.state & ISB_SERVER_STATE_BITS) == ISB_CODE_PERMIT)
      picture = ISB_PIC_PERMIT;
    else if ((s.state & ISB_SERVER_STATE_BITS) == ISB_CODE_ERROR)
      picture = ISB_PIC_ERROR;
    if (picture != 0u) (void)VT_ChangeNumericValue(uint16_t(ISB_OBJ_STATE + i), picture);
    (void)VT_ShowObject(uint16_t(ISB_OBJ_LINE + i));
  }
  if (first == 1u) (void)VT_ChangeActiveMask(0xFFFFu, ISB_DATA_MASK);
}

uint8_t ISB_ProcessSoftkeyEvent(uint8_t key_code, uint8_t event) {
  if (event != kPressed) return 0;
  if (key_code == ISB_KEY_BACK) {
    DISP_SetDisplayMask(ISB_CallingDisplayMask);
    DISP_SetSoftkeyMask(ISB_CallingSoftkeyMask);
    ISB_CallingDisplayMask = ISB_CallingSoftkeyMask = ISB_NO_MASK;
    return 1;
  }
  if (key_code == ISB_KEY_DETAIL) {
    ISB_Display_CF = ISB_Display_CF ? 0u : 1u;
    (void)VT_ChangeNumericValue(ISB_OBJ_DETAIL_PTR, ISB_Display_CF ? ISB_OBJ_DETAIL : 0xFFFFu);
    return 1;
  }
  return 0;
}
