// Operator alarms (CL_Alarm.h): definitions, requests, the queue of
// temporary alarms, the display machine on the working-set master, the
// alarm events to the process task and the 0xED messages between master
// and members.
//
// Kernel objects: resource 16 (taken without waiting around every change;
// a caller that holds it already keeps it), MSG_POOL blocks posted to the
// process task (mailbox 3) and to the bridge (0xED frames). The display
// machine runs in the display task; requests come from any task, from
// interrupt handlers and from the fault manager with interrupts off.
//
// Requests are queued first (the request queue and the queue of log lines
// are guarded by an IrqTaskSection: interrupts off, and the task lock at
// task level) and applied under resource 16 by whoever holds it next: the
// requesting task when the resource is free, else the holder as it
// releases it, else the fault task's next cycle (ALARM_ProcessRequests).
// Nothing is applied at interrupt level or with interrupts off. Log lines
// are written after the resource is released, so that no task waits for
// resource 16 behind the history log.
#include "CL_Alarm.h"

#include <string.h>

#include "CL_AppIdentity.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_FaultsHooks.h"
#include "CL_Log.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Section.h"
#include "CL_Service.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "isobus_names.h"
#include "stm32f427.h" // CALLER_ADDRESS

_Alarms_Data ALARM_Parameters;
uint8_t ALARM_Request[ALARM_TABLE_SIZE];
uint8_t ALARM_AlarmFlags[MAX_ALARMS_FLAGS_INDEX];
_AlarmState ALARM_StateTable[ALARM_TABLE_SIZE];
_AlarmSlot ALARM_QueueSlot[ALARM_TABLE_SIZE];
uint8_t ALARM_QueueLength;
uint8_t ALARM_QueueIndex;
_AlarmGlobalState ALARM_GlobalState = {ALARMS_ALL_IDLE, ALARM_NONE, ALARM_NONE, 0, 0};
uint16_t ALARM_MaskID = 0xFFFFu;
uint8_t ALARM_ExternalAlarmEnabled;

