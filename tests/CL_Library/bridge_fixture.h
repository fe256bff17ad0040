// A booted bridge for the bridge tests: the real BRIDGE task created as the
// ROM task table does (priority 154), on the real kernel, pools, fault
// manager, descriptors and CAN driver with its bxCAN model, the runtime
// tasks it starts, a runner task for test code, CAN peers on the buses and
// the debug output captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CL_AddressManager.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "kwp_transport.h"
#include "CL_Debug.h"
#include "CL_Prom.h"
#include "CL_Fault.h"
#include "CL_Message.h"
#include "CL_Service.h"
#include "board_callbacks.h"
#include "can_driver.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "cmx_memory_map.h"
#include "cmx_tasks.h"
#include "board/nv_power_testctl.h"
#include "board/spi_memories_testctl.h"
#include "fram.h"
#include "spi.h"
#include "parameter_block.h"
#include "peers/can_peer.h"
#include "ptr32.h"
#include "startup.h"
#include "stm32f4/can.h"
#include "stm32f427.h"
#include "support/can_vectors.h"
#include "support/runtime_memories.h"
#include "support/task_runner.h"

namespace bridge_test {

inline const cortex_vector_table& vectors() {
  static const cortex_vector_table v = test::can_kernel_vectors(2);
  return v;
}

// Extended frame helpers.
inline uint32_t ext_id(uint8_t prio, uint8_t pf, uint8_t ps, uint8_t sa) {
  return uint32_t(prio) << 26 | uint32_t(pf) << 16 | uint32_t(ps) << 8 | sa;
}

// Blocks the test's recorder took, by mailbox (1..10), and a copy of the
// last one of each.
constexpr unsigned kMailLogBoxes = 11;
struct MailLog {
  uint32_t received[kMailLogBoxes];
  CL_Message last[kMailLogBoxes];
};
inline MailLog& mail_log() {
  static MailLog log;
  return log;
}

// Test recorder that takes the mailboxes of the process task (event
// 0x0001) and the address manager (event 0x0002) over (the real tasks would
// consume the blocks): notes and releases every block.
inline uint8_t& recorder_slot() {
  static uint8_t slot;
  return slot;
}
// Every block the recorder took from the process task's mailbox.
inline std::vector<CL_Message>& process_history() {
  static std::vector<CL_Message> h;
  return h;
}
inline void recorder_task() {
  for (;;) {
    const uint16_t ev = K_Event_Wait(0x0003, 0, K_EVENT_CLEAR_MATCH);
    for (const auto& [event, mailbox] : {std::pair{0x0001, PROC_MAILBOX}, std::pair{0x0002, ADRMG_MAILBOX}}) {
      if (!(ev & event)) continue;
      uint8_t* b = static_cast<uint8_t*>(K_I_Mesg_Wait_Common(uint8_t(mailbox), 0, K_NO_WAIT));
      if (!b) continue;
      if (mailbox == ADRMG_MAILBOX) { // taken in the address manager's place: its count of blocks held
        K_Task_Lock();
        if (BRIDGE_AdrmgMailboxHeld) --BRIDGE_AdrmgMailboxHeld;
        K_Task_Unlock();
      }
      ++mail_log().received[mailbox];
      memcpy(&mail_log().last[mailbox], b, CL_MSG_SIZE);
      if (mailbox == PROC_MAILBOX) process_history().push_back(*reinterpret_cast<const CL_Message*>(b));
      k_mem_fb_release_s(&MSG_POOL, b);
    }
  }
}

struct BootOptions {
  bool start_bridge = true;
  bool init_can = true;
  std::function<void()> before_start; // runs in the set-up, before the bridge task is created
  std::function<void()>
      inputs; // runs first in the set-up (the firmware's RAM is fresh): test inputs held in firmware data
  const cortex_vector_table* vectors = nullptr; // null: the kernel and both CAN controllers
};

class BridgeBoard : public ::testing::Test {
protected:
  void SetUp() override { out_ = open_memstream(&buf_, &len_); }
  void TearDown() override {
    peers_[0].reset();
    peers_[1].reset();
    runner_.reset();
    fclose(out_);
    free(buf_);
  }

