// PROM service (CL_Prom.h): synchronous access to FRAM, EEPROM and serial
// flash through the NV address space, the posting operations and the
// "PROM" task that executes posted commands in arrival order.
// Kernel objects: task PROM_Slot (priority 160, runtime stack 2), mailbox 7
// (event 0x01), resource 14 (FRAM and flash) and 15 (EEPROM) around every
// driver call, the command's own resource around its access, semaphore 11
// (PROM_CommandInProgress), MSG_POOL blocks, managed-memory handles of table
// writes. Faults: Prom_* errors, Prom_TooManyCommands, Msg_AppToPromError,
// Task_StartError, BadParameterInFctCall.
// The task prints only while it holds no resource: a print may itself
// append to the log ring (debug capture), which needs resources 9 and 14.
#include "CL_Prom.h"

#include <string.h>

#include "CL_Debug.h"
#include "CL_DiagJournal.h"
#include "CL_CoreHooks.h" // CORE_SetFault
#include "Fault_Report.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Ring.h"
#include "CL_Service.h"
#include "CL_StorageHooks.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_tasks.h"
#include "fram.h"
#include "mem_wait.h"
#include "memory_map_board.h"
#include "ptr32.h"
#include "ser_flash.h"
#include "stm32f427.h" // CALLER_ADDRESS

// Number of commands posted and not yet finished, the one being executed included. send_command()
// counts up before the send and the task counts down after it has released the block, both through
// the semaphore-guarded functions at the end.
int8_t PROM_CommandInProgress;
// Set and cleared by the lock and unlock commands in execute(), and cleared when the task starts.
// It holds back posted commands; the synchronous operations do not consult it.
uint8_t PROM_MemoryAccessLocked;
// Filled in by the task creation. erase_done() also compares against it to recognise erases whose
// outcome goes to the ring manager instead of to a waiting task.
uint8_t PROM_Slot;

namespace {

constexpr uint8_t kStackIndex = 2;            // runtime stack of the PROM task
constexpr uint32_t kPauseBusyRounds = 50000u; // about 5 ms before the kernel runs

// ------------------------------------------------------------ synchronous access
// FlashModify: writes by read-modify-write of whole sectors.
enum class Mem : uint8_t { Fram, Flash, Eeprom, FlashModify };

// Both fault tables are indexed by the numeric value of Mem, so their order must follow the enum;
// FlashModify shares the faults of Flash.
const Fault_Instance* const kReadFault[] = {&Fault__Prom_ReadFramError, &Fault__Prom_ReadFlashError,
                                            &Fault__Prom_ReadEepromError, &Fault__Prom_ReadFlashError};
const Fault_Instance* const kWriteFault[] = {&Fault__Prom_WriteFramError, &Fault__Prom_WriteFlashError,
                                             &Fault__Prom_WriteEepromError, &Fault__Prom_WriteFlashError};

// Resource time-out of one try for a call time-out of T ms (0: no limit).
uint16_t try_timeout(uint16_t t) {
  if (t == 0u) return 0u;
  // The 10 ms taken off are the two 5 ms pauses of guarded(), and the rest is split over three
  // tries: 100 gives 30, and 3 x 30 + 10 = 100. Up to 12 the quotient would be 0, which means no
  // limit, and below 10 the unsigned subtraction would wrap, hence the fixed 1.
  return t <= 12u ? 1u : uint16_t((t - 10u) / 3u);
}

// Calls the driver for one access, with the resource already held by guarded(). A result of 0 is
// success; guarded() treats any other value, positive or negative, as a failed try.
int32_t driver(Mem m, bool write, uint32_t address, uint32_t size, uint8_t* data) {
  switch (m) {
  case Mem::Fram:
    return write ? write_ser_fram(address, size, data) : read_ser_fram(address, size, data);
  case Mem::Flash:
    return write ? write_ser_flash(address, size, data) : read_ser_flash(address, size, data);
  case Mem::Eeprom:
    // Being non-zero, this counts as a failure: an EEPROM access goes through its three tries and
    // then raises the EEPROM fault with result 1.
    return 1; // none fitted: no driver
  case Mem::FlashModify:
    return write ? modify_ser_flash(address, size, data) : read_ser_flash(address, size, data);
  }
  return -1;
}

// Up to three tries under resource 14 (15 for the EEPROM), 5 ms apart; a
// final failure raises the memory's read or write fault (address, result).
int32_t guarded(Mem m, bool write, uint32_t address, uint32_t size, uint8_t* data, uint16_t timeout) {
  const uint8_t res = m == Mem::Eeprom ? PROM_EEPROM_RESOURCE : PROM_RESOURCE;
  const uint16_t t = try_timeout(timeout);
  int32_t r = PROM_RESOURCE_REFUSED;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The pause comes after the release of the previous try, so other tasks can use the memory in
    // between, unless the caller itself already held the resource.
    if (attempt) mem_wait_ms(5, kPauseBusyRounds);
    const uint8_t k = get_wait_resource(res, t, K_WAIT);
    // K_RESOURCE_OWNED means the calling task already holds the resource. The access may go ahead,
    // but the release stays with the outer holder; releasing here would end that holder's
    // protection too early.
    if (k == K_OK || k == K_RESOURCE_OWNED) {
      r = driver(m, write, address, size, data);
      if (k == K_OK) K_Resource_Release(res);
    } else {
      r = PROM_RESOURCE_REFUSED;
    }
    if (r == 0) return 0;
  }
  // Reports the result of the last try; earlier ones are not kept, and a try that succeeds after
  // failures leaves no fault. The caller gets the same value back.
  CORE_SetFault((write ? kWriteFault : kReadFault)[uint8_t(m)], address, uint32_t(r));
  return r;
}

