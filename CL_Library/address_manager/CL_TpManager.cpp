// Transport-protocol manager ("TP MG"): sends the services' files by TP (to
// one node, 9..1785 bytes), extended TP (to one node, from 1786 bytes) or
// broadcast announce (to global), receives the TP, extended TP and BAM
// transfers the bridge routes to it, hands completed receptions to their
// service by PGN, reports every emission's result to the service that asked
// for it, and on a working-set master relays a connected member's messages
// to the terminal. Eight slots; one emission at a time per destination and
// bus, the others queued in slot order.
//
// Concurrency: the slots belong to this task. Other tasks only reserve and
// give back a slot (TPMG_LockFileHandle / TPMG_UnlockFileHandle), under the
// kernel's task lock, which this task also takes around its own changes of
// a slot's `access`. Kernel objects: mailbox 6 (event 2), timer 17 (event 1,
// 5 ms, running only while a time-out runs), MSG_POOL blocks, managed memory.
// Faults: Msg_IntToTpmgError, Msg_IntTo{Adrmg,Pdat,Diag,Process}Error,
// Msg_ExtToBridgeError.
#include "CL_TpManager.h"
#include "CL_Partners.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_AddressManagerHooks.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_Service.h"
#include "Faults_Def.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "ptr32.h"
#include "stm32f427.h" // CALLER_ADDRESS
#include "vt_client.h"
#include "isobus_names.h"

_TP_STATUS TPMG_SessionStatus[TPMG_MAX_SESSIONS];
uint16_t TPMG_ShortestTime;
uint8_t TPMG_TimerRunning;

namespace {

constexpr uint16_t kNoTime = 0xFFFF;
// Time-outs in 5 ms ticks (ISO 11783-3: T1 750 ms between packets, T2/T3
// 1250 ms for a CTS, a packet after a CTS or the acknowledgement, T4 1050 ms
// after a hold; BAM packets 50 ms apart).
constexpr uint16_t kWaitTicks = 251;      // 1255 ms
constexpr uint16_t kPacketGapTicks = 151; // 755 ms: T1 (750 ms) between packets, whatever the tick's phase
constexpr uint16_t kHoldTicks = 210;      // 1050 ms
constexpr uint16_t kBamGapTicks = 10;     // 50 ms
constexpr uint16_t kAbortPauseMs = 125;   // pause of the task behind an abort it sent
constexpr uint32_t kRxWindow = 16;        // packets granted per clear to send
constexpr uint32_t kEtpBurst = 4;         // extended TP packets per tick
constexpr uint8_t kRtsMaxPerCts = 64;     // our limit announced in a request to send
constexpr uint8_t kChangeStringValue = 0x08;
constexpr uint8_t kGetVersionsResponse = 0xE0;
constexpr uint8_t kChangeChildPosition = 0xB4;
constexpr uint32_t kFileServerPgn = ISOBUS_PGN_FILE_SERVER_TO_CLIENT;
constexpr uint32_t kCommandedAddressPgn = ISOBUS_PGN_COMMANDED_ADDRESS;
constexpr uint32_t kEcuIdentificationPgn = ISOBUS_PGN_ECU_IDENTIFICATION;
constexpr uint32_t kSoftwareIdentificationPgn = ISOBUS_PGN_SOFTWARE_IDENTIFICATION;

_TP_STATUS& slot(uint16_t handle) { return TPMG_SessionStatus[handle - 1u]; }
CL_Message* msg(uint8_t* b) { return reinterpret_cast<CL_Message*>(b); }
uint8_t* new_block() {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return nullptr;
  memset(b, 0, CL_MSG_SIZE);
  return b;
}
void release_block(uint8_t* b) { k_mem_fb_release_s(&MSG_POOL, b); }
uint32_t packets_for(uint32_t size) { return (size + 6u) / 7u; }
uint32_t le24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

void set_access(_TP_STATUS& s, uint8_t access) {
  K_Task_Lock();
  s.access = access;
  K_Task_Unlock();
}

void free_slot(_TP_STATUS& s) {
  K_Task_Lock();
  memset(&s, 0, sizeof s);
  s.time = kNoTime;
  K_Task_Unlock();
}

// ------------------------------------------------------------ timer
void rearm(void) {
  uint16_t shortest = kNoTime;
  for (const _TP_STATUS& s : TPMG_SessionStatus)
    if (s.time != kNoTime && s.time != 0u && s.time < shortest) shortest = s.time;
  TPMG_ShortestTime = shortest;
  const bool pending = shortest != kNoTime;
  if (pending && !TPMG_TimerRunning) {
    (void)K_I_Cyclic_Common(TPMG_TIMER, TPMG_TICK_MS, TPMG_TICK_MS, 3);
    TPMG_TimerRunning = 1;
  } else if (!pending && TPMG_TimerRunning) {
    (void)K_Timer_Stop(TPMG_TIMER);
    TPMG_TimerRunning = 0;
  }
}

void load_timer(_TP_STATUS& s, uint16_t ticks) {
  s.time = ticks;
  rearm();
}

void stop_timer(_TP_STATUS& s) {
  s.time = kNoTime;
  rearm();
}

// ------------------------------------------------------------ frames
__attribute__((noinline)) void send_frame(const _TP_STATUS& s, uint8_t pf, const uint8_t (&d)[8]) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* b = new_block();
  if (!b) return;
  _iso_frame& f = msg(b)->ISO_msg;
  f.SourceAddress = s.our_address;
  f.PDU_Specific = s.dest_address;
  f.PDU_Format = pf;
  f.Priority = 6;
  f.dlc = 8;
  memcpy(f._data, d, 8);
  f.Bus_ID = s.bus_id;
  f.msg_type = EXTERNAL_MESSAGE;
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller,
                   uint32_t(s.dest_address) | uint32_t(pf) << 8 | uint32_t(d[0]) << 16 | uint32_t(d[1]) << 24);
    release_block(b);
  }
}

