// Shared data areas (CL_SharedData.h): the table, the requesting side
// (member), the answering side (master), the object-pool transfer to the
// master, the time supervision and the PROM completions.
//
// Guard: everything runs in the process task; the table is not locked.
// The master's storage goes through the PROM task (posted commands whose
// completion events 0x10 and 0x20 come back to the process task).
// Faults: Msg_ExtToBridgeError.
#include "CL_SharedData.h"
#include "CL_Partners.h"
#include "CL_TpManager.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h" // TPMG_SendFile
#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_DiagPages.h"
#include "CL_Display.h" // DISP_STATE_LOADING
#include "CL_Fault.h"
#include "CL_Memory.h"
#include "CL_MsgPool.h"
#include "CL_ObjectPool.h"
#include "CL_Process.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "stm32f427.h" // CALLER_ADDRESS
#include "time_base.h"

// Entries are appended by SDA_RegisterDataArea and addressed by their index, which callers keep as
// the area's handle. Nothing here removes or reorders entries, so an index stays valid once given.
SDA_DataArea SDA_CommonArea[SDA_AREA_MAX];
uint8_t SDA_NumOfDataArea;
// Partner index of the member whose object pool is announced or being received. Both 0 and 255
// mean that there is no source, so each test of it has to exclude the two values.
uint8_t SDA_ExternalDataSource;
// 1 once the announced source has been accepted. Source set with this still 0 means announced and
// waiting for the grant; both set means the transfer runs.
uint8_t SDA_ReceiveExternalData;

// Default used when the application defines no hook. Its 0 makes the master refuse erase, write,
// signature and apply requests, because those need a non-zero answer; for the hooks that just
// report a state the result is ignored.
__attribute__((weak)) uint8_t UI_ProcessPartnerDataAreaEvent(uint8_t, uint8_t, uint8_t, int32_t) { return 0; }

