// Measurement service (CL_Measure.h): the "MEASURE" task, the tool's
// commands, the sampling of the groups, the debug text and the output
// buffer of frames to the tool.
//
// The connected tool: a connect keeps the requester's address and bus;
// every other command is taken only from that tool (others are dropped as
// while disconnected), and a connect from another tool locks the service
// again, so an unlock serves only the tool that made it. After three wrong
// keys the seed and the unlock are refused (0x26) for a minute, whichever
// tool asks (CL_Secrets.h, SEC_KeyTries). An element in the memory of a
// secret or a password (CL_Secrets.h) is refused (0x26).
//
// Guards: the task alone changes Meas and MEAS_Area; a list's sampling runs
// under the kernel's task lock. Faults: Msg_ExtToBridgeError.
#include "CL_Measure.h"
#include "CL_Tracker.h"

#include <string.h>

#include "CL_Bridge.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_MsgPool.h"
#include "CL_Secrets.h"
#include "CL_Service.h"
#include "address_check.h"
#include "can_driver.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "kwp_bs_callback.h"
#include "device_secret.h"
#include "ptr32.h"
#include "stm32f427.h" // CALLER_ADDRESS
#include "time_base.h"

MeasArea_t& MEAS_Area = *reinterpret_cast<MeasArea_t*>(static_cast<uintptr_t>(MEAS_AREA_ADDR));
Meas_Struct Meas;
uint32_t MEAS_UnlockSecret = MEAS_UNLOCK_SECRET_DEFAULT;

namespace {

constexpr uint8_t kNoList = 255;
constexpr uint8_t kPgnProprietaryA = uint8_t(ISOBUS_PGN_PROPRIETARY_A >> 8);
constexpr uint8_t kSeedDraws = 4;

bool g_timer_on;
bool g_random_ready;
SEC_KeyTries g_unlock_tries; // the unlock's wrong keys and refusal

_iso_frame& frame(uint8_t* b) { return reinterpret_cast<CL_Message*>(b)->ISO_msg; }
Meas_Group* groups() { return MEAS_Area.Groups; }
Meas_Circular_Buffer& out() { return MEAS_Area.Buffer; }

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The unlock secret in use: the setting, derived under the device secret
// once production has set one (device_secret.h).
uint32_t secret() { return device_secret_derive(DEVICE_LABEL_MEASUREMENT, MEAS_UnlockSecret); }

uint32_t new_seed() {
  if (!g_random_ready) {
    bs_init_random();
    g_random_ready = true;
  }
  uint32_t s = 0;
  for (uint8_t i = 0; i < kSeedDraws && s == 0u; ++i) s = bs_get_random_val_32();
  return s ? s : 1u;
}

void reset_group(Meas_Group& g) {
  memset(&g, 0, sizeof g);
  g.Free = int8_t(MEAS_MAX_SIZE_GROUP);
}

void unset_list(Meas_List& l) {
  memset(&l, 0, sizeof l);
  l.FirstGroup = kNoList;
}

void clear_buffer() {
  Meas_Circular_Buffer& b = out();
  b.read = b.write = 0;
  b.isFull = 0;
}

bool push(const uint8_t* data, uint8_t len) {
  Meas_Circular_Buffer& b = out();
  if (b.isFull) return false;
  memset(b.CanData[b.write], 0, 8);
  memcpy(b.CanData[b.write], data, len);
  b.Len[b.write] = len;
  b.write = uint16_t((b.write + 1u) % MEAS_BUFFER_SIZE);
  if (b.write == b.read) b.isFull = 1;
  return true;
}

bool buffer_empty() { return out().read == out().write && !out().isFull; }

void start_timer() {
  if (g_timer_on) return;
  (void)K_I_Cyclic_Common(MEAS_TIMER, MEAS_TICK_MS, MEAS_TICK_MS, 3);
  g_timer_on = true;
}

void stop_timer() {
  if (!g_timer_on) return;
  (void)K_Timer_Stop(MEAS_TIMER);
  g_timer_on = false;
}

bool lists_running() { return Meas.Running == 1u; }

// Sends one frame to the connected tool in a new block; false when no block
// was free (the frame stays queued).
__attribute__((noinline)) bool send_to_tool(const uint8_t* data, uint8_t len) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return false;
  memset(b, 0, CL_MSG_SIZE);
  _iso_frame& f = frame(b);
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = Meas.SourceAddress;
  f.PDU_Format = kPgnProprietaryA;
  f.Priority = MEAS_PRIORITY_FRAME;
  f.dlc = len;
  memcpy(f._data, data, len);
  f.Bus_ID = Meas.Bus_ID;
  f.msg_type = EXTERNAL_MESSAGE;
  const uint32_t env = uint32_t(Meas.SourceAddress) | uint32_t(kPgnProprietaryA) << 8 | uint32_t(data[0]) << 16 |
                       uint32_t(len > 1u ? data[1] : 0u) << 24;
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    Printf("\r\n** MEAS response not returned **");
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller, env);
    k_mem_fb_release_s(&MSG_POOL, b);
  }
  return true;
}