void put_pgn(uint8_t (&d)[8], uint32_t pgn) {
  d[5] = uint8_t(pgn);
  d[6] = uint8_t(pgn >> 8);
  d[7] = uint8_t(pgn >> 16);
}

void send_cm(const _TP_STATUS& s, bool extended, uint8_t control, uint32_t a, uint8_t b1 = 0xFF) {
  uint8_t d[8] = {control, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};
  switch (control) {
  case TP_CM_RTS:
  case TP_CM_EOMA:
  case TP_CM_BAM:
    d[1] = uint8_t(a);
    d[2] = uint8_t(a >> 8);
    d[3] = uint8_t(s.total_number_packets);
    d[4] = control == TP_CM_RTS ? kRtsMaxPerCts : 0xFF;
    break;
  case TP_CM_CTS:
    d[1] = uint8_t(a);
    d[2] = b1;
    break;
  case ETP_CM_RTS:
  case ETP_CM_EOMA:
    d[1] = uint8_t(a);
    d[2] = uint8_t(a >> 8);
    d[3] = uint8_t(a >> 16);
    d[4] = uint8_t(a >> 24);
    break;
  default: // abort (a = reason)
    d[1] = uint8_t(a);
    break;
  }
  put_pgn(d, s.pgn);
  send_frame(s, extended ? ETP_PF_CM : TP_PF_CM, d);
}

// Extended TP clear to send / data-packet offset: count, then a 24-bit number.
void send_etp_window(const _TP_STATUS& s, uint8_t control, uint8_t count, uint32_t number) {
  uint8_t d[8] = {control, count, uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), 0, 0, 0};
  put_pgn(d, s.pgn);
  send_frame(s, ETP_PF_CM, d);
}

void send_abort(const _TP_STATUS& s, uint8_t reason) { send_cm(s, s.mode == TPMG_MODE_ETP, TP_CM_ABORT, reason); }

// ------------------------------------------------------------ results
uint8_t pdat_service(uint8_t id) { return id >= 0x80u && id <= 0x8Fu; }

__attribute__((noinline)) void send_internal(uint8_t opcode, uint8_t abort, uint16_t file, uint16_t mem, uint32_t pgn,
                                             uint8_t dest, uint8_t bus, uint8_t partner, uint32_t size,
                                             uint8_t prop_cmd) {
  const uint32_t caller = CALLER_ADDRESS();
  const bool emission = opcode == TP_ABORTED_EMITING || opcode == TP_ACHIEVED_EMITING;
  uint8_t id = partner;
  uint8_t (*send)(uint8_t*) = PROC_SendMesgToTask;
  const Fault_Instance* fault = &Fault__Msg_IntToProcessError;
  bool keeps_handle = false;
  if (partner == TP_SERVICE_OBJECT_POOL) {
    send = ADRMG_SendMesgToTask;
    fault = &Fault__Msg_IntToAdrmgError;
    id = ADRMG_GetPartnerIndex(dest, bus);
    if (opcode == TP_ABORTED_EMITING) Printf("\r\nTP Mg: Emit Aborted 0x%x", unsigned(pgn));
  } else if (pdat_service(partner)) {
    send = ADRMG_ProcessData->post_to_process_data;
    fault = &Fault__Msg_IntToPdatError;
  } else if (partner != NO_PARTNER && partner == ADRMG_FSIdentifier) {
    send = DIAG_SendMesgToTask;
    fault = &Fault__Msg_IntToDiagError;
    keeps_handle = opcode == TP_ACHIEVED_EMITING;
  }
  if (emission && mem && !keeps_handle) {
    (void)MEM_ReleaseMemory(mem);
    mem = 0;
  }
  uint8_t* b = new_block();
  if (b) {
    _int_message& m = msg(b)->int_msg;
    m.int_opcode = opcode;
    m.real_dest_address = dest;
    _TP_achieved& a = m.msg.TP_achieved;
    a.prop_cmd = prop_cmd;
    a.file_size = size;
    a.pgn = uint16_t(pgn);
    a.service_ID = id;
    a.abort = abort;
    a.handle = mem;
    m.Bus_ID = bus;
    m.msg_type = INTERNAL_MESSAGE;
    if (send(b) != K_OK) {
      Fault_SetFault(fault, caller, uint32_t(opcode) | uint32_t(id) << 8 | (pgn & 0xFFFFu) << 16);
      release_block(b);
      if (!emission && mem) (void)MEM_ReleaseMemory(mem);
    }
  } else if (mem) {
    (void)MEM_ReleaseMemory(mem);
  }
  TPMG_UnlockFileHandle(file);
}

// The emission of slot `h` ended: reserved until its result is posted, then free.
void end_emission(uint16_t h, uint8_t opcode, uint8_t abort) {
  _TP_STATUS& s = slot(h);
  stop_timer(s);
  s.state = 0;
  s.connect = 0;
  set_access(s, TPMG_ACCESS_RESERVED);
  const uint8_t prop = s.pgn == CL_PROPRIETARY_A_PGN && s.initial_area_ptr ? s.initial_area_ptr[0] : 0xFFu;
  const uint16_t mem = s.free_space_when_achieved ? s.mem_handle : 0u;
  const uint8_t dest = s.dest_address, bus = s.bus_id;
  send_internal(opcode, abort, h, mem, s.pgn, dest, bus, s.partner_id, s.total_number_byte, prop);
  TPMG_ActivateRemainingEmission(dest, bus);
}

// A reception failed: the slot freed, its memory released, its owner told.
void fail_reception(uint16_t h, uint8_t reason, bool send, bool pause) {
  _TP_STATUS& s = slot(h);
  if (send) send_abort(s, reason);
  const uint32_t pgn = s.pgn, size = s.total_number_byte;
  const uint8_t peer = s.dest_address, bus = s.bus_id, partner = s.partner_id;
  if (s.mem_handle) (void)MEM_ReleaseMemory(s.mem_handle);
  free_slot(s);
  rearm();
  if (pause) (void)K_Task_Wait(kAbortPauseMs);
  send_internal(TP_ABORTED_RECEIVING, reason, 0, 0, pgn, peer, bus, partner, size, 0xFF);
}

