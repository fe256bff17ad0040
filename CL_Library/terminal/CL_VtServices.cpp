// Terminal command services (CL_VtServices.h): the guard, the stack road
// through the terminal client's encoders, the partner road through the
// bridge task and the transport-protocol manager, the scaled services and
// the communication-state evaluation. Runs in the calling task; takes no
// lock of its own (the client takes the stack lock; the partner road only
// posts blocks). Messages: ECU to VT (PGN 0xE700), Request (0xEA00).
#include "CL_VtServices.h"
#include "CL_Partners.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_PoolScaling.h"
#include "CL_Service.h"
#include "CL_TpManager.h"
#include "CL_WorkingSet.h"
#include "Faults_Def.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "stm32f427.h"
#include "time_base.h"
#include "vt_client.h"
#include "vt_command_bytes.h"
#include "isobus_names.h"

// Turns each terminal command into one send and reports the outcome as a small code. A guarded
// service evaluates the communication state, sends through the client in ISOLIB_EcuVT or as a
// self-built message, then evaluates again to decide whether the caller must sleep. The pool-load
// services take the same two roads without that guard. Scaled services first convert the geometry
// and then call the plain ones, so scaling happens before either road is chosen. The pacing
// variables below and ISO_Application.VT carry the state from one evaluation to the next,
// whichever task makes it.
uint8_t VT_TimePaused = 25;
uint8_t VT_ReturnToNormal = 25;
uint8_t VT_ActivePause = 40;
// A namespace-scope const is local to its source file in C++; the extern declaration in the header
// is what makes this one visible to other files.
const uint16_t VT_BusyTime = 100;
uint8_t VT_BusyState;
uint32_t VT_startBusyTime;

namespace {

constexpr uint8_t kFF = 0xFF;
constexpr uint8_t kVtPduFormat = ISOBUS_PF_ECU_TO_VT;
constexpr uint8_t kRequestPduFormat = ISOBUS_PF_REQUEST;
constexpr uint8_t kTerminalServiceId = 254u; // transport service of the terminal's long messages
constexpr uint16_t kGuardedBlocks = 600u;    // blocks of the first guarded pool
constexpr uint16_t kParsePointersManufacturer = 33u;

// Together these put 16-bit values on the bus low byte first: object 60012 is 0xEA6C and goes out
// as 0x6C, 0xEA.
inline uint8_t lo(uint32_t v) { return uint8_t(v); }
inline uint8_t hi(uint32_t v) { return uint8_t(v >> 8); }

// The guard around one command: `send` is the stack road or the partner road.
template <class Send> uint8_t guarded(Send send) {
  // This first evaluation can itself change the state. When the load has dropped far enough, it
  // moves off to throttled and the command goes through; otherwise nothing is sent and the caller
  // gets 253.
  if (VT_EvaluateCommunicationState() == VT_COMM_OFF) return VT_RESULT_COMM_OFF;
  const uint8_t r = uint8_t(send());
  // Evaluated again because the send may have taken a block and raised the load. In the throttled
  // state 254 replaces the result of the send, so 254 does not tell whether the command was
  // accepted. A change to off at this point still returns the result of the send, and the next
  // command is the first one stopped.
  if (VT_EvaluateCommunicationState() == VT_COMM_THROTTLED) {
    K_Task_Wait(VT_TimePaused);
    return VT_RESULT_THROTTLED;
  }
  return r;
}

// A guarded command: through the terminal client in use, else the partner road.
template <class Stack, class Partner> uint8_t command(Stack stack, Partner partner) {
  // The road is chosen inside the guard, after the first evaluation, which may have slept. Both
  // callables must describe the same command, since the caller cannot see which one ran.
  return guarded([&]() -> uint8_t { return ISOLIB_EcuVT ? uint8_t(stack(ISOLIB_EcuVT)) : partner(); });
}

// An unguarded command of the pool-load dialogue.
template <class Stack, class Partner> uint8_t unguarded(Stack stack, Partner partner) {
  // Results are passed on as they come: no evaluation, no sleep, and so no 253 or 254 made here.
  return ISOLIB_EcuVT ? uint8_t(stack(ISOLIB_EcuVT)) : partner();
}

// Common path of the fixed-size partner commands: eight bytes are always given, so the frame
// always has a length of 8. The callers fill unused bytes with 0xFF.
uint8_t send8(uint8_t partner, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6,
              uint8_t b7) {
  const uint8_t d[8] = {b0, b1, b2, b3, b4, b5, b6, b7};
  return VT_SendMessageToVT(partner, 8, d);
}

uint8_t send_code(uint8_t partner, uint8_t code) { return send8(partner, code, kFF, kFF, kFF, kFF, kFF, kFF, kFF); }

// Reads exactly seven bytes and looks for no terminator. The label must have seven readable bytes,
// so the caller has to pad a shorter name. A null label must be caught before this call.
uint8_t send_label(uint8_t partner, uint8_t code, const char* label) {
  const uint8_t* l = reinterpret_cast<const uint8_t*>(label);
  return send8(partner, code, l[0], l[1], l[2], l[3], l[4], l[5], l[6]);
}

// The terminal's address and bus for the partner road: false when unknown.
bool destination(uint8_t partner, uint8_t* address, uint8_t* bus) {
  // A member ignores the partner index and takes the address held in ISO_Application.VT, always on
  // the ISOBUS. Other positions look it up in the partner list, where NO_PARTNER is first replaced
  // by the terminal's identifier.
  if (ISO_Application.WS_Position == WS_POSITION_MEMBER) {
    *address = ISO_Application.VT.Address;
    *bus = CL_BUS_ISOBUS;
  } else {
    if (partner == NO_PARTNER) partner = ADRMG_GetVTIdentifier();
    *address = ADRMG_GetPartnerAddress(partner);
    *bus = ADRMG_GetPartnerBusIdentifier(partner);
  }
  // Address 0 counts as not known, 254 and 255 are the null and global addresses of the network,
  // and bus 255 is refused. On false the outputs may already be written and must not be used.
  return *address != 0u && *address < 254u && *bus < 255u;
}

// A frame block for the terminal: null when no block is free.
uint8_t* frame_block(uint8_t address, uint8_t bus, uint8_t pdu_format, uint8_t priority) {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return nullptr;
  // Clears the whole block, so that fields not set below or by the caller are zero.
  // VT_SendRequestToVT relies on this for its third data byte.
  memset(b, 0, CL_MSG_SIZE);
  _iso_frame& f = reinterpret_cast<CL_Message*>(b)->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = address;
  // For a destination-specific message the PDU-specific field set above holds the receiver's
  // address, which makes this a message to one terminal and not a broadcast.
  f.PDU_Format = pdu_format;
  f.Priority = priority & 7u;
  f.EDP_DP = 0;
  f.Entry_info = 0;
  f.Bus_ID = bus;
  f.msg_type = EXTERNAL_MESSAGE;
  return b;
}

uint8_t hand_to_bridge(uint8_t* b, uint32_t caller, uint32_t env) {
  // Once accepted, the block belongs to the bridge and must not be touched here again. If it is
  // refused, the block is still ours and goes back to the pool after the fault is recorded;
  // without the release each refusal would lose one block.
  if (BRIDGE_SendMesgToTask(b) == K_OK) return 1;
  Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller, env);
  k_mem_fb_release_s(&MSG_POOL, b);
  return 0;
}