// The base is compared first so that the subtraction cannot wrap. The test covers the start
// address and not the length of the access.
bool in_fram(uint32_t address) { return address >= NV_FRAM_BASE && address - NV_FRAM_BASE < get_size_ser_fram(); }
// With PROM_GetSerialEEPromSize() returning 0 no address passes, so the NV operations answer -1
// for the EEPROM range without calling a driver.
bool in_eeprom(uint32_t address) {
  return address >= NV_EEPROM_BASE && address - NV_EEPROM_BASE < PROM_GetSerialEEPromSize();
}

// ------------------------------------------------------------ commands
CL_Message* as_msg(uint8_t* b) { return reinterpret_cast<CL_Message*>(b); }

// Returns a block owned by the caller until send_command() takes it over, or nullptr when the pool
// gives none. The posting operations then return 0 without raising a fault.
uint8_t* new_command(uint8_t opcode, uint8_t flags = 0) {
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return nullptr;
  // Pool blocks are reused, so the contents of the previous command are cleared before the fields
  // are filled in.
  memset(b, 0, CL_MSG_SIZE);
  as_msg(b)->app_msg.msg_type = APPLICATION_MESSAGE;
  as_msg(b)->app_msg.app_opcode = opcode;
  as_msg(b)->app_msg.reserved_1 = flags; // PROM_CMD_*
  return b;
}

// Posting steps 4 to 6: waits once while commands are pending, refuses the
// 17th pending command, sends. The block (and `own_handle`, allocated by
// the posting operation) are released when the command does not go.
uint8_t send_command(uint8_t* block, uint32_t env, uint16_t own_handle, uint32_t caller) {
  // One pause gives the PROM task a chance to work off pending commands, even when a single one is
  // pending. Before the kernel runs there is nothing to wait for, so the pause is left out.
  if (PROM_CommandInProgress > 0 && mem_kernel_runs()) K_Task_Wait(PROM_COMMAND_WAITING_TIME);
  const Fault_Instance* fault = nullptr;
  uint32_t env2 = env;
  if (PROM_CommandInProgress >= PROM_MAX_SIMULTANEOUS_COMMANDS) {
    Printf("\r\nPROM cmd not send - 0x%lx", static_cast<unsigned long>(caller));
    fault = &Fault__Prom_TooManyCommands;
    // For this fault the second value is the number of pending commands; for a failed send it
    // stays the opcode and memory type packed by the caller.
    env2 = uint32_t(PROM_CommandInProgress);
  } else {
    // Counted before the send: the more urgent PROM task may execute the
    // command (and count it down) before the send returns.
    PROM_IncrementCommandInProgress();
    // After a successful send the block belongs to the PROM task, which may already have released
    // it, so nothing here may touch it again.
    if (PROM_SendMesgToTask(block) == K_OK) return 1;
    // The command was counted but did not go, so the count is taken back; otherwise each failed
    // send would use up one of the pending places for good.
    PROM_DecrementCommandInProgress();
    fault = &Fault__Msg_AppToPromError;
  }
  CORE_SetFault(fault, caller, env2);
  k_mem_fb_release_s(&MSG_POOL, block);
  // Covers copies made by the posting operation. A handle supplied by the application arrives here
  // as own_handle 0 and stays with the application when the command does not go.
  if (own_handle) MEM_ReleaseMemory(own_handle);
  return 0;
}

bool type_ok(uint8_t type, uint32_t caller) {
  if (type < PROM_TYPE_COUNT) return true;
  CORE_SetFault(&Fault__BadParameterInFctCall, caller, type);
  return false;
}

// The sector has a meaning for the two flash types alone, so it is stored as 0 for the others
// whatever the caller passed.
void fill_place(_Prom_Writing& w, uint8_t type, uint8_t sector, uint16_t offset, uint16_t length) {
  w.prom_type = type;
  w.flash_sector = (type == PROM_TYPE_FLASH_MODIFY || type == PROM_TYPE_FLASH_DIRECT) ? sector : 0u;
  w.prom_offset = offset;
  w.data_length = length;
}

// Common end of all write postings. `data` holds either a managed-memory handle or the value
// itself, depending on the opcode. `own_handle` is non-zero when the handle was allocated on the
// way here and must be released if the posting fails.
uint8_t post_write(uint8_t opcode, uint8_t type, uint8_t sector, uint16_t offset, uint16_t length,
                   const _Prom_Data& data, uint8_t task, uint8_t success, uint8_t failed, uint8_t resource,
                   uint16_t own_handle, uint32_t caller, uint8_t flags = 0) {
  uint8_t* b = new_command(opcode, flags);
  if (!b) {
    if (own_handle) MEM_ReleaseMemory(own_handle);
    return 0;
  }
  _Prom_Writing w{};
  fill_place(w, type, sector, offset, length);
  w.data = data;
  w.wakeup_task = task;
  w.success_event = success;
  w.failed_event = failed;
  w.resource = resource;
  as_msg(b)->app_msg.msg.Prom_Writing = w;
  // The fault environment has the opcode in the low byte and the memory type in the next one.
  return send_command(b, uint32_t(opcode) | uint32_t(type) << 8, own_handle, caller);
}

// Posts a table write of a copy of `length` bytes from `src`, the copy
// in managed memory travelling with the command; 0 when no memory is free.
uint8_t post_copy(const uint8_t* src, uint16_t length, uint8_t type, uint8_t sector, uint16_t offset, uint8_t task,
                  uint8_t success, uint8_t failed, uint8_t resource, uint32_t caller, uint8_t flags) {
  const uint16_t h = MEM_AllocMemory(length);
  uint8_t* mem = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!mem) {
    if (h) MEM_ReleaseMemory(h);
    return 0;
  }
  // Because the bytes are copied before the command is sent, the caller may change or discard
  // `src` as soon as the posting returns.
  memcpy(mem, src, length);
  _Prom_Data d{};
  d.mem_handle = h;
  // The handle is passed twice: in `d` for the PROM task, and as own_handle so that it is released
  // if the command does not go.
  return post_write(PROM_WRITE_TABLE, type, sector, offset, length, d, task, success, failed, resource, h, caller,
                    flags);
}