namespace {

_AlarmDefinition& def(uint8_t i) { return ALARM_Parameters.Definition[i]; }
uint8_t& state(uint8_t i) { return ALARM_StateTable[i].current_state; }
uint8_t level_of(uint8_t i) { return def(i).AlarmLevel; }
uint8_t mask_level(uint8_t level) { return level > 2u ? 2u : level; }
bool is_local(uint8_t i) { return i <= ALARM_Parameters.LocalAlarmsNumber; }
bool is_member() { return FAULTS_Partners().working_set() == 1u && FAULTS_Partners().master_ecu() == 0u; }
bool valid_index(uint8_t i) { return i >= 1u && i <= ALARM_Parameters.GlobalAlarmsNumber; }

// Causes of a stop (ALARM_PutFirst), local alarms only: shown first.
bool g_first[ALARM_TABLE_SIZE];
bool first(uint8_t i) { return i < ALARM_TABLE_SIZE && is_local(i) && g_first[i]; }
// The order of showing: a cause of a stop first, then the lower level,
// then the lower index.
bool before(uint8_t a, uint8_t b) {
  if (first(a) != first(b)) return first(a);
  if (level_of(a) != level_of(b)) return level_of(a) < level_of(b);
  return a < b;
}

void apply_queued();

// Resource 16 without waiting; the one who took it applies the requests
// queued meanwhile once it has released it.
struct AlarmLock {
  uint8_t result = get_wait_resource(ALARM_RESOURCE, 0, K_NO_WAIT);
  ~AlarmLock() {
    if (result != K_OK) return;
    K_Resource_Release(ALARM_RESOURCE);
    apply_queued();
  }
  bool held() const { return result == K_OK || result == K_RESOURCE_OWNED; }
};

// ---- requests waiting for resource 16, and log lines waiting for its release (IrqTaskSection)
constexpr uint8_t kQueued = 32;
struct Queued {
  uint8_t index;
  uint8_t what; // request: the wanted state; log line: kLog*
};
struct SmallQueue {
  Queued item[kQueued];
  uint8_t read, count;
  bool push(Queued q) {
    if (count >= kQueued) return false;
    item[(read + count) % kQueued] = q;
    ++count;
    return true;
  }
  bool pop(Queued* q) {
    if (!count) return false;
    *q = item[read];
    read = uint8_t((read + 1u) % kQueued);
    --count;
    return true;
  }
};
SmallQueue g_requests, g_log_lines;
constexpr uint8_t kLogSet = 0, kLogReset = 1, kLogAck = 2;

bool in_task_with_interrupts() { return __get_IPSR() == 0u && __get_PRIMASK() == 0u; }

bool check_index(uint8_t i, uint32_t caller) {
  if (valid_index(i)) return true;
  Fault_SetFault(&Fault__Alarm_InvalidId, caller, uint32_t(i) + uint32_t(ALARM_Parameters.GlobalAlarmsNumber) * 256u);
  return false;
}

// Under resource 16: the line is written once the resource is released.
void log_text(uint8_t what, uint8_t i) {
  if (!def(i).pAlarmText) return;
  IrqTaskSection section;
  (void)g_log_lines.push({i, what});
}

void write_log_lines() {
  static const char* const kWhat[] = {"set", "reset", "ack"};
  for (;;) {
    Queued q{};
    {
      IrqTaskSection section;
      if (!g_log_lines.pop(&q)) return;
    }
    const char* text = q.index < ALARM_TABLE_SIZE ? def(q.index).pAlarmText : nullptr;
    if (text) LOG_AppendText("Alarm[%s] - %s", kWhat[q.what], text);
  }
}

// ---- queue of temporary alarms, in the order of showing (before)
int16_t find_in_queue(uint8_t i) {
  for (uint8_t k = 0; k < ALARM_QueueLength; ++k)
    if (ALARM_QueueSlot[k].Index == i) return k;
  return -1;
}

void place_in_queue(uint8_t i) {
  if (find_in_queue(i) >= 0 || ALARM_QueueLength >= ALARM_TABLE_SIZE) return;
  uint8_t at = 0;
  while (at < ALARM_QueueLength && before(ALARM_QueueSlot[at].Index, i)) ++at;
  memmove(&ALARM_QueueSlot[at + 1], &ALARM_QueueSlot[at], (ALARM_QueueLength - at) * sizeof(_AlarmSlot));
  ALARM_QueueSlot[at] = {i, level_of(i)};
  ++ALARM_QueueLength;
  if (at < ALARM_QueueIndex && ALARM_QueueIndex < ALARM_QueueLength) ++ALARM_QueueIndex;
}

void remove_from_queue(uint8_t i) {
  const int16_t at = find_in_queue(i);
  if (at < 0) return;
  memmove(&ALARM_QueueSlot[at], &ALARM_QueueSlot[at + 1], (ALARM_QueueLength - at - 1) * sizeof(_AlarmSlot));
  --ALARM_QueueLength;
  ALARM_QueueSlot[ALARM_QueueLength] = {ALARM_NONE, ALARM_NONE};
  if (at < ALARM_QueueIndex) --ALARM_QueueIndex;
}

// The alarm to show next: state neither idle nor acknowledged, the first in
// the order of showing.
uint8_t find_next() {
  uint8_t best = ALARM_NONE;
  for (uint8_t i = 1; i <= ALARM_Parameters.GlobalAlarmsNumber && i < ALARM_TABLE_SIZE; ++i) {
    const uint8_t s = state(i);
    if (s == ALARM_FROZEN || s == ALARM_IDLE || s == ALARM_MASK_IS_ACKNOWLEDGED) continue;
    if (best == ALARM_NONE || before(i, best)) best = i;
  }
  return best;
}

// A permanent alarm waiting behind a cause of a stop shown before it.
uint8_t waiting_permanent() {
  uint8_t best = ALARM_NONE;
  for (uint8_t i = 1; i <= ALARM_Parameters.GlobalAlarmsNumber && i < ALARM_TABLE_SIZE; ++i)
    if (level_of(i) == 0u && state(i) == ALARM_IS_MEMORIZED && (best == ALARM_NONE || before(i, best))) best = i;
  return best;
}

// Per-alarm transitions 1-4.
void transition(uint8_t i, uint8_t event) {
  uint8_t& s = state(i);
  switch (event) {
  case 1:
    if (s == ALARM_IS_MEMORIZED)
      s = ALARM_MASK_IS_CALLED_PERMANENT;
    else if (s == ALARM_IS_REQUESTED || s == ALARM_MASK_IS_ACTIVE_TEMPORARY_OFF)
      s = ALARM_MASK_IS_CALLED_TEMPORARY;
    break;
  case 2:
    if (s == ALARM_IS_MEMORIZED)
      s = ALARM_MASK_IS_ACTIVE_PERMANENT;
    else if (s == ALARM_IS_REQUESTED || s == ALARM_MASK_IS_ACTIVE_TEMPORARY_OFF)
      s = ALARM_MASK_IS_ACTIVE_TEMPORARY_ON;
    break;
  case 3:
    if (s == ALARM_MASK_IS_CALLED_PERMANENT || s == ALARM_MASK_IS_ACTIVE_PERMANENT)
      s = ALARM_IS_MEMORIZED;
    else if (s == ALARM_MASK_IS_CALLED_TEMPORARY || s == ALARM_MASK_IS_ACTIVE_TEMPORARY_ON ||
             s == ALARM_MASK_IS_ACTIVE_TEMPORARY_OFF)
      s = ALARM_IS_REQUESTED;
    break;
  case 4:
    if (s == ALARM_MASK_IS_ACTIVE_TEMPORARY_ON) s = ALARM_MASK_IS_ACTIVE_TEMPORARY_OFF;
    break;
  default:
    break;
  }
}

const _AlarmMask* mask_def(uint8_t level) { return ALARM_Parameters.MaskDef[mask_level(level)]; }

uint16_t source_object(uint8_t i) {
  const uint16_t* src = ALARM_Parameters.AlarmSourceID;
  const uint8_t inst = is_local(i) ? ECU_Instance : def(i).Instance;
  return src && inst < 8u ? src[inst] : 0xFFFFu;
}

void switch_mask(uint8_t level) {
  const _AlarmMask* m = mask_def(level);
  ALARM_MaskID = m ? m->MaskID : 0xFFFFu;
  if (level == 0u) ALARM_QueueIndex = 0, ALARM_GlobalState.CurrentTimeCounter = 0;
  Printf("\r\nALM - mask shown");
  FAULTS_Terminal().change_active_mask(0xFFFFu, ALARM_MaskID);
  ALARM_GlobalState.CurrentAlarmLevel = level;
  ALARM_GlobalState.AlarmMaskVisible = 1;
}

void show(uint8_t i, bool mask_changed) {
  if (i == ALARM_NONE || !valid_index(i)) {
    Fault_SetFault(&Fault__Alarm_BadDisplayDef, CALLER_ADDRESS(), 1);
    return;
  }
  const _AlarmDefinition& d = def(i);
  const _AlarmMask* m = mask_def(d.AlarmLevel);
  switch (ALARM_Parameters.DisplayMethod) {
  case ALARM_SHOW_DESCRIPTORS:
    FAULTS_Terminal().show_object(d.AlarmObjectID_Group);
    FAULTS_Terminal().show_object(d.AlarmObjectID_Desc);
    break;
  case ALARM_SHOW_SOURCE_SET_DESCRIPTORS:
    FAULTS_Terminal().show_object(source_object(i));
    if (m)
      FAULTS_Terminal().change_numeric_value(m->GroupPtr, d.AlarmObjectID_Group),
          FAULTS_Terminal().change_numeric_value(m->DescriptionPtr, d.AlarmObjectID_Desc);
    break;
  default:
    if (m) {
      FAULTS_Terminal().change_numeric_value(m->SourcePtr, source_object(i));
      FAULTS_Terminal().change_numeric_value(m->GroupPtr, d.AlarmObjectID_Group);
      FAULTS_Terminal().change_numeric_value(m->DescriptionPtr, d.AlarmObjectID_Desc);
    }
    break;
  }
  FAULTS_Terminal().control_audio(3, 400, 500, 200);
  ALARM_GlobalState.CurrentAlarmIndex = i;
  transition(i, mask_changed ? 1 : 2);
  if (d.AlarmLevel != 0u) {
    ALARM_GlobalState.CurrentTimeCounter = ALARM_DISPLAY_TIME;
    ALARM_GlobalState.State = ALARM_CYCLIC_DISPLAY_ON;
  } else {
    ALARM_GlobalState.CurrentTimeCounter = 0;
    ALARM_GlobalState.State = ALARM_PERMANENT_DISPLAY;
  }
}

// Shows alarm i, switching the mask when its level is not the one shown.
void show_with_mask(uint8_t i) {
  const bool change = ALARM_GlobalState.CurrentAlarmLevel != level_of(i) || !ALARM_GlobalState.AlarmMaskVisible;
  if (change) switch_mask(level_of(i));
  show(i, change);
}

// Hides alarm i; with nothing to show next, the mask goes and the pause (or idle) starts.
void hide(uint8_t i, bool next_follows) {
  if (i != ALARM_NONE && valid_index(i)) {
    const _AlarmDefinition& d = def(i);
    const _AlarmMask* m = mask_def(d.AlarmLevel);
    switch (ALARM_Parameters.DisplayMethod) {
    case ALARM_SHOW_DESCRIPTORS:
      FAULTS_Terminal().hide_object(d.AlarmObjectID_Group);
      FAULTS_Terminal().hide_object(d.AlarmObjectID_Desc);
      break;
    case ALARM_SHOW_SOURCE_SET_DESCRIPTORS:
      FAULTS_Terminal().hide_object(source_object(i));
      if (m)
        FAULTS_Terminal().change_numeric_value(m->GroupPtr, 0xFFFFu),
            FAULTS_Terminal().change_numeric_value(m->DescriptionPtr, 0xFFFFu);
      break;
    default:
      if (m) {
        FAULTS_Terminal().change_numeric_value(m->SourcePtr, 0xFFFFu);
        FAULTS_Terminal().change_numeric_value(m->GroupPtr, 0xFFFFu);
        FAULTS_Terminal().change_numeric_value(m->DescriptionPtr, 0xFFFFu);
      }
      break;
    }
    const uint8_t s = state(i);
    if (s != ALARM_MASK_IS_ACTIVE_TEMPORARY_OFF && s != ALARM_IDLE && s != ALARM_MASK_IS_ACKNOWLEDGED) transition(i, 3);
  }
  ALARM_GlobalState.CurrentAlarmIndex = ALARM_NONE;
  if (next_follows) return;
  ALARM_GlobalState.CurrentAlarmLevel = ALARM_NONE;
  // The visible mark stays: the display task clears it when it puts its own
  // mask back on the terminal.
  ALARM_MaskID = 0xFFFFu;
  if (ALARM_QueueLength) {
    ALARM_GlobalState.CurrentTimeCounter = ALARM_PAUSE_TIME;
    ALARM_GlobalState.State = ALARM_CYCLIC_DISPLAY_OFF;
  } else {
    ALARM_GlobalState.CurrentTimeCounter = 0;
    ALARM_GlobalState.State = ALARMS_ALL_IDLE;
  }
}

// What a scan saw of an alarm's request (flag_is_set): its cause standing,
// or only raised and withdrawn since the scan before (shown once).
constexpr uint8_t kCauseStanding = 1, kRaisedAndWithdrawn = 2;
bool g_display_started; // the display machine has scanned the requests since its reset

// Slot scan: requests become waiting alarms, withdrawn ones return to idle:
// a temporary alarm at once, a permanent one once acknowledged, or at once
// when its cause stood at a scan (no alarm mask outlives its cause; one
// raised and withdrawn between two scans stays until acknowledged, so that
// it is seen). The most important new alarm in bits 0-7, the last gone one
// in bits 8-15; 0xFFFF when nothing changed.
uint16_t scan_slots() {
  uint8_t fresh = ALARM_NONE, gone = ALARM_NONE;
  for (uint8_t i = 0; i <= ALARM_Parameters.GlobalAlarmsNumber && i < ALARM_TABLE_SIZE; ++i) {
    _AlarmState& st = ALARM_StateTable[i];
    if (ALARM_Request[i] != 0u) {
      if (ALARM_Request[i] & 0x01u)
        st.flag_is_set = kCauseStanding;
      else if (st.current_state == ALARM_IDLE)
        st.flag_is_set = kRaisedAndWithdrawn;
      if (st.current_state == ALARM_IDLE && i != 0u) {
        if (level_of(i) != 0u) {
          st.current_state = ALARM_IS_REQUESTED;
          place_in_queue(i);
        } else {
          st.current_state = ALARM_IS_MEMORIZED;
        }
        if (fresh == ALARM_NONE || before(i, fresh)) fresh = i;
      }
      ALARM_Request[i] &= uint8_t(~0x10u);
    } else if (st.current_state >= ALARM_IS_REQUESTED) {
      if (level_of(i) == 0u) {
        if (st.current_state != ALARM_MASK_IS_ACKNOWLEDGED && st.flag_is_set == kCauseStanding) gone = i;
        if (st.current_state == ALARM_MASK_IS_ACKNOWLEDGED || st.flag_is_set == kCauseStanding)
          st.current_state = ALARM_IDLE;
      } else {
        if (st.current_state != ALARM_MASK_IS_ACKNOWLEDGED) {
          remove_from_queue(i);
          if (st.current_state != ALARM_MASK_IS_ACTIVE_TEMPORARY_OFF) gone = i;
        }
        st.current_state = ALARM_IDLE;
      }
      if (st.current_state == ALARM_IDLE && !is_local(i)) { // a member's alarm: its entry is freed
        _AlarmDefinition& d = def(i);
        d.Instance = 0, d.Identifier = 0, d.AlarmObjectID_Group = d.AlarmObjectID_Desc = 0xFFFFu, d.AlarmLevel = 2;
      }
      st.flag_is_set = 0;
    }
  }
  return uint16_t(fresh | gone << 8);
}

// Requests raised and withdrawn before the display machine first scans
// them (no screen showed them: before the pool was on the terminal, or
// while it was away) are dropped, not flashed at the first page.
void drop_withdrawn_before_display() {
  if (g_display_started) return;
  g_display_started = true;
  for (uint16_t i = 0; i < ALARM_TABLE_SIZE; ++i)
    if (ALARM_Request[i] == 0x10u) ALARM_Request[i] = 0;
}

void cyclic(void) {
  _AlarmGlobalState& g = ALARM_GlobalState;
  drop_withdrawn_before_display();
  const uint16_t scan = scan_slots();
  const uint8_t next = find_next(), shown = g.CurrentAlarmIndex;
  if (scan != 0xFFFFu) {
    const uint8_t fresh = uint8_t(scan & 0xFFu);
    const bool shown_gone = shown != ALARM_NONE && state(shown) == ALARM_IDLE;
    if (next == ALARM_NONE) {
      if (shown != ALARM_NONE || g.AlarmMaskVisible) hide(shown, false);
    } else if (level_of(next) == 0u) {
      if (next != shown) {
        if (shown != ALARM_NONE) hide(shown, true);
        show_with_mask(next);
      }
    } else if (fresh != ALARM_NONE && level_of(fresh) != 0u && (shown == ALARM_NONE || before(fresh, shown))) {
      if (shown != ALARM_NONE) hide(shown, true);
      show_with_mask(fresh);
      const int16_t at = find_in_queue(fresh);
      if (at >= 0) ALARM_QueueIndex = uint8_t(at);
    } else if (shown_gone || (shown == ALARM_NONE && g.CurrentTimeCounter == 0u)) {
      if (shown != ALARM_NONE) hide(shown, true);
      show_with_mask(next);
      const int16_t at = find_in_queue(next);
      if (at >= 0) ALARM_QueueIndex = uint8_t(at);
    }
    return;
  }
  if (g.CurrentTimeCounter == 0u) return;
  if (--g.CurrentTimeCounter != 0u) return;
  if (shown == ALARM_NONE) { // end of the pause: the queue starts again
    ALARM_QueueIndex = 0;
    if (ALARM_QueueLength) show_with_mask(ALARM_QueueSlot[0].Index);
    return;
  }
  transition(shown, 4);
  ++ALARM_QueueIndex;
  const uint8_t permanent = waiting_permanent();
  if (permanent != ALARM_NONE) { // passed by a cause of a stop: its turn now
    hide(shown, true);
    show_with_mask(permanent);
  } else if (ALARM_QueueIndex < ALARM_QueueLength) {
    const uint8_t following = ALARM_QueueSlot[ALARM_QueueIndex].Index;
    hide(shown, true);
    show_with_mask(following);
  } else {
    hide(shown, false);
  }
}

uint8_t acknowledge(uint8_t index) {
  _AlarmGlobalState& g = ALARM_GlobalState;
  const uint8_t shown = g.CurrentAlarmIndex;
  if (index != 0u && index != shown) {
    if (!valid_index(index)) return ALARM_NONE;
    state(index) = ALARM_MASK_IS_ACKNOWLEDGED;
    if (level_of(index) != 0u) remove_from_queue(index);
    return index;
  }
  if (shown == ALARM_NONE ||
      (state(shown) != ALARM_MASK_IS_ACTIVE_TEMPORARY_ON && state(shown) != ALARM_MASK_IS_ACTIVE_PERMANENT))
    return ALARM_NONE;
  hide(shown, true);
  state(shown) = ALARM_MASK_IS_ACKNOWLEDGED;
  if (level_of(shown) != 0u) remove_from_queue(shown);
  log_text(kLogAck, shown);
  const uint8_t next = find_next();
  if (next == ALARM_NONE) {
    hide(ALARM_NONE, false);
  } else {
    show_with_mask(next);
    const int16_t at = find_in_queue(next);
    if (at >= 0) ALARM_QueueIndex = uint8_t(at);
  }
  return shown;
}

void fill_event(CL_Message& m, uint8_t partner, uint8_t i, uint8_t ack) {
  memset(&m, 0, CL_MSG_SIZE);
  m.app_msg.app_opcode = ALARM_DATA;
  m.app_msg.msg_type = APPLICATION_MESSAGE;
  _Alarm_data& a = m.app_msg.msg.Alarm_data;
  a.Partner_Idx = partner;
  a.alarm_acknowledge = ack;
  a.alarm_state = ALARM_Request[i] & 1u;
  a.alarm_priority = level_of(i);
  a.alarm_identifier = def(i).Identifier;
  a.alarm_group = def(i).AlarmObjectID_Group;
  a.alarm_description = def(i).AlarmObjectID_Desc;
}

} // namespace

