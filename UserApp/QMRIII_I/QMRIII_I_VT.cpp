// The tank gauge library's terminal object-state cache (QMRIII_I_VT.h):
// the descriptors of the interfaces, the per-terminal focus and state, the
// writes of wanted values, the sending of one pending entry, resends and
// focus changes.
//
// Guard: the cache is written by the process task (soft keys, entered
// values) and the spraying task (the library's cycle) and refreshed by
// both. Every read-compare or write of an entry, and the command budget,
// is done under the scheduler lock (K_Task_Lock); the lock is released
// before the command goes to the terminal services (which may sleep when
// throttled), and the entry is then confirmed with the value that was sent,
// so a write racing a send leaves the newer value pending.
#include "QMRIII_I_VT.h"

#include <string.h>

#include "cmx_kernel.h"

_Interfaces_Def Interfaces_Def[QMRIII_I_INTERFACES];
_Interfaces_VT Interfaces_VT[QMRIII_I_VT_INSTANCES];
uint8_t QMRIII_I_Vt_State[QMRIII_I_VT_INSTANCES];
uint8_t QMRIII_I_Comm_State[QMRIII_I_VT_INSTANCES];
uint8_t QMRIII_I_Fifo_Status[QMRIII_I_VT_INSTANCES];
uint8_t QMRIII_I_Fifo_Limite[QMRIII_I_VT_INSTANCES][QMRIII_I_INTERFACES];

namespace {

constexpr uint16_t kStringResend = 0xFFFFu; // a confirmed checksum no text has (25 x 255 < 0xFFFF)
constexpr uint16_t kItemResend = 0xFFFEu;

struct SchedulerLock {
  SchedulerLock() { K_Task_Lock(); }
  ~SchedulerLock() { K_Task_Unlock(); }
  SchedulerLock(const SchedulerLock&) = delete;
  SchedulerLock& operator=(const SchedulerLock&) = delete;
};

_Interfaces_Def* interface_of(uint8_t d) { return d >= 1u && d < QMRIII_I_INTERFACES ? &Interfaces_Def[d] : nullptr; }

bool one_terminal(uint8_t t) { return t < QMRIII_I_VT_INSTANCES; }

// The terminals a write or a resend covers: one, or both for QMRIII_I_VT_BOTH.
bool terminal_range(uint8_t t, uint8_t* first, uint8_t* last) {
  if (t == QMRIII_I_VT_BOTH) {
    *first = 0;
    *last = QMRIII_I_VT_INSTANCES - 1u;
    return true;
  }
  *first = *last = t;
  return one_terminal(t);
}

// The entry index: the given one, or the one holding `id`; QMRIII_I_NO_INDEX
// when there is none or it lies beyond the table.
uint16_t entry(uint16_t i, uint16_t id, uint16_t count, const uint16_t* ids) {
  if (i == QMRIII_I_NO_INDEX) i = QMRIII_I_G_Interface_Find_Index(id, count, ids);
  return i < count ? i : QMRIII_I_NO_INDEX;
}

void set_flag(uint8_t* flags, uint16_t i) {
  if (flags) flags[i] = 1;
}
bool flag_allows(const uint8_t* flags, uint16_t i) { return !flags || flags[i] == 1u; }

// Takes one command of terminal t's budget for interface d; under the lock.
bool take_budget(uint8_t d, uint8_t t) {
  if (!QMRIII_I_Get_Comm_Global_State(d, t)) return false;
  if (QMRIII_I_Fifo_Status[t] < 0xFFu) ++QMRIII_I_Fifo_Status[t];
  return true;
}

uint16_t checksum(const char* text, uint8_t length) {
  uint16_t sum = 0;
  for (uint8_t k = 0; k < length; ++k) sum = uint16_t(sum + uint8_t(text[k]));
  return sum;
}

// The masks are sent only by the interface that has terminal t's focus,
// while the library holds that terminal.
bool holds_masks(uint8_t d, uint8_t t) { return Interfaces_VT[t].Focused != 0u && Interfaces_VT[t].Appli_Focused == d; }

} // namespace

// ---------------------------------------------------------------- writing

uint16_t QMRIII_I_G_Interface_Find_Index(uint16_t id, uint16_t count, const uint16_t* table) {
  if (id == 0xFFFFu || !table) return QMRIII_I_NO_INDEX;
  for (uint16_t k = 0; k < count; ++k)
    if (table[k] == id) return k;
  return QMRIII_I_NO_INDEX;
}