uint8_t post_value(uint32_t value, uint16_t length, uint8_t type, uint8_t sector, uint16_t offset, uint8_t task,
                   uint8_t success, uint8_t failed, uint8_t resource, uint32_t caller) {
  if (!type_ok(type, caller)) return 0;
  _Prom_Data d{};
  // execute_write() reads the value back through the byte array and writes the first `length`
  // bytes. 0x1234 with length 2 therefore reaches the memory as 34 12.
  d.dword_data = value; // little-endian, zero-filled
  return post_write(PROM_WRITE_VALUE, type, sector, offset, length, d, task, success, failed, resource, 0, caller);
}

// ------------------------------------------------------------ the task
// Where a command's bytes lie: memory, address for the drivers, range check.
struct Target {
  Mem mem;
  uint32_t address;
  bool ok;
};

// Turns the place named in a command into a driver address and checks its range. An unknown type
// keeps size 0, so `ok` comes out false.
Target resolve(uint8_t type, uint8_t sector, uint16_t offset, uint16_t length) {
  // The sum with the length is formed in 32 bits: an offset and a length of 65535 each add up to
  // 131070 instead of wrapping to a small number that would pass.
  uint32_t start = offset, size = 0;
  Target t{Mem::Fram, 0, false};
  switch (type) {
  case PROM_TYPE_APP_DATA:
    // The application data lie inside the FRAM, so the offset is moved by their start and the sum
    // is checked against the whole FRAM.
    start = NV_APP_DATA_FRAM + offset;
    size = get_size_ser_fram();
    t.address = start;
    break;
  case PROM_TYPE_EEPROM:
    t.mem = Mem::Eeprom;
    size = PROM_GetSerialEEPromSize();
    t.address = NV_EEPROM_BASE + offset;
    break;
  case PROM_TYPE_FRAM:
    size = get_size_ser_fram();
    t.address = start;
    break;
  case PROM_TYPE_FLASH_MODIFY:
  case PROM_TYPE_FLASH_DIRECT:
    t.mem = type == PROM_TYPE_FLASH_MODIFY ? Mem::FlashModify : Mem::Flash;
    // The limit is one sector, so a flash command may not run over its sector's end. A ring read
    // that does is split by execute_read() before it comes here.
    size = NV_FLASH_SECTOR_SIZE;
    t.address = NV_FLASH_BASE + uint32_t(sector) * NV_FLASH_SECTOR_SIZE + offset;
    break;
  default:
    break;
  }
  // An access that ends exactly at the end of the memory is accepted, one byte more is refused,
  // and so is length 0. The EEPROM size of 0 makes every EEPROM command fail here.
  t.ok = length > 0u && start + length <= size;
  return t;
}

// The command's own resource, held around its access.
struct CommandResource {
  // PROM_NO_RESOURCE counts as K_OK without anything being taken, so such a command is usable at
  // once. Otherwise the constructor waits for the resource without a time limit.
  explicit CommandResource(uint8_t r)
      : res(r), result(r == PROM_NO_RESOURCE ? uint8_t(K_OK) : get_wait_resource(r, 0, K_WAIT)) {}
  // Gives back what the constructor took. With K_RESOURCE_OWNED the task had the resource before,
  // so it is kept.
  ~CommandResource() {
    if (res != PROM_NO_RESOURCE && result == K_OK) K_Resource_Release(res);
  }
  bool usable() const { return result == K_OK || result == K_RESOURCE_OWNED; }
  // A copy would release the same resource a second time.
  CommandResource(const CommandResource&) = delete;
  CommandResource& operator=(const CommandResource&) = delete;
  uint8_t res;
  uint8_t result;
};

void signal(uint8_t task, uint16_t event) {
  if (task != PROM_NO_TASK && event != PROM_NO_EVENT) K_Event_Signal(0, task, event);
}

// The outcome of a write reaches the wake-up task when it named an event.
void signal_write(const _Prom_Writing& w, bool ok) {
  // With neither event named the requester wants no answer. With one named, the other outcome is
  // signalled by its default event, so a task waiting for a success event also learns of a
  // failure.
  if (w.wakeup_task == PROM_NO_TASK || (w.success_event == PROM_NO_EVENT && w.failed_event == PROM_NO_EVENT)) return;
  if (ok)
    K_Event_Signal(0, w.wakeup_task, w.success_event == PROM_NO_EVENT ? PROM_DEFAULT_SUCCESS_EVENT : w.success_event);
  else
    K_Event_Signal(0, w.wakeup_task, w.failed_event == PROM_NO_EVENT ? PROM_DEFAULT_FAILED_EVENT : w.failed_event);
}

void range_fault(const Target& t, bool write) {
  // No driver has run at this point, so -1 stands in the place of the driver's result.
  CORE_SetFault((write ? kWriteFault : kReadFault)[uint8_t(t.mem)], t.address, uint32_t(-1));
}

// The outcome of a read: its ending event once the data are there, else
// its failed event (PROM_DEFAULT_FAILED_EVENT when it gave 255).
void signal_read(const _Prom_Reading& r, bool ok) {
  if (r.wakeup_task == PROM_NO_TASK) return;
  // The two outcomes differ: a success without an ending event stays silent, while a failure is
  // signalled to the named task in any case.
  if (ok)
    signal(r.wakeup_task, r.ending_event);
  else
    K_Event_Signal(0, r.wakeup_task, r.failed_event == PROM_NO_EVENT ? PROM_DEFAULT_FAILED_EVENT : r.failed_event);
}