// The answer in the request's block, back to the requester.
__attribute__((noinline)) void answer(uint8_t* b, const uint8_t* data, uint8_t len) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!b || !data || len == 0u || len > 8u) {
    Printf("\r\n** MEAS: Wrong parameters in Meas_MakeAnswer**");
    if (b) k_mem_fb_release_s(&MSG_POOL, b);
    return;
  }
  _iso_frame& f = frame(b);
  const uint8_t to = f.SourceAddress, bus = f.Bus_ID;
  memset(b, 0, CL_MSG_SIZE);
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = to;
  f.PDU_Format = kPgnProprietaryA;
  f.Priority = MEAS_PRIORITY_FRAME;
  f.dlc = len;
  memcpy(f._data, data, len);
  f.Bus_ID = bus;
  f.msg_type = EXTERNAL_MESSAGE;
  const uint32_t env = uint32_t(to) | uint32_t(kPgnProprietaryA) << 8 | uint32_t(data[0]) << 16 |
                       uint32_t(len > 1u ? data[1] : 0u) << 24;
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    Printf("\r\n** MEAS response not returned **");
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller, env);
    k_mem_fb_release_s(&MSG_POOL, b);
  }
}

void negative(uint8_t* b, uint8_t cmd, uint8_t code) {
  const uint8_t a[3] = {MEAS_NEG_RESP, cmd, code};
  answer(b, a, 3);
}

bool locked_command(uint8_t cmd) {
  return (cmd >= MEAS_SET_LIST && cmd <= MEAS_UNSET_LIST) || cmd == MEAS_UNSET_ALL_LISTS ||
         cmd == MEAS_RESET_ALL_GROUPS;
}

// An element's bytes may be read: memory the address check accepts.
bool readable(uint32_t address, uint8_t size) { return address_check_valid(address, size) == 0; }

// Bytes a group's elements take, up to the first empty element.
uint8_t used_bytes(const Meas_Group& g) {
  uint8_t at = 0;
  for (uint8_t e = 0; e < MEAS_MAX_SIZE_GROUP && g.Size[e] && at + g.Size[e] <= MEAS_MAX_SIZE_GROUP; ++e)
    at = uint8_t(at + g.Size[e]);
  return at;
}

// Samples one group; true when it is due for sending.
bool sample(Meas_Group& g, bool on_change) {
  uint8_t now[MEAS_MAX_SIZE_GROUP] = {0};
  uint8_t at = 0;
  for (uint8_t e = 0; e < MEAS_MAX_SIZE_GROUP && g.Size[e]; ++e) {
    const uint8_t n = g.Size[e];
    if (at + n > MEAS_MAX_SIZE_GROUP) break;
    memcpy(&now[at], u32_to_ptr<const uint8_t>(g.Addresses[e]), n);
    at = uint8_t(at + n);
  }
  const bool changed = memcmp(now, g.Elements, at) != 0;
  memcpy(g.Elements, now, at);
  return on_change ? changed : true;
}