void QMRIII_I_G_Interface_Ptr_Change_Ct(uint8_t d, uint8_t t, uint16_t i, uint16_t id, uint8_t value) {
  _Interfaces_Def* f = interface_of(d);
  uint8_t t0, t1;
  if (!f || !f->Container_Table_Ram_ptr || !terminal_range(t, &t0, &t1)) return;
  const uint16_t n = f->Container_Max_Table;
  i = entry(i, id, n, f->Container_Table_ID_ptr);
  if (i == QMRIII_I_NO_INDEX) return;
  SchedulerLock lock;
  for (uint8_t k = t0; k <= t1; ++k) f->Container_Table_Ram_ptr[k * n + i].State = value;
  if (value != 0u) set_flag(f->Container_Changed_Once, i);
}

void QMRIII_I_G_Interface_Ptr_Change_Pt(uint8_t d, uint8_t t, uint16_t i, uint16_t id, uint16_t value) {
  _Interfaces_Def* f = interface_of(d);
  uint8_t t0, t1;
  if (!f || !f->Pointer_Table_Ram_ptr || !terminal_range(t, &t0, &t1)) return;
  const uint16_t n = f->Pointer_Max_Table;
  i = entry(i, id, n, f->Pointer_Table_ID_ptr);
  if (i == QMRIII_I_NO_INDEX) return;
  SchedulerLock lock;
  for (uint8_t k = t0; k <= t1; ++k) f->Pointer_Table_Ram_ptr[k * n + i].Value = value;
  if (value != 0xFFFFu) set_flag(f->Pointer_Changed_Once, i);
}

void QMRIII_I_G_Interface_Ptr_Change_Var(uint8_t d, uint8_t t, uint16_t i, uint16_t id, uint32_t value) {
  _Interfaces_Def* f = interface_of(d);
  uint8_t t0, t1;
  if (!f || !f->Var_Table_Ram_ptr || !terminal_range(t, &t0, &t1)) return;
  const uint16_t n = f->Var_Max_Table;
  i = entry(i, id, n, f->Var_Table_ID_ptr);
  if (i == QMRIII_I_NO_INDEX) return;
  SchedulerLock lock;
  for (uint8_t k = t0; k <= t1; ++k) f->Var_Table_Ram_ptr[k * n + i].Value = value;
  if (value != 0u) set_flag(f->Var_Changed_Once, i);
}

void QMRIII_I_G_Interface_Ptr_Change_Str(uint8_t d, uint8_t t, uint16_t i, uint16_t id, const char* text,
                                         uint8_t length) {
  _Interfaces_Def* f = interface_of(d);
  uint8_t t0, t1;
  if (!f || !f->String_Table_Ram_ptr || !terminal_range(t, &t0, &t1)) return;
  const uint16_t n = f->String_Max_Table;
  i = entry(i, id, n, f->String_Table_ID_ptr);
  if (i == QMRIII_I_NO_INDEX) return;
  if (!text) length = 0;
  if (length > QMRIII_I_STRING_LENGTH) length = QMRIII_I_STRING_LENGTH;
  SchedulerLock lock;
  for (uint8_t k = t0; k <= t1; ++k) {
    _String_Def& e = f->String_Table_Ram_ptr[k * n + i];
    memset(e.Value, 0, sizeof e.Value);
    if (length) memcpy(e.Value, text, length);
    e.Length = length;
    e.Value_Cks = checksum(e.Value, length);
  }
  set_flag(f->String_Changed_Once, i);
}