// A long message through the transport-protocol manager: `fill` writes its
// `size` bytes into a managed-memory handle, which the manager then owns.
template <class Fill> uint8_t send_long(uint8_t partner, uint32_t size, Fill fill) {
  uint8_t address = 0, bus = 0;
  if (!destination(partner, &address, &bus)) return 0;
  // Handle 0 means no memory was given. From here on every failing path releases the handle; only
  // a successful hand-over leaves it to the manager.
  const uint16_t h = MEM_AllocMemory(size);
  uint8_t* m = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!m) {
    if (h) MEM_ReleaseMemory(h); // a handle without memory is not kept
    return 0;
  }
  // The message is written completely before the manager sees the handle. `fill` runs within this
  // call, so the lambdas may capture the caller's text and arguments by reference.
  fill(m);
  if (TPMG_SendFile(ISOBUS_PGN_ECU_TO_VT, address, bus, size, nullptr, h, kTerminalServiceId) == 0u) {
    MEM_ReleaseMemory(h);
    return 0;
  }
  return 1;
}

bool display_works(void) {
  const _DisplayStruct_t& vt = ISO_Application.VT;
  return vt.State > 1u || vt.Properties.UseEmergencyOP != 0u;
}

// The scale of the scaled services: the caller's on the master (0 = the
// pool's data-mask scale), none elsewhere.
int32_t effective_scale(int16_t scale) {
  // The callers scale only when the result is above 1. The 0 returned here therefore means that
  // the geometry is sent as given, which keeps ECUs other than the master from scaling.
  if (MASTER_ECU != 1u) return 0;
  if (scale != 0) return scale;
  uint16_t s = 0, x = 0, y = 0;
  // The two offsets are fetched because the call delivers all three values; only the scale is used
  // here.
  OP_DefaultPoolResizingCommand(&s, &x, &y);
  return s;
}

// Rounds to the nearest pixel, with an exact half going down. At scale 50, a size of 11 gives (550
// + 19) / 40 = 14 for 13.75, while 10 gives 519 / 40 = 12 for 12.5. A scale of 40 leaves the size
// unchanged.
uint16_t scale_size(uint16_t v, int32_t s) { return uint16_t((uint32_t(v) * uint32_t(s) + 19u) / 40u); }