void sample_lists() {
  for (Meas_List& l : Meas.Lists) {
    if (l.FirstGroup == kNoList || !l.Running || !l.Cycletime) continue;
    K_Task_Lock();
    l.LastSent = uint16_t(l.LastSent + MEAS_TICK_MS);
    if (l.LastSent >= l.Cycletime) {
      l.LastSent = 0;
      for (uint16_t gi = l.FirstGroup; gi <= l.LastGroup && gi < MEAS_NUMBER_MAX_GROUP; ++gi)
        if (sample(groups()[gi], l.Event & MEAS_EVENT_ON_CHANGE)) groups()[gi].Sending = 1;
    }
    K_Task_Unlock();
  }
}

void queue_groups() {
  const uint32_t now = time_ms();
  for (uint16_t gi = 0; gi < MEAS_NUMBER_MAX_GROUP && Meas.Running == 1u; ++gi) {
    Meas_Group& g = groups()[gi];
    if (!g.Sending) continue;
    if (Meas.SendExplicitTimeStamp && now - Meas.LastSentTimeStamp > MEAS_TIMESTAMP_PERIOD_MS) {
      uint8_t t[8] = {MEAS_TIMESTAMP_MESSAGE, 0, 0, 0};
      put32(&t[4], now);
      if (!push(t, 8)) {
        Meas.Running = 2;
        break;
      }
      Meas.LastSentTimeStamp = now;
    }
    uint8_t d[8];
    d[0] = uint8_t(gi);
    d[1] = uint8_t((now / 10u) % 256u);
    const uint8_t used = used_bytes(g);
    memcpy(&d[2], g.Elements, used);
    if (!push(d, uint8_t(2u + used))) {
      Meas.Running = 2;
      break;
    }
    g.Sending = 0;
  }
  Meas.TimeStamp = now;
}

void stream_debug_text() {
  if (Meas.DebugState != MEAS_DEBUG_CONNECTED || send_can_free_buffer(CAN0) <= MEAS_DEBUG_TX_RESERVE) return;
  for (;;) {
    uint8_t d[8] = {MEAS_DEBUG_MESSAGE};
    uint8_t n = 0;
    char c;
    while (n < 7u && BRIDGE_GetDebugCharacter(&c)) d[1 + n++] = uint8_t(c);
    if (n == 0u || !push(d, uint8_t(1u + n)) || n < 7u) return;
  }
}

void send_frames() {
  Meas_Circular_Buffer& b = out();
  for (uint8_t i = 0; i < MEAS_MSG_PER_CYCLE && !buffer_empty(); ++i) {
    if (!send_to_tool(b.CanData[b.read], b.Len[b.read])) return;
    b.read = uint16_t((b.read + 1u) % MEAS_BUFFER_SIZE);
    b.isFull = 0;
  }
}

// ------------------------------------------------------------ commands
void set_list(uint8_t* b, const uint8_t* r, uint8_t n) {
  const uint8_t list = r[1], first = r[2], last = r[3];
  if (n != 8u || list >= MEAS_NUMBER_MAX_LIST || first >= MEAS_NUMBER_MAX_GROUP || last >= MEAS_NUMBER_MAX_GROUP ||
      first > last)
    return negative(b, MEAS_SET_LIST, MEAS_NEG_RESP_OUT_OF_RANGE);
  uint16_t cycle = get16(&r[4]);
  if (cycle && cycle < MEAS_TICK_MS) cycle = MEAS_TICK_MS;
  cycle = uint16_t(cycle - cycle % MEAS_TICK_MS);
  Meas_List& l = Meas.Lists[list];
  l.FirstGroup = first;
  l.LastGroup = last;
  l.Cycletime = cycle;
  l.Event = get16(&r[6]);
  l.LastSent = 0;
  l.Running = 0;
  const uint8_t a[3] = {uint8_t(MEAS_SET_LIST | MEAS_POS_RESP), uint8_t(cycle), uint8_t(cycle >> 8)};
  answer(b, a, 3);
}