void QMRIII_I_G_Interface_Ptr_Change_Attribute(uint8_t d, uint8_t t, uint16_t i, uint16_t id, uint8_t aid,
                                               uint32_t value) {
  _Interfaces_Def* f = interface_of(d);
  uint8_t t0, t1;
  if (!f || !f->Attribute_Table_Ram_ptr || !terminal_range(t, &t0, &t1) || aid == 0xFFu) return;
  const uint16_t n = f->Attribute_Max_Table;
  i = entry(i, id, n, f->Attribute_Table_ID_ptr);
  if (i == QMRIII_I_NO_INDEX) return;
  SchedulerLock lock;
  bool stored = false;
  for (uint8_t k = t0; k <= t1; ++k) {
    _Attribute_Val& e = f->Attribute_Table_Ram_ptr[k * n + i];
    uint8_t slot = QMRIII_I_ATTRIBUTE_SLOTS;
    for (uint8_t s = 0; s < QMRIII_I_ATTRIBUTE_SLOTS && slot == QMRIII_I_ATTRIBUTE_SLOTS; ++s)
      if (e.AID[s] == aid) slot = s;
    for (uint8_t s = 0; s < QMRIII_I_ATTRIBUTE_SLOTS && slot == QMRIII_I_ATTRIBUTE_SLOTS; ++s)
      if (e.AID[s] == 0xFFu) slot = s;
    if (slot == QMRIII_I_ATTRIBUTE_SLOTS) continue; // six other attributes already held
    e.AID[slot] = aid;
    e.Value[slot] = value;
    stored = true;
  }
  if (stored) set_flag(f->Attribute_Changed_Once, i);
}

void QMRIII_I_G_Interface_Ptr_Change_DM(uint8_t d, uint8_t t, uint16_t i, uint16_t mask) {
  _Interfaces_Def* f = interface_of(d);
  uint8_t t0, t1;
  if (!f || !f->Dm_Table_Ram_ptr || !terminal_range(t, &t0, &t1) || i >= f->Dm_Max_Table) return;
  SchedulerLock lock;
  for (uint8_t k = t0; k <= t1; ++k) f->Dm_Table_Ram_ptr[k * f->Dm_Max_Table + i].Object_ID = mask;
  if (mask != 0xFFFFu) set_flag(f->Dm_Changed_Once, i);
}

void QMRIII_I_G_Interface_Ptr_Change_SKM(uint8_t d, uint8_t t, uint16_t i, uint16_t mask) {
  _Interfaces_Def* f = interface_of(d);
  uint8_t t0, t1;
  if (!f || !f->Skm_Table_Ram_ptr || !terminal_range(t, &t0, &t1) || i >= f->Skm_Max_Table) return;
  SchedulerLock lock;
  for (uint8_t k = t0; k <= t1; ++k) f->Skm_Table_Ram_ptr[k * f->Skm_Max_Table + i].Object_ID = mask;
  if (mask != 0xFFFFu) set_flag(f->Skm_Changed_Once, i);
}

void QMRIII_I_G_Interface_Ptr_Change_Audio(uint8_t d, uint8_t t, uint8_t repetitions, uint16_t frequency_hz,
                                           uint16_t on_ms, uint16_t off_ms) {
  _Interfaces_Def* f = interface_of(d);
  uint8_t t0, t1;
  if (!f || !f->Audio_Table_Ram_ptr || !terminal_range(t, &t0, &t1)) return;
  SchedulerLock lock;
  for (uint8_t k = t0; k <= t1; ++k) {
    _Audio_Def& a = f->Audio_Table_Ram_ptr[k];
    a.Repetition = repetitions;
    a.Freq = frequency_hz;
    a.On_Time = on_ms;
    a.Off_Time = off_ms;
  }
  set_flag(f->Audio_Changed_Once, 0);
}

void QMRIII_I_G_Interface_Ptr_Change_item_List(uint8_t d, uint8_t t, uint16_t i, uint16_t object, uint8_t init) {
  _Interfaces_Def* f = interface_of(d);
  uint8_t t0, t1;
  if (!f || !f->Item_List_Table_Ram_ptr || !terminal_range(t, &t0, &t1) || i >= f->Item_List_Max_Table) return;
  SchedulerLock lock;
  for (uint8_t k = t0; k <= t1; ++k) {
    _Il_Def& e = f->Item_List_Table_Ram_ptr[k * f->Item_List_Max_Table + i];
    e.Object_ID = object;
    if (init) e.Object_ID_Old = kItemResend; // written once more even when unchanged
  }
  set_flag(f->Item_List_Changed_Once, i);
}

uint16_t QMRIII_I_G_Interface_Ptr_Get_Pt(uint8_t d, uint8_t t, uint16_t i) {
  const _Interfaces_Def* f = interface_of(d);
  if (!f || !f->Pointer_Table_Ram_ptr || !one_terminal(t) || i >= f->Pointer_Max_Table) return 0xFFFFu;
  return f->Pointer_Table_Ram_ptr[t * f->Pointer_Max_Table + i].Value;
}