namespace {

constexpr uint32_t kFlashFirst = 0x0C000000u, kFlashLast = 0x0FFFFFFFu, kFramFirst = 0xFF000000u;
// The kernel events narrowed to the byte the PROM calls take: 0x20 for done and 0x10 for failed,
// so both fit without loss.
constexpr uint8_t kProcDone = uint8_t(PROC_SDA_DONE_EVENT), kProcFailed = uint8_t(PROC_SDA_FAILED_EVENT);
constexpr uint32_t kHeader = 4u;          // byte 0, command, area, 0xFF
constexpr uint32_t kWriteHeader = 12u;    // and offset, length
// The three windows below divide the time since the start of a wait into equal slots. A repeat
// goes out once per slot, and not before the slot's "From" mark, so that a first answer has time
// to arrive and a jittering timer tick neither doubles nor loses a repeat.
constexpr uint32_t kGrantWindowMs = 500u; // the pool grant asked again
constexpr uint32_t kGrantFromMs = 400u;
constexpr uint32_t kRepeatFromMs = 100u;
constexpr uint32_t kPoolRepeatMs = 1000u;
// Compared with "greater than", unlike the two other marks, so the member repeats from 900 ms of
// each second.
constexpr uint32_t kPoolRepeatFromMs = 899u;
constexpr uint16_t kRestartMs = 2000u;
constexpr uint16_t kRestartReasonSatellite = 12u;
constexpr uint32_t kFirstErasableSector = 4u, kLastErasableSector = 127u;

// Per area: the last 200 ms window (master) or second (member) in which
// the area repeated itself.
uint32_t g_repeat_window[SDA_AREA_MAX];

SDA_DataArea& area(uint8_t i) { return SDA_CommonArea[i]; }
// Also ends the loops over the table: indices count up from 0 and stop at the first one not
// registered. It turns down SDA_NO_AREA too as long as that value lies outside the table.
bool valid(uint8_t i) { return i < SDA_NumOfDataArea && i < SDA_AREA_MAX; }
bool is_flash(uint32_t a) { return a >= kFlashFirst && a <= kFlashLast; }
bool is_fram(uint32_t a) { return a >= kFramFirst; }
// The flash address in units of 64 KiB, cut to a byte: 0x0C040000 >> 16 is 0x0C04, which gives
// sector 4.
uint8_t sector_of(uint32_t a) { return uint8_t(a >> 16); }
// The low 16 bits are the offset within the FRAM: 0xFF0007A0 gives 0x07A0.
uint16_t fram_offset(uint32_t a) { return uint16_t(a); }

// Both this and on_master are false outside a working set; the module then takes no message and
// its timer does nothing.
bool on_member() { return WORKING_SET == 1u && MASTER_ECU == 0u; }
bool on_master() { return WORKING_SET == 1u && MASTER_ECU == 1u; }
// The unsigned difference stays right when the millisecond counter wraps, as long as less than one
// full turn has passed.
uint32_t elapsed(const SDA_DataArea& a) { return time_ms() - a.time_ref; }

// Values travel with the low byte first. Assembling them byte by byte also spares the caller any
// alignment, which matters because p points into the middle of a frame or file.
uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The result is a grant for the request operations and is dropped for the others, so a caller has
// to test it where the application may refuse.
uint8_t hook(const SDA_DataArea& a, uint8_t op, int32_t data) {
  return UI_ProcessPartnerDataAreaEvent(a.partner_id, a.area_id, op, data);
}

// Four data bytes are the most that still fit a single frame behind the four header bytes, so
// these messages never need the transport protocol.
uint8_t send_value(uint8_t partner, uint8_t byte0, uint8_t command, uint8_t area_id, int32_t value) {
  uint8_t d[4];
  wr32(d, uint32_t(value));
  return SDA_SendDataAreaMessage(partner, byte0, command, area_id, d, 4);
}

uint8_t answer(uint8_t partner, uint8_t command, uint8_t area_id, int32_t state) {
  return send_value(partner, SDA_MASTER_TO_MEMBER, command, area_id, state);
}

// 255 stands for "nobody" in the task as well as in the event. An area registered with either one
// runs its sequence without telling a task.
void signal(uint8_t task, uint16_t event) {
  if (task != 255u && event != 255u) (void)K_Event_Signal(0, task, event);
}

// May be called with no handle held. Setting the field to 0 matters beyond the release:
// SDA_StartDataAreaUpdate and check_step read a non-zero handle as a signature still running.
void release_handle(SDA_DataArea& a) {
  if (a.mem_handle) (void)MEM_ReleaseMemory(a.mem_handle);
  a.mem_handle = 0;
}

// The next chunk of the area's own memory into its handle, through the
// PROM service (flash: memory type 3 from the area's sector; FRAM: type 2
// at its offset); false when it could not be posted.
bool post_chunk_read(SDA_DataArea& a) {
  uint8_t* dest = MEM_GetMemoryBasePointer(a.mem_handle);
  const uint32_t left = a.length - a.offset;
  const uint16_t n = uint16_t(left < SDA_CHUNK ? left : SDA_CHUNK);
  if (!dest || !n) return false;
  // The sector advances with the upper half of the offset and the position inside it is the lower
  // half. Offset 0x12000 from sector 4 reads sector 5 at 0x2000. This works because registration
  // demands flash addresses on a 64 KiB boundary.
  if (is_flash(a.address))
    return PROM_ReadArrayFromMemory(dest, n, PROM_TYPE_FLASH_MODIFY, uint8_t(sector_of(a.address) + (a.offset >> 16)),
                                    uint16_t(a.offset), PROC_Slot, kProcDone, PROM_NO_RESOURCE, kProcFailed) == 1u;
  if (is_fram(a.address))
    return PROM_ReadArrayFromMemory(dest, n, PROM_TYPE_FRAM, 0, uint16_t(fram_offset(a.address) + a.offset), PROC_Slot,
                                    kProcDone, PROM_NO_RESOURCE, kProcFailed) == 1u;
  return false;
}

// A signature computation over the area's own memory begins: state `st`.
bool start_signature(SDA_DataArea& a, uint8_t st) {
  a.mem_handle = MEM_AllocMemory(SDA_CHUNK);
  if (!a.mem_handle) return false;
  a.state = st;
  a.offset = 0;
  // The running checksum starts at 0 and is fed back into the CRC routine with each chunk, so both
  // sides have to start from the same value to compare equal.
  a.signature = 0;
  a.time_ref = time_ms();
  if (post_chunk_read(a)) return true;
  release_handle(a);
  return false;
}

// One chunk read: added to the signature; true when it was the last.
bool add_chunk(SDA_DataArea& a) {
  // Must compute the same size as post_chunk_read did for this offset, because the completion
  // event does not tell how many bytes arrived. The offset is therefore moved on after the
  // checksum and not before.
  const uint32_t left = a.length - a.offset;
  const uint32_t n = left < SDA_CHUNK ? left : SDA_CHUNK;
  if (const uint8_t* p = MEM_GetMemoryBasePointer(a.mem_handle))
    a.signature = CRC32_CalculateChecksum(p, n, a.signature);
  a.offset += n;
  return a.offset >= a.length;
}

// ------------------------------------------------------------ the requesting side
void clear_steps(SDA_DataArea& a, uint8_t steps) { a.command_counter = uint8_t(a.command_counter & ~steps); }

// Our own signature is ready. The state is still SDA_CMD_GET_SIGNATURE, and that makes the call of
// SDA_ExecuteCommand enter the second half of check_step, which asks the partner for its
// signature.
void member_signature_done(uint8_t i) {
  SDA_DataArea& a = area(i);
  Printf("\r\nSDA: signature, area(%u), 0x%lx, %lu ms", unsigned(a.area_id), static_cast<unsigned long>(a.signature),
         static_cast<unsigned long>(elapsed(a)));
  release_handle(a);
  (void)SDA_ExecuteCommand(i);
}

// The partner's state of our write: the next chunk asked for, or the
// write's end told and the sequence's next step taken.
void member_write_state(uint8_t i, int32_t st) {
  SDA_DataArea& a = area(i);
  if (st == SDA_ANSWER_DONE) {
    Printf("\r\nSDA: write %u %u ok", unsigned(a.partner_id), unsigned(a.area_id));
    // a.offset still points at the chunk just confirmed, so it is advanced by the size that chunk
    // had. With 4096-byte chunks, 10000 bytes go 0, 4096, 8192, and the last 1808 bytes bring the
    // offset to exactly 10000.
    const uint32_t left = a.length - a.offset;
    a.offset = left <= SDA_CHUNK ? a.length : a.offset + SDA_CHUNK;
    if (a.offset < a.length) {
      const uint8_t r = SDA_RequestDataWriting(i, a.offset, a.length - a.offset, a.address);
      Printf("\r\nSDA: write request, area(%u, %lu, %lu), ret=%u", unsigned(a.area_id),
             static_cast<unsigned long>(a.offset), static_cast<unsigned long>(a.length - a.offset), unsigned(r));
    } else {
      hook(a, SDA_HOOK_WRITE_STATE, 0);
      // The state is left at SDA_CMD_WRITE_DATA on purpose: check_step accepts it as a start for
      // our own signature, which resets the offset to 0 itself.
      clear_steps(a, SDA_WRITE_DATA);
      (void)SDA_ExecuteCommand(i);
    }
  } else if (st == SDA_ANSWER_TIMEOUT) {
    hook(a, SDA_HOOK_WRITE_STATE, st);
    a.state = SDA_CMD_DATA_TIMEOUT;
  } else if (st != SDA_ANSWER_UNDER_WAY) {
    hook(a, SDA_HOOK_WRITE_STATE, st);
    a.state = SDA_CMD_DATA_FAILED;
  }
}

// The partner's signature of the area, compared with ours: the sequence
// goes on, or fails.
void member_signature(uint8_t i, int32_t st) {
  SDA_DataArea& a = area(i);
  hook(a, SDA_HOOK_SIGNATURE, st);
  if (uint32_t(st) == a.signature) {
    // The state stays SDA_CMD_CHECK_DATA, which the apply step accepts. Without an apply step the
    // same call finds no bit left and reports the success to the waiting task.
    clear_steps(a, SDA_CHECK_DATA);
    (void)SDA_ExecuteCommand(i);
    hook(a, SDA_HOOK_SIGNATURE_CHECKED, 0);
    Printf("\r\nSDA: signature %u %u ok", unsigned(a.partner_id), unsigned(a.area_id));
  } else {
    a.state = SDA_CMD_DATA_FAILED;
    // Dropping the remaining steps keeps an apply of data that did not match from being sent. With
    // no bit left, SDA_ExecuteCommand goes straight to the end of the sequence and signals the
    // failure event.
    a.command_counter = 0;
    (void)SDA_ExecuteCommand(i);
    hook(a, SDA_HOOK_SIGNATURE_CHECKED, -1);
  }
}

// Moves our sequence on from the master's answers. "Under way" answers leave the state alone. A
// confirmed step clears its bit before SDA_ExecuteCommand runs; the other way round the same step
// would be requested again.
void member_answer(uint8_t i, uint8_t command, const uint8_t* param) {
  SDA_DataArea& a = area(i);
  const int32_t st = int32_t(rd32(param));
  a.last_cmd_received = command;
  switch (command) {
  case SDA_ERASE_STATE:
    hook(a, SDA_HOOK_ERASE_STATE, st);
    if (st == SDA_ANSWER_DONE) {
      Printf("\r\nSDA: erase %u %u ok", unsigned(a.partner_id), unsigned(a.area_id));
      // The state remains SDA_CMD_ERASE_AREA here, and write_step takes that as a valid
      // predecessor.
      clear_steps(a, SDA_ERASE_AREA);
      (void)SDA_ExecuteCommand(i);
    } else if (st == SDA_ANSWER_TIMEOUT) {
      a.state = SDA_CMD_DATA_TIMEOUT;
    } else if (st != SDA_ANSWER_UNDER_WAY) {
      a.state = SDA_CMD_DATA_FAILED;
    }
    break;
  case SDA_WRITE_STATE:
    member_write_state(i, st);
    break;
  case SDA_CHECKING_STATE:
    if (st == SDA_ANSWER_DONE)
      Printf("\r\nSDA: check %u %u ok", unsigned(a.partner_id), unsigned(a.area_id));
    else if (st != SDA_ANSWER_UNDER_WAY)
      a.state = SDA_CMD_DATA_FAILED;
    break;
  case SDA_SEND_SIGNATURE:
    member_signature(i, st);
    break;
  case SDA_APPLY_DATA_RESPONSE:
    Printf("\r\nSDA: apply resp %u %u %lu", unsigned(a.partner_id), unsigned(a.area_id),
           static_cast<unsigned long>(uint32_t(st)));
    clear_steps(a, SDA_APPLY_DATA);
    hook(a, SDA_HOOK_APPLY_RESPONSE, st);
    // The sequence ends here: its task hears how (a refused apply fails it).
    if (st != SDA_ANSWER_DONE) a.state = SDA_CMD_DATA_FAILED;
    (void)SDA_ExecuteCommand(i);
    break;
  case SDA_UPDATE_OP_STATE:
    // The pool commands have a meaning for the pool area alone, so the same command for a numbered
    // area is dropped.
    if (a.area_id != SDA_POOL_AREA) break;
    if (st == SDA_ANSWER_DONE) {
      Printf("\r\nSDA: update %u %u ok", unsigned(a.partner_id), unsigned(a.area_id));
      clear_steps(a, SDA_UPDATE_POOL);
      // The write step refuses SDA_CMD_POOL_UPDATE, so the state has to go back to idle before the
      // steps behind the grant can run.
      a.state = SDA_CMD_IDLE_STATE;
      (void)SDA_ExecuteCommand(i);
    } else if (st != SDA_ANSWER_UNDER_WAY) {
      a.state = SDA_CMD_DATA_FAILED;
    }
    break;
  case SDA_SEND_OP_VERSION:
    if (a.area_id == SDA_POOL_AREA) hook(a, SDA_HOOK_POOL_VERSION, st);
    break;
  default:
    break;
  }
}

// ------------------------------------------------------------ the answering side
// The PROM service erases sectors 4 to 127 only (and reports the end of an
// erase whatever its result): an erase beyond them is refused here.
uint8_t erase_sectors(const SDA_DataArea& a, uint32_t length) {
  // The length is rounded up to whole sectors: 0x10000 bytes take one and 0x10001 take two. A
  // length of 0 still erases one. From sector 4 at most 124 sectors pass the check below.
  const uint32_t first = sector_of(a.address), count = length ? (length + 0xFFFFu) >> 16 : 1u;
  if (first < kFirstErasableSector || first + count - 1u > kLastErasableSector) return 0;
  return PROM_EraseFlashSectors(uint8_t(first), uint8_t(first + count - 1u), PROC_Slot, kProcDone);
}

// A write request's chunk to its place in the area; 1 posted.
uint8_t post_write(const SDA_DataArea& a, uint32_t offset, const uint8_t* data, uint32_t n) {
  if (is_flash(a.address))
    return PROM_WriteArrayToMemory(data, uint16_t(n), PROM_TYPE_FLASH_DIRECT,
                                   uint8_t(sector_of(a.address) + (offset >> 16)), uint16_t(offset), PROC_Slot,
                                   kProcDone, kProcFailed, PROM_NO_RESOURCE);
  return PROM_WriteArrayToMemory(data, uint16_t(n), PROM_TYPE_FRAM, 0, uint16_t(fram_offset(a.address) + offset),
                                 PROC_Slot, kProcDone, kProcFailed, PROM_NO_RESOURCE);
}

// The bytes of a received request: a frame's data bytes, or a transport
// file in a managed-memory handle (`size` from its completion block).
struct Request {
  const uint8_t* d = nullptr;
  uint32_t size = 0;
};

// Brings both forms of arrival to one pointer and size, so the code behind it need not know
// whether the transport protocol was used. With neither handle nor block the pointer is null and
// the caller has to drop the request. The bytes still belong to the handle or block and are valid
// as long as that is held.
Request request_of(uint16_t handle, uint8_t* block) {
  Request r;
  if (handle) {
    r.d = MEM_GetMemoryBasePointer(handle);
    // The completion block of a transport file tells the bytes received;
    // without it the handle's whole size counts.
    r.size =
        block ? reinterpret_cast<CL_Message*>(block)->int_msg.msg.TP_achieved.file_size : MEM_GetMemorySize(handle);
    // The size told by the completion block is capped to the memory really held, because the later
    // length checks rely on r.size to stay inside the buffer.
    if (r.d && r.size > MEM_GetMemorySize(handle)) r.size = MEM_GetMemorySize(handle);
  } else if (block) {
    const _iso_frame& f = reinterpret_cast<CL_Message*>(block)->ISO_msg;
    r.d = f._data;
    r.size = f.dlc > 8u ? 8u : f.dlc;
  }
  return r;
}

void master_pool_request(uint8_t partner, uint8_t i, uint32_t length) {
  SDA_DataArea& a = area(i);
  if (SDA_ReceiveExternalData && SDA_ExternalDataSource == partner) return; // already accepted: no answer
  // Kept as the 100 % mark for the progress shown by SDA_GetCurrentOPTransferInformation.
  a.pool_length = length;
  a.last_cmd_received = SDA_UPDATE_OP_REQUEST;
  (void)SDA_CheckIfObjectPoolUpdatingIsGranted(i);
}

// A member asks the version of its pool area: the area's sequence resets
// and the version goes back.
void master_version_request(uint8_t partner, uint8_t command, uint8_t area_id, uint8_t i) {
  if (area_id != SDA_POOL_AREA || i == SDA_NO_AREA) return;
  SDA_DataArea& a = area(i);
  a.state = SDA_CMD_IDLE_STATE;
  a.command_counter = 0;
  a.last_cmd_received = command;
  // A pool_state of 255, as set at registration, means the version is taken from the area's own
  // field, which starts at 0. Any other state looks the version up by the pool's name.
  const uint32_t v = a.pool_state == 255u ? a.pool_version : OP_GetVersion(a.pool_name);
  (void)SDA_SendOPVersion(partner, v);
}

// An erase of `length` bytes of the flash area i: posted and told under
// way, refused, or (beyond the area) not answered.
void master_erase_request(uint8_t partner, uint8_t answer_cmd, uint8_t area_id, uint8_t i, uint32_t length) {
  SDA_DataArea& a = area(i);
  if (!is_flash(a.address) || length > a.max_length) return; // no answer
  // The order counts: the application is asked first, and the erase is posted when it agreed. The
  // sector check inside erase_sectors can still refuse, after the hook has been called.
  if (!hook(a, SDA_HOOK_ERASE_REQUEST, int32_t(length)) || !erase_sectors(a, length)) {
    (void)answer(partner, answer_cmd, area_id, SDA_ANSWER_REFUSED);
    return;
  }
  a.state = SDA_CMD_ERASE_AREA;
  a.length = length;
  // From here master_timer supervises the erase; clearing the repeat window lets the first "under
  // way" repeat go out in the new operation's first slot.
  a.time_ref = time_ms();
  g_repeat_window[i] = 0;
  (void)answer(partner, answer_cmd, area_id, SDA_ANSWER_UNDER_WAY);
}

// A chunk to write at `offset` of area i: posted and told under way, or
// refused. The chunk must end inside the area, be at most 4096 bytes and
// be wholly in the request's bytes.
void master_write_request(uint8_t partner, uint8_t answer_cmd, uint8_t area_id, uint8_t i, uint32_t offset,
                          const Request& r) {
  SDA_DataArea& a = area(i);
  // The request holds the offset at byte 4, the chunk's length at byte 8 and the data from byte
  // 12. A request shorter than that header gives a length of 0 and is refused.
  const uint32_t n = r.size >= kWriteHeader ? rd32(r.d + kHeader + 4) : 0u;
  // The remaining room is compared as max_length - offset, after offset <= max_length is known.
  // Adding offset and n instead could wrap around in 32 bits and let a chunk outside the area
  // pass.
  const bool fits = r.size >= kWriteHeader && n > 0u && n <= SDA_CHUNK && offset <= a.max_length &&
                    n <= a.max_length - offset && r.size - kWriteHeader >= n;
  if (!fits || !hook(a, SDA_HOOK_WRITE_REQUEST, int32_t(n)) || !post_write(a, offset, r.d + kWriteHeader, n)) {
    if (fits == false && r.size >= kWriteHeader && r.size - kWriteHeader < n)
      Printf("\r\nSDA: write request of %lu bytes with %lu received, area(%u) refused", static_cast<unsigned long>(n),
             static_cast<unsigned long>(r.size - kWriteHeader), unsigned(area_id));
    (void)answer(partner, answer_cmd, area_id, SDA_ANSWER_REFUSED);
    return;
  }
  a.state = SDA_CMD_WRITE_DATA;
  // The end of this chunk, which the progress percentage is computed from. The master does not use
  // it to demand consecutive chunks; each request names its own offset.
  a.offset = offset + n;
  // Each accepted chunk also restarts the supervision of the pool transfer as a whole, which
  // master_timer measures from pool_time_ref.
  a.time_ref = a.pool_time_ref = time_ms();
  g_repeat_window[i] = 0;
  (void)answer(partner, answer_cmd, area_id, SDA_ANSWER_UNDER_WAY);
}

// A signature over the first `length` bytes of area i: started and told
// under way, or refused.
void master_signature_request(uint8_t partner, uint8_t answer_cmd, uint8_t area_id, uint8_t i, uint32_t length) {
  SDA_DataArea& a = area(i);
  if (length > a.max_length || !hook(a, SDA_HOOK_SIGNATURE_REQUEST, int32_t(length))) {
    (void)answer(partner, answer_cmd, area_id, SDA_ANSWER_REFUSED);
    return;
  }
  // Set before the start, since the first chunk read already takes its size from a.length.
  a.length = length;
  // start_signature overwrites the handle without looking at it, so a buffer still held from
  // before would be lost if it were not given back here.
  release_handle(a);
  if (!start_signature(a, SDA_CMD_CHECK_DATA)) {
    (void)answer(partner, answer_cmd, area_id, SDA_ANSWER_REFUSED);
    return;
  }
  g_repeat_window[i] = 0;
  (void)answer(partner, answer_cmd, area_id, SDA_ANSWER_UNDER_WAY);
}

// Common entry of the member's requests. The checks come in a fixed order: version questions pass
// even while another area works, unknown commands get no answer, then busy is told before an
// unknown area. A request for the very area that is busy goes on to its handler.
void master_request(uint8_t partner, uint8_t command, uint8_t area_id, const Request& r) {
  const uint8_t* p = r.d + kHeader;
  // A request too short to carry a parameter is treated as parameter 0, so nothing is read beyond
  // the received bytes. For a write request this value is the offset.
  const uint32_t param = r.size >= 8u ? rd32(p) : 0u;
  const uint8_t answer_cmd = command == SDA_ERASE_REQUEST        ? SDA_ERASE_STATE
                             : command == SDA_WRITE_REQUEST      ? SDA_WRITE_STATE
                             : command == SDA_SIGNATURE_REQUEST  ? SDA_CHECKING_STATE
                             : command == SDA_APPLY_DATA_REQUEST ? SDA_APPLY_DATA_RESPONSE
                             : command == SDA_UPDATE_OP_REQUEST  ? SDA_UPDATE_OP_STATE
                                                                 : 0u;
  const uint8_t i = SDA_SearchDataArea(partner, area_id);
  const uint8_t busy = SDA_SearchDataAreaOperation();
  if (command == SDA_REQUEST_OP_VERSION) {
    master_version_request(partner, command, area_id, i);
    return;
  }
  if (!answer_cmd) return;
  if (busy != SDA_NO_AREA && busy != i) {
    (void)answer(partner, answer_cmd, area_id, SDA_ANSWER_BUSY);
    return;
  }
  if (i == SDA_NO_AREA) {
    (void)answer(partner, answer_cmd, area_id, SDA_ANSWER_UNKNOWN_AREA);
    return;
  }
  SDA_DataArea& a = area(i);
  a.last_cmd_received = command;
  switch (command) {
  case SDA_ERASE_REQUEST:
    master_erase_request(partner, answer_cmd, area_id, i, param);
    return;
  case SDA_WRITE_REQUEST:
    master_write_request(partner, answer_cmd, area_id, i, param, r);
    return;
  case SDA_SIGNATURE_REQUEST:
    master_signature_request(partner, answer_cmd, area_id, i, param);
    return;
  case SDA_APPLY_DATA_REQUEST: {
    // The member gets its answer before the pool state is handled, as a success there can order a
    // restart of this unit.
    const bool ok = hook(a, SDA_HOOK_APPLY_REQUEST, 0) != 0u;
    (void)answer(partner, answer_cmd, area_id, ok ? SDA_ANSWER_DONE : SDA_ANSWER_REFUSED);
    if (area_id == SDA_POOL_AREA && SDA_ReceiveExternalData && SDA_ExternalDataSource == partner)
      SDA_ExternalPoolUpdatingState(partner, ok ? SDA_CMD_DATA_SUCCESS : SDA_CMD_DATA_FAILED);
    return;
  }
  case SDA_UPDATE_OP_REQUEST:
    if (area_id == SDA_POOL_AREA) master_pool_request(partner, i, param);
    return;
  default:
    return;
  }
}

void master_prom_event(uint8_t i, bool ok) {
  SDA_DataArea& a = area(i);
  // Which answer to send follows from the state, so it is fixed here before the branches below
  // change the state.
  const uint8_t cmd = a.state == SDA_CMD_ERASE_AREA   ? SDA_ERASE_STATE
                      : a.state == SDA_CMD_WRITE_DATA ? SDA_WRITE_STATE
                                                      : SDA_CHECKING_STATE;
  // A failed event reaches the member as a storage error. The buffer is given back first; for an
  // erase or a write there normally is none, and the release then does nothing.
  if (!ok) {
    release_handle(a);
    a.state = SDA_CMD_DATA_FAILED;
    (void)answer(a.partner_id, cmd, a.area_id, SDA_ANSWER_STORAGE);
    return;
  }
  switch (a.state) {
  case SDA_CMD_ERASE_AREA:
  case SDA_CMD_WRITE_DATA:
    hook(a, a.state == SDA_CMD_ERASE_AREA ? SDA_HOOK_ERASE_STATE : SDA_HOOK_WRITE_STATE, 0);
    a.state = SDA_CMD_DATA_SUCCESS;
    (void)answer(a.partner_id, cmd, a.area_id, SDA_ANSWER_DONE);
    return;
  case SDA_CMD_CHECK_DATA:
    // Between two chunks the state and time_ref stay as they are. The whole signature, and not the
    // single chunk, therefore has to finish within SDA_WRITE_TIMEOUT_MS of its start.
    if (!add_chunk(a)) {
      if (!post_chunk_read(a)) {
        release_handle(a);
        a.state = SDA_CMD_DATA_FAILED;
        (void)answer(a.partner_id, cmd, a.area_id, SDA_ANSWER_STORAGE);
      }
      return;
    }
    (void)answer(a.partner_id, SDA_CHECKING_STATE, a.area_id, SDA_ANSWER_DONE);
    (void)SDA_SendDataAreaSignature(a.partner_id, a.area_id, a.signature);
    // The state stays busy until the signature is sent and the hook has run; after that other
    // areas are served again.
    hook(a, SDA_HOOK_SIGNATURE, int32_t(a.signature));
    a.state = SDA_CMD_DATA_SUCCESS;
    release_handle(a);
    Printf("\r\nSDA: Check signature, area(%u), 0x%lx, %lu ms", unsigned(a.area_id),
           static_cast<unsigned long>(a.signature), static_cast<unsigned long>(elapsed(a)));
    return;
  default:
    return;
  }
}

void member_prom_event(uint8_t i, bool ok) {
  SDA_DataArea& a = area(i);
  if (a.state != SDA_CMD_GET_SIGNATURE) return;
  // add_chunk moves the offset, so it may run once per event. The test below uses the offset to
  // tell the two ways of falling through apart: at the end of the area the signature is complete,
  // before it the next read could not be posted.
  if (ok && !add_chunk(a) && post_chunk_read(a)) return;
  if (ok && a.offset >= a.length) {
    member_signature_done(i);
    return;
  }
  release_handle(a);
  a.state = SDA_CMD_DATA_FAILED;
  (void)SDA_ExecuteCommand(i);
}

// ------------------------------------------------------------ time supervision
void master_timer(void) {
  const uint32_t now = time_ms();
  const uint8_t i = SDA_SearchDataAreaOperation();
  if (i != SDA_NO_AREA) {
    SDA_DataArea& a = area(i);
    const uint32_t t = elapsed(a);
    const uint8_t cmd = a.state == SDA_CMD_ERASE_AREA   ? SDA_ERASE_STATE
                        : a.state == SDA_CMD_WRITE_DATA ? SDA_WRITE_STATE
                                                        : SDA_CHECKING_STATE;
    // An erase is granted SDA_ERASE_MS_PER_64K for each 64 KiB begun, measured on the area's full
    // size and not on the requested length. For 0x30000 bytes, 0x2FFFF >> 16 is 2, plus one makes
    // three times the constant; subtracting 1 first avoids a fourth, and a size of 0 still gets
    // one.
    const uint32_t limit =
        a.state == SDA_CMD_ERASE_AREA
            ? ((a.max_length ? a.max_length - 1u : 0u) >> 16) * SDA_ERASE_MS_PER_64K + SDA_ERASE_MS_PER_64K
            : SDA_WRITE_TIMEOUT_MS;
    if (a.state >= SDA_CMD_ERASE_AREA && a.state <= SDA_CMD_CHECK_DATA && t > limit) {
      (void)answer(a.partner_id, cmd, a.area_id, SDA_ANSWER_TIMEOUT);
      a.state = SDA_CMD_DATA_TIMEOUT;
      release_handle(a);
    } else if (a.state >= SDA_CMD_ERASE_AREA && a.state <= SDA_CMD_CHECK_DATA &&
               t % SDA_REPEAT_WINDOW_MS >= kRepeatFromMs && g_repeat_window[i] != t / SDA_REPEAT_WINDOW_MS + 1u) {
      // Slots are stored from 1 so that 0 can mean "none sent yet". With 200 ms slots, t = 130
      // sends and stores 1, t = 180 is silent, and t = 310 lies in slot 2 past its mark and sends
      // again.
      g_repeat_window[i] = t / SDA_REPEAT_WINDOW_MS + 1u;
      (void)answer(a.partner_id, cmd, a.area_id, SDA_ANSWER_UNDER_WAY);
    }
  }
  // An announced pool source waits for the grant; an accepted one must go on.
  const uint8_t p = SDA_SearchObjectPoolTransfer();
  if (p == SDA_NO_AREA) return;
  SDA_DataArea& a = area(p);
  // While the grant is outstanding, the question is put again once per 500 ms slot, from its 400
  // ms mark. The call answers the member each time, so it also hears that its request is still
  // pending.
  if (!SDA_ReceiveExternalData && a.state == SDA_CMD_POOL_UPDATE) {
    const uint32_t t = elapsed(a);
    if (t % kGrantWindowMs >= kGrantFromMs && g_repeat_window[p] != t / kGrantWindowMs + 1u) {
      g_repeat_window[p] = t / kGrantWindowMs + 1u;
      (void)SDA_CheckIfObjectPoolUpdatingIsGranted(p);
    }
  } else if (SDA_ReceiveExternalData && a.state != SDA_CMD_DATA_SUCCESS &&
             now - a.pool_time_ref > SDA_POOL_TIMEOUT_MS) {
    a.state = SDA_CMD_IDLE_STATE;
    // Source and flag are cleared together. A source left behind would make
    // SDA_ExternalPoolUpdatingRequest refuse the other members.
    SDA_ExternalDataSource = 0;
    SDA_ReceiveExternalData = 0;
  }
}

// Repeats the pool request until the master has granted or failed it. t = 900 sends in slot 1, t =
// 950 stays silent, t = 1900 sends in slot 2. The slot is stored even when the sending failed, so
// the next attempt comes a second later.
void member_timer(void) {
  for (uint8_t i = 0; valid(i); ++i) {
    SDA_DataArea& a = area(i);
    if (a.state != SDA_CMD_POOL_UPDATE || !(a.command_counter & SDA_UPDATE_POOL)) continue;
    const uint32_t t = elapsed(a);
    if (t % kPoolRepeatMs > kPoolRepeatFromMs && g_repeat_window[i] != t / kPoolRepeatMs + 1u) {
      const uint32_t window = t / kPoolRepeatMs + 1u;
      const uint32_t started = a.time_ref;
      (void)SDA_ExecuteCommand(i);
      a.time_ref = started; // the windows keep counting from the first request
      g_repeat_window[i] = window;
    }
  }
}

} // namespace