void set_element(uint8_t* b, const uint8_t* r, uint8_t n) {
  const uint8_t group = r[1], element = r[2], size = r[3];
  const uint32_t address = get32(&r[4]);
  if (n != 8u || group >= MEAS_NUMBER_MAX_GROUP || element >= MEAS_MAX_SIZE_GROUP ||
      (size != 1u && size != 2u && size != 4u) || !readable(address, size))
    return negative(b, MEAS_SET_ELEMENT_FOR_GROUP, MEAS_NEG_RESP_OUT_OF_RANGE);
  // Never the memory of a secret or a password.
  if (SEC_RangeHoldsSecret(address, size)) return negative(b, MEAS_SET_ELEMENT_FOR_GROUP, MEAS_NEG_RESP_ACCESS_DENIED);
  Meas_Group& g = groups()[group];
  const int8_t free_after = int8_t(g.Free + g.Size[element] - size);
  if (free_after < 0) return negative(b, MEAS_SET_ELEMENT_FOR_GROUP, MEAS_NEG_RESP_OUT_OF_RANGE);
  g.Free = free_after;
  g.Size[element] = size;
  g.Addresses[element] = address;
  const uint8_t a[1] = {uint8_t(MEAS_SET_ELEMENT_FOR_GROUP | MEAS_POS_RESP)};
  answer(b, a, 1);
}

void remove_element(uint8_t* b, const uint8_t* r, uint8_t n) {
  const uint8_t group = r[1], element = r[2];
  if (n != 3u || group >= MEAS_NUMBER_MAX_GROUP || element >= MEAS_MAX_SIZE_GROUP ||
      groups()[group].Size[element] == 0u)
    return negative(b, MEAS_REMOVE_ELEMENT_FOR_GROUP, MEAS_NEG_RESP_OUT_OF_RANGE);
  Meas_Group& g = groups()[group];
  g.Free = int8_t(g.Free + g.Size[element]);
  for (uint8_t e = element; e + 1u < MEAS_MAX_SIZE_GROUP; ++e) {
    g.Size[e] = g.Size[e + 1u];
    g.Addresses[e] = g.Addresses[e + 1u];
  }
  g.Size[MEAS_MAX_SIZE_GROUP - 1u] = 0;
  g.Addresses[MEAS_MAX_SIZE_GROUP - 1u] = 0;
  memset(g.Elements, 0, sizeof g.Elements);
  const uint8_t a[3] = {uint8_t(MEAS_REMOVE_ELEMENT_FOR_GROUP | MEAS_POS_RESP), group, element};
  answer(b, a, 3);
}

void send_all_lists(uint8_t* b, uint8_t n) {
  Meas.SendExplicitTimeStamp = n > 1u ? 1u : 0u;
  const uint32_t now = time_ms();
  uint8_t a[8] = {uint8_t(MEAS_SEND_ALL_LISTS | MEAS_POS_RESP), 0, 0, uint8_t(Meas.Running == 2u ? 1u : 0u)};
  put32(&a[4], now);
  Meas.LastSentTimeStamp = Meas.TimeStamp = now;
  for (Meas_List& l : Meas.Lists) {
    if (l.FirstGroup == kNoList) continue;
    l.Running = 1;
    l.LastSent = l.Cycletime;
  }
  if (Meas.Running == 0u) Meas.Running = 1;
  if (Meas.DebugState != MEAS_DEBUG_CONNECTED) {
    clear_buffer();
    start_timer();
  }
  answer(b, a, 8);
}

void stop_all_lists(uint8_t* b) {
  Meas.Running = 0;
  for (Meas_List& l : Meas.Lists) l.Running = 0;
  if (Meas.DebugState != MEAS_DEBUG_CONNECTED) stop_timer();
  uint8_t a[8] = {uint8_t(MEAS_STOP_ALL_LISTS | MEAS_POS_RESP), 0, 0, 0};
  put32(&a[4], time_ms());
  answer(b, a, 8);
}