uint32_t QMRIII_I_G_Interface_Ptr_Get_Var(uint8_t d, uint8_t t, uint16_t i) {
  const _Interfaces_Def* f = interface_of(d);
  if (!f || !f->Var_Table_Ram_ptr || !one_terminal(t) || i >= f->Var_Max_Table) return 0xFFFFFFFFu;
  return f->Var_Table_Ram_ptr[t * f->Var_Max_Table + i].Value;
}

// ---------------------------------------------------------------- sending

void QMRIII_I_G_Interface_Ptr_Refresh_This_Ct(uint8_t d, uint8_t t, uint16_t i) {
  _Interfaces_Def* f = interface_of(d);
  if (!f || !f->Container_Table_Ram_ptr || !f->Container_Table_ID_ptr || !one_terminal(t) ||
      i >= f->Container_Max_Table || !flag_allows(f->Container_Changed_Once, i))
    return;
  _Container_Def& e = f->Container_Table_Ram_ptr[t * f->Container_Max_Table + i];
  uint8_t want;
  {
    SchedulerLock lock;
    want = e.State;
    if (want == e.State_Old || !take_budget(d, t)) return;
  }
  const uint8_t ok = QMRIII_UI_HideShowObject(t, f->Container_Table_ID_ptr[i], want);
  SchedulerLock lock;
  e.State_Old = ok ? want : 255u; // refused: sent again whatever is wanted then
}

void QMRIII_I_G_Interface_Ptr_Refresh_This_Pt(uint8_t d, uint8_t t, uint16_t i) {
  _Interfaces_Def* f = interface_of(d);
  if (!f || !f->Pointer_Table_Ram_ptr || !f->Pointer_Table_ID_ptr || !one_terminal(t) || i >= f->Pointer_Max_Table ||
      !flag_allows(f->Pointer_Changed_Once, i))
    return;
  _Pointer_Def& e = f->Pointer_Table_Ram_ptr[t * f->Pointer_Max_Table + i];
  uint16_t want;
  {
    SchedulerLock lock;
    want = e.Value;
    if (want == e.Value_Old || !take_budget(d, t)) return;
  }
  if (!QMRIII_UI_ChangeNumericValue(t, f->Pointer_Table_ID_ptr[i], want)) return;
  SchedulerLock lock;
  e.Value_Old = want;
}

void QMRIII_I_G_Interface_Ptr_Refresh_This_Var(uint8_t d, uint8_t t, uint16_t i) {
  _Interfaces_Def* f = interface_of(d);
  if (!f || !f->Var_Table_Ram_ptr || !f->Var_Table_ID_ptr || !one_terminal(t) || i >= f->Var_Max_Table ||
      !flag_allows(f->Var_Changed_Once, i))
    return;
  _VAR_Def& e = f->Var_Table_Ram_ptr[t * f->Var_Max_Table + i];
  uint32_t want;
  {
    SchedulerLock lock;
    want = e.Value;
    if (want == e.Value_Old || !take_budget(d, t)) return;
  }
  if (!QMRIII_UI_ChangeNumericValue(t, f->Var_Table_ID_ptr[i], want)) return;
  SchedulerLock lock;
  e.Value_Old = want;
}

void QMRIII_I_G_Interface_Ptr_Refresh_This_Attribute(uint8_t d, uint8_t t, uint16_t i) {
  _Interfaces_Def* f = interface_of(d);
  if (!f || !f->Attribute_Table_Ram_ptr || !f->Attribute_Table_ID_ptr || !one_terminal(t) ||
      i >= f->Attribute_Max_Table || !flag_allows(f->Attribute_Changed_Once, i))
    return;
  _Attribute_Val& e = f->Attribute_Table_Ram_ptr[t * f->Attribute_Max_Table + i];
  for (uint8_t s = 0; s < QMRIII_I_ATTRIBUTE_SLOTS; ++s) {
    uint8_t aid;
    uint32_t want;
    {
      SchedulerLock lock;
      aid = e.AID[s];
      want = e.Value[s];
      if (aid == 0xFFu || want == e.Value_Old[s] || !take_budget(d, t)) continue;
    }
    if (!QMRIII_UI_ChangeAttribute(t, f->Attribute_Table_ID_ptr[i], aid, want)) continue;
    SchedulerLock lock;
    if (e.AID[s] == aid) e.Value_Old[s] = want;
  }
}