void drop_reception(uint16_t h) {
  _TP_STATUS& s = slot(h);
  if (s.mem_handle) (void)MEM_ReleaseMemory(s.mem_handle);
  free_slot(s);
  rearm();
}

// ------------------------------------------------------------ sending machine
bool pool_stream(const _TP_STATUS& s) {
  return s.partner_id == TP_SERVICE_OBJECT_POOL && s.pgn == ISOBUS_PGN_ECU_TO_VT &&
         ADRMG_GetPartnerIndex(s.dest_address, s.bus_id) != NO_PARTNER;
}

// The 7 bytes of packet `number` (1-based) of the message, the last one
// padded with 0xFF. The object pool is read from its store and scaled
// packet by packet, in order.
void packet_bytes(_TP_STATUS& s, uint32_t number, uint8_t (&d)[8]) {
  memset(&d[1], 0xFF, 7);
  const uint32_t offset = (number - 1u) * 7u;
  const uint8_t n = number == s.total_number_packets ? s.last_bytes_packets : 7u;
  s.current_position_ptr = s.initial_area_ptr + offset;
  if (pool_stream(s)) {
    uint8_t l_Buffer[8 + 8] = {};
    (void)ADRMG_Terminal->read_pool_memory(l_Buffer, s.current_position_ptr, 8);
    ADRMG_Terminal->scale_pool_stream(l_Buffer, n);
    memcpy(&d[1], l_Buffer, n);
  } else {
    memcpy(&d[1], s.current_position_ptr, n);
  }
  s.current_position_ptr += n;
}

void send_data_packet(_TP_STATUS& s) {
  const uint32_t number = s.total_number_packets_counter + 1u;
  uint8_t d[8];
  packet_bytes(s, number, d);
  s.number_packets_counter++;
  s.total_number_packets_counter++;
  if (s.mode == TPMG_MODE_ETP) {
    d[0] = uint8_t(s.number_packets_counter);
    send_frame(s, ETP_PF_DT, d);
  } else {
    d[0] = uint8_t(number);
    send_frame(s, TP_PF_DT, d);
  }
}

void start_emission(uint16_t h) {
  _TP_STATUS& s = slot(h);
  set_access(s, TPMG_ACCESS_EMITTING);
  s.state = 1;
  s.connect = 0;
  s.number_packets_counter = s.total_number_packets_counter = s.data_packet_offset = 0;
  s.current_position_ptr = s.initial_area_ptr;
  if (s.total_number_byte <= 8u) {
    // Short enough for one frame: sent as a single frame (0xFF padded).
    uint8_t d[8];
    memset(d, 0xFF, sizeof d);
    memcpy(d, s.initial_area_ptr, s.total_number_byte);
    const uint8_t pf = uint8_t(s.pgn >> 8);
    uint8_t* b = new_block();
    if (b) {
      _iso_frame& f = msg(b)->ISO_msg;
      f.SourceAddress = s.our_address;
      f.PDU_Format = pf;
      f.PDU_Specific = pf < ISOBUS_PDU2_FIRST ? s.dest_address : uint8_t(s.pgn);
      f.EDP_DP = uint8_t(s.pgn >> 16) & 3u;
      f.Priority = 6;
      f.dlc = 8;
      memcpy(f._data, d, 8);
      f.Bus_ID = s.bus_id;
      f.msg_type = EXTERNAL_MESSAGE;
      if (BRIDGE_SendMesgToTask(b) != K_OK) {
        release_block(b);
        end_emission(h, TP_ABORTED_EMITING, FTP_ABORT_NO_RESOURCE);
        return;
      }
    }
    end_emission(h, b ? TP_ACHIEVED_EMITING : TP_ABORTED_EMITING, b ? 0xFFu : FTP_ABORT_NO_RESOURCE);
    return;
  }
  if (s.dest_address == 0xFFu) {
    s.mode = TPMG_MODE_BAM;
    s.connect = 3;
    send_cm(s, false, TP_CM_BAM, s.total_number_byte);
    load_timer(s, kBamGapTicks);
  } else if (s.total_number_byte <= TPMG_TP_MAX_SIZE) {
    s.mode = TPMG_MODE_TP;
    send_cm(s, false, TP_CM_RTS, s.total_number_byte);
    load_timer(s, kWaitTicks);
  } else {
    s.mode = TPMG_MODE_ETP;
    send_cm(s, true, ETP_CM_RTS, s.total_number_byte);
    load_timer(s, kWaitTicks);
  }
}

void abort_emission(uint16_t h, uint8_t reason) {
  send_abort(slot(h), reason);
  (void)K_Task_Wait(kAbortPauseMs);
  end_emission(h, TP_ABORTED_EMITING, reason);
}

// After a packet: end of message or of window waits for the peer,
// otherwise the next packet follows at the next tick.
void after_tp_packet(_TP_STATUS& s) {
  if (s.total_number_packets_counter >= s.total_number_packets ||
      s.number_packets_counter >= s.number_packets_to_send) {
    s.connect = 0;
    load_timer(s, kWaitTicks);
  } else {
    s.connect = 3;
    load_timer(s, 1);
  }
}

void sending_tick(uint16_t h) {
  _TP_STATUS& s = slot(h);
  if (s.mode == TPMG_MODE_BAM) {
    send_data_packet(s);
    if (s.total_number_packets_counter >= s.total_number_packets)
      end_emission(h, TP_ACHIEVED_EMITING, 0xFF);
    else
      load_timer(s, kBamGapTicks);
    return;
  }
  if (s.connect == 3) {
    if (s.mode == TPMG_MODE_TP) {
      send_data_packet(s);
      after_tp_packet(s);
      return;
    }
    for (uint32_t i = 0; i < kEtpBurst; ++i) {
      send_data_packet(s);
      if (s.total_number_packets_counter >= s.total_number_packets ||
          s.number_packets_counter >= s.number_packets_to_send) {
        s.connect = 0;
        load_timer(s, kWaitTicks);
        return;
      }
    }
    load_timer(s, 1);
    return;
  }
  abort_emission(h, FTP_ABORT_TIMEOUT); // no clear to send, acknowledgement or hold renewal
}