int16_t scale_position(int32_t v, int32_t s) {
  // Integer division cuts toward zero, so the rounding term takes the sign of the value. Moves to
  // either side then have equal length: at scale 50, 11 becomes 14 and -11 becomes -569 / 40 =
  // -14. Adding 19 in both cases would shorten negative moves.
  const int32_t p = v >= 0 ? (v * s + 19) / 40 : (v * s - 19) / 40;
  return int16_t(p);
}

} // namespace

// ------------------------------------------------------------ communication state
uint8_t VT_EvaluateCommunicationState(void) {
  _DisplayStruct_t& vt = ISO_Application.VT;
  // Without a client neither load nor busy time is measured and the state is normal, so commands
  // sent without a client are neither throttled nor stopped by it.
  if (!ISOLIB_EcuVT) {
    // A guarded command evaluates twice, so a member without a client waits here twice for each
    // command: once before the send and once after it.
    if (WORKING_SET == 1u && MASTER_ECU == 0u && VT_DISPLAY == 1u) K_Task_Wait(4); // paces a member's commands
    vt.CommState = VT_COMM_NORMAL;
    return vt.CommState;
  }
  const int32_t used = cmx_memory_s.buf[0].counter;
  // The counter is clamped at zero before the unsigned arithmetic, as a negative value would turn
  // into a huge load. The division drops the fraction: 239 blocks give 39 and 240 give 40, the
  // default throttling threshold.
  vt.CommLoad = uint8_t(used <= 0 ? 0 : uint32_t(used) * 100u / kGuardedBlocks);
  const uint8_t busy = vt.BusyCodes & VT_BUSY_MASK;
  if (busy) {
    // VT_BusyState still holds the bits of the previous evaluation. Only the change from no bits
    // to some starts the clock; a change from one busy bit to another keeps it running. The first
    // busy evaluation therefore measures about 0 ms, and the time grows only as further
    // evaluations are made.
    if (!VT_BusyState) VT_startBusyTime = time_ms();
    // Unsigned subtraction stays right when the millisecond counter wraps. The result is capped
    // below because CommBusyTime has 16 bits; without the cap, a terminal busy for 65536 ms would
    // appear to be busy for 0 ms.
    const uint32_t t = time_ms() - VT_startBusyTime;
    vt.CommBusyTime = uint16_t(t > 0xFFFFu ? 0xFFFFu : t);
  } else {
    vt.CommBusyTime = 0;
  }
  VT_BusyState = busy;
  const uint8_t before = vt.CommState;
  uint8_t now = before;
  // One evaluation moves at most one state, so even a load of 100 first gives throttled. The gaps
  // between thresholds stop the state from flickering: with the defaults and no busy time, loads
  // of 39, 40, 30 and 24 give normal, throttled, throttled and normal.
  switch (before) {
  case VT_COMM_NORMAL:
    // Either cause is enough to throttle, while the way back to normal needs both the load and the
    // busy time below their limits.
    if (vt.CommLoad >= VT_ActivePause || vt.CommBusyTime >= VT_BusyTime) now = VT_COMM_THROTTLED;
    break;
  case VT_COMM_THROTTLED:
    // A terminal that stays busy at low load remains throttled. Only the load leads on to off, so
    // busy time alone slows the callers but never stops them.
    if (vt.CommLoad < VT_ReturnToNormal && vt.CommBusyTime < VT_BusyTime)
      now = VT_COMM_NORMAL;
    else if (vt.CommLoad >= VT_COMM_OFF_LOAD)
      now = VT_COMM_OFF;
    break;
  case VT_COMM_OFF:
    // Leaves off for throttled and not for normal, so callers are still paced while the remaining
    // blocks drain.
    if (vt.CommLoad < VT_COMM_ON_LOAD) now = VT_COMM_THROTTLED;
    break;
  default:
    // A stored value outside the three states is brought back to normal and reported like any
    // other change.
    now = VT_COMM_NORMAL;
    break;
  }
  if (now != before) {
    // Stored before the application is told. A guarded command sent from inside that event
    // evaluates again and must start from the new state, or it would report the same change a
    // second time.
    vt.CommState = now;
    UI_ProcessCommunicationStateEvent(now);
    // The fault follows the off state only: it is set on entering off and reset on leaving it.
    // Changes between normal and throttled reach the application but raise no fault.
    if (before == VT_COMM_THROTTLED && now == VT_COMM_OFF) {
      Fault_SetFault(&Fault__VT_CommOff, vt.BusyCodes, vt.CommLoad);
      Printf("\r\nVT Comm Off ");
    } else if (before == VT_COMM_OFF) {
      Fault_ResetFault(&Fault__VT_CommOff);
      Printf("\r\nVT Comm On ");
    }
  }
  vt.CommState = now;
  return now;
}