// ------------------------------------------------------------ set-up

void ALARM_ResetResources(void) {
  AlarmLock lock;
  g_display_started = false;
  ALARM_GlobalState = {ALARMS_ALL_IDLE, ALARM_NONE, ALARM_NONE, 0, 0};
  ALARM_MaskID = 0xFFFFu;
  ALARM_ExternalAlarmEnabled = 0;
  for (auto& s : ALARM_StateTable) s = {0, ALARM_IDLE};
  for (auto& q : ALARM_QueueSlot) q = {ALARM_NONE, ALARM_NONE};
  ALARM_QueueLength = ALARM_QueueIndex = 0;
}

void ALARM_ResetRequestAndState(void) {
  AlarmLock lock;
  memset(ALARM_Request, 0, sizeof ALARM_Request);
  IrqTaskSection section;
  g_requests = SmallQueue{};
}

void ALARM_InitializeResources(void) {
  ALARM_ResetResources();
  AlarmLock lock;
  memset(ALARM_Request, 0, sizeof ALARM_Request);
  {
    IrqTaskSection section;
    g_requests = SmallQueue{};
    g_log_lines = SmallQueue{};
  }
  memset(ALARM_AlarmFlags, 0, sizeof ALARM_AlarmFlags);
  memset(&ALARM_Parameters, 0, sizeof ALARM_Parameters);
  memset(g_first, 0, sizeof g_first);
  ALARM_Parameters.Definition[0].Instance = 255;
  ALARM_Parameters.AlarmFlags = ALARM_Request;
}