// ------------------------------------------------------------ registration
uint8_t SDA_RegisterDataArea(uint8_t partner, uint8_t area_id, uint32_t address, uint32_t max_length, uint8_t task,
                             uint16_t success_event, uint16_t failed_event) {
  const bool id_ok = (area_id >= 1u && area_id <= 15u) || area_id == SDA_POOL_AREA;
  // Flash areas must begin on a 64 KiB sector, since reads and writes split the offset into sector
  // and position without adding the address's low half. FRAM areas may start at any offset.
  const bool memory_ok = (is_flash(address) && (address & 0xFFFFu) == 0u) || is_fram(address);
  // A partner and area number may be registered once; a second attempt gets SDA_NO_AREA, not the
  // existing index. The lookup functions rely on the pair being unique.
  if (!id_ok || !memory_ok || SDA_NumOfDataArea >= SDA_AREA_MAX || SDA_SearchDataArea(partner, area_id) != SDA_NO_AREA)
    return SDA_NO_AREA;
  const uint8_t i = SDA_NumOfDataArea++;
  SDA_DataArea& a = area(i);
  memset(&a, 0, sizeof a);
  a.partner_id = partner;
  a.area_id = area_id;
  a.address = address;
  a.max_length = max_length;
  a.task_slot = task;
  a.success_event = success_event;
  a.failed_event = failed_event;
  a.pool_state = 255;
  g_repeat_window[i] = 0;
  return i;
}