void VT_SetCommunicationParameters(uint8_t pause_ms, uint8_t return_to_normal, uint8_t active_pause) {
  // An out-of-range value is ignored without notice and leaves the old setting in place; the other
  // two values are still looked at.
  if (pause_ms >= 5u && pause_ms <= 100u) VT_TimePaused = pause_ms;
  // Compared with the new active-pause argument, not the stored one, so both loads can be raised
  // in one call. From 25 and 40, the pair 45 and 60 is accepted, although 45 lies above the old
  // 40.
  if (return_to_normal >= 5u && return_to_normal < active_pause) VT_ReturnToNormal = return_to_normal;
  // Must come after the line above, since it compares with the return-to-normal load just stored.
  // From 25 and 40, the pair 10 and 20 works because 20 is checked against 10; against the old 25
  // it would be refused.
  if (active_pause > VT_ReturnToNormal && active_pause <= 85u) VT_ActivePause = active_pause;
}

// ------------------------------------------------------------ partner road
__attribute__((noinline)) uint8_t VT_SendMessageToVT(uint8_t partner, uint8_t length, const uint8_t* data) {
  // Taken at the start so that a refusal by the bridge can be recorded with the place of the call;
  // it has no other use.
  const uint32_t caller = CALLER_ADDRESS();
  if (!data || length > 8u) return 0;
  uint8_t address = 0, bus = 0;
  // All checks that can fail without a block come before the block is taken, so these early
  // returns have nothing to release.
  if (!destination(partner, &address, &bus)) return 0;
  uint8_t* b = frame_block(address, bus, kVtPduFormat, VT_PRIORITY);
  if (!b) return 0;
  _iso_frame& f = reinterpret_cast<CL_Message*>(b)->ISO_msg;
  f.dlc = length;
  // Fills the data with 0xFF first and then copies the message over it, so bytes beyond `length`
  // hold 0xFF and not the zeros left by frame_block.
  memset(f._data, kFF, 8);
  memcpy(f._data, data, length);
  return hand_to_bridge(b, caller, CL_ExtFrameFaultWord(b)); // address, 0xE7, code, byte 2
}

__attribute__((noinline)) uint8_t VT_SendRequestToVT(uint8_t partner, uint16_t pgn) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t address = 0, bus = 0;
  if (!destination(partner, &address, &bus)) return 0;
  uint8_t* b = frame_block(address, bus, kRequestPduFormat, 6);
  if (!b) return 0;
  _iso_frame& f = reinterpret_cast<CL_Message*>(b)->ISO_msg;
  // A request carries the wanted PGN in three bytes, low byte first. `pgn` has 16 bits, so the
  // third byte is always 0 and is already cleared by frame_block: 0xE700 goes out as 0x00, 0xE7,
  // 0x00.
  f.dlc = 3;
  f._data[0] = lo(pgn);
  f._data[1] = hi(pgn);
  // The fault word packs both PGNs and the address: a request for 0xE700 to address 0x26 gives
  // 0xE700EA26.
  return hand_to_bridge(b, caller, uint32_t(pgn) << 16 | ISOBUS_PGN_REQUEST | address);
}

uint8_t VT_SendWorkingSetMaintenance_WithPartner(uint8_t partner, uint8_t initiating) {
  // A working set of VT version 2 (or of no declared version, 255) leaves
  // bytes 2 and 3 reserved, as the stack's own maintenance does.
  if (ECU_VTCompliance < 3u || ECU_VTCompliance == 255u) return send8(partner, 0xFF, kFF, kFF, kFF, kFF, kFF, kFF, kFF);
  // The first 0xFF is the message code itself, not a reserved byte.
  return send8(partner, 0xFF, initiating, ECU_VTCompliance, kFF, kFF, kFF, kFF, kFF);
}