__attribute__((noinline)) uint8_t ALARM_DefineLocalAlarmWithLogString(uint16_t p_GroupID, uint16_t p_DescID,
                                                                      uint8_t p_Level, const char* p_pLogString) {
  const uint32_t caller = CALLER_ADDRESS();
  AlarmLock lock;
  if (!lock.held()) return ALARM_NONE;
  _Alarms_Data& a = ALARM_Parameters;
  if (a.GlobalAlarmsNumber >= MAX_SUPPORTED_ALARMS) {
    Fault_SetFault(&Fault__Alarm_TooManyDefs, caller, MAX_SUPPORTED_ALARMS);
    return ALARM_NONE;
  }
  const uint8_t n = uint8_t(a.GlobalAlarmsNumber + 1u);
  a.Definition[n] = {255, n, p_Level, 0, p_GroupID, p_DescID, p_pLogString};
  a.LocalAlarmsNumber = a.GlobalAlarmsNumber = n;
  return n;
}

uint8_t ALARM_DefineLocalAlarm(uint16_t p_GroupID, uint16_t p_DescID, uint8_t p_Level) {
  return ALARM_DefineLocalAlarmWithLogString(p_GroupID, p_DescID, p_Level, nullptr);
}

void ALARM_PutFirst(uint8_t p_AlarmIdx) {
  AlarmLock lock;
  if (lock.held() && p_AlarmIdx >= 1u && p_AlarmIdx <= ALARM_Parameters.LocalAlarmsNumber) g_first[p_AlarmIdx] = true;
}