uint8_t QMRIII_I_G_Interface_Ptr_Refresh_This_Str(uint8_t d, uint8_t t, uint16_t i) {
  _Interfaces_Def* f = interface_of(d);
  if (!f || !f->String_Table_Ram_ptr || !f->String_Table_ID_ptr || !one_terminal(t) || i >= f->String_Max_Table ||
      !flag_allows(f->String_Changed_Once, i))
    return 0;
  _String_Def& e = f->String_Table_Ram_ptr[t * f->String_Max_Table + i];
  char text[QMRIII_I_STRING_LENGTH];
  uint8_t length;
  uint16_t cks;
  {
    SchedulerLock lock;
    if (e.Value_Cks == e.Value_Cks_Old || !take_budget(d, t)) return 0;
    memcpy(text, e.Value, sizeof text);
    length = e.Length;
    cks = e.Value_Cks;
  }
  const uint8_t ok = QMRIII_UI_ChangeStringValue(t, f->String_Table_ID_ptr[i], text, length);
  SchedulerLock lock;
  e.Value_Cks_Old = ok ? cks : kStringResend;
  return 1;
}

void QMRIII_I_G_Interface_Ptr_Refresh_This_Skm(uint8_t d, uint8_t t, uint16_t i) {
  _Interfaces_Def* f = interface_of(d);
  if (!f || !f->Skm_Table_Ram_ptr || !f->Skm_Table_ID_ptr || !one_terminal(t) || i >= f->Skm_Max_Table ||
      !flag_allows(f->Skm_Changed_Once, i))
    return;
  _Object_Def& e = f->Skm_Table_Ram_ptr[t * f->Skm_Max_Table + i];
  uint16_t want;
  {
    SchedulerLock lock;
    want = e.Object_ID;
    if (want == 0xFFFFu || want == e.Object_ID_Old || !holds_masks(d, t) || !take_budget(d, t)) return;
  }
  if (!QMRIII_UI_ChangeSoftkeyMask(t, f->Skm_Table_ID_ptr[i], want)) return;
  SchedulerLock lock;
  e.Object_ID_Old = want;
}

void QMRIII_I_G_Interface_Ptr_Refresh_DM(uint8_t d, uint8_t t, uint16_t i) {
  _Interfaces_Def* f = interface_of(d);
  if (!f || !f->Dm_Table_Ram_ptr || !one_terminal(t) || i >= f->Dm_Max_Table || !flag_allows(f->Dm_Changed_Once, i))
    return;
  _Object_Def& e = f->Dm_Table_Ram_ptr[t * f->Dm_Max_Table + i];
  uint16_t want;
  {
    SchedulerLock lock;
    want = e.Object_ID;
    if (want == 0xFFFFu || want == e.Object_ID_Old || !holds_masks(d, t) || !take_budget(d, t)) return;
  }
  if (!QMRIII_UI_ChangeActiveMask(t, want)) return;
  SchedulerLock lock;
  e.Object_ID_Old = want;
}

void QMRIII_I_G_Interface_Ptr_Refresh_This_item_List(uint8_t d, uint8_t t, uint16_t i) {
  _Interfaces_Def* f = interface_of(d);
  if (!f || !f->Item_List_Table_Ram_ptr || !f->Item_List_Main_Table_Ram_ptr || !one_terminal(t) ||
      i >= f->Item_List_Max_Table || !flag_allows(f->Item_List_Changed_Once, i))
    return;
  _Il_Def& e = f->Item_List_Table_Ram_ptr[t * f->Item_List_Max_Table + i];
  if (e.IL_Index >= f->Item_List_Main_Max_Table) return;
  uint16_t want;
  {
    SchedulerLock lock;
    want = e.Object_ID;
    if (want == e.Object_ID_Old || !take_budget(d, t)) return;
  }
  if (!QMRIII_UI_ChangeListItem(t, f->Item_List_Main_Table_Ram_ptr[e.IL_Index].List_ID, e.IL_Item_Index, want)) return;
  SchedulerLock lock;
  e.Object_ID_Old = want;
}