// Starts a sequence; steps is a set of SDA_* step bits, run in the order fixed by
// SDA_ExecuteCommand. A return of 0 is not proof of failure: when the check is the first step, our
// own signature is computed first and check_step returns 0 although the sequence is running.
uint8_t SDA_StartDataAreaUpdate(uint8_t i, uint8_t steps, uint32_t length) {
  if (!valid(i)) return 0;
  SDA_DataArea& a = area(i);
  if (a.mem_handle || (a.state >= SDA_CMD_POOL_UPDATE && a.state <= SDA_CMD_CHECK_DATA)) return 0; // one runs
  a.command_counter = steps;
  a.length = length;
  a.offset = 0;
  a.state = SDA_CMD_IDLE_STATE;
  a.time_ref = time_ms();
  g_repeat_window[i] = 0;
  return SDA_ExecuteCommand(i);
}

// ------------------------------------------------------------ sending
__attribute__((noinline)) uint8_t SDA_SendDataAreaMessage(uint8_t partner, uint8_t byte0, uint8_t command,
                                                          uint8_t area_id, const uint8_t* data, uint16_t length) {
  // Read at once and recorded with the fault, so that the fault points at the code that wanted to
  // send. The function must not be inlined, or the address would be that of another caller.
  const uint32_t caller = CALLER_ADDRESS();
  // Source addresses 254 and 255 are the null and the global address, with which this unit may not
  // send a request of its own.
  if (ISO_Application.SA_Value >= 254u || !ADRMG_IsPartnerConnected(partner)) return 0;
  const uint8_t type = ADRMG_GetPartnerType(partner);
  // The first byte has to fit the direction: a member's byte goes to the master and the master's
  // byte to a member. Anything else is dropped here, before memory is taken.
  const bool to_master =
      type == PARTNER_WORKING_SET_MASTER && (byte0 == SDA_MEMBER_TO_MASTER || byte0 == SDA_MEMBER_TO_MASTER_2);
  const bool to_member = type == PARTNER_WORKING_SET_MEMBER && byte0 == SDA_MASTER_TO_MEMBER;
  if ((!to_master && !to_member) || (length && !data)) return 0;
  const uint8_t to = ADRMG_GetPartnerAddress(partner), bus = ADRMG_GetPartnerBusIdentifier(partner);
  uint8_t sent = 0;
  // Up to four bytes travel in one frame and more as a transport file. The receiver sees the same
  // four header bytes in both cases.
  if (length <= 4u) {
    uint8_t* b = nullptr;
    if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return 0;
    // The clearing also defines the parameter of a message without data: an apply request carries
    // four zero bytes.
    memset(b, 0, CL_MSG_SIZE);
    _iso_frame& f = reinterpret_cast<CL_Message*>(b)->ISO_msg;
    f.SourceAddress = ISO_Application.SA_Value;
    f.PDU_Specific = to;
    f.PDU_Format = uint8_t(ISOBUS_PGN_PROPRIETARY_A >> 8);
    f.Priority = 7;
    f.dlc = 8;
    f._data[0] = byte0;
    f._data[1] = command;
    f._data[2] = area_id;
    f._data[3] = 0xFF;
    if (length) memcpy(&f._data[4], data, length);
    f.Bus_ID = bus;
    f.msg_type = EXTERNAL_MESSAGE;
    if (BRIDGE_SendMesgToTask(b) != K_OK) {
      Fault_SetFault(&Fault__Msg_ExtToBridgeError, caller,
                     uint32_t(to) | uint32_t(f.PDU_Format) << 8 | uint32_t(byte0) << 16 | uint32_t(command) << 24);
      // The block belongs to the receiving task once it was sent. It may be released here because
      // the sending failed; otherwise the pool would lose one block per failure.
      k_mem_fb_release_s(&MSG_POOL, b);
    } else {
      sent = 1;
    }
  } else {
    const uint32_t size = kHeader + length;
    const uint16_t h = MEM_AllocMemory(size);
    uint8_t* p = h ? MEM_GetMemoryBasePointer(h) : nullptr;
    if (!p) {
      if (h) (void)MEM_ReleaseMemory(h);
      return 0;
    }
    p[0] = byte0;
    p[1] = command;
    p[2] = area_id;
    p[3] = 0xFF;
    memcpy(p + kHeader, data, length);
    // The transport-protocol manager owns the handle once it took the file.
    if (TPMG_SendFile(ISOBUS_PGN_PROPRIETARY_A, to, bus, size, nullptr, h, 0) == 0u)
      (void)MEM_ReleaseMemory(h);
    else
      sent = 1;
  }
  const uint8_t i = SDA_SearchDataArea(partner, area_id);
  // Noted after a successful send, and skipped for partners without a registered area, as such
  // messages are allowed too.
  if (sent && i != SDA_NO_AREA) area(i).last_cmd_emit = command;
  return sent;
}