void ALARM_DefineAlarmMasks(const _AlarmMask* p_pMaskLevel0, const _AlarmMask* p_pMaskLevel1,
                            const _AlarmMask* p_pMaskLevel2, const uint16_t* p_pSourceID, uint8_t p_DisplayMethod) {
  AlarmLock lock;
  ALARM_Parameters.MaskDef[0] = p_pMaskLevel0;
  ALARM_Parameters.MaskDef[1] = p_pMaskLevel1;
  ALARM_Parameters.MaskDef[2] = p_pMaskLevel2;
  ALARM_Parameters.AlarmSourceID = p_pSourceID;
  ALARM_Parameters.DisplayMethod = p_DisplayMethod;
}

// ------------------------------------------------------------ requests

namespace {

// The request state an alarm will have once the queued requests are
// applied; inside the section.
uint8_t requested_I(uint8_t i) {
  uint8_t s = ALARM_Request[i] & 1u;
  for (uint8_t k = 0; k < g_requests.count; ++k) {
    const Queued& q = g_requests.item[(g_requests.read + k) % kQueued];
    if (q.index == i) s = q.what;
  }
  return s;
}

// Applies one request under resource 16.
void apply_request(uint8_t p_AlarmIdx, uint8_t want) {
  if (!valid_index(p_AlarmIdx) || (ALARM_Request[p_AlarmIdx] & 1u) == want) return;
  const bool member_display = is_member() && FAULTS_Partners().vt_display() == 1u;
  if (want) {
    ALARM_Request[p_AlarmIdx] = 0x11u;
    log_text(kLogSet, p_AlarmIdx);
    ALARM_SendInternalEvent(ALARM_NONE, p_AlarmIdx, 0);
    if (member_display) {
      state(p_AlarmIdx) = ALARM_IS_MEMORIZED;
      ALARM_EmitMessage(p_AlarmIdx, 0);
    }
  } else {
    ALARM_Request[p_AlarmIdx] &= 0xF0u;
    log_text(kLogReset, p_AlarmIdx);
    if (member_display) {
      state(p_AlarmIdx) = ALARM_IDLE;
      ALARM_EmitMessage(p_AlarmIdx, 0);
    }
    ALARM_SendInternalEvent(ALARM_NONE, p_AlarmIdx, state(p_AlarmIdx) == ALARM_MASK_IS_ACKNOWLEDGED ? 1 : 0);
  }
}

// Applies the queued requests when resource 16 is free (a holder, also
// the caller itself further up, applies them as it releases it), then
// writes the log lines.
void apply_queued() {
  if (!in_task_with_interrupts()) return;
  for (int round = 0; round < 4; ++round) {
    {
      IrqTaskSection section;
      if (!g_requests.count) break;
    }
    if (get_wait_resource(ALARM_RESOURCE, 0, K_NO_WAIT) != K_OK) break;
    for (;;) {
      Queued q{};
      {
        IrqTaskSection section;
        if (!g_requests.pop(&q)) break;
      }
      apply_request(q.index, q.what);
    }
    K_Resource_Release(ALARM_RESOURCE);
  }
  write_log_lines();
}

} // namespace