// A clear to send: `count` packets from packet `next` (1-based).
void on_cts(uint16_t h, uint32_t count, uint32_t next) {
  _TP_STATUS& s = slot(h);
  if (s.connect == 3) { // a clear to send while data run
    abort_emission(h, FTP_ABORT_CTS_IN_TRANSFER);
    return;
  }
  stop_timer(s);
  if (count == 0u) {
    s.connect = 1;
    load_timer(s, kHoldTicks);
    return;
  }
  if (next == 0u || next > s.total_number_packets || count > s.total_number_packets - (next - 1u)) {
    abort_emission(h, FTP_ABORT_OTHER); // asks for packets the message does not have
    return;
  }
  s.next_number_packets_to_send = next;
  s.number_packets_to_send = count;
  s.number_packets_counter = 0;
  s.total_number_packets_counter = next - 1u;
  if (s.mode == TPMG_MODE_TP) {
    send_data_packet(s);
    after_tp_packet(s);
  } else {
    s.data_packet_offset = next - 1u;
    send_etp_window(s, ETP_CM_DPO, uint8_t(count), s.data_packet_offset);
    s.connect = 3;
    load_timer(s, 1);
  }
}

void on_eoma(uint16_t h) {
  _TP_STATUS& s = slot(h);
  if (s.connect == 3 || s.total_number_packets_counter < s.total_number_packets) return;
  end_emission(h, TP_ACHIEVED_EMITING, 0xFF);
}

void TPMG_ProcessSending(uint16_t h, const uint8_t* d, bool extended) {
  _TP_STATUS& s = slot(h);
  const bool tp = s.mode == TPMG_MODE_TP;
  const bool etp = s.mode == TPMG_MODE_ETP;
  switch (d[0]) {
  case TP_CM_CTS:
    if (tp && !extended) on_cts(h, d[1], d[2]);
    break;
  case ETP_CM_CTS:
    if (etp && extended) on_cts(h, d[1], le24(&d[2]));
    break;
  case TP_CM_EOMA:
    if (tp && !extended) on_eoma(h);
    break;
  case ETP_CM_EOMA:
    if (etp && extended) on_eoma(h);
    break;
  default:
    break;
  }
}

// ------------------------------------------------------------ receiving machine
bool relays_to_terminal(uint8_t bus, uint8_t ours) {
  return bus == CL_BUS_IMPLEMENT && BUS_MODE != CL_BUS_MODE_JOINED && ours == ISO_Application.VT.Address &&
         ours != ISO_Application.SA_Value;
}

void complete_reception(uint16_t h) {
  _TP_STATUS& s = slot(h);
  stop_timer(s);
  const uint16_t mem = s.mem_handle;
  const uint32_t size = s.total_number_byte, pgn = s.pgn;
  const uint8_t sender = s.dest_address, bus = s.bus_id, ours = s.our_address, mode = s.mode;
  free_slot(s);
  if (mode == TPMG_MODE_TP && relays_to_terminal(bus, ours)) {
    // Only a connected member of our working set speaks to the terminal
    // through us; anything else is dropped.
    if (!ADRMG_IsConnectedWorkingSetMember(sender, bus)) {
      (void)MEM_ReleaseMemory(mem);
      return;
    }
    const uint8_t* d = MEM_GetMemoryBasePointer(mem);
    if (pgn == ISOBUS_PGN_ECU_TO_VT && d && d[0] == kChangeChildPosition) {
      (void)ADRMG_Terminal->change_child_position(uint16_t(d[3] | d[4] << 8), uint16_t(d[1] | d[2] << 8),
                                                  int16_t(d[5] | d[6] << 8), int16_t(d[7] | d[8] << 8), 0, 0);
      (void)MEM_ReleaseMemory(mem);
      return;
    }
    if (ISOLIB_EcuVT && d) {
      // The client frees the buffers it owns with free_s: the copy comes
      // from malloc_s (an isobus_alloc'ed object sits past its block).
      uint8_t* copy = static_cast<uint8_t*>(malloc_s(size));
      if (copy) {
        memcpy(copy, d, size);
        (void)vt_client_transmit_ecu_to_vt_buffered(ISOLIB_EcuVT, copy, size, 1);
      }
      (void)MEM_ReleaseMemory(mem);
      return;
    }
    if (TPMG_SendFile(pgn, ISO_Application.VT.Address, CL_BUS_ISOBUS, size, nullptr, mem, TP_SERVICE_UNDEFINED) == 0u)
      (void)MEM_ReleaseMemory(mem);
    return;
  }
  TPMG_SendFileToDestination(pgn, mem, size, ADRMG_GetPartnerIndex(sender, bus));
}

// The abort reason that refuses a reception of `size` bytes now (0: taken):
// TPMG_RX_HELD receptions run, or the bytes pass TPMG_RX_MAX_BYTES or, with
// those held, TPMG_RX_TOTAL_BYTES.
uint8_t reception_refused(uint32_t size) {
  uint32_t held = 0, bytes = 0;
  for (const _TP_STATUS& r : TPMG_SessionStatus) {
    if (r.access != TPMG_ACCESS_RECEIVING) continue;
    ++held;
    bytes += r.total_number_byte;
  }
  if (held >= TPMG_RX_HELD) return FTP_ABORT_NO_SESSION;
  if (size > TPMG_RX_MAX_BYTES || bytes + size > TPMG_RX_TOTAL_BYTES) return FTP_ABORT_NO_RESOURCE;
  return 0;
}