void execute_read(uint8_t flags, const _Prom_Reading& r) {
  // A ring's read over a sector end: the first part to the end of its
  // sector, the rest from the start of next_sector.
  const bool wrap =
      (flags & PROM_CMD_WRAP) != 0u && (r.prom_type == PROM_TYPE_FLASH_MODIFY || r.prom_type == PROM_TYPE_FLASH_DIRECT);
  const uint32_t room = NV_FLASH_SECTOR_SIZE - r.prom_offset;
  // With 16 bytes left in the sector and 40 requested, `first` is 16 and the other 24 come from
  // the start of next_sector. Without the wrap flag the length stays whole, and resolve() refuses
  // a read that is too long.
  const uint16_t first = wrap && r.data_length > room ? uint16_t(room) : r.data_length;
  const Target t = resolve(r.prom_type, r.flash_sector, r.prom_offset, first);
  // Without a split the second part has length 0 and its `ok` is false, which is why the test
  // below looks at it only when `first` is shorter than the request.
  const Target t2 = resolve(r.prom_type, r.next_sector, 0, uint16_t(r.data_length - first));
  uint8_t* dest = u32_to_ptr<uint8_t>(r.ram_dest);
  bool ok = false;
  if (!t.ok || !dest || (first < r.data_length && !t2.ok)) {
    range_fault(t, false);
  } else {
    // One hold of the command's resource covers both parts, so a task that respects it cannot
    // change the data between them. It is released at the end of this block, before the requester
    // is woken.
    CommandResource cr(r.resource);
    ok = cr.usable() && guarded(t.mem, false, t.address, first, dest, 0) == 0 &&
         (first == r.data_length ||
          guarded(t2.mem, false, t2.address, uint32_t(r.data_length - first), dest + first, 0) == 0);
  }
  signal_read(r, ok);
}

void execute_write(uint8_t opcode, uint8_t flags, const _Prom_Writing& w) {
  Target t = resolve(w.prom_type, w.flash_sector, w.prom_offset, w.data_length);
  _Prom_Data value = w.data;
  const uint8_t* data = value.array;
  // For a value write the same field holds the value, so the handle is taken only from table
  // writes. Otherwise a value of 5 would lead to the release of handle 5 below.
  const uint16_t handle = opcode == PROM_WRITE_TABLE ? w.data.mem_handle : 0u;
  if (opcode == PROM_WRITE_TABLE) {
    // The size is checked again at execution, because time has passed since the posting and the
    // memory behind the handle may have been given back.
    data = MEM_GetMemorySize(handle) >= w.data_length ? MEM_GetMemoryBasePointer(handle) : nullptr;
  } else if (w.data_length > sizeof value.array) {
    // A longer length would read past the local copy of the value.
    data = nullptr;
  }
  bool ok = false;
  if (!t.ok || !data) {
    range_fault(t, true);
  } else {
    CommandResource cr(w.resource);
    if (cr.usable() && (flags & PROM_CMD_CHECKED) && w.prom_type == PROM_TYPE_FRAM) {
      // The checked path takes the FRAM offset and leaves the writing to
      // DIAG_CarryOutCheckedWrite(); the command's own resource is held around it. For other
      // memory types the flag has no effect.
      ok = DIAG_CarryOutCheckedWrite(w.prom_offset, data, w.data_length, (flags & PROM_CMD_JOURNALLED) != 0u) != 0u;
    } else if (cr.usable()) {
      ok = guarded(t.mem, true, t.address, w.data_length, const_cast<uint8_t*>(data), 0) == 0;
    }
  }
  // The task owns the handle once the command was sent and releases it on success and on failure
  // alike. This happens before the signal, so a woken requester finds the memory already returned.
  if (handle) MEM_ReleaseMemory(handle);
  signal_write(w, ok);
}

void erase_done(const _Flash_Erasing& e, bool erased) {
  if (e.wakeup_task == PROM_NO_TASK || e.ending_event == PROM_NO_EVENT) return;
  // The PROM task waits for its message event alone and would not notice an ending event sent to
  // itself. The ring manager is therefore called directly, with the event value and the outcome.
  if (e.wakeup_task == PROM_Slot)
    RING_EraseCompleted(e.ending_event, erased);
  else
    K_Event_Signal(0, e.wakeup_task, e.ending_event);
}

void execute_erase(const _Flash_Erasing& e) {
  // Erases are confined to the sectors from RING_FIRST_SECTOR_MIN up to but not including
  // RING_SECTOR_LIMIT. `last_sector` itself is erased too, so first equal to last means one
  // sector.
  if (e.first_sector < RING_FIRST_SECTOR_MIN || e.first_sector > e.last_sector || e.last_sector >= RING_SECTOR_LIMIT) {
    CORE_SetFault(&Fault__Prom_WriteFlashError, NV_FLASH_BASE + uint32_t(e.first_sector) * NV_FLASH_SECTOR_SIZE,
                  uint32_t(-1));
    erase_done(e, false);
    return;
  }
  int32_t r = PROM_RESOURCE_REFUSED;
  {
    // The inner block ends the guard before the Printf, since a print may itself need the flash
    // resource. The erase is tried once, without the repeats of guarded().
    ResourceGuard g(PROM_RESOURCE);
    // The size counts both ends: sectors 4 to 7 give 7 - 4 + 1 = 4 sectors.
    if (g.result == K_OK || g.result == K_RESOURCE_OWNED)
      r = erase_ser_flash(NV_FLASH_BASE + uint32_t(e.first_sector) * NV_FLASH_SECTOR_SIZE,
                          uint32_t(e.last_sector - e.first_sector + 1u) * NV_FLASH_SECTOR_SIZE);
  }
  Printf(r ? "\r\n ! Erase FLASH error %d: Params(0x%x, 0x%x)" : "\r\n ! Erase FLASH OK    %d: Params(0x%x, 0x%x)",
         int(r), unsigned(e.first_sector), unsigned(e.last_sector));
  erase_done(e, r == 0);
}