void QMRIII_I_G_Interface_Ptr_Refresh_Audio(uint8_t d, uint8_t t) {
  _Interfaces_Def* f = interface_of(d);
  if (!f || !f->Audio_Table_Ram_ptr || !one_terminal(t) || !flag_allows(f->Audio_Changed_Once, 0)) return;
  _Audio_Def& a = f->Audio_Table_Ram_ptr[t];
  _Audio_Def want;
  {
    SchedulerLock lock;
    want = a;
    if ((want.Repetition == a.Repetition_Old && want.Freq == a.Freq_Old && want.On_Time == a.On_Time_Old &&
         want.Off_Time == a.Off_Time_Old) ||
        !take_budget(d, t))
      return;
  }
  if (!QMRIII_UI_ControlAudio(t, want.Repetition, want.Freq, want.On_Time, want.Off_Time)) return;
  SchedulerLock lock;
  a.Repetition_Old = want.Repetition;
  a.Freq_Old = want.Freq;
  a.On_Time_Old = want.On_Time;
  a.Off_Time_Old = want.Off_Time;
}

// ---------------------------------------------------------------- resending

void QMRIII_I_G_Interface_Ptr_Force_Refresh(uint8_t d, uint8_t t, uint8_t what) {
  _Interfaces_Def* f = interface_of(d);
  uint8_t t0, t1;
  if (!f || !terminal_range(t, &t0, &t1)) return;
  SchedulerLock lock;
  for (uint8_t k = t0; k <= t1; ++k) {
    if ((what & CONTAINERS) && f->Container_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->Container_Max_Table; ++i)
        f->Container_Table_Ram_ptr[k * f->Container_Max_Table + i].State_Old = 255u;
    if ((what & POINTERS) && f->Pointer_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->Pointer_Max_Table; ++i)
        f->Pointer_Table_Ram_ptr[k * f->Pointer_Max_Table + i].Value_Old = 0;
    if ((what & VARS) && f->Var_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->Var_Max_Table; ++i)
        f->Var_Table_Ram_ptr[k * f->Var_Max_Table + i].Value_Old = 0xFFFFu;
    if ((what & DM) && f->Dm_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->Dm_Max_Table; ++i)
        f->Dm_Table_Ram_ptr[k * f->Dm_Max_Table + i].Object_ID_Old = 0xFFFFu;
    if ((what & SKMS) && f->Skm_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->Skm_Max_Table; ++i)
        f->Skm_Table_Ram_ptr[k * f->Skm_Max_Table + i].Object_ID_Old = 0xFFFFu;
    if (what != ALL) continue;
    // Everything: the terminal may have reloaded its pool, so every
    // attribute slot and every string is written again too.
    if (f->Attribute_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->Attribute_Max_Table; ++i)
        for (uint8_t s = 0; s < QMRIII_I_ATTRIBUTE_SLOTS; ++s)
          f->Attribute_Table_Ram_ptr[k * f->Attribute_Max_Table + i].Value_Old[s] = 0xFFFFFFFFu;
    if (f->String_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->String_Max_Table; ++i)
        f->String_Table_Ram_ptr[k * f->String_Max_Table + i].Value_Cks_Old = kStringResend;
    if (f->Item_List_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->Item_List_Max_Table; ++i)
        f->Item_List_Table_Ram_ptr[k * f->Item_List_Max_Table + i].Object_ID_Old = kItemResend;
    if (f->Fonction_On_Stage_Table_Ram_ptr) f->Fonction_On_Stage_Table_Ram_ptr[k] = 0xFFu;
  }
}

void QMRIII_I_G_Interface_Ptr_Force_Refresh_Var(uint8_t d, uint8_t t, uint16_t i) {
  _Interfaces_Def* f = interface_of(d);
  uint8_t t0, t1;
  if (!f || !f->Var_Table_Ram_ptr || !terminal_range(t, &t0, &t1) || i >= f->Var_Max_Table) return;
  SchedulerLock lock;
  for (uint8_t k = t0; k <= t1; ++k) f->Var_Table_Ram_ptr[k * f->Var_Max_Table + i].Value_Old = 0xFFFFu;
}

// ---------------------------------------------------------------- set-up