// 255 means that no master is known; the request then fails and the sequence keeps its step.
static uint8_t to_master(uint8_t i, uint8_t command, uint32_t value) {
  const uint8_t m = ADRMG_GetWorkingSetMasterIndex();
  if (m == 255u || !valid(i)) return 0;
  return send_value(m, SDA_MEMBER_TO_MASTER, command, area(i).area_id, int32_t(value));
}

uint8_t SDA_RequestDataErasing(uint8_t i, uint32_t length) { return to_master(i, SDA_ERASE_REQUEST, length); }
uint8_t SDA_RequestDataAreaSignature(uint8_t i, uint32_t length) { return to_master(i, SDA_SIGNATURE_REQUEST, length); }

uint8_t SDA_RequestNewDataApplying(uint8_t i) {
  const uint8_t m = ADRMG_GetWorkingSetMasterIndex();
  if (m == 255u || !valid(i)) return 0;
  return SDA_SendDataAreaMessage(m, SDA_MEMBER_TO_MASTER, SDA_APPLY_DATA_REQUEST, area(i).area_id, nullptr, 0);
}

uint8_t SDA_RequestOPUpdating(uint32_t length) {
  const uint8_t m = ADRMG_GetWorkingSetMasterIndex();
  if (m == 255u) return 0;
  return send_value(m, SDA_MEMBER_TO_MASTER, SDA_UPDATE_OP_REQUEST, SDA_POOL_AREA, int32_t(length));
}