uint8_t VT_HideShowObject_WithPartner(uint8_t p, uint16_t object, uint8_t state) {
  return send8(p, vt_command_hide_show_object, lo(object), hi(object), state, kFF, kFF, kFF, kFF);
}
uint8_t VT_EnableDisableObject_WithPartner(uint8_t p, uint16_t object, uint8_t state) {
  return send8(p, vt_command_enable_disable_object, lo(object), hi(object), state, kFF, kFF, kFF, kFF);
}
uint8_t VT_SelectInputObject_WithPartner(uint8_t p, uint16_t object, uint8_t open) {
  return send8(p, vt_command_select_input_object, lo(object), hi(object), open, kFF, kFF, kFF, kFF);
}
uint8_t VT_ControlAudio_WithPartner(uint8_t p, uint8_t repetitions, uint16_t frequency_hz, uint16_t on_ms,
                                    uint16_t off_ms) {
  return send8(p, vt_command_control_audio_signal, repetitions, lo(frequency_hz), hi(frequency_hz), lo(on_ms),
               hi(on_ms), lo(off_ms), hi(off_ms));
}
uint8_t VT_ChangeChildLocation_WithPartner(uint8_t p, uint16_t object, uint16_t parent, uint8_t x, uint8_t y) {
  // The parent goes into the message before the object, the reverse of the parameter order. The
  // offsets are sent as they come, already biased by 127.
  return send8(p, vt_command_change_child_location, lo(parent), hi(parent), lo(object), hi(object), x, y, kFF);
}
uint8_t VT_ChangeSize_WithPartner(uint8_t p, uint16_t object, uint16_t width, uint16_t height) {
  return send8(p, vt_command_change_size, lo(object), hi(object), lo(width), hi(width), lo(height), hi(height), kFF);
}
uint8_t VT_ChangeBackgroundColour_WithPartner(uint8_t p, uint16_t object, uint8_t colour) {
  return send8(p, vt_command_change_background_colour, lo(object), hi(object), colour, kFF, kFF, kFF, kFF);
}
uint8_t VT_ChangeNumericValue_WithPartner(uint8_t p, uint16_t object, uint32_t value) {
  // Byte 3 is reserved, so the value starts at byte 4, low byte first: 1000 is sent as 0xE8, 0x03,
  // 0x00, 0x00.
  return send8(p, vt_command_change_numeric_val, lo(object), hi(object), kFF, uint8_t(value), uint8_t(value >> 8),
               uint8_t(value >> 16), uint8_t(value >> 24));
}
uint8_t VT_ChangeEndPoint_WithPartner(uint8_t p, uint16_t object, uint16_t width, uint16_t height, uint8_t direction) {
  return send8(p, vt_command_change_end_point, lo(object), hi(object), lo(width), hi(width), lo(height), hi(height),
               direction);
}
uint8_t VT_ChangeLineAttributes_WithPartner(uint8_t p, uint16_t object, uint8_t colour, uint8_t width,
                                            uint16_t line_art) {
  return send8(p, vt_command_change_line_attributes, lo(object), hi(object), colour, width, lo(line_art), hi(line_art),
               kFF);
}
uint8_t VT_ChangeFillAttributes_WithPartner(uint8_t p, uint16_t object, uint8_t type, uint8_t colour,
                                            uint16_t pattern) {
  return send8(p, vt_command_change_fill_attributes, lo(object), hi(object), type, colour, lo(pattern), hi(pattern),
               kFF);
}
uint8_t VT_ChangeActiveMask_WithPartner(uint8_t p, uint16_t working_set, uint16_t mask) {
  return send8(p, vt_command_change_active_mask, lo(working_set), hi(working_set), lo(mask), hi(mask), kFF, kFF, kFF);
}
uint8_t VT_ChangeSoftkeyMask_WithPartner(uint8_t p, uint8_t mask_type, uint16_t mask, uint16_t softkey_mask) {
  return send8(p, vt_command_change_soft_key_mask, mask_type, lo(mask), hi(mask), lo(softkey_mask), hi(softkey_mask),
               kFF, kFF);
}
uint8_t VT_ChangeAttribute_WithPartner(uint8_t p, uint16_t object, uint8_t attribute, uint32_t value) {
  return send8(p, vt_command_change_attribute, lo(object), hi(object), attribute, uint8_t(value), uint8_t(value >> 8),
               uint8_t(value >> 16), uint8_t(value >> 24));
}
uint8_t VT_ChangeListItem_WithPartner(uint8_t p, uint16_t list, uint8_t index, uint16_t object) {
  return send8(p, vt_command_change_list_item, lo(list), hi(list), index, lo(object), hi(object), kFF, kFF);
}

uint8_t VT_ChangeStringValue_WithPartner(uint8_t p, uint16_t object, const char* text, uint16_t length) {
  // A null text is accepted together with length 0, which empties the string on the terminal.
  if (!text && length) return 0;
  // At least 8 bytes, padded with 0xFF.
  if (vt_change_string_value_size(length) <= 8u) {
    // The size check above guarantees that the encoded message fits this buffer; the encoder
    // overwrites only what it needs and the 0xFF padding remains behind it.
    uint8_t d[8];
    memset(d, kFF, sizeof d);
    vt_encode_change_string_value(d, object, text, length);
    return VT_SendMessageToVT(p, 8, d);
  }
  return send_long(p, vt_change_string_value_size(length),
                   [&](uint8_t* m) { vt_encode_change_string_value(m, object, text, length); });
}

uint8_t VT_ChangeChildPosition_WithPartner(uint8_t p, uint16_t object, uint16_t parent, int16_t x, int16_t y) {
  // Two object ids and two 16-bit coordinates after the command code make 9 bytes, one too many
  // for a single frame, so there is no short form as there is for strings.
  return send_long(p, VT_CHANGE_CHILD_POSITION_SIZE,
                   [&](uint8_t* m) { vt_encode_change_child_position(m, parent, object, x, y); });
}