void get_seed(uint8_t* b, const uint8_t* r, uint8_t n) {
  if (n < 2u || r[1] != 0u) return negative(b, MEAS_GET_SEED, MEAS_NEG_RESP_SEQUENCE);
  if (SEC_KeyRefused(&g_unlock_tries)) return negative(b, MEAS_GET_SEED, MEAS_NEG_RESP_ACCESS_DENIED);
  Meas.key = new_seed();
  Meas.Seed = (n >= 3u && (r[2] & 1u)) ? MEAS_SEED_SENT_FOR_MEAS : MEAS_SEED_INIT;
  uint8_t a[6] = {uint8_t(MEAS_GET_SEED | MEAS_POS_RESP), 4};
  put32(&a[2], Meas.key);
  answer(b, a, 6);
}

void unlock(uint8_t* b, const uint8_t* r, uint8_t n) {
  if (n < 6u || r[1] != 4u) return negative(b, MEAS_UNLOCK, MEAS_NEG_RESP_CMD_SYNTAX);
  if (SEC_KeyRefused(&g_unlock_tries)) {
    Meas.Seed = MEAS_SEED_INIT;
    Meas.key = 0;
    return negative(b, MEAS_UNLOCK, MEAS_NEG_RESP_ACCESS_DENIED);
  }
  if (Meas.Seed != MEAS_SEED_SENT_FOR_MEAS) return negative(b, MEAS_UNLOCK, MEAS_NEG_RESP_SEQUENCE);
  const bool right = get32(&r[2]) == MEAS_KeyOf(Meas.key, secret());
  Meas.Seed = MEAS_SEED_INIT; // one attempt per seed
  Meas.key = 0;
  if (!right) {
    Meas.Current_Protection = 1;
    SEC_KeyWrong(&g_unlock_tries);
    return negative(b, MEAS_UNLOCK, MEAS_NEG_RESP_ACCESS_LOCKED);
  }
  SEC_KeyRight(&g_unlock_tries);
  Meas.Current_Protection = 0;
  const uint8_t a[2] = {uint8_t(MEAS_UNLOCK | MEAS_POS_RESP), 0};
  answer(b, a, 2);
}

void connect(uint8_t* b, const _iso_frame& f) {
  const bool other_tool =
      Meas.State == MEAS_CONNECTED && (f.SourceAddress != Meas.SourceAddress || f.Bus_ID != Meas.Bus_ID);
  if (other_tool) {
    Meas.Current_Protection = 1;
    Meas.Seed = MEAS_SEED_INIT;
  }
  Meas.SourceAddress = f.SourceAddress;
  Meas.Bus_ID = f.Bus_ID;
  Meas.State = MEAS_CONNECTED;
  if (!g_random_ready) {
    bs_init_random();
    g_random_ready = true;
  }
  const uint8_t a[8] = {uint8_t(MEAS_CONNECT | MEAS_POS_RESP),
                        0x01,
                        Meas.Endianness,
                        MEAS_NUMBER_MAX_LIST,
                        MEAS_NUMBER_MAX_GROUP,
                        MEAS_MAX_SIZE_GROUP,
                        0,
                        0};
  answer(b, a, 8);
}

// ---- the commands, one a function (the table after them), each given the
// message block (answered or released), the frame, its data and length
void disconnect(uint8_t* b) {
  Meas.State = MEAS_DISCONNECTED;
  Meas.Seed = MEAS_SEED_INIT;
  Meas.Current_Protection = 1;
  const uint8_t a[1] = {uint8_t(MEAS_DISCONNECT | MEAS_POS_RESP)};
  answer(b, a, 1);
}

void get_status(uint8_t* b) {
  uint8_t a[8] = {uint8_t(MEAS_GET_STATUS | MEAS_POS_RESP), Meas.Running, Meas.Current_Protection, Meas.DebugState};
  put32(&a[4], Meas.LastSentTimeStamp);
  answer(b, a, 8);
}

void reset_one_group(uint8_t* b, const uint8_t* r, uint8_t n) {
  if (n != 2u || r[1] >= MEAS_NUMBER_MAX_GROUP) return negative(b, MEAS_RESET_GROUP, MEAS_NEG_RESP_OUT_OF_RANGE);
  reset_group(groups()[r[1]]);
  const uint8_t a[2] = {uint8_t(MEAS_RESET_GROUP | MEAS_POS_RESP), r[1]};
  answer(b, a, 2);
}