// Sends one chunk, however much is left: length is the whole rest and is cut to SDA_CHUNK. The
// following chunks are asked for by member_write_state as each one is confirmed.
uint8_t SDA_RequestDataWriting(uint8_t i, uint32_t offset, uint32_t length, uint32_t source) {
  const uint8_t m = ADRMG_GetWorkingSetMasterIndex();
  if (m == 255u || !valid(i)) return 0;
  const uint32_t n = length < SDA_CHUNK ? length : SDA_CHUNK;
  if (!n) return 0;
  const uint16_t h = MEM_AllocMemory(8u + n);
  uint8_t* p = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!p) {
    if (h) (void)MEM_ReleaseMemory(h);
    return 0;
  }
  // Offset and length come in front of the data, and the sender adds its four header bytes, which
  // makes the 12 bytes that master_write_request expects.
  wr32(p, offset);
  wr32(p + 4, n);
  const uint32_t from = source + offset;
  // The two readers report success differently: PROM_ReadNVData by 0, OP_ReadMemory by the number
  // of bytes read. A failed read sends nothing.
  bool read = false;
  if (is_fram(source))
    read = PROM_ReadNVData(from, uint16_t(n), p + 8) == 0;
  else
    read = OP_ReadMemory(p + 8, reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(from)), n) == n;
  const uint8_t sent =
      read ? SDA_SendDataAreaMessage(m, SDA_MEMBER_TO_MASTER, SDA_WRITE_REQUEST, area(i).area_id, p, uint16_t(8u + n))
           : 0u;
  (void)MEM_ReleaseMemory(h);
  // The buffer can be released whatever the result, because SDA_SendDataAreaMessage copies the
  // data into memory of its own.
  return sent;
}

uint8_t SDA_SendDataErasingState(uint8_t partner, uint8_t area_id, int32_t state) {
  return answer(partner, SDA_ERASE_STATE, area_id, state);
}
uint8_t SDA_SendDataWritingState(uint8_t partner, uint8_t area_id, int32_t state) {
  return answer(partner, SDA_WRITE_STATE, area_id, state);
}
uint8_t SDA_SendDataCheckingState(uint8_t partner, uint8_t area_id, int32_t state) {
  return answer(partner, SDA_CHECKING_STATE, area_id, state);
}
uint8_t SDA_SendDataApplyingResponse(uint8_t partner, uint8_t area_id, int32_t state) {
  return answer(partner, SDA_APPLY_DATA_RESPONSE, area_id, state);
}
uint8_t SDA_SendDataAreaSignature(uint8_t partner, uint8_t area_id, uint32_t value) {
  return answer(partner, SDA_SEND_SIGNATURE, area_id, int32_t(value));
}
uint8_t SDA_SendOPUpdatingState(uint8_t partner, int32_t state) {
  return answer(partner, SDA_UPDATE_OP_STATE, SDA_POOL_AREA, state);
}
uint8_t SDA_SendOPVersion(uint8_t partner, uint32_t value) {
  return answer(partner, SDA_SEND_OP_VERSION, SDA_POOL_AREA, int32_t(value));
}

// ------------------------------------------------------------ searches
uint8_t SDA_SearchDataArea(uint8_t partner, uint8_t area_id) {
  for (uint8_t i = 0; valid(i); ++i)
    if (area(i).partner_id == partner && area(i).area_id == area_id) return i;
  return SDA_NO_AREA;
}