// The abort that refuses the request to send `f` without a slot.
void refuse_reception(const _iso_frame& f, bool extended, uint8_t reason) {
  _TP_STATUS r{};
  r.pgn = le24(&f._data[5]);
  r.dest_address = f.SourceAddress;
  r.our_address = f.PDU_Specific;
  r.bus_id = f.Bus_ID;
  r.mode = extended ? TPMG_MODE_ETP : TPMG_MODE_TP;
  send_abort(r, reason);
}

// A request to send (TP, extended TP) or a broadcast announce: checked
// against the protocol's size range and packet count before any memory is
// taken; then memory for exactly the announced size.
void start_reception(const _iso_frame& f, bool extended) {
  const uint8_t* d = f._data;
  const bool bam = !extended && d[0] == TP_CM_BAM;
  const uint32_t size = extended ? (uint32_t(d[1]) | uint32_t(d[2]) << 8 | uint32_t(d[3]) << 16 | uint32_t(d[4]) << 24)
                                 : uint32_t(d[1] | d[2] << 8);
  const uint32_t packets = extended ? packets_for(size) : d[3];
  const bool sized = extended ? size > TPMG_TP_MAX_SIZE && size <= TPMG_ETP_MAX_SIZE
                              : size >= TPMG_TP_MIN_SIZE && size <= TPMG_TP_MAX_SIZE && packets == packets_for(size);
  if (f.SourceAddress >= 0xFEu) return;
  if (bam ? f.PDU_Specific != 0xFFu : f.PDU_Specific == 0xFFu) return;
  if (relays_to_terminal(f.Bus_ID, f.PDU_Specific) && !ADRMG_IsConnectedWorkingSetMember(f.SourceAddress, f.Bus_ID))
    return; // not ours to answer for the terminal
  // One engine per session: the stack's transport layer takes the
  // identification messages on the ISOBUS (ecu_tp_rx_accept), so they are
  // not answered twice.
  const uint32_t announced_pgn = le24(&d[5]);
  if (f.Bus_ID == CL_BUS_ISOBUS && ISOLIB_ISOBus &&
      (announced_pgn == kEcuIdentificationPgn || announced_pgn == kSoftwareIdentificationPgn))
    return;
  // A new announcement from a sender replaces its unfinished one.
  if (const uint16_t old = TPMG_SearchFileHandle(TPMG_ACCESS_RECEIVING, f.SourceAddress, f.PDU_Specific, f.Bus_ID))
    drop_reception(old);
  // The receptions held: bounded in number and bytes before a slot or any
  // memory is taken; a refused request to send is told why.
  const uint8_t refused = sized ? reception_refused(size) : 0u;
  const uint16_t h = refused ? 0u : TPMG_LockFileHandle();
  if (!h) {
    if (!bam) refuse_reception(f, extended, refused ? refused : FTP_ABORT_NO_SESSION);
    return;
  }
  _TP_STATUS& s = slot(h);
  s.pgn = le24(&d[5]);
  s.dest_address = f.SourceAddress;
  s.our_address = f.PDU_Specific;
  s.bus_id = f.Bus_ID;
  s.partner_id = NO_PARTNER;
  s.mode = bam ? TPMG_MODE_BAM : extended ? TPMG_MODE_ETP : TPMG_MODE_TP;
  s.total_number_byte = size;
  s.total_number_packets = packets;
  s.time = kNoTime;
  if (!sized) {
    if (!bam) send_abort(s, FTP_ABORT_OTHER);
    free_slot(s);
    return;
  }
  s.last_bytes_packets = uint8_t(size % 7u ? size % 7u : 7u);
  const uint16_t mem = MEM_AllocMemory(size);
  uint8_t* base = mem ? MEM_GetMemoryBasePointer(mem) : nullptr;
  if (!base || MEM_GetMemorySize(mem) < size) {
    if (mem) (void)MEM_ReleaseMemory(mem);
    if (bam) {
      free_slot(s);
      return;
    }
    set_access(s, TPMG_ACCESS_RECEIVING);
    fail_reception(h, FTP_ABORT_NO_RESOURCE, true, true);
    return;
  }
  s.mem_handle = mem;
  s.initial_area_ptr = s.current_position_ptr = base;
  s.state = 1;
  s.number_packets_counter = s.total_number_packets_counter = 0;
  set_access(s, TPMG_ACCESS_RECEIVING);
  if (bam) {
    s.connect = 2;
    s.number_packets_to_send = packets;
    load_timer(s, kPacketGapTicks);
    return;
  }
  s.connect = 1;
  s.number_packets_to_send = packets < kRxWindow ? packets : kRxWindow;
  if (extended)
    send_etp_window(s, ETP_CM_CTS, uint8_t(s.number_packets_to_send), 1);
  else
    send_cm(s, false, TP_CM_CTS, s.number_packets_to_send, 1);
  load_timer(s, kWaitTicks);
}

// Stores one packet's bytes, never beyond the announced size.
void store_packet(_TP_STATUS& s, uint32_t number, const uint8_t* bytes) {
  const uint32_t offset = (number - 1u) * 7u;
  if (offset >= s.total_number_byte) return;
  uint32_t n = s.total_number_byte - offset;
  if (n > 7u) n = 7u;
  memcpy(s.initial_area_ptr + offset, bytes, n);
  s.current_position_ptr = s.initial_area_ptr + offset + n;
}

// Asks for the next window, or waits for the next packet.
void next_window(uint16_t h, bool extended) {
  _TP_STATUS& s = slot(h);
  if (s.number_packets_counter >= s.number_packets_to_send) {
    const uint32_t left = s.total_number_packets - s.total_number_packets_counter;
    s.number_packets_to_send = left < kRxWindow ? left : kRxWindow;
    s.number_packets_counter = 0;
    s.connect = 1;
    if (extended)
      send_etp_window(s, ETP_CM_CTS, uint8_t(s.number_packets_to_send), s.total_number_packets_counter + 1u);
    else
      send_cm(s, false, TP_CM_CTS, s.number_packets_to_send, uint8_t(s.total_number_packets_counter + 1u));
    load_timer(s, kWaitTicks);
  } else {
    s.connect = 2;
    load_timer(s, kPacketGapTicks);
  }
}