void unset_one_list(uint8_t* b, const uint8_t* r, uint8_t n) {
  if (n != 2u || r[1] >= MEAS_NUMBER_MAX_LIST) return negative(b, MEAS_UNSET_LIST, MEAS_NEG_RESP_OUT_OF_RANGE);
  unset_list(Meas.Lists[r[1]]);
  const uint8_t a[2] = {uint8_t(MEAS_UNSET_LIST | MEAS_POS_RESP), r[1]};
  answer(b, a, 2);
}

void unset_all_lists(uint8_t* b, uint8_t n) {
  if (n != 1u) return negative(b, MEAS_UNSET_ALL_LISTS, MEAS_NEG_RESP_CMD_SYNTAX);
  for (Meas_List& l : Meas.Lists) unset_list(l);
  const uint8_t a[1] = {uint8_t(MEAS_UNSET_ALL_LISTS | MEAS_POS_RESP)};
  answer(b, a, 1);
}

void reset_all_groups(uint8_t* b, uint8_t n) {
  if (n != 1u) return negative(b, MEAS_RESET_ALL_GROUPS, MEAS_NEG_RESP_OUT_OF_RANGE);
  for (uint16_t gi = 0; gi < MEAS_NUMBER_MAX_GROUP; ++gi) reset_group(groups()[gi]);
  const uint8_t a[1] = {uint8_t(MEAS_RESET_ALL_GROUPS | MEAS_POS_RESP)};
  answer(b, a, 1);
}

void connect_debug_line(uint8_t* b) {
  if (!g_timer_on) clear_buffer();
  Meas.DebugState = MEAS_DEBUG_CONNECTED;
  start_timer();
  const uint8_t a[1] = {uint8_t(MEAS_CONNECT_DEBUG_LINE | MEAS_POS_RESP)};
  answer(b, a, 1);
}

void disconnect_debug_line(uint8_t* b) {
  Meas.DebugState = MEAS_DEBUG_DISCONNECTED;
  if (!lists_running()) stop_timer();
  const uint8_t a[1] = {uint8_t(MEAS_DISCONNECT_DEBUG_LINE | MEAS_POS_RESP)};
  answer(b, a, 1);
}

using Frame = _iso_frame;
struct MeasCommand {
  uint8_t cmd;
  void (*run)(uint8_t* b, const Frame& f, const uint8_t* r, uint8_t n);
};
const MeasCommand kCommands[] = {
    {MEAS_CONNECT, [](uint8_t* b, const Frame& f, const uint8_t*, uint8_t) { connect(b, f); }},
    {MEAS_DISCONNECT, [](uint8_t* b, const Frame&, const uint8_t*, uint8_t) { disconnect(b); }},
    {MEAS_GET_STATUS, [](uint8_t* b, const Frame&, const uint8_t*, uint8_t) { get_status(b); }},
    {MEAS_GET_SEED, [](uint8_t* b, const Frame&, const uint8_t* r, uint8_t n) { get_seed(b, r, n); }},
    {MEAS_UNLOCK, [](uint8_t* b, const Frame&, const uint8_t* r, uint8_t n) { unlock(b, r, n); }},
    {MEAS_SET_LIST, [](uint8_t* b, const Frame&, const uint8_t* r, uint8_t n) { set_list(b, r, n); }},
    {MEAS_SET_ELEMENT_FOR_GROUP, [](uint8_t* b, const Frame&, const uint8_t* r, uint8_t n) { set_element(b, r, n); }},
    {MEAS_REMOVE_ELEMENT_FOR_GROUP,
     [](uint8_t* b, const Frame&, const uint8_t* r, uint8_t n) { remove_element(b, r, n); }},
    {MEAS_RESET_GROUP, [](uint8_t* b, const Frame&, const uint8_t* r, uint8_t n) { reset_one_group(b, r, n); }},
    {MEAS_SEND_ALL_LISTS, [](uint8_t* b, const Frame&, const uint8_t*, uint8_t n) { send_all_lists(b, n); }},
    {MEAS_STOP_ALL_LISTS, [](uint8_t* b, const Frame&, const uint8_t*, uint8_t) { stop_all_lists(b); }},
    {MEAS_UNSET_LIST, [](uint8_t* b, const Frame&, const uint8_t* r, uint8_t n) { unset_one_list(b, r, n); }},
    {MEAS_UNSET_ALL_LISTS, [](uint8_t* b, const Frame&, const uint8_t*, uint8_t n) { unset_all_lists(b, n); }},
    {MEAS_RESET_ALL_GROUPS, [](uint8_t* b, const Frame&, const uint8_t*, uint8_t n) { reset_all_groups(b, n); }},
    {MEAS_CONNECT_DEBUG_LINE, [](uint8_t* b, const Frame&, const uint8_t*, uint8_t) { connect_debug_line(b); }},
    {MEAS_DISCONNECT_DEBUG_LINE, [](uint8_t* b, const Frame&, const uint8_t*, uint8_t) { disconnect_debug_line(b); }},
};

} // namespace