void execute_copy(const _Flash_Copying& c) {
  // Copies between the same offset of two different sectors. A request that names one sector
  // twice, has length 0 or runs past the sector end copies nothing, but still gets its ending
  // event.
  if (c.src_sector != c.dst_sector && uint32_t(c.flash_offset) + c.data_length <= NV_FLASH_SECTOR_SIZE &&
      c.data_length > 0u) {
    const uint16_t h = MEM_AllocMemory(c.data_length);
    if (uint8_t* buf = h ? MEM_GetMemoryBasePointer(h) : nullptr) {
      const uint32_t src = NV_FLASH_BASE + uint32_t(c.src_sector) * NV_FLASH_SECTOR_SIZE + c.flash_offset;
      const uint32_t dst = NV_FLASH_BASE + uint32_t(c.dst_sector) * NV_FLASH_SECTOR_SIZE + c.flash_offset;
      // The write depends on a good read, so a failed read does not program an unfilled buffer.
      // Each call takes and releases the flash resource for itself.
      if (PROM_ReadSerialFlash(src, c.data_length, buf) == 0) (void)PROM_WriteSerialFlash(dst, c.data_length, buf);
    }
    if (h) MEM_ReleaseMemory(h);
  }
  // Tells the requester that the copy is over, not that it succeeded.
  signal(c.wakeup_task, c.ending_event);
}

// A command dropped while a lock is held still answers its requester (a
// read or write with its failed event, an erase or copy with its ending
// event) and returns the handle it carried.
void answer_dropped(uint8_t opcode, const CL_Message& m) {
  const _app_message& a = m.app_msg;
  switch (opcode) {
  case PROM_READ_VALUE:
  case PROM_READ_TABLE:
    signal_read(a.msg.Prom_Reading, false);
    break;
  case PROM_WRITE_VALUE:
  case PROM_WRITE_TABLE:
    // The PROM task became owner of the handle with the command, so dropping the command must
    // return it; a value write carries none.
    if (opcode == PROM_WRITE_TABLE) MEM_ReleaseMemory(a.msg.Prom_Writing.data.mem_handle);
    signal_write(a.msg.Prom_Writing, false);
    break;
  case PROM_ERASE_SECTORS:
    erase_done(a.msg.Flash_Erasing, false);
    break;
  case PROM_COPY_SECTOR:
    signal(a.msg.Flash_Copying.wakeup_task, a.msg.Flash_Copying.ending_event);
    break;
  default:
    break;
  }
}

void execute(const CL_Message& m) {
  const _app_message& a = m.app_msg;
  // Other message types are ignored; the task loop still releases the block.
  if (a.msg_type != APPLICATION_MESSAGE) return;
  const uint8_t op = a.app_opcode;
  // A ring's own writes and erases are never dropped: its definition in
  // FRAM already describes them (the next record would otherwise be
  // programmed over flash that was not erased).
  const bool ring = (a.reserved_1 & PROM_CMD_RING) != 0u && (op == PROM_ERASE_SECTORS || op == PROM_WRITE_TABLE);
  // In this state even lock and unlock commands are dropped. Ring reads are as well, because
  // `ring` covers erases and table writes only.
  if (STORAGE_KwpLink().lock_active() && STORAGE_Diagnostics().apply_step() == 255u && !ring) {
    answer_dropped(op, m);
    return;
  }
  if (PROM_MemoryAccessLocked && !ring) {
    // The unlock command has to pass, or the lock could not be ended by a command. Locks do not
    // nest: a second lock command is dropped here, and one unlock ends the state.
    if (op == PROM_UNLOCK_MEMORY_ACCESS)
      PROM_MemoryAccessLocked = 0;
    else
      answer_dropped(op, m);
    return;
  }
  switch (op) {
  case PROM_READ_VALUE:
  case PROM_READ_TABLE:
    execute_read(a.reserved_1, a.msg.Prom_Reading);
    break;
  case PROM_WRITE_VALUE:
  case PROM_WRITE_TABLE:
    execute_write(op, a.reserved_1, a.msg.Prom_Writing);
    break;
  case PROM_ERASE_SECTORS:
    execute_erase(a.msg.Flash_Erasing);
    break;
  case PROM_LOCK_MEMORY_ACCESS:
    PROM_MemoryAccessLocked = 1;
    break;
  case PROM_UNLOCK_MEMORY_ACCESS:
    break;
  case PROM_COPY_SECTOR:
    execute_copy(a.msg.Flash_Copying);
    break;
  default:
    break;
  }
}

} // namespace

// ------------------------------------------------------------ service start and task
uint8_t PROM_StartService(void) {
  uint8_t* stack = u32_to_ptr<uint8_t>(RUNTIME_STACK_ADDR(kStackIndex));
  const uint8_t created =
      k_task_create_stack_sn(PROM_PRIORITY, &PROM_Slot, PROM_ProcessTask, stack, PROM_STACK_SIZE, "PROM");
  if (created != K_OK) {
    // The 256 puts a 1 in the second byte to mark the creation as the failed step; the bits 2 and
    // 4 below use the same byte.
    CORE_SetFault(&Fault__Task_StartError, 7u, uint32_t(PROM_Slot) + 256u);
    return created;
  }
  K_Task_Name(PROM_Slot, "PROM");
  uint8_t result = 0;
  // The mailbox is tied to the event before the task starts, so the task cannot begin waiting for
  // an event that nothing would signal.
  if (K_Mbox_Event_Set(PROM_MAILBOX, PROM_Slot, PROM_MESSAGE_EVENT) != K_OK) result = uint8_t(result + 4u);
  if (K_Task_Start(PROM_Slot) != K_OK) result = uint8_t(result + 2u);
  // Both failures together give 6: with slot 5 the fault value is 5 + 6 x 256 = 1541. The function
  // returns 6 as well.
  if (result) CORE_SetFault(&Fault__Task_StartError, 7u, uint32_t(PROM_Slot) + (uint32_t(result) << 8));
  // Gives the new task time to run its initialisation. The sign that it has finished is
  // SERVICE_PROM_READY, not the end of this wait.
  K_Task_Wait(10);
  return result;
}