void QMRIII_I_G_Interface_Init(void) {
  memset(Interfaces_Def, 0, sizeof Interfaces_Def);
  for (uint8_t t = 0; t < QMRIII_I_VT_INSTANCES; ++t) {
    Interfaces_VT[t] = _Interfaces_VT{0, 0, 0, 0xFFFFu};
    QMRIII_I_Vt_State[t] = 0;
    QMRIII_I_Comm_State[t] = QMRIII_I_COMM_OFF;
    QMRIII_I_Fifo_Status[t] = 0;
    for (uint8_t d = 0; d < QMRIII_I_INTERFACES; ++d) QMRIII_I_Fifo_Limite[t][d] = QMRIII_I_NO_LIMIT;
  }
}

void QMRIII_I_G_Interface_Config(uint8_t d, const _Interfaces_Def* tables) {
  _Interfaces_Def* f = interface_of(d);
  if (!f) return;
  if (tables)
    *f = *tables;
  else
    memset(f, 0, sizeof *f);
}

void QMRIII_I_G_Interface_Init_Interface(uint8_t d) {
  _Interfaces_Def* f = interface_of(d);
  if (!f) return;
  auto clear = [](uint8_t* flags, uint16_t n) {
    if (flags && n) memset(flags, 0, n);
  };
  clear(f->Attribute_Changed_Once, f->Attribute_Max_Table);
  clear(f->Container_Changed_Once, f->Container_Max_Table);
  clear(f->Pointer_Changed_Once, f->Pointer_Max_Table);
  clear(f->Var_Changed_Once, f->Var_Max_Table);
  clear(f->Dm_Changed_Once, f->Dm_Max_Table);
  clear(f->Skm_Changed_Once, f->Skm_Max_Table);
  clear(f->Audio_Changed_Once, 1);
  clear(f->Item_List_Changed_Once, f->Item_List_Max_Table);
  clear(f->Item_List_Main_Changed_Once, f->Item_List_Main_Max_Table);
  clear(f->String_Changed_Once, f->String_Max_Table);
  for (uint8_t t = 0; t < QMRIII_I_VT_INSTANCES; ++t) {
    if (f->Fonction_On_Stage_Table_Ram_ptr) f->Fonction_On_Stage_Table_Ram_ptr[t] = 0;
    if (f->Attribute_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->Attribute_Max_Table; ++i) {
        _Attribute_Val& e = f->Attribute_Table_Ram_ptr[t * f->Attribute_Max_Table + i];
        for (uint8_t s = 0; s < QMRIII_I_ATTRIBUTE_SLOTS; ++s) {
          e.Value[s] = e.Value_Old[s] = 0xFFFFFFFFu;
          e.AID[s] = 0xFFu;
        }
      }
    if (f->Container_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->Container_Max_Table; ++i)
        f->Container_Table_Ram_ptr[t * f->Container_Max_Table + i] = _Container_Def{0, 255u};
    if (f->Pointer_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->Pointer_Max_Table; ++i)
        f->Pointer_Table_Ram_ptr[t * f->Pointer_Max_Table + i].Value = 0xFFFFu;
    if (f->Var_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->Var_Max_Table; ++i)
        f->Var_Table_Ram_ptr[t * f->Var_Max_Table + i] = _VAR_Def{0, 0xFFFFu};
    if (f->Dm_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->Dm_Max_Table; ++i)
        f->Dm_Table_Ram_ptr[t * f->Dm_Max_Table + i] = _Object_Def{0xFFFFu, 0xFFFFu};
    if (f->Skm_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->Skm_Max_Table; ++i)
        f->Skm_Table_Ram_ptr[t * f->Skm_Max_Table + i] = _Object_Def{0xFFFFu, 0xFFFFu};
    if (f->Audio_Table_Ram_ptr)
      f->Audio_Table_Ram_ptr[t] = _Audio_Def{0xFFu, 0xFFFFu, 0xFFFFu, 0xFFFFu, 0xFFu, 0xFFFFu, 0xFFFFu, 0xFFFFu};
    if (f->String_Table_Ram_ptr)
      for (uint16_t i = 0; i < f->String_Max_Table; ++i) {
        _String_Def& e = f->String_Table_Ram_ptr[t * f->String_Max_Table + i];
        memset(&e, 0, sizeof e);
        e.Value_Cks_Old = kStringResend;
      }
    if (f->Item_List_Table_Ram_ptr) {
      _Il_Def* items = f->Item_List_Table_Ram_ptr + t * f->Item_List_Max_Table;
      for (uint16_t i = 0; i < f->Item_List_Max_Table; ++i) items[i] = _Il_Def{0xFFu, 0xFFu, 0xFFFFu, kItemResend};
      // Each list's items, numbered within their list.
      for (uint16_t l = 0; f->Item_List_Main_Table_Ram_ptr && l < f->Item_List_Main_Max_Table; ++l) {
        const t_List_struct& list = f->Item_List_Main_Table_Ram_ptr[l];
        for (uint16_t k = list.Index_Start; k <= list.Index_End && k < f->Item_List_Max_Table; ++k) {
          items[k].IL_Index = uint8_t(l);
          items[k].IL_Item_Index = uint8_t(k - list.Index_Start);
        }
      }
    }
  }
}