uint32_t MEAS_KeyOf(uint32_t seed, uint32_t s) {
  uint32_t k = seed ^ s;
  for (uint32_t i = 1; i <= 4u; ++i) k = ((k << 9) | (k >> 23)) ^ (s + 0x9E3779B9u * i);
  return k;
}

void MEAS_ProcessMessage(uint8_t* b) {
  if (!b) return;
  const _iso_frame& f = frame(b);
  uint8_t r[8];
  memcpy(r, f._data, 8);
  const uint8_t n = f.dlc > 8u ? 8u : f.dlc, cmd = n ? r[0] : 0u;
  const bool from_tool =
      Meas.State == MEAS_CONNECTED && f.SourceAddress == Meas.SourceAddress && f.Bus_ID == Meas.Bus_ID;
  if (n == 0u || (cmd != MEAS_CONNECT && !from_tool)) {
    k_mem_fb_release_s(&MSG_POOL, b);
    return;
  }
  if (locked_command(cmd) && Meas.Current_Protection) return negative(b, cmd, MEAS_NEG_RESP_ACCESS_LOCKED);
  for (const MeasCommand& c : kCommands)
    if (c.cmd == cmd) return c.run(b, f, r, n);
  negative(b, cmd, MEAS_NEG_RESP_CMD_UNKNOWN);
}

void MEAS_ProcessTimer(void) {
  TRACK_TimerStats(MEAS_TIMER);
  if (Meas.Running == 1u) {
    sample_lists();
    queue_groups();
  }
  stream_debug_text();
  send_frames();
}

void MEAS_ProcessTask(void) {
  MEAS_Slot = K_OS_Task_Slot_Get();
  memset(&Meas, 0, sizeof Meas);
  Meas.State = MEAS_DISCONNECTED;
  Meas.Seed = MEAS_SEED_INIT;
  Meas.Endianness = Intel;
  Meas.Current_Protection = 1;
  Meas.DebugState = MEAS_DEBUG_DISCONNECTED;
  for (Meas_List& l : Meas.Lists) unset_list(l);
  for (uint16_t gi = 0; gi < MEAS_NUMBER_MAX_GROUP; ++gi) reset_group(groups()[gi]);
  clear_buffer();
  g_timer_on = false;
  (void)K_Timer_Create(MEAS_TIMER, 0, MEAS_Slot, MEAS_TIMER_EVENT);
  SERVICE_SetReady(SERVICE_MEASURE_READY);
  for (;;) {
    const uint16_t ev = K_Event_Wait(MEAS_MESSAGE_EVENT | MEAS_TIMER_EVENT, 0, K_EVENT_CLEAR_MATCH);
    if (ev & MEAS_TIMER_EVENT) MEAS_ProcessTimer();
    if (ev & MEAS_MESSAGE_EVENT) {
      uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(MEAS_MAILBOX, 0, K_NO_WAIT));
      if (b) MEAS_ProcessMessage(b);
    }
  }
}