uint8_t VT_GetMemory_WithPartner(uint8_t p, uint32_t required_bytes) {
  return send8(p, vt_command_get_memory, kFF, uint8_t(required_bytes), uint8_t(required_bytes >> 8),
               uint8_t(required_bytes >> 16), uint8_t(required_bytes >> 24), kFF, kFF);
}
uint8_t VT_NumberOfSoftkeys_WithPartner(uint8_t p) { return send_code(p, vt_command_get_number_of_soft_keys); }
uint8_t VT_GetTextFontData_WithPartner(uint8_t p) { return send_code(p, vt_command_get_text_font_data); }
uint8_t VT_GetHardware_WithPartner(uint8_t p) { return send_code(p, vt_command_get_hardware); }
uint8_t VT_GetVersions_WithPartner(uint8_t p) { return send_code(p, vt_command_get_versions); }
uint8_t VT_EndOfObjectPool_WithPartner(uint8_t p) { return send_code(p, vt_command_end_of_object_pool); }
uint8_t VT_StoreVersion_WithPartner(uint8_t p, const char* label) {
  return label ? send_label(p, vt_command_store_version, label) : 0u;
}
uint8_t VT_LoadVersion_WithPartner(uint8_t p, const char* label) {
  return label ? send_label(p, vt_command_load_version, label) : 0u;
}
uint8_t VT_DeleteVersion_WithPartner(uint8_t p, const char* label) {
  return label ? send_label(p, vt_command_delete_version, label) : 0u;
}

// ------------------------------------------------------------ guarded services
uint8_t VT_HideShowObject(uint16_t object, uint8_t state) {
  // Pattern of the guarded services: the first callable runs when a client is in use, the second
  // when there is none. NO_PARTNER lets destination() find the terminal.
  return command([&](VT_client* c) { return vt_transmitter_show_container(c, object, state); },
                 [&] { return VT_HideShowObject_WithPartner(NO_PARTNER, object, state); });
}
uint8_t VT_ShowObject(uint16_t object) { return VT_HideShowObject(object, 1); }
uint8_t VT_HideObject(uint16_t object) { return VT_HideShowObject(object, 0); }

uint8_t VT_EnableDisableObject(uint16_t object, uint8_t state) {
  return command([&](VT_client* c) { return vt_transmitter_enable_input_object(c, object, state); },
                 [&] { return VT_EnableDisableObject_WithPartner(NO_PARTNER, object, state); });
}
uint8_t VT_EnableObject(uint16_t object) { return VT_EnableDisableObject(object, 1); }
uint8_t VT_DisableObject(uint16_t object) { return VT_EnableDisableObject(object, 0); }

uint8_t VT_SelectInputObject(uint16_t object, uint8_t open) {
  return command([&](VT_client* c) { return vt_transmitter_select_input_object(c, object, open); },
                 [&] { return VT_SelectInputObject_WithPartner(NO_PARTNER, object, open); });
}

uint8_t VT_ControlAudio(uint8_t repetitions, uint16_t frequency_hz, uint16_t on_ms, uint16_t off_ms) {
  return command(
      [&](VT_client* c) { return vt_transmitter_control_audio_signal(c, repetitions, frequency_hz, on_ms, off_ms); },
      [&] { return VT_ControlAudio_WithPartner(NO_PARTNER, repetitions, frequency_hz, on_ms, off_ms); });
}

uint8_t VT_BasicChangeChildLocation(uint16_t object, uint16_t parent, uint8_t x, uint8_t y) {
  return command(
      [&](VT_client* c) {
        // The client takes signed offsets, so the bias is removed on this road: x = 137 becomes
        // +10 and 127 becomes 0. The partner road sends the biased bytes unchanged.
        return vt_transmitter_change_child_location(c, parent, object, int16_t(x - 127), int16_t(y - 127));
      },
      [&] { return VT_ChangeChildLocation_WithPartner(NO_PARTNER, object, parent, x, y); });
}

uint8_t VT_BasicChangeSize(uint16_t object, uint16_t width, uint16_t height) {
  return command([&](VT_client* c) { return vt_transmitter_change_size(c, object, width, height); },
                 [&] { return VT_ChangeSize_WithPartner(NO_PARTNER, object, width, height); });
}

uint8_t VT_ChangeBackgroundColour(uint16_t object, uint8_t colour) {
  return command([&](VT_client* c) { return vt_transmitter_change_background_color(c, object, colour); },
                 [&] { return VT_ChangeBackgroundColour_WithPartner(NO_PARTNER, object, colour); });
}

uint8_t VT_ChangeNumericValue(uint16_t object, uint32_t value) {
  return command(
      [&](VT_client* c) { return display_works() ? vt_transmitter_change_numeric_value(c, object, value) : 0; },
      [&] { return display_works() ? VT_ChangeNumericValue_WithPartner(NO_PARTNER, object, value) : uint8_t(0); });
}

uint8_t VT_BasicChangeEndPoint(uint16_t object, uint16_t width, uint16_t height, uint8_t direction) {
  return command([&](VT_client* c) { return vt_transmitter_change_end_point(c, object, width, height, direction); },
                 [&] { return VT_ChangeEndPoint_WithPartner(NO_PARTNER, object, width, height, direction); });
}

uint8_t VT_ChangeLineAttributes(uint16_t object, uint8_t colour, uint8_t width, uint16_t line_art) {
  return command(
      [&](VT_client* c) { return vt_transmitter_change_line_attributes(c, object, colour, width, line_art); },
      [&] { return VT_ChangeLineAttributes_WithPartner(NO_PARTNER, object, colour, width, line_art); });
}