// ---------------------------------------------------------------- focus and terminal state

void QMRIII_I_G_Change_Appli_Focused(uint8_t appli) {
  {
    SchedulerLock lock;
    for (uint8_t t = 0; t < QMRIII_I_VT_INSTANCES; ++t) {
      Interfaces_VT[t].Appli_Focused_Old = Interfaces_VT[t].Appli_Focused;
      Interfaces_VT[t].Appli_Focused = appli;
    }
  }
  for (uint8_t d = 1; d < QMRIII_I_INTERFACES; ++d)
    QMRIII_I_G_Interface_Ptr_Force_Refresh(d, QMRIII_I_VT_BOTH, SKMS | DM);
}

void QMRIII_I_G_Change_VT_Focused(uint8_t t, uint8_t state, uint16_t mask, uint8_t force) {
  if (!one_terminal(t)) return;
  Interfaces_VT[t].Focused = state;
  if (state == 0u) return;
  Interfaces_VT[t].Mask_Return = mask;
  const uint8_t appli = Interfaces_VT[t].Appli_Focused;
  if (appli >= 1u && appli < QMRIII_I_INTERFACES)
    QMRIII_I_G_Interface_Ptr_Force_Refresh(appli, t, force ? ALL : SKMS | DM);
}

uint8_t QMRIII_I_G_Get_Appli_Focused(uint8_t t) { return one_terminal(t) ? Interfaces_VT[t].Appli_Focused : 0u; }
uint8_t QMRIII_I_G_Get_Appli_Focused_Old(uint8_t t) {
  return one_terminal(t) ? Interfaces_VT[t].Appli_Focused_Old : 0u;
}
uint16_t QMRIII_I_G_Get_Appli_Mask_Return(uint8_t t) {
  return one_terminal(t) ? Interfaces_VT[t].Mask_Return : 0xFFFFu;
}

// A terminal that becomes ready again has (re)loaded the pool: whatever was
// confirmed before is gone, so every interface resends everything to it.
void QMRIII_I_Set_VT_State(uint8_t t, uint8_t state) {
  if (!one_terminal(t)) return;
  const uint8_t before = QMRIII_I_Vt_State[t];
  QMRIII_I_Vt_State[t] = state;
  if (state == QMRIII_I_VT_STATE_READY && before != QMRIII_I_VT_STATE_READY)
    for (uint8_t d = 1; d < QMRIII_I_INTERFACES; ++d) QMRIII_I_G_Interface_Ptr_Force_Refresh(d, t, ALL);
}

void QMRIII_I_Set_Comm_State(uint8_t t, uint8_t state) {
  if (one_terminal(t)) QMRIII_I_Comm_State[t] = state;
}

uint8_t QMRIII_I_Get_Comm_Global_State(uint8_t d, uint8_t t) {
  if (!one_terminal(t) || d >= QMRIII_I_INTERFACES) return 0;
  if (QMRIII_I_Vt_State[t] != QMRIII_I_VT_STATE_READY || QMRIII_I_Comm_State[t] != QMRIII_I_COMM_NORMAL) return 0;
  const uint8_t limit = QMRIII_I_Fifo_Limite[t][d];
  return limit == QMRIII_I_NO_LIMIT || QMRIII_I_Fifo_Status[t] < limit ? 1u : 0u;
}

void QMRIII_I_Reset_Fifo_Status(uint8_t t) {
  if (one_terminal(t)) QMRIII_I_Fifo_Status[t] = 0;
}
