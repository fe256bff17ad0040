// The spraying task's dispatcher of proprietary partner blocks (opcode
// WS_MESSAGE): by the working-set command byte, each only from the partner
// that may send it; every other block is dropped. The switch-box decoding
// of this header is still in UserApp/SPR_CycleDeps_standin.cpp.
// Guard: the spraying task under resource 20.
#include "SPR_SwitchBox.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_MsgPool.h"
#include "ECU_Definition.h"
#include "SPR_SingleNozzle.h"
#include "SPR_TankMessages.h"
#include "cmx_mem.h"

namespace {

// The block came from `partner` (a declared partner id) while it is connected.
bool from(const _WS_message& m, uint8_t partner) {
  return partner != 255 && m.Partner_Idx == partner && ADRMG_IsPartnerConnected(partner);
}

} // namespace

void process_prioprietary_spraying_messages(_app_message* block) {
  const _WS_message& m = block->msg.WS_message;
  if (m.WS_command == WS_CMD_VALVE_STATE && from(m, WaterMgt_PartnerId)) {
    memcpy(ValveMessagesReceived, m.WS_data, VALVE_MESSAGE_BYTES);
    TreatBrimlockValvesMessage(BRIMLOCK_NEW_MESSAGE);
  } else if (((m.WS_command >= PNV_CMD_RESERVED_FIRST && m.WS_command <= PNV_CMD_RESERVED_LAST) ||
              (m.WS_command >= PNV_CMD_CONFIGURATION && m.WS_command <= PNV_CMD_ORIENTATION_LAST)) &&
             (from(m, PNVBridge_PartnerId) || from(m, PNVMember_PartnerId))) {
    emit_PNV_parameters(m.WS_command);
  }
  k_mem_fb_release_s(&MSG_POOL, block);
}