uint8_t VT_ChangeFillAttributes(uint16_t object, uint8_t type, uint8_t colour, uint16_t pattern) {
  return command([&](VT_client* c) { return vt_transmitter_change_fill_attributes(c, object, type, colour, pattern); },
                 [&] { return VT_ChangeFillAttributes_WithPartner(NO_PARTNER, object, type, colour, pattern); });
}

uint8_t VT_ChangeActiveMask(uint16_t working_set, uint16_t mask) {
  // Replaced before the check below, so a mask equal to the display's own working-set object is
  // refused in this case too.
  if (working_set == 0xFFFFu) working_set = DISP_WorkingSet;
  if (mask == 0u || mask == working_set) {
    Printf("\r\nInvalid data mask %u", unsigned(mask));
    return 0;
  }
  const uint8_t r = command([&](VT_client* c) { return vt_transmitter_change_active_mask_ex(c, working_set, mask); },
                            [&] { return VT_ChangeActiveMask_WithPartner(NO_PARTNER, working_set, mask); });
  // Printed whatever the result, so this line in the log does not prove that the command was sent.
  Printf("\r\nChange active mask %u", unsigned(mask));
  return r;
}

uint8_t VT_ChangeSoftkeyMask(uint8_t mask_type, uint16_t mask, uint16_t softkey_mask) {
  // The mask type is the last argument of the client's call but the first of the partner form;
  // keep the two orders apart when editing.
  return command([&](VT_client* c) { return vt_transmitter_change_soft_key_mask(c, mask, softkey_mask, mask_type); },
                 [&] { return VT_ChangeSoftkeyMask_WithPartner(NO_PARTNER, mask_type, mask, softkey_mask); });
}

uint8_t VT_ChangeAttribute(uint16_t object, uint8_t attribute, uint32_t value) {
  return command([&](VT_client* c) { return vt_transmitter_change_attribute(c, object, attribute, value); },
                 [&] { return VT_ChangeAttribute_WithPartner(NO_PARTNER, object, attribute, value); });
}

uint8_t VT_ChangeListItem(uint16_t list, uint8_t index, uint16_t object) {
  return command([&](VT_client* c) { return vt_transmitter_change_list_item(c, list, index, object); },
                 [&] { return VT_ChangeListItem_WithPartner(NO_PARTNER, list, index, object); });
}

uint8_t VT_ChangeStringValue(uint16_t object, const char* text, uint16_t length) {
  return command(
      [&](VT_client* c) { return display_works() ? vt_transmitter_change_string_value(c, object, text, length) : 0; },
      [&] {
        return display_works() ? VT_ChangeStringValue_WithPartner(NO_PARTNER, object, text, length) : uint8_t(0);
      });
}

uint8_t VT_ParsePointers(uint8_t parse) {
  const _DisplayStruct_t& vt = ISO_Application.VT;
  // Other makes get 0 at once, before any evaluation or pause.
  if (vt.Properties.VTName._All_Fields.ManufacturerCode != kParsePointersManufacturer) return 0;
  // Sent as a plain frame to the terminal's own identifier even while a client is in use, so this
  // command does not pass through the client's encoder.
  return guarded([&] { return send8(vt.Identifier, 0x6B, 1, parse, kFF, kFF, kFF, kFF, kFF); });
}

// ------------------------------------------------------------ scaled services
uint8_t VT_ChangeSize(uint16_t object, uint16_t width, uint16_t height, int16_t scale) {
  const int32_t s = effective_scale(scale);
  // At scale 60, a width of 100 becomes 6019 / 40 = 150. Scales of 1 and below leave both values
  // as given.
  if (s > 1) width = scale_size(width, s), height = scale_size(height, s);
  return VT_BasicChangeSize(object, width, height);
}

uint8_t VT_ChangeEndPoint(uint16_t object, uint16_t width, uint16_t height, uint8_t direction, int16_t scale) {
  const int32_t s = effective_scale(scale);
  // Only the extent is scaled; the direction is a code, not a length, and passes unchanged.
  if (s > 1) width = scale_size(width, s), height = scale_size(height, s);
  return VT_BasicChangeEndPoint(object, width, height, direction);
}