void on_data(uint16_t h, const uint8_t* d, bool extended) {
  _TP_STATUS& s = slot(h);
  if (s.mode == TPMG_MODE_ETP) {
    if (!extended || s.connect != 2) return; // data before its offset: ignored
  } else if (extended) {
    return;
  }
  stop_timer(s);
  const uint32_t expected =
      s.mode == TPMG_MODE_ETP ? s.number_packets_counter + 1u : s.total_number_packets_counter + 1u;
  if (d[0] != uint8_t(expected) || s.total_number_packets_counter >= s.total_number_packets) {
    drop_reception(h); // out of sequence: dropped without abort
    return;
  }
  s.number_packets_counter++;
  s.total_number_packets_counter++;
  store_packet(s, s.total_number_packets_counter, &d[1]);
  if (s.total_number_packets_counter >= s.total_number_packets) {
    if (s.mode == TPMG_MODE_TP)
      send_cm(s, false, TP_CM_EOMA, s.total_number_byte);
    else if (s.mode == TPMG_MODE_ETP)
      send_cm(s, true, ETP_CM_EOMA, s.total_number_byte);
    complete_reception(h);
    return;
  }
  if (s.mode == TPMG_MODE_BAM) {
    load_timer(s, kPacketGapTicks);
    return;
  }
  next_window(h, s.mode == TPMG_MODE_ETP);
}

void on_dpo(uint16_t h, const uint8_t* d) {
  _TP_STATUS& s = slot(h);
  if (s.mode != TPMG_MODE_ETP || le24(&d[5]) != s.pgn) return;
  if (s.connect != 1 || le24(&d[2]) != s.total_number_packets_counter) {
    stop_timer(s);
    fail_reception(h, FTP_ABORT_BAD_SEQUENCE, true, true);
    return;
  }
  stop_timer(s);
  s.data_packet_offset = le24(&d[2]);
  if (d[1] < s.number_packets_to_send) s.number_packets_to_send = d[1];
  s.number_packets_counter = 0;
  s.connect = 2;
  load_timer(s, kWaitTicks);
}

void receiving_timeout(uint16_t h) {
  _TP_STATUS& s = slot(h);
  if (s.mode == TPMG_MODE_BAM) {
    drop_reception(h);
    return;
  }
  if (s.mode == TPMG_MODE_ETP && s.connect == 2) {
    fail_reception(h, FTP_ABORT_BAD_SEQUENCE, true, true);
    return;
  }
  fail_reception(h, FTP_ABORT_TIMEOUT, true, s.connect == 1u);
}

// ------------------------------------------------------------ dispatch
void on_frame(const _iso_frame& f) {
  const uint8_t pf = f.PDU_Format;
  const bool extended = pf == ETP_PF_CM || pf == ETP_PF_DT;
  if (pf != TP_PF_CM && pf != TP_PF_DT && !extended) return;
  const uint8_t* d = f._data;
  if (const uint16_t rx = TPMG_SearchFileHandle(TPMG_ACCESS_RECEIVING, f.SourceAddress, f.PDU_Specific, f.Bus_ID)) {
    _TP_STATUS& s = slot(rx);
    if (pf == TP_PF_DT || pf == ETP_PF_DT) {
      on_data(rx, d, extended);
      return;
    }
    if (extended && d[0] == ETP_CM_DPO) {
      on_dpo(rx, d);
      return;
    }
    if (d[0] == TP_CM_ABORT) {
      if (le24(&d[5]) == s.pgn) drop_reception(rx);
      return;
    }
    // a new announcement from the same sender: below
  }
  if (pf == TP_PF_CM || pf == ETP_PF_CM) {
    if (const uint16_t tx = TPMG_SearchFileHandle(TPMG_ACCESS_EMITTING, f.SourceAddress, f.PDU_Specific, f.Bus_ID)) {
      _TP_STATUS& s = slot(tx);
      if (le24(&d[5]) != s.pgn) return;
      if (d[0] == TP_CM_ABORT) {
        end_emission(tx, TP_ABORTED_EMITING, FTP_ABORT_ASKED);
        return;
      }
      TPMG_ProcessSending(tx, d, extended);
      return;
    }
  }
  if (pf == TP_PF_CM && (d[0] == TP_CM_RTS || d[0] == TP_CM_BAM))
    start_reception(f, false);
  else if (pf == ETP_PF_CM && d[0] == ETP_CM_RTS)
    start_reception(f, true);
}

void on_request(const _int_message& m) {
  const _TP_request& r = m.msg.TP_request;
  const uint16_t h = r.file_ID;
  const bool dynamic = r.allocation_mode == TP_FREE_DYNAMIC_FILE;
  if (h < 1u || h > TPMG_MAX_SESSIONS) {
    if (dynamic && r.handle) (void)MEM_ReleaseMemory(r.handle);
    return;
  }
  _TP_STATUS& s = slot(h);
  if (s.access != TPMG_ACCESS_RESERVED) {
    send_internal(TP_ABORTED_EMITING, FTP_ABORT_ASKED, 0, dynamic ? r.handle : 0u, r.pgn, m.real_dest_address, m.Bus_ID,
                  r.service_ID, r.file_size, 0xFF);
    return;
  }
  s.partner_id = r.service_ID;
  s.our_address = ISO_Application.SA_Value;
  s.pgn = r.pgn;
  s.dest_address = m.real_dest_address;
  s.bus_id = m.Bus_ID;
  s.total_number_byte = r.file_size;
  s.mem_handle = dynamic ? r.handle : 0u;
  s.free_space_when_achieved = dynamic ? 1u : 0u;
  s.initial_area_ptr = dynamic ? MEM_GetMemoryBasePointer(r.handle) : u32_to_ptr<uint8_t>(r.file_ptr);
  s.total_number_packets = packets_for(r.file_size);
  s.last_bytes_packets = uint8_t(r.file_size % 7u ? r.file_size % 7u : 7u);
  s.time = kNoTime;
  if (!s.initial_area_ptr) {
    end_emission(h, TP_ABORTED_EMITING, FTP_ABORT_NO_RESOURCE);
    return;
  }
  if (TPMG_CheckIfEmissionIsActive(s.dest_address, s.bus_id)) {
    set_access(s, TPMG_ACCESS_QUEUED);
    return;
  }
  start_emission(h);
}