// Queued at once (from any task, interrupt handler or section); applied
// now when resource 16 is free, else by its holder or the fault task.
__attribute__((noinline)) uint8_t ALARM_SetAlarmRequestState(uint8_t p_AlarmIdx, uint8_t p_AlarmState) {
  const uint32_t caller = CALLER_ADDRESS();
  if (ALARM_Parameters.GlobalAlarmsNumber == 0u || !check_index(p_AlarmIdx, caller)) return 0;
  const uint8_t want = p_AlarmState ? 1u : 0u;
  bool taken;
  {
    IrqTaskSection section;
    if (requested_I(p_AlarmIdx) == want) return 0;
    taken = g_requests.push({p_AlarmIdx, want});
  }
  if (!taken) return 0; // queue full: not taken, the caller asks again
  apply_queued();
  return 1;
}

void ALARM_ProcessRequests(void) { apply_queued(); }

uint8_t ALARM_GetAlarmRequestState(uint8_t p_AlarmIdx) {
  if (ALARM_Parameters.GlobalAlarmsNumber == 0u || p_AlarmIdx >= ALARM_TABLE_SIZE) return 0;
  IrqTaskSection section;
  return requested_I(p_AlarmIdx);
}

uint8_t ALARM_SearchAlarmDefinition(uint8_t p_Instance, uint8_t p_Identifier) {
  const _Alarms_Data& a = ALARM_Parameters;
  if (p_Instance == 255u || p_Instance == ECU_Instance)
    return p_Identifier >= 1u && p_Identifier <= a.LocalAlarmsNumber ? p_Identifier : ALARM_NONE;
  if (FAULTS_Partners().master_ecu() != 1u) return ALARM_NONE;
  for (uint16_t i = a.LocalAlarmsNumber + 1u; i <= a.GlobalAlarmsNumber; ++i)
    if (a.Definition[i].Instance == p_Instance && a.Definition[i].Identifier == p_Identifier) return uint8_t(i);
  return ALARM_NONE;
}