uint8_t SDA_SearchDataAreaByPartner(uint8_t partner, uint8_t area_id) { return SDA_SearchDataArea(partner, area_id); }

// PROM completions do not name an area, so this search is how they find theirs. That works on the
// master because requests for a second area are answered as busy.
uint8_t SDA_SearchDataAreaOperation(void) {
  for (uint8_t i = 0; valid(i); ++i) {
    const uint8_t s = area(i).state;
    // A pool update counts as an operation on the member, which waits for its own request. On the
    // master it means waiting for the grant, and counting it would block the other areas
    // meanwhile.
    if ((s >= SDA_CMD_ERASE_AREA && s <= SDA_CMD_CHECK_DATA) || (s == SDA_CMD_POOL_UPDATE && on_member())) return i;
  }
  return SDA_NO_AREA;
}

uint8_t SDA_SearchObjectPoolTransfer(void) {
  if (SDA_ExternalDataSource == 0u || SDA_ExternalDataSource == 255u) return SDA_NO_AREA;
  return SDA_SearchDataArea(SDA_ExternalDataSource, SDA_POOL_AREA);
}

// ------------------------------------------------------------ execution (requesting side)
// The write step of area i's sequence: the partner asked to write the
// rest of the area (1), or the sequence stopped (0).
static uint8_t write_step(uint8_t i) {
  SDA_DataArea& a = area(i);
  // A failure met here ends the sequence by dropping all its steps; in the other refusals below
  // the step bits are kept.
  if (a.state == SDA_CMD_DATA_FAILED) {
    a.command_counter = 0;
    Printf("\r\nSDA: write error, area(%u)", unsigned(a.area_id));
    return 0;
  }
  // A write may follow a fresh start, a pool grant (both idle) or an erase. Any other state means
  // that a write or check is still under way.
  if (a.state != SDA_CMD_IDLE_STATE && a.state != SDA_CMD_ERASE_AREA) {
    Printf("\r\nSDA: write request error, current area(%u) state = %u", unsigned(a.area_id), unsigned(a.state));
    return 0;
  }
  if (!SDA_RequestDataWriting(i, a.offset, a.length - a.offset, a.address)) {
    Printf("\r\nSDA: !!! write req error !!!");
    return 0;
  }
  // Set after the request was accepted for sending, so a failed send leaves the former state and
  // the step can be executed again.
  a.state = SDA_CMD_WRITE_DATA;
  a.time_ref = time_ms();
  Printf("\r\nSDA: write req, area(%u, %lu, %lu)", unsigned(a.area_id), static_cast<unsigned long>(a.offset),
         static_cast<unsigned long>(a.length - a.offset));
  return 1;
}

// The check step of area i's sequence: our own signature computed first,
// then the partner's asked for (1); 0 while ours is computed or when the
// sequence stopped.
static uint8_t check_step(uint8_t i) {
  SDA_DataArea& a = area(i);
  // The first pass computes our signature and ends with 0. The PROM events then carry the
  // computation on, and member_signature_done calls the step a second time in state
  // SDA_CMD_GET_SIGNATURE.
  if (a.state == SDA_CMD_IDLE_STATE || a.state == SDA_CMD_WRITE_DATA) {
    if (a.mem_handle) {
      Printf("\r\nSDA: check mem alloc error, area(%u)", unsigned(a.area_id));
      return 0;
    }
    if (!start_signature(a, SDA_CMD_GET_SIGNATURE)) a.state = SDA_CMD_DATA_FAILED;
    return 0;
  }
  if (a.state == SDA_CMD_GET_SIGNATURE) {
    if (!SDA_RequestDataAreaSignature(i, a.length)) {
      Printf("\r\nSDA: !!! signature req error !!!");
      return 0;
    }
    // a.signature is kept untouched from here on, as member_signature compares the partner's value
    // with it.
    a.state = SDA_CMD_CHECK_DATA;
    a.offset = 0;
    a.time_ref = time_ms();
    Printf("\r\nSDA: signature req, area(%u)", unsigned(a.area_id));
    return 1;
  }
  if (a.state == SDA_CMD_DATA_FAILED) {
    a.command_counter = 0;
    Printf("\r\nSDA: check failed, current area(%u)", unsigned(a.area_id));
  } else {
    Printf("\r\nSDA: check error, current area(%u) state = %u", unsigned(a.area_id), unsigned(a.state));
  }
  return 0;
}

// No step pending: the waiting task hears how the sequence ended.
static void tell_sequence_end(SDA_DataArea& a) {
  if (a.task_slot == 255u) return;
  if (a.state == SDA_CMD_DATA_FAILED || a.state == SDA_CMD_DATA_TIMEOUT) {
    if (a.failed_event == 255u) return;
    // The state is settled before the signal, so that a task woken by it can start a new sequence
    // at once. A failed area goes back to idle, a successful one keeps SDA_CMD_DATA_SUCCESS.
    a.state = SDA_CMD_IDLE_STATE;
    Printf("\r\nSDA: apply data failed, area(%u)", unsigned(a.area_id));
    signal(a.task_slot, a.failed_event);
  } else {
    if (a.success_event == 255u) return;
    a.state = SDA_CMD_DATA_SUCCESS;
    Printf("\r\nSDA: apply data ok, area(%u)", unsigned(a.area_id));
    signal(a.task_slot, a.success_event);
  }
}

// Issues the first step whose bit is set, in the order pool, erase, write, check, apply, and
// returns; the partner's answer clears the bit and calls this again. With no bit left the sequence
// has ended. Called again with the bit still set, it repeats the request, which member_timer uses
// for the pool.
uint8_t SDA_ExecuteCommand(uint8_t i) {
  if (!valid(i)) return 0;
  SDA_DataArea& a = area(i);
  const uint8_t steps = a.command_counter;
  if (steps & SDA_UPDATE_POOL) {
    if (!SDA_RequestOPUpdating(a.length)) {
      Printf("\r\nSDA: !!! update req error !!!");
      return 0;
    }
    // A repeated pool request keeps its first time, so the slots of member_timer go on counting
    // instead of starting over.
    if (a.state != SDA_CMD_POOL_UPDATE) a.time_ref = time_ms();
    a.state = SDA_CMD_POOL_UPDATE;
    Printf("\r\nSDA: update req, area(%u), %lu", unsigned(a.area_id), static_cast<unsigned long>(a.length));
    return 1;
  }
  if (steps & SDA_ERASE_AREA) {
    if (!SDA_RequestDataErasing(i, a.length)) {
      Printf("\r\nSDA: !!! erase req error !!!");
      return 0;
    }
    a.state = SDA_CMD_ERASE_AREA;
    a.time_ref = time_ms();
    Printf("\r\nSDA: erase request, area(%u), %lu", unsigned(a.area_id), static_cast<unsigned long>(a.length));
    return 1;
  }
  if (steps & SDA_WRITE_DATA) return write_step(i);
  if (steps & SDA_CHECK_DATA) return check_step(i);
  if (steps & SDA_APPLY_DATA) {
    // SDA_CMD_WRITE_DATA is not accepted: after a write the check step has to run before an apply
    // can be requested.
    if (a.state != SDA_CMD_IDLE_STATE && a.state != SDA_CMD_CHECK_DATA) return 0;
    const uint8_t r = SDA_RequestNewDataApplying(i);
    Printf("\r\nSDA: apply data req, area(%u) [%u]", unsigned(a.area_id), unsigned(r));
    return r;
  }
  tell_sequence_end(a);
  return 0;
}