void on_cancel(const _int_message& m) {
  const uint16_t h = m.msg.TP_request.file_ID;
  if (h < 1u || h > TPMG_MAX_SESSIONS) return;
  _TP_STATUS& s = slot(h);
  if (s.access != TPMG_ACCESS_EMITTING && s.access != TPMG_ACCESS_QUEUED) return;
  const bool active = s.access == TPMG_ACCESS_EMITTING;
  if (active && s.mode != TPMG_MODE_BAM) send_abort(s, FTP_ABORT_ASKED);
  if (s.free_space_when_achieved && s.mem_handle) (void)MEM_ReleaseMemory(s.mem_handle);
  const uint8_t dest = s.dest_address, bus = s.bus_id;
  free_slot(s);
  rearm();
  if (active) TPMG_ActivateRemainingEmission(dest, bus);
}

void on_timer(void) {
  ADRMG_Tracker->timer_stats(TPMG_TIMER);
  bool expired[TPMG_MAX_SESSIONS] = {};
  for (uint8_t i = 0; i < TPMG_MAX_SESSIONS; ++i) {
    _TP_STATUS& s = TPMG_SessionStatus[i];
    if ((s.access != TPMG_ACCESS_EMITTING && s.access != TPMG_ACCESS_RECEIVING) || s.time == kNoTime) continue;
    if (s.time > 0u) --s.time;
    if (s.time == 0u) {
      s.time = kNoTime;
      expired[i] = true;
    }
  }
  for (uint8_t i = 0; i < TPMG_MAX_SESSIONS; ++i) {
    if (!expired[i]) continue;
    const uint16_t h = uint16_t(i + 1u);
    if (TPMG_SessionStatus[i].access == TPMG_ACCESS_EMITTING)
      sending_tick(h);
    else if (TPMG_SessionStatus[i].access == TPMG_ACCESS_RECEIVING)
      receiving_timeout(h);
  }
  rearm();
}

} // namespace

// ------------------------------------------------------------ interface
uint16_t TPMG_LockFileHandle(void) {
  uint16_t h = 0;
  K_Task_Lock();
  for (uint8_t i = 0; i < TPMG_MAX_SESSIONS; ++i) {
    if (TPMG_SessionStatus[i].access == TPMG_ACCESS_FREE) {
      TPMG_SessionStatus[i].access = TPMG_ACCESS_RESERVED;
      h = uint16_t(i + 1u);
      break;
    }
  }
  K_Task_Unlock();
  return h;
}

void TPMG_UnlockFileHandle(uint16_t file_id) {
  if (file_id < 1u || file_id > TPMG_MAX_SESSIONS) return;
  K_Task_Lock();
  _TP_STATUS& s = TPMG_SessionStatus[file_id - 1u];
  if (s.access == TPMG_ACCESS_RESERVED) {
    memset(&s, 0, sizeof s);
    s.time = kNoTime;
  }
  K_Task_Unlock();
}

uint16_t TPMG_SearchFileHandle(uint8_t transfer_type, uint8_t peer, uint8_t ours, uint8_t bus) {
  for (uint8_t i = 0; i < TPMG_MAX_SESSIONS; ++i) {
    const _TP_STATUS& s = TPMG_SessionStatus[i];
    if (s.access == transfer_type && s.dest_address == peer && s.our_address == ours && s.bus_id == bus)
      return uint16_t(i + 1u);
  }
  return 0;
}

uint16_t TPMG_CheckIfEmissionIsActive(uint8_t destination, uint8_t bus) {
  for (uint8_t i = 0; i < TPMG_MAX_SESSIONS; ++i) {
    const _TP_STATUS& s = TPMG_SessionStatus[i];
    if (s.access == TPMG_ACCESS_EMITTING && s.dest_address == destination && s.bus_id == bus) return uint16_t(i + 1u);
  }
  return 0;
}

void TPMG_ActivateRemainingEmission(uint8_t destination, uint8_t bus) {
  if (TPMG_CheckIfEmissionIsActive(destination, bus)) return;
  for (uint8_t i = 0; i < TPMG_MAX_SESSIONS; ++i) {
    const _TP_STATUS& s = TPMG_SessionStatus[i];
    if (s.access == TPMG_ACCESS_QUEUED && s.dest_address == destination && s.bus_id == bus) {
      start_emission(uint16_t(i + 1u));
      return;
    }
  }
}

__attribute__((noinline)) uint16_t TPMG_SendFile(uint32_t pgn, uint8_t destination, uint8_t bus, uint32_t size,
                                                 uint8_t* buffer, uint16_t handle, uint8_t service) {
  const uint32_t caller = CALLER_ADDRESS();
  if ((buffer == nullptr) == (handle == 0u)) return 0; // exactly one data source
  if (size == 0u || size > TPMG_ETP_MAX_SIZE) return 0;
  if (destination == 0xFFu && size > TPMG_TP_MAX_SIZE) return 0; // extended TP is for one node only
  const uint16_t h = TPMG_LockFileHandle();
  if (!h) return 0;
  uint8_t* b = new_block();
  if (!b) {
    TPMG_UnlockFileHandle(h);
    return 0;
  }
  _int_message& m = msg(b)->int_msg;
  m.int_opcode = TP_REQUEST_TO_EMIT;
  m.real_dest_address = destination;
  _TP_request& r = m.msg.TP_request;
  r.file_ID = h;
  r.file_ptr = ptr_to_u32(buffer);
  r.file_size = size;
  r.pgn = uint16_t(pgn);
  r.service_ID = service;
  r.allocation_mode = handle ? TP_FREE_DYNAMIC_FILE : TP_STATIC_FILE_EMITTING;
  r.handle = handle;
  m.Bus_ID = bus;
  m.msg_type = INTERNAL_MESSAGE;
  if (TPMG_SendMesgToTask(b) != K_OK) {
    Fault_SetFault(&Fault__Msg_IntToTpmgError, caller, 0x40u | uint32_t(service) << 8 | (pgn & 0xFFFFu) << 16);
    release_block(b);
    TPMG_UnlockFileHandle(h);
    return 0;
  }
  return h;
}