__attribute__((noinline)) uint8_t ALARM_SetExternalAlarm(uint8_t p_Instance, uint8_t p_Identifier, uint8_t p_State,
                                                         uint8_t p_Level, uint16_t p_GroupID, uint16_t p_DescID) {
  const uint32_t caller = CALLER_ADDRESS();
  AlarmLock lock;
  if (!lock.held()) return ALARM_NONE;
  _Alarms_Data& a = ALARM_Parameters;
  uint8_t i = ALARM_SearchAlarmDefinition(p_Instance, p_Identifier);
  if (i == ALARM_NONE && p_State == 1u) {
    for (uint16_t k = a.LocalAlarmsNumber + 1u; k <= a.GlobalAlarmsNumber && i == ALARM_NONE; ++k)
      if (a.Definition[k].Instance == 0u && a.Definition[k].Identifier == 0u) i = uint8_t(k);
    if (i == ALARM_NONE) {
      if (a.GlobalAlarmsNumber >= MAX_SUPPORTED_ALARMS) {
        Fault_SetFault(&Fault__Alarm_TooManyDefs, caller, MAX_SUPPORTED_ALARMS);
        return ALARM_NONE;
      }
      i = ++a.GlobalAlarmsNumber;
      a.Definition[i] = {0, 0, 2, 0, 0xFFFFu, 0xFFFFu, nullptr};
      state(i) = ALARM_IDLE;
    }
  }
  if (i == ALARM_NONE) return ALARM_NONE;
  if ((ALARM_Request[i] & 1u) != (p_State ? 1u : 0u)) {
    if (p_State) {
      a.Definition[i] = {p_Instance, p_Identifier, p_Level, 0, p_GroupID, p_DescID, nullptr};
      ALARM_SetAlarmRequestState(i, 1);
    } else {
      ALARM_SetAlarmRequestState(i, 0);
    }
  }
  return i;
}

void ALARM_DeactivateExternalAlarms(uint8_t p_PartnerId) {
  if (FAULTS_Partners().master_ecu() != 1u || p_PartnerId >= FAULTS_Partners().partners_tracked() ||
      FAULTS_Partners().partner_type(p_PartnerId) != PARTNER_WORKING_SET_MEMBER)
    return;
  const uint8_t inst = FAULTS_Partners().partner_instance(p_PartnerId);
  if (inst >= 8u) return;
  AlarmLock lock;
  if (!lock.held()) return;
  const _Alarms_Data& a = ALARM_Parameters;
  for (uint16_t i = a.LocalAlarmsNumber + 1u; i <= a.GlobalAlarmsNumber; ++i)
    if (a.Definition[i].Instance == inst) ALARM_SetAlarmRequestState(uint8_t(i), 0);
}

void ALARM_DeactivateAlarms(void) {
  AlarmLock lock;
  ALARM_GlobalState.State = ALARMS_ALL_IDLE;
  for (auto& s : ALARM_StateTable) s.current_state = ALARM_IDLE;
}

// ------------------------------------------------------------ display machine

uint8_t ALARM_ManageAlarm(uint8_t p_EventID, uint16_t p_AddInfo) {
  if (FAULTS_Partners().master_ecu() != 1u) return ALARM_NONE;
  if (ISO_Application.Active_OpMode == OP_MODE_DOWNLOAD) {
    ALARM_DeactivateAlarms();
    return ALARM_NONE;
  }
  if (ISO_Application.Active_OpMode != OP_MODE_NORMAL) return ALARM_NONE;
  apply_queued(); // requests taken since the last event are decided on now
  AlarmLock lock;
  if (!lock.held()) return ALARM_NONE;
  switch (p_EventID) {
  case ALARM_CYCLIC_EVENT:
    cyclic();
    break;
  case ALARM_CHANGE_MASK_ACK:
    if (p_AddInfo != ALARM_MaskID) break;
    if (ALARM_GlobalState.State == ALARMS_ALL_FROZEN) {
      ALARM_DeactivateAlarms();
      break;
    }
    for (uint16_t i = 1; i <= ALARM_Parameters.GlobalAlarmsNumber; ++i) {
      uint8_t& s = state(uint8_t(i));
      if (s == ALARM_MASK_IS_CALLED_TEMPORARY)
        s = ALARM_MASK_IS_ACTIVE_TEMPORARY_ON;
      else if (s == ALARM_MASK_IS_CALLED_PERMANENT)
        s = ALARM_MASK_IS_ACTIVE_PERMANENT;
    }
    break;
  case ALARM_ACK_KEY:
    return acknowledge(uint8_t(p_AddInfo));
  case ALARM_VT_IS_LOST:
    ALARM_MaskID = 0xFFFFu;
    break;
  default:
    break;
  }
  return ALARM_NONE;
}

uint8_t ALARM_SendAlarmAcknowledge(uint8_t p_AlarmIdx) { return ALARM_ManageAlarm(ALARM_ACK_KEY, p_AlarmIdx); }

void ALARM_ShowAlarm(uint8_t p_AlarmIdx) {
  AlarmLock lock;
  if (lock.held()) show(p_AlarmIdx, false);
}

// ------------------------------------------------------------ messages