  void boot(BootOptions o = {}) {
    peers_[0].reset();
    peers_[1].reset();
    runner_.reset();
    test::BoardOptions opt;
    opt.vectors = o.vectors ? o.vectors : &vectors();
    opt.debug_out = out_;
    runner_ = std::make_unique<test::TaskRunner>(
        [o] {
          if (o.inputs) o.inputs();
          init_cmx_memory_alloc(cmx_mem_address_rooms, 4);
          init_cmx_sema(MAX_SEMAPHORES); // all of them, as the start-up creates them
          init_mem_allocation();         // the guarded heap (the ISOBUS stack's objects)
          Fault_InitValues();
          SERVICE_InitializeServiceDescriptor();
          SERVICE_InitializeISOApplicationDescriptor();
          call_active_error_messages(1); // as after the start-up: no test-fail frames
          process_history().clear();
          mail_log() = MailLog{};
          project_data_lib_u.can_error_int = 0xFF;
          manufacturerdata.Can0_out_on = 0;
          manufacturerdata.Can_id = KWP_CAN_ID_DEFAULT; // the diagnostic server's address
          BRIDGE_SlaveCPUsAreReady = 1;
          // Managed memory, and the board's FRAM (the bridge keeps its date,
          // time and start option there; the process task checks its size).
          test::start_runtime_memories(2);
          K_Task_Create_Stack(90, &recorder_slot(), recorder_task, nullptr);
          K_Task_Start(recorder_slot());
          if (o.before_start) o.before_start();
          if (o.start_bridge) {
            k_task_create_stack_sn(154, &BRIDGE_Slot, BRIDGE_ProcessTask, u32_to_ptr<uint8_t>(ADDR_BRIDGE_TASK),
                                   BRIDGE_TASK_STACK_SIZE, "BRIDGE");
            K_Task_Start(BRIDGE_Slot);
          }
        },
        opt);
    peers_[0] = std::make_unique<test::CanPeer>(0);
    peers_[1] = std::make_unique<test::CanPeer>(1);
    if (o.init_can)
      runner_->in_task([] {
        ASSERT_EQ(init_can(0, CAN_250_KBAUD), 0);
        ASSERT_EQ(init_can(1, CAN_250_KBAUD), 0);
      });
  }

  // Runs until the bridge routes frames (cycle 50) and gives this ECU an
  // address. The address manager's mailbox goes to the test's recorder as
  // soon as the task is up (so it never starts a claim of its own), the
  // process task's once the bridge routes.
  void boot_active(uint8_t sa = 0x80, BootOptions o = {}) {
    boot(o);
    hold_address_manager();
    run_ms(1000 - runner_->board().now_ms());
    ASSERT_EQ(BRIDGE_TasksActivated, 1);
    in_task([] { K_Mbox_Event_Set(PROC_MAILBOX, recorder_slot(), 0x0001); });
    ISO_Application.SA_Value = sa;
    ISO_Application.SA_StoredValue = sa;
    ISO_Application.Global_State = GLOBAL_STATE_ADDRESS_CLAIMED;
  }

  // Runs until the address manager is up and gives its mailbox to the
  // test's recorder: it never hears the connection request, so it claims
  // no address of its own.
  void hold_address_manager() {
    runner_->board().run_ms(400, [] { return SERVICE_IsReady(SERVICE_ADRMG_READY); });
    ASSERT_TRUE(SERVICE_IsReady(SERVICE_ADRMG_READY));
    in_task([] { K_Mbox_Event_Set(ADRMG_MAILBOX, recorder_slot(), 0x0002); });
  }

  // Frames a peer received, the working-set maintenance messages (PDU
  // format 231, first byte 0xFF) of this ECU left out.
  static std::vector<canbus::Frame> frames(const test::CanPeer& p) {
    std::vector<canbus::Frame> r;
    for (const auto& f : p.received)
      if (!(f.frame.ext && ((f.frame.id >> 16) & 0xFF) == 231 && f.frame.data[0] == 0xFF)) r.push_back(f.frame);
    return r;
  }

  sim::Stop run_ms(uint64_t ms) { return runner_->board().run_ms(ms); }
  // Makes partner `index` a connected partner of that address, bus and type
  // (as if it had claimed and shown itself alive).
  static void set_partner(uint8_t index, uint8_t address, uint8_t bus, uint8_t type) {
    _Partner& p = ADRMG_Partner[index];
    p.PartnerType = type;
    p.Address = address;
    p.BusID = bus;
    p.PartnerState = PARTNER_CONNECTED;
    p.RecentlyConnected = 0;
    p.connexion_checked = CL_NO_CONNEXION_CHECK;
    if (ADRMG_PartnerTracked <= index) ADRMG_PartnerTracked = uint8_t(index + 1u);
  }
  void in_task(std::function<void()> fn) { runner_->in_task(std::move(fn)); }
  test::CanPeer& peer(int bus) { return *peers_[bus]; }
  std::string debug() {
    fflush(out_);
    return std::string(buf_, len_);
  }
  // Managed-memory handles taken and not released.
  static uint32_t mem_in_use() {
    uint32_t n = 0;
    for (const MemoryBlock& r : BRIDGE_Descriptor) n += r.State == MEM_USED;
    return n;
  }
  static uint32_t pool_free() {
    uint32_t free_blocks = 0, peak = 0, size = 0;
    stl_mem_get_info(&free_blocks, &peak, &size, 3);
    return free_blocks;
  }

  std::unique_ptr<test::TaskRunner> runner_;
  std::unique_ptr<test::CanPeer> peers_[2];
  FILE* out_ = nullptr;
  char* buf_ = nullptr;
  size_t len_ = 0;
};

} // namespace bridge_test