void PROM_ProcessTask(void) {
  Printf("\r\nProm task active %u ", unsigned(PROM_Slot));
  // The rings are set up before the service is reported ready and before the first command is
  // taken, since ring commands and erase completions rely on the manager.
  RING_InitializeManager();
  PROM_MemoryAccessLocked = 0;
  SERVICE_SetReady(SERVICE_PROM_READY);
  for (;;) {
    K_Event_Wait(PROM_MESSAGE_EVENT, 0, K_EVENT_CLEAR_MATCH);
    uint8_t* block = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(PROM_MAILBOX, 0, K_NO_WAIT));
    // A wake-up without a message has nothing to release or count down, so the task goes back to
    // waiting.
    if (!block) continue;
    execute(*as_msg(block));
    // execute() works directly on the contents of the block, so it is released only afterwards.
    // The count goes down last, so a poster that sees a free place also finds the block back in
    // the pool.
    k_mem_fb_release_s(&MSG_POOL, block);
    PROM_DecrementCommandInProgress();
  }
}

// ------------------------------------------------------------ posting operations
namespace {
// Common end of the read postings. A return of 1 means posted, not read: `dest` must stay valid
// until the task has answered, so a local buffer must outlive the wait for the event.
uint8_t post_read(uint8_t* dest, uint16_t length, uint8_t type, uint8_t sector, uint16_t offset, uint8_t next_sector,
                  uint8_t flags, uint8_t task, uint8_t ending_event, uint8_t failed_event, uint8_t resource,
                  uint32_t caller) {
  if (!type_ok(type, caller)) return 0;
  if (!dest) {
    CORE_SetFault(&Fault__BadParameterInFctCall, caller, 4u);
    return 0;
  }
  uint8_t* b = new_command(PROM_READ_TABLE, flags);
  if (!b) return 0;
  _Prom_Reading r{};
  r.prom_type = type;
  r.flash_sector = (type == PROM_TYPE_FLASH_MODIFY || type == PROM_TYPE_FLASH_DIRECT) ? sector : 0u;
  r.prom_offset = offset;
  r.data_length = length;
  // The pointer travels as a 32-bit number and is turned back by execute_read().
  r.ram_dest = ptr_to_u32(dest);
  r.wakeup_task = task;
  r.ending_event = ending_event;
  r.failed_event = failed_event;
  r.resource = resource;
  r.next_sector = next_sector;
  as_msg(b)->app_msg.msg.Prom_Reading = r;
  return send_command(b, PROM_READ_TABLE | uint32_t(type) << 8, 0, caller);
}
} // namespace