__attribute__((noinline)) uint8_t ALARM_SendInternalEvent(uint8_t p_PartnerIdx, uint8_t p_AlarmIdx, uint8_t p_Ack) {
  const uint32_t caller = CALLER_ADDRESS();
  if (ALARM_Parameters.GlobalAlarmsNumber == 0u || !check_index(p_AlarmIdx, caller)) return 0;
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return 0;
  fill_event(*reinterpret_cast<CL_Message*>(b), p_PartnerIdx, p_AlarmIdx, p_Ack);
  if (PROC_SendMesgToTask(b) != K_OK) {
    k_mem_fb_release_s(&MSG_POOL, b);
    Fault_SetFault(&Fault__Msg_AppToProcessError, caller,
                   ALARM_DATA + uint32_t(p_PartnerIdx) * 256u + uint32_t(p_AlarmIdx) * 65536u +
                       uint32_t(p_Ack) * 16777216u);
    return 0;
  }
  return 1;
}

__attribute__((noinline)) uint8_t ALARM_EmitMessage(uint8_t p_AlarmIdx, uint8_t p_Ack) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!check_index(p_AlarmIdx, caller)) return 0;
  const _AlarmDefinition& d = def(p_AlarmIdx);
  uint8_t partner = ALARM_NONE;
  if (is_member() && is_local(p_AlarmIdx)) {
    partner = FAULTS_Partners().working_set_master_index();
  } else if (FAULTS_Partners().master_ecu() == 1u && !is_local(p_AlarmIdx)) {
    for (uint8_t k = 0; k < FAULTS_Partners().partners_tracked() && partner == ALARM_NONE; ++k)
      if (FAULTS_Partners().partner_type(k) == PARTNER_WORKING_SET_MEMBER &&
          FAULTS_Partners().partner_instance(k) == d.Instance)
        partner = k;
  }
  const uint8_t address = partner != ALARM_NONE ? FAULTS_Partners().partner_address(partner) : 0u;
  if (partner != ALARM_NONE && address != 0u && address < 254u) {
    const uint8_t byte1 =
        uint8_t(((d.AlarmLevel & 0x0Fu) << 4) | (p_Ack ? 0x80u : 0u) | ((ALARM_Request[p_AlarmIdx] & 1u) ? 0x40u : 0u));
    uint8_t* b = nullptr;
    if (k_mem_fb_get_s(&MSG_POOL, &b) == 0u && b) {
      CL_Message& m = *reinterpret_cast<CL_Message*>(b);
      memset(&m, 0, CL_MSG_SIZE);
      _iso_frame& f = m.ISO_msg;
      f.SourceAddress = ISO_Application.SA_Value;
      f.PDU_Specific = address;
      f.PDU_Format = ISOBUS_PF_PROPRIETARY_A;
      f.Priority = 7;
      f.dlc = 8;
      const uint8_t data[8] = {WS_CMD_EXTERNAL_ALARMS,
                               byte1,
                               d.Identifier,
                               0xFF,
                               uint8_t(d.AlarmObjectID_Group),
                               uint8_t(d.AlarmObjectID_Group >> 8),
                               uint8_t(d.AlarmObjectID_Desc),
                               uint8_t(d.AlarmObjectID_Desc >> 8)};
      memcpy(f._data, data, 8);
      f.Bus_ID = FAULTS_Partners().partner_bus(partner);
      f.msg_type = EXTERNAL_MESSAGE;
      if (BRIDGE_SendMesgToTask(b) != K_OK) {
        k_mem_fb_release_s(&MSG_POOL, b);
        Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller,
                       uint32_t(address) | 0xEFu << 8 | uint32_t(WS_CMD_EXTERNAL_ALARMS) << 16 | uint32_t(byte1) << 24);
      }
    }
  }
  const bool matches =
      partner != ALARM_NONE && (is_local(p_AlarmIdx) || FAULTS_Partners().partner_instance(partner) == d.Instance);
  return ALARM_SendInternalEvent(matches ? partner : ALARM_NONE, p_AlarmIdx, p_Ack);
}

void ALARM_ReceiveExternalMessage(uint8_t partner, uint8_t bus, const uint8_t* data) {
  if (!data || !ALARM_ExternalAlarmEnabled || bus > 1u || data[0] != WS_CMD_EXTERNAL_ALARMS) return;
  const bool ack = (data[1] & 0x80u) != 0u;
  if (is_member()) {
    if (partner != FAULTS_Partners().working_set_master_index()) return;
    const uint8_t i = ALARM_SearchAlarmDefinition(255, data[2]);
    if (i == ALARM_NONE) return;
    {
      AlarmLock lock;
      if (!lock.held()) return;
      state(i) = ALARM_MASK_IS_ACKNOWLEDGED;
    }
    ALARM_SendInternalEvent(partner, i, ack ? 1 : 0);
    return;
  }
  if (FAULTS_Partners().master_ecu() != 1u || partner >= FAULTS_Partners().partners_tracked() ||
      FAULTS_Partners().partner_type(partner) != PARTNER_WORKING_SET_MEMBER)
    return;
  const uint8_t inst = FAULTS_Partners().partner_instance(partner);
  if (ack) {
    const uint8_t i = ALARM_SearchAlarmDefinition(inst, data[2]);
    if (i == ALARM_NONE) return;
    ALARM_ManageAlarm(ALARM_ACK_KEY, i);
    ALARM_SendInternalEvent(partner, i, 1);
    return;
  }
  ALARM_SetExternalAlarm(inst, data[2], (data[1] >> 6) & 1u, (data[1] >> 4) & 3u, uint16_t(data[4] | data[5] << 8),
                         uint16_t(data[6] | data[7] << 8));
}