// ------------------------------------------------------------ the process task's entry
uint8_t SDA_ProcessDataExchange(uint8_t event, uint8_t partner, uint16_t handle, uint8_t* block) {
  switch (event) {
  case SDA_MESSAGE_EVENT: {
    const Request r = request_of(handle, block);
    // Byte 0, command and area are read right below, so fewer than three bytes cannot be handled.
    // Answers and requests check the further bytes they need themselves.
    if (!r.d || r.size < 3u) return 0;
    const uint8_t byte0 = r.d[0], command = r.d[1], area_id = r.d[2];
    if (!((area_id >= 1u && area_id <= 15u) || area_id == SDA_POOL_AREA)) return 0;
    if (byte0 == SDA_MASTER_TO_MEMBER) {
      if (!on_member()) return 0;
      const uint8_t i = SDA_SearchDataArea(partner, area_id);
      // Every answer carries a 32-bit value behind the header, hence the eight bytes.
      if (i == SDA_NO_AREA || r.size < 8u) return 0;
      member_answer(i, command, r.d + kHeader);
      return 1;
    }
    if (byte0 == SDA_MEMBER_TO_MASTER || byte0 == SDA_MEMBER_TO_MASTER_2) {
      if (!on_master()) return 0;
      // A pool-version question of a member without a declared pool area is
      // left to the application (a member's own pool, such as the
      // single-nozzle devices').
      if (command == SDA_REQUEST_OP_VERSION && SDA_SearchDataArea(partner, area_id) == SDA_NO_AREA) return 0;
      master_request(partner, command, area_id, r);
      return 1;
    }
    return 0;
  }
  case SDA_TIMER_EVENT:
    if (on_master())
      master_timer();
    else if (on_member())
      member_timer();
    return 1;
  case SDA_PROM_FAILED_EVENT:
  case SDA_PROM_SUCCESSED_EVENT: {
    const uint8_t i = SDA_SearchDataAreaOperation();
    // A completion with no operation running, for example after a timeout has already ended it, is
    // turned down.
    if (i == SDA_NO_AREA) return 0;
    if (on_master())
      master_prom_event(i, event == SDA_PROM_SUCCESSED_EVENT);
    else
      member_prom_event(i, event == SDA_PROM_SUCCESSED_EVENT);
    return 1;
  }
  default:
    return 0;
  }
}

// ------------------------------------------------------------ object pool from a member
int8_t SDA_ExternalPoolUpdatingRequest(uint8_t partner) {
  if (SDA_ExternalDataSource != 0u && SDA_ExternalDataSource != 255u && SDA_ExternalDataSource != partner)
    return SDA_ANSWER_REFUSED;
  // Covers the flag being set while the source is 0 or 255, which the test above lets through.
  if (SDA_ReceiveExternalData && SDA_ExternalDataSource != partner) return SDA_ANSWER_REFUSED;
  if (ISO_Application.VT.State == DISP_STATE_LOADING) {
    SDA_ExternalDataSource = partner; // announced: the pool upload to the terminal hears of it
    return SDA_ANSWER_UNDER_WAY;
  }
  SDA_ExternalDataSource = partner;
  SDA_ReceiveExternalData = 1;
  if (ISO_Application.VT.State != 0u)
    DIAG_DisplayMessageBox(MSG_TYPE_UPLOAD_SATELLITE_OP, 0);
  else
    ISO_Application.VT.Properties.UseEmergencyOP |= EMERGENCY_OP_SATELLITE_TRANSFER;
  return SDA_ANSWER_DONE;
}

uint8_t SDA_CheckIfObjectPoolUpdatingIsGranted(uint8_t i) {
  if (!valid(i)) return 0;
  SDA_DataArea& a = area(i);
  const int8_t r = SDA_ExternalPoolUpdatingRequest(a.partner_id);
  if (r == SDA_ANSWER_REFUSED) {
    (void)SDA_SendOPUpdatingState(a.partner_id, SDA_ANSWER_REFUSED);
    return 0;
  }
  if (r == SDA_ANSWER_UNDER_WAY) {
    // The time starts with the first pending answer and is kept on the repeats, since master_timer
    // counts its 500 ms slots from it.
    if (a.state != SDA_CMD_POOL_UPDATE) {
      a.time_ref = time_ms();
      g_repeat_window[i] = 0;
    }
    a.state = SDA_CMD_POOL_UPDATE;
    (void)SDA_SendOPUpdatingState(a.partner_id, SDA_ANSWER_UNDER_WAY);
    return 0;
  }
  // The grant leaves the area in a finished state and not in a busy one, so the member's erase and
  // write requests can follow directly.
  a.state = SDA_CMD_DATA_SUCCESS;
  a.pool_time_ref = time_ms();
  (void)SDA_SendOPUpdatingState(a.partner_id, SDA_ANSWER_DONE);
  return 1;
}

void SDA_ExternalPoolUpdatingState(uint8_t partner, uint8_t state) {
  if (partner != SDA_ExternalDataSource) return;
  const bool terminal = ISO_Application.VT.State != 0u;
  const bool emergency = (ISO_Application.VT.Properties.UseEmergencyOP & EMERGENCY_OP_SATELLITE_TRANSFER) != 0u;
  if (state == SDA_CMD_DATA_SUCCESS && SDA_ReceiveExternalData) {
    // Without a terminal, or when the transfer began without one, the new pool is applied by
    // restarting this unit after 2000 ms and the members as well. With a terminal a message box
    // names the member's instance instead. In both cases source and flag stay set.
    if (!terminal || emergency) {
      BRIDGE_InternRestartECU(kRestartMs, kRestartReasonSatellite, "Apply new data from satellite");
      BRIDGE_RestartWSMemberECUs(0);
    } else {
      DIAG_DisplayMessageBox(MSG_TYPE_NEW_SATELLITE_OP, ADRMG_GetPartnerInstance(partner));
    }
    return;
  }
  // Reached on a failure, and on a success that was never accepted. Both values are cleared so
  // that another member can be the source.
  SDA_ExternalDataSource = 0;
  SDA_ReceiveExternalData = 0;
}

uint8_t SDA_CheckIfDataReceptionIsRequested(void) {
  return SDA_ExternalDataSource != 0u && SDA_ExternalDataSource != 255u && !SDA_ReceiveExternalData ? 1u : 0u;
}

void SDA_ValidateDataReception(void) { SDA_ReceiveExternalData = 1; }

// Folds the two "no source" values into 0 for the callers.
uint8_t SDA_GetExternalTransferSource(void) { return SDA_ExternalDataSource == 255u ? 0u : SDA_ExternalDataSource; }

// Either pointer may be null. The label needs room for 8 characters, 7 of the name and the closing
// zero. A percentage of 255 means that no figure is available, and both outputs get their defaults
// before the search can return 0.
uint8_t SDA_GetCurrentOPTransferInformation(char* label, uint8_t* percent) {
  if (label) label[0] = 0;
  if (percent) *percent = 255;
  // A storage operation in progress is reported first; between two chunks none is running, and the
  // announced or accepted pool source is used instead.
  uint8_t i = SDA_SearchDataAreaOperation();
  if (i == SDA_NO_AREA) i = SDA_SearchObjectPoolTransfer();
  if (i == SDA_NO_AREA) return 0;
  const SDA_DataArea& a = area(i);
  if (label) {
    memcpy(label, a.pool_name, 7);
    label[7] = 0;
  }
  // The product is formed in 64 bits, as 32 would overflow from about 42.9 million bytes. An
  // offset of 4096 out of 10000 gives 40; more than the announced length is held at 100, and an
  // unknown length of 0 gives 0 instead of a division by zero.
  if (percent && (a.state == SDA_CMD_WRITE_DATA || a.state == SDA_CMD_DATA_SUCCESS))
    *percent = uint8_t(
        a.pool_length
            ? (uint64_t(a.offset) * 100u / a.pool_length > 100u ? 100u : uint64_t(a.offset) * 100u / a.pool_length)
            : 0u);
  return 1;
}