uint8_t VT_ChangeChildLocation(uint16_t object, uint16_t parent, uint8_t x, uint8_t y, int16_t scale) {
  const int32_t s = effective_scale(scale);
  if (s <= 1) return VT_BasicChangeChildLocation(object, parent, x, y);
  // The bias must come off before scaling, or the neutral 127 would itself be scaled into a move.
  // The whole distance is scaled once and split afterwards, so rounding happens once and not at
  // each part.
  int32_t dx = scale_position(int32_t(x) - 127, s), dy = scale_position(int32_t(y) - 127, s);
  uint8_t r = 0;
  // One command carries at most 127 pixels per axis. For x = 227 at scale 120 the offset 100
  // becomes 300 and is sent as 127, 127 and 46, in bytes 254, 254 and 173. The loop body runs at
  // least once, so a zero move still sends one command.
  do {
    auto step = [](int32_t& rest) -> uint8_t {
      // Takes the next part off `rest`. An axis that is already finished has rest 0 and yields
      // 127, no move, while the other axis goes on.
      if (rest >= -127 && rest <= 127) {
        const uint8_t b = uint8_t(rest + 127);
        rest = 0;
        return b;
      }
      const int32_t part = rest > 0 ? 127 : -127;
      rest -= part;
      return uint8_t(part + 127);
    };
    const uint8_t bx = step(dx), by = step(dy);
    // Each part is a guarded command of its own and may sleep when throttled. The value returned
    // in the end is that of the last part.
    r = VT_BasicChangeChildLocation(object, parent, bx, by);
  } while (dx != 0 || dy != 0);
  return r;
}

uint8_t VT_ChangeChildPosition(uint16_t object, uint16_t parent, int16_t x, int16_t y, int16_t scale,
                               uint8_t parent_is_data_mask) {
  const int32_t s = effective_scale(scale);
  if (s > 1) x = scale_position(x, s), y = scale_position(y, s);
  // The offsets are added after scaling and are not scaled themselves; they apply even when the
  // position was left unscaled. At scale 60 with an x offset of 12, x = 40 becomes 2419 / 40 = 60
  // and then 72.
  if (MASTER_ECU == 1u && parent_is_data_mask == 1u) {
    uint16_t sc = 0, xo = 0, yo = 0;
    OP_DefaultPoolResizingCommand(&sc, &xo, &yo);
    x = int16_t(x + int16_t(xo));
    y = int16_t(y + int16_t(yo));
  }
  return command([&](VT_client* c) { return vt_transmitter_change_child_position(c, parent, object, x, y); },
                 [&] { return VT_ChangeChildPosition_WithPartner(NO_PARTNER, object, parent, x, y); });
}

// ------------------------------------------------------------ pool-load services
uint8_t VT_GetMemory(uint32_t required_bytes) {
  // Pattern of the pool-load services: the same two roads as the guarded ones, but usable while
  // the communication state is off.
  return unguarded([&](VT_client* c) { return vt_transmitter_get_memory(c, required_bytes); },
                   [&] { return VT_GetMemory_WithPartner(NO_PARTNER, required_bytes); });
}
uint8_t VT_NumberOfSoftkeys(void) {
  return unguarded([](VT_client* c) { return vt_transmitter_get_number_of_soft_keys(c); },
                   [] { return VT_NumberOfSoftkeys_WithPartner(NO_PARTNER); });
}
uint8_t VT_GetTextFontData(void) {
  return unguarded([](VT_client* c) { return vt_transmitter_get_text_font_data(c); },
                   [] { return VT_GetTextFontData_WithPartner(NO_PARTNER); });
}
uint8_t VT_GetHardware(void) {
  return unguarded([](VT_client* c) { return vt_transmitter_get_hardware(c); },
                   [] { return VT_GetHardware_WithPartner(NO_PARTNER); });
}
uint8_t VT_GetVersions(void) {
  return unguarded([](VT_client* c) { return vt_transmitter_get_versions(c); },
                   [] { return VT_GetVersions_WithPartner(NO_PARTNER); });
}
uint8_t VT_EndOfObjectPool(void) {
  return unguarded([](VT_client* c) { return vt_transmitter_end_of_object_pool(c); },
                   [] { return VT_EndOfObjectPool_WithPartner(NO_PARTNER); });
}

namespace {
// The caller's address is handed in because, taken here, it would point into the wrappers below
// and not to the code that passed the bad label.
__attribute__((noinline)) uint8_t version_command(uint8_t code, const char* label, uint32_t caller) {
  if (!label) {
    Fault_SetFault(&Fault__VT_BadParameter, caller, 1);
    return 0;
  }
  const uint8_t r = unguarded([&](VT_client* c) { return vt_transmitter_version_command(c, code, label); },
                              [&] { return send_label(NO_PARTNER, code, label); });
  // Runs whatever the send returned, so a refused store or load extends the time as well. Delete
  // is the one version command left out.
  if (code != vt_command_delete_version) ADRMG_ExtendVTTimeout();
  return r;
}
} // namespace

__attribute__((noinline)) uint8_t VT_StoreVersion(const char* label) {
  // CALLER_ADDRESS() is evaluated in this function, which is kept out of line so that it has a
  // caller of its own to report.
  return version_command(vt_command_store_version, label, CALLER_ADDRESS());
}
__attribute__((noinline)) uint8_t VT_LoadVersion(const char* label) {
  return version_command(vt_command_load_version, label, CALLER_ADDRESS());
}
__attribute__((noinline)) uint8_t VT_DeleteVersion(const char* label) {
  return version_command(vt_command_delete_version, label, CALLER_ADDRESS());
}