__attribute__((noinline)) uint8_t TPMG_SendMesgToTask(uint8_t* block) {
  return CL_PostToService(TPMG_MAILBOX, SERVICE_TP_READY, block, "\r\nTPMg not ready, msg lost (%lx)",
                          CALLER_ADDRESS());
}

__attribute__((noinline)) void TPMG_SendFileToDestination(uint32_t pgn, uint16_t mem_handle, uint32_t length,
                                                          uint8_t partner_id) {
  const uint32_t caller = CALLER_ADDRESS();
  uint8_t* b = new_block();
  if (!b) {
    (void)MEM_ReleaseMemory(mem_handle);
    return;
  }
  const uint8_t* d = MEM_GetMemoryBasePointer(mem_handle);
  uint8_t (*send)(uint8_t*) = PROC_SendMesgToTask;
  const Fault_Instance* fault = &Fault__Msg_IntToProcessError;
  if (pgn == kFileServerPgn) {
    send = DIAG_SendMesgToTask;
    fault = &Fault__Msg_IntToDiagError;
  } else if (pgn == kCommandedAddressPgn || (pgn == ISOBUS_PGN_VT_TO_ECU && d && d[0] == kGetVersionsResponse)) {
    send = ADRMG_SendMesgToTask;
    fault = &Fault__Msg_IntToAdrmgError;
  }
  if (pgn == ISOBUS_PGN_VT_TO_ECU && d && d[0] == kChangeStringValue && length >= 4u) {
    // Change String Value: only the string goes on, as the application's
    // STRING_VALUE message.
    uint32_t n = d[3];
    if (n > length - 4u) n = length - 4u;
    const uint16_t sh = MEM_AllocMemory(n ? n : 1u);
    uint8_t* text = sh ? MEM_GetMemoryBasePointer(sh) : nullptr;
    if (!text) {
      if (sh) (void)MEM_ReleaseMemory(sh);
      (void)MEM_ReleaseMemory(mem_handle);
      release_block(b);
      return;
    }
    memcpy(text, d + 4, n);
    _app_message& a = msg(b)->app_msg;
    a.app_opcode = STRING_VALUE;
    _Iso_string_message& s = a.msg.Iso_string_message;
    s.Partner_Idx = partner_id;
    s.Object_ID = uint16_t(d[1] | d[2] << 8);
    s.Mem_ID = sh;
    s.Length = uint8_t(n);
    a.msg_type = APPLICATION_MESSAGE;
    (void)MEM_ReleaseMemory(mem_handle);
    if (PROC_SendMesgToTask(b) != K_OK) {
      Fault_SetFault(&Fault__Msg_IntToProcessError, caller, 0x45u | uint32_t(partner_id) << 8 | (pgn & 0xFFFFu) << 16);
      (void)MEM_ReleaseMemory(sh);
      release_block(b);
    }
    return;
  }
  _int_message& m = msg(b)->int_msg;
  m.int_opcode = TP_ACHIEVED_RECEIVING;
  _TP_achieved& a = m.msg.TP_achieved;
  a.file_size = length;
  a.pgn = uint16_t(pgn);
  a.service_ID = partner_id;
  a.handle = mem_handle;
  a.abort = 0xFF;
  m.msg_type = INTERNAL_MESSAGE;
  if (send(b) != K_OK) {
    Fault_SetFault(fault, caller, 0x45u | uint32_t(partner_id) << 8 | (pgn & 0xFFFFu) << 16);
    (void)MEM_ReleaseMemory(mem_handle);
    release_block(b);
  }
}

void TPMG_ProcessTask(void) {
  TPMG_Slot = K_OS_Task_Slot_Get();
  Printf("\r\nTP Mg task active %u ", unsigned(TPMG_Slot));
  (void)K_Timer_Create(TPMG_TIMER, 0, TPMG_Slot, TPMG_TIMER_EVENT);
  (void)K_I_Cyclic_Common(TPMG_TIMER, 10, TPMG_TICK_MS, 3);
  (void)K_Timer_Stop(TPMG_TIMER);
  TPMG_TimerRunning = 0;
  TPMG_ShortestTime = kNoTime;
  K_Task_Lock();
  memset(TPMG_SessionStatus, 0, sizeof TPMG_SessionStatus);
  for (_TP_STATUS& s : TPMG_SessionStatus) s.time = kNoTime;
  K_Task_Unlock();
  SERVICE_SetReady(SERVICE_TP_READY);
  for (;;) {
    const uint16_t ev = K_Event_Wait(TPMG_TIMER_EVENT | TPMG_MAILBOX_EVENT, 0, K_EVENT_CLEAR_MATCH);
    if (ev & TPMG_TIMER_EVENT) on_timer();
    if (ev & TPMG_MAILBOX_EVENT) {
      uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(TPMG_MAILBOX, 0, K_NO_WAIT));
      if (!b) continue;
      const CL_Message& m = *msg(b);
      if (m.ISO_msg.msg_type == EXTERNAL_MESSAGE) {
        on_frame(m.ISO_msg);
      } else if (m.int_msg.msg_type == INTERNAL_MESSAGE) {
        if (m.int_msg.int_opcode == TP_REQUEST_TO_EMIT)
          on_request(m.int_msg);
        else if (m.int_msg.int_opcode == TP_ABORT_EMITING)
          on_cancel(m.int_msg);
      }
      release_block(b);
    }
  }
}