// The posting operations are kept out of line so that CALLER_ADDRESS() yields the code that called
// them; inlined, it would name a function further up. The address ends up in the faults.
__attribute__((noinline)) uint8_t PROM_ReadArrayFromMemory(uint8_t* dest, uint16_t length, uint8_t type, uint8_t sector,
                                                           uint16_t offset, uint8_t task, uint8_t ending_event,
                                                           uint8_t resource, uint8_t failed_event) {
  return post_read(dest, length, type, sector, offset, 0, 0, task, ending_event, failed_event, resource,
                   CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t PROM_PostRingRead(uint8_t* dest, uint16_t length, uint8_t sector, uint16_t offset,
                                                    uint8_t next_sector, uint8_t task, uint8_t ending_event,
                                                    uint8_t failed_event, uint8_t resource) {
  // The wrap flag allows the continuation in next_sector. PROM_CMD_RING is not given, so unlike
  // ring writes this read is dropped while a lock is held.
  return post_read(dest, length, PROM_TYPE_FLASH_DIRECT, sector, offset, next_sector, PROM_CMD_WRAP, task, ending_event,
                   failed_event, resource, CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t PROM_PostRingWrite(const uint8_t* src, uint16_t handle, uint16_t length,
                                                     uint8_t sector, uint16_t offset, uint8_t task,
                                                     uint8_t success_event, uint8_t failed_event, uint8_t resource) {
  const uint32_t caller = CALLER_ADDRESS();
  uint16_t own = 0;
  // With `src` the bytes are copied and the `handle` argument is ignored. Without it the caller's
  // handle is used and must hold at least `length` bytes.
  if (src) {
    own = MEM_AllocMemory(length);
    uint8_t* mem = own ? MEM_GetMemoryBasePointer(own) : nullptr;
    if (!mem) {
      if (own) MEM_ReleaseMemory(own);
      return 0;
    }
    memcpy(mem, src, length);
    handle = own;
  } else if (length == 0u || MEM_GetMemorySize(handle) < length) {
    CORE_SetFault(&Fault__BadParameterInFctCall, caller, uint32_t(handle) | uint32_t(length) << 16);
    return 0;
  }
  _Prom_Data d{};
  d.mem_handle = handle;
  // `own` is 0 for a caller's handle, which therefore stays with the caller if the posting fails
  // and passes to the PROM task if it succeeds. PROM_CMD_RING carries the write past the locks.
  return post_write(PROM_WRITE_TABLE, PROM_TYPE_FLASH_DIRECT, sector, offset, length, d, task, success_event,
                    failed_event, resource, own, caller, PROM_CMD_RING);
}

__attribute__((noinline)) uint8_t PROM_WriteArrayToMemory(const uint8_t* src, uint16_t length, uint8_t type,
                                                          uint8_t sector, uint16_t offset, uint8_t task,
                                                          uint8_t success_event, uint8_t failed_event,
                                                          uint8_t resource) {
  const uint32_t caller = CALLER_ADDRESS();
  // Type and source are checked before post_copy() allocates, so a refused call has no memory to
  // give back.
  if (!type_ok(type, caller)) return 0;
  if (!src) {
    CORE_SetFault(&Fault__BadParameterInFctCall, caller, 1u);
    return 0;
  }
  return post_copy(src, length, type, sector, offset, task, success_event, failed_event, resource, caller, 0);
}

__attribute__((noinline)) uint8_t PROM_PostCheckedWrite(const uint8_t* src, uint16_t length, uint16_t offset,
                                                        uint8_t journalled, uint8_t task, uint8_t success_event,
                                                        uint8_t failed_event, uint8_t resource) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!src || length == 0u) {
    CORE_SetFault(&Fault__BadParameterInFctCall, caller, 1u);
    return 0;
  }
  // The type is fixed to FRAM because execute_write() takes the checked path for that type alone.
  // Any non-zero `journalled` adds the journal flag.
  return post_copy(src, length, PROM_TYPE_FRAM, 0, offset, task, success_event, failed_event, resource, caller,
                   uint8_t(PROM_CMD_CHECKED | (journalled ? PROM_CMD_JOURNALLED : 0u)));
}

__attribute__((noinline)) uint8_t PROM_WriteVirtualArrayToMemory(uint16_t handle, uint16_t length, uint8_t type,
                                                                 uint8_t sector, uint16_t offset, uint8_t task,
                                                                 uint8_t success_event, uint8_t failed_event,
                                                                 uint8_t resource) {
  const uint32_t caller = CALLER_ADDRESS();
  if (!type_ok(type, caller)) return 0;
  // The fault value has the handle in the lower and the requested length in the upper 16 bits.
  if (length == 0u || MEM_GetMemorySize(handle) < length) {
    CORE_SetFault(&Fault__BadParameterInFctCall, caller, uint32_t(handle) | uint32_t(length) << 16);
    return 0;
  }
  _Prom_Data d{};
  d.mem_handle = handle;
  // On a return of 1 the PROM task releases the handle after the write, and the caller must not
  // use it again. On 0 it still belongs to the caller, which is why own_handle is 0.
  return post_write(PROM_WRITE_TABLE, type, sector, offset, length, d, task, success_event, failed_event, resource, 0,
                    caller);
}

__attribute__((noinline)) uint8_t PROM_WriteByteToMemory(uint8_t value, uint8_t type, uint8_t sector, uint16_t offset,
                                                         uint8_t task, uint8_t success_event, uint8_t failed_event,
                                                         uint8_t resource) {
  // Values of up to four bytes travel inside the command block, so these postings need no managed
  // memory.
  return post_value(value, 1, type, sector, offset, task, success_event, failed_event, resource, CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t PROM_WriteWordToMemory(uint16_t value, uint8_t type, uint8_t sector, uint16_t offset,
                                                         uint8_t task, uint8_t success_event, uint8_t failed_event,
                                                         uint8_t resource) {
  return post_value(value, 2, type, sector, offset, task, success_event, failed_event, resource, CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t PROM_WriteDWordToMemory(uint32_t value, uint8_t type, uint8_t sector, uint16_t offset,
                                                          uint8_t task, uint8_t success_event, uint8_t failed_event,
                                                          uint8_t resource) {
  return post_value(value, 4, type, sector, offset, task, success_event, failed_event, resource, CALLER_ADDRESS());
}

__attribute__((noinline)) uint8_t PROM_WriteFloatToMemory(float value, uint8_t type, uint8_t sector, uint16_t offset,
                                                          uint8_t task, uint8_t success_event, uint8_t failed_event,
                                                          uint8_t resource) {
  uint32_t bits;
  // Copies the bit pattern without converting the number: 1.0f becomes 0x3F800000 and is stored as
  // 00 00 80 3F.
  memcpy(&bits, &value, 4);
  return post_value(bits, 4, type, sector, offset, task, success_event, failed_event, resource, CALLER_ADDRESS());
}

namespace {
// Posts the erase of sectors first..last (ring traffic with PROM_CMD_RING).
uint8_t post_erase(uint8_t first, uint8_t last, uint8_t task, uint8_t ending_event, uint8_t flags, uint32_t caller) {
  // The sector range is checked when the command is executed, so a posting may return 1 for a
  // range that execute_erase() then refuses.
  uint8_t* b = new_command(PROM_ERASE_SECTORS, flags);
  if (!b) return 0;
  _Flash_Erasing e{};
  e.first_sector = first;
  e.last_sector = last;
  e.wakeup_task = task;
  e.ending_event = ending_event;
  as_msg(b)->app_msg.msg.Flash_Erasing = e;
  return send_command(b, PROM_ERASE_SECTORS | uint32_t(first) << 8 | uint32_t(last) << 16, 0, caller);
}
} // namespace

__attribute__((noinline)) uint8_t PROM_EraseFlashSectors(uint8_t first, uint8_t last, uint8_t task,
                                                         uint8_t ending_event) {
  const uint32_t caller = CALLER_ADDRESS();
  Printf("\r\n!!! Req flash erase 0x%lx (%u, %u) !!!", static_cast<unsigned long>(caller), unsigned(first),
         unsigned(last));
  // Without the ring flag this erase is dropped while a lock is held, and the requester still gets
  // its ending event.
  return post_erase(first, last, task, ending_event, 0, caller);
}

__attribute__((noinline)) uint8_t PROM_PostRingErase(uint8_t first, uint8_t last, uint8_t task, uint8_t ending_event) {
  return post_erase(first, last, task, ending_event, PROM_CMD_RING, CALLER_ADDRESS());
}

// ------------------------------------------------------------ synchronous operations
int32_t PROM_ReadNVData(uint32_t address, uint16_t size, uint8_t* data) {
  // The start address picks the memory. An address in neither range gives -1 with no fault raised;
  // the serial flash is not reached through these two operations.
  if (in_fram(address)) return PROM_ReadSerialFRAM(address, size, data);
  if (in_eeprom(address)) return PROM_ReadSerialEEProm(uint16_t(address - NV_EEPROM_BASE), size, data);
  return -1;
}

int32_t PROM_WriteNVData(uint32_t address, uint16_t size, const uint8_t* data) {
  if (in_fram(address)) return PROM_WriteSerialFRAM(address, size, data);
  if (in_eeprom(address)) return PROM_WriteSerialEEProm(uint16_t(address - NV_EEPROM_BASE), size, data);
  return -1;
}

int32_t PROM_ReadAppData(uint32_t address, uint16_t size, uint8_t* data) {
  // The application's address is shifted into the NV address space first, and the range test then
  // applies to the shifted address.
  return PROM_ReadNVData(address - NV_APP_DATA_OFFSET, size, data);
}
int32_t PROM_WriteAppData(uint32_t address, uint16_t size, const uint8_t* data) {
  return PROM_WriteNVData(address - NV_APP_DATA_OFFSET, size, data);
}

// The short forms pass time-out 0, so each try waits for the resource without limit; callers that
// must not block that long use the forms with a time-out.
int32_t PROM_ReadSerialFRAM(uint32_t a, uint16_t n, uint8_t* d) { return PROM_ReadSerialFramWithTimeout(a, n, d, 0); }
int32_t PROM_WriteSerialFRAM(uint32_t a, uint16_t n, const uint8_t* d) {
  return PROM_WriteSerialFramWithTimeout(a, n, d, 0);
}
int32_t PROM_ReadSerialFlash(uint32_t a, uint32_t n, uint8_t* d) { return PROM_ReadSerialFlashWithTimeout(a, n, d, 0); }
int32_t PROM_WriteSerialFlash(uint32_t a, uint32_t n, const uint8_t* d) {
  return PROM_WriteSerialFlashWithTimeout(a, n, d, 0);
}
int32_t PROM_ReadSerialEEProm(uint32_t a, uint16_t n, uint8_t* d) {
  return PROM_ReadSerialEEPromWithTimeout(a, n, d, 0);
}
int32_t PROM_WriteSerialEEProm(uint32_t a, uint16_t n, const uint8_t* d) {
  return PROM_WriteSerialEEPromWithTimeout(a, n, d, 0);
}

int32_t PROM_ReadSerialFramWithTimeout(uint32_t a, uint16_t n, uint8_t* d, uint16_t t) {
  // `t` is meant for the whole call, with its three tries and two pauses; the time the driver
  // itself takes is not part of the sum.
  return guarded(Mem::Fram, false, a, n, d, t);
}
int32_t PROM_WriteSerialFramWithTimeout(uint32_t a, uint16_t n, const uint8_t* d, uint16_t t) {
  // The const is cast away because driver() has one signature for both directions.
  return guarded(Mem::Fram, true, a, n, const_cast<uint8_t*>(d), t);
}
int32_t PROM_ReadSerialFlashWithTimeout(uint32_t a, uint32_t n, uint8_t* d, uint16_t t) {
  return guarded(Mem::Flash, false, a, n, d, t);
}
int32_t PROM_WriteSerialFlashWithTimeout(uint32_t a, uint32_t n, const uint8_t* d, uint16_t t) {
  return guarded(Mem::Flash, true, a, n, const_cast<uint8_t*>(d), t);
}
int32_t PROM_ReadSerialEEPromWithTimeout(uint32_t a, uint16_t n, uint8_t* d, uint16_t t) {
  return guarded(Mem::Eeprom, false, a, n, d, t);
}
int32_t PROM_WriteSerialEEPromWithTimeout(uint32_t a, uint16_t n, const uint8_t* d, uint16_t t) {
  return guarded(Mem::Eeprom, true, a, n, const_cast<uint8_t*>(d), t);
}

int32_t PROM_ModifySerialFlash(uint32_t address, uint32_t size, const uint8_t* data) {
  // Writes through modify_ser_flash(), for data that replace part of a sector;
  // PROM_WriteSerialFlash() uses the plain write instead.
  return guarded(Mem::FlashModify, true, address, size, const_cast<uint8_t*>(data), 0);
}

// This size alone decides whether EEPROM addresses and posted EEPROM commands are accepted.
uint32_t PROM_GetSerialEEPromSize(void) { return 0; }

void PROM_IncrementCommandInProgress(void) {
  // Posting tasks and the PROM task both change the count, and ++ is a read followed by a write;
  // without the semaphore one of two overlapping changes could be lost.
  if (get_wait_semaphore(PROM_COUNT_SEMAPHORE, 0, K_WAIT) != K_OK) return;
  ++PROM_CommandInProgress;
  K_Semaphore_Post(PROM_COUNT_SEMAPHORE);
}

// Never below 0: blocks sent without a posting operation (lock commands) are not counted.
void PROM_DecrementCommandInProgress(void) {
  if (get_wait_semaphore(PROM_COUNT_SEMAPHORE, 0, K_WAIT) != K_OK) return;
  if (PROM_CommandInProgress > 0) --PROM_CommandInProgress;
  K_Semaphore_Post(PROM_COUNT_SEMAPHORE);
}
