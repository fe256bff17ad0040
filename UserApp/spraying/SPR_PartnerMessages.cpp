// Proprietary partner messages and cyclic partner data (SPR_PartnerMessages.h),
// which the runtime's message hooks (hooks/UI_MessageHooks.cpp) hand over to.
// A frame acts only when it comes from the partner declared for it: the
// rinsing module, the twin sprayer, the section remote control (remote
// requests), the water-management partner (tank data and valves), the
// injection units, the single-nozzle devices and the PTool; data messages
// come from connected partners only; spraying information only from the
// spraying task's own report (never from the bus, where a proprietary frame
// always has PDU format 0xEF) or a connected partner; PROPRIETARY B frames go
// to the tank gauge library, which takes them only from its CAN level
// sensors. Context: the process
// task, except SPR_OutputsUpdated (hardware task). Values the
// spraying task reads in its cycle are written under resource 20, never
// held across a send.
#include "SPR_PartnerMessages.h"
#include "UI_PoolObjects.h"

#include <math.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Debug.h"
#include "CL_Display.h"
#include "CL_Message.h"
#include "CL_ObjectPool.h"
#include "CL_MsgPool.h"
#include "CL_Process.h"
#include "ECU_Definition.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_Messages.h"
#include "SPR_DataRegistration.h"
#include "SPR_Rinsing.h"
#include "SPR_SprayingControl.h"
#include "TDX_Task.h"
#include "UI_ProcessKeyPad.h"
#include "Units.h"
#include "SPR_Regulation.h"
#include "SPR_Session.h"
#include "SPR_Speed.h"
#include "SPR_Tank.h"
#include "SPR_Task.h"
#include "UI_CyclicDeps.h"
#include "UI_Diag.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "SPR_SerialLogger.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "UI_None.h"
#include "SPR_Hooks.h"

_Cyclic_Partner_Data QMR_Cyclic_Data[CYCLIC_PARTNER_SLOTS];
uint8_t Rinsing_CANIO_to_Spr_Timeout, Rinsing_CANIO_to_Spr_State, Rinsing_CANIO_to_Spr_count_state,
    Rinsing_CANIO_to_Spr_System_State, Rinsing_CANIO_to_Spr_valves_global_state,
    Rinsing_CANIO_to_Spr_RinseflowValve_state, Rinsing_CANIO_to_Spr_RinseflowPump_state,
    Rinsing_CANIO_to_Spr_BoomRinsingValve_state, Rinsing_CANIO_to_Spr_BoomCirculationValve_state;
uint32_t Rinsing_CANIO_to_Spr_FlowCounter;
uint16_t remembered_display_mask = 0xFFFF, remembered_softkey_mask = 0xFFFF;
uint8_t PNV_PoolAlarm_RaisedRequest;
char PNV_PoolAlarm_text[PNV_POOL_ALARM_TEXT_SIZE + 1] = "PNV:                  \r\nPool:Vxx.xx.xx.xx     ";

namespace {

constexpr uint8_t kNoPartner = 255;
constexpr uint8_t kProprietaryA = 0xEF;
constexpr uint8_t kHahrMailbox = 16;
const uint8_t kAllowedRatios[] = {1, 2, 5, 10, 20, 50};
const char kPnvPoolLabel[] = "PNV__XA"; // the single-nozzle devices' pool

float boom_rinsing_delta_application; // the tank's delta_volume_CANIO is SPR_Tank.h's
uint8_t cyclic_count;
float last_set_value = -1.0f;
uint32_t last_area = 0xFFFFFFFFu;

bool connected(uint8_t partner) { return partner != kNoPartner && ADRMG_IsPartnerConnected(partner) != 0; }
void release(uint8_t* block) { k_mem_fb_release_s(&MSG_POOL, block); }
uint16_t le16(const uint8_t* d) { return uint16_t(d[0] | d[1] << 8); }
uint32_t le32(const uint8_t* d) {
  return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
}

// Posts the block to the spraying task; released here when the post fails.
void to_sprayer(uint8_t* block) {
  if (K_I_Mesg_Send_Common(SPR_MAILBOX, 0, block, 0) != K_OK) release(block);
}

bool pnv_active(void) {
  return (pnv_mode || diag.SectionMode & 0x08u) && PROC_GetGlobalState() >= 5 &&
         (connected(PNVBridge_PartnerId) || connected(PNVMember_PartnerId));
}

void rinsing_module(const uint8_t* d) {
  if (d[0] != PROP_RINSING_MODULE) {
    Printf("Invalid Canio Msg %u", d[0]);
    return;
  }
  const uint32_t counter = uint32_t(d[4]) | uint32_t(d[5]) << 8 | uint32_t(d[6]) << 16;
  {
    ResourceGuard lock(SPR_RESOURCE);
    Rinsing_CANIO_to_Spr_Timeout = 4;
    Rinsing_CANIO_to_Spr_State = d[1] & 0x0Fu;
    Rinsing_CANIO_to_Spr_count_state = (d[1] >> 4) & 0x03u;
    Rinsing_CANIO_to_Spr_System_State = d[2];
    Rinsing_CANIO_to_Spr_valves_global_state = d[3];
    Rinsing_CANIO_to_Spr_RinseflowValve_state = d[3] & 0x03u;
    Rinsing_CANIO_to_Spr_RinseflowPump_state = (d[3] >> 2) & 0x03u;
    Rinsing_CANIO_to_Spr_BoomRinsingValve_state = (d[3] >> 4) & 0x03u;
    Rinsing_CANIO_to_Spr_BoomCirculationValve_state = (d[3] >> 6) & 0x03u;
    if (Rinsing_CANIO_to_Spr_count_state)
      Rinsing_CANIO_to_Spr_FlowCounter = counter;
    else
      Rinsing_CANIO_to_Spr_Version = counter;
    if (cal_impulse_l_transfert_flowmeter_f > 0.0f) {
      boom_rinsing_delta_application = float(counter) / cal_impulse_l_transfert_flowmeter_f * 2.0f;
      if (Rinsing_CANIO_to_Spr_count_state == 1)
        delta_volume_CANIO += float(counter) / cal_impulse_l_transfert_flowmeter_f;
    }
  }
  if (d[2] & 0x80u)
    System_State_Arbitration(d[2], 10, 0);
  else
    Satellite_0_State = d[2];
  System_Alarm_Arbitration(d[7], 10, 0);
}

void remote_request(const uint8_t* d) {
  if (d[1] & 0x01u) {
    force_Spraying_On_event = 0;
    SPR_SignalEvent(CONTROL_FORCE_OFF_EVENT);
  }
  const uint16_t shown = DISP_GetDisplayMask();
  if (d[2] == 1) {
    if (shown == UI_MASK_FILLING) {
      remembered_display_mask = UI_MASK_WORK;
      remembered_softkey_mask = UI_SKM_WORK_MAIN;
    } else {
      remembered_display_mask = shown;
      remembered_softkey_mask = DISP_GetSoftkeyMask();
    }
    DISP_SetDisplayMask(UI_MASK_FILLING);
    DISP_SetSoftkeyMask(UI_SKM_FILLING);
  } else if (d[2] == 2 && shown == UI_MASK_FILLING) {
    const bool none = remembered_display_mask == 0xFFFFu;
    DISP_SetDisplayMask(none ? UI_MASK_WORK : remembered_display_mask);
    DISP_SetSoftkeyMask(none ? UI_SKM_WORK_MAIN : remembered_softkey_mask);
    remembered_display_mask = remembered_softkey_mask = 0xFFFF;
  }
  Extern_Request_Tank_Buzzer = (d[7] & 0x01u) ? 1 : 0;
}

void tank_data(const uint8_t* d) {
  const uint16_t contents = le16(d + 1), additional = le16(d + 3);
  {
    ResourceGuard lock(SPR_RESOURCE);
    if (reject_Brim_Lock_II_measure == 0) {
      if (contents != 0xFFFFu) {
        diag.bin_contents_f = float(contents);
        bins_content_table_f[0] = float(contents);
      }
      if (additional != 0xFFFFu) diag.add_bin_contents_f = float(additional);
    }
  }
  if (d[5] & 0x80u) System_State_Arbitration(d[5], 0, 0);
  if (d[6] & 0x02u)
    Tank_Is_Full_CanBus = 0;
  else
    Tank_Is_Full_CanBus = (d[6] & 0x01u) ? 1 : 0;
  System_Alarm_Arbitration(d[7], 0, 0);
}

void data_message(uint8_t partner, const uint8_t* d) {
  const uint16_t raw = le16(d + 1);
  const uint16_t id = raw & 0x7FFFu;
  if (raw & 0x8000u) {
    const uint32_t v = le32(d + 4);
    if (v == 0xFFFFFFFFu) return; // one-shot: nothing is sent by this application
    if (v == 0)
      reset_Cyclic_DataMessage(id);
    else
      define_Cyclic_DataMessage(id, uint16_t(v), partner);
    return;
  }
  // The logger's configuration identifier counts only from the logger.
  if (id == SERIAL_LOGGER_CONFIG_ID && (partner == kNoPartner || partner != SerialLogger_PartnerId)) return;
  rec_DataMessage(id, d[3], d + 4);
}

// The spraying information's data identifiers: the litres sprayed since
// the last report (a float), the vehicle's direction.
constexpr uint16_t kSprayedLitresInfo = 32, kVehicleDirectionInfo = 130;
void spraying_info(const uint8_t* d) {
  const uint16_t id = le16(d + 6);
  const uint32_t bits = le32(d + 2);
  if (id == kSprayedLitresInfo) {
    float v;
    memcpy(&v, &bits, 4);
    if (isfinite(v)) Qmr3_spraying_liters_f += v; // a NaN or infinity would poison the sum for good
  } else if (id == kVehicleDirectionInfo) {
    SPR_BoomFeatures().direction_from_station(bits);
  }
}

void injection_status(uint8_t partner, const uint8_t* d) {
  for (uint8_t n = 0; n < INJECTION_UNITS; ++n) {
    if (Injection_PartnerId[n] != partner) continue;
    _Injection_Unit_State& u = Injection_Units_state_table[n];
    u.Injector_Readiness_report = d[2] & 0x03u;
    u.Injector_Pump_report = (d[2] >> 5) & 0x03u;
    u.Pump_msg_timeout = 6;
    return;
  }
}

uint8_t hex_digit(uint32_t nibble) { return uint8_t(nibble < 10 ? '0' + nibble : 'A' + (nibble - 10)); }

} // namespace

void PNV_FormatPoolAlarm(uint32_t version) {
  static const char kTemplate[] = "PNV:                  \r\nPool:Vxx.xx.xx.xx     ";
  memcpy(PNV_PoolAlarm_text, kTemplate, sizeof kTemplate);
  int shift = 28;
  for (char* p = PNV_PoolAlarm_text; *p && shift >= 0; ++p)
    if (*p == 'x') {
      *p = char(hex_digit((version >> shift) & 0x0Fu));
      shift -= 4;
    }
}

namespace {

// One PROPRIETARY A frame to the sprayer, as its handlers see it.
struct PropFrame {
  uint8_t partner;
  uint8_t* block;
  uint8_t d[8];
  bool own_report; // the spraying task's own report (built in a block, no PDU format)
  bool ready;      // the runtime is up
  bool water;      // from the connected water-management partner
};

// Each handler acts only for the partner declared for its message; true
// when the block was handed to the spraying task (else it is released).
bool from_rinsing_module(PropFrame& f) {
  if (f.partner == Canio_PartnerId && f.partner != kNoPartner) {
    rinsing_module(f.d);
  } else if (f.partner == PTool_PartnerId && connected(PTool_PartnerId)) {
    SPR_OperatorKeypads().joystick_layout(f.block); // reads the block only
  }
  return false;
}
bool tank_valves(PropFrame& f) {
  if (!(f.water && f.ready)) return false;
  to_sprayer(f.block);
  return true;
}
bool single_nozzles(PropFrame& f) {
  if (!((f.partner == PNVBridge_PartnerId || f.partner == PNVMember_PartnerId) && pnv_active())) return false;
  to_sprayer(f.block);
  return true;
}
bool twin_or_remote(PropFrame& f) {
  if (f.partner == Sprayer_PartnerId && f.partner != kNoPartner) {
    if (diag.FixedCfg.Function_Instance != 0 && connected(Sprayer_PartnerId)) {
      Printf("\r\n Parnter Sprayer request");
      master_sprayer_state = f.d[1] & 0x01u;
    } else {
      master_sprayer_state = UI_NONE;
    }
  } else if (f.partner == SRCBridge_PartnerId && connected(SRCBridge_PartnerId)) {
    remote_request(f.d);
  }
  return false;
}
bool tank_data_message(PropFrame& f) {
  if (f.water) tank_data(f.d);
  return false;
}
bool data_request_or_value(PropFrame& f) {
  if (connected(f.partner)) data_message(f.partner, f.d);
  return false;
}
bool spraying_info_message(PropFrame& f) {
  if (f.own_report || connected(f.partner)) spraying_info(f.d);
  return false;
}
bool injection_status_message(PropFrame& f) {
  if (f.partner != kNoPartner) injection_status(f.partner, f.d);
  return false;
}
bool pnv_pool(PropFrame& f) {
  if (f.partner != PNVMember_PartnerId || f.partner == kNoPartner || !pnv_mode) return false;
  const uint32_t v = le32(f.d + 4);
  if (v == 0xFFFFFFFFu) {
    (void)PROC_SendOPVersion(f.partner, OP_GetVersion(kPnvPoolLabel));
  } else if (v != 0) {
    PNV_FormatPoolAlarm(v);
    PNV_PoolAlarm_RaisedRequest = 1;
  }
  return false;
}

// By the first data byte (docs/operator-interface.md, Partner messages).
struct PropRoute {
  uint8_t first, last;
  bool (*handle)(PropFrame&);
};
const PropRoute kPropRoutes[] = {
    {PROP_RINSING_MODULE, PROP_RINSING_MODULE, from_rinsing_module},
    {PROP_TANK_VALVES, PROP_TANK_VALVES, tank_valves},
    {0xE3, 0xE7, single_nozzles},
    {0xF0, 0xF7, single_nozzles},
    {PROP_TWIN_OR_REMOTE, PROP_TWIN_OR_REMOTE, twin_or_remote},
    {PROP_TANK_DATA, PROP_TANK_DATA, tank_data_message},
    {PROP_DATA_MESSAGE, PROP_DATA_MESSAGE, data_request_or_value},
    {PROP_SPRAYING_INFO, PROP_SPRAYING_INFO, spraying_info_message},
    {PROP_INJECTION_STATUS, PROP_INJECTION_STATUS, injection_status_message},
    {PROP_PNV_POOL, PROP_PNV_POOL, pnv_pool},
};

} // namespace

uint8_t SPR_ProprietarySpecificMessage(uint8_t partner, uint8_t* block) {
  if (!block) return 0;
  CMXBlock* b = reinterpret_cast<CMXBlock*>(block);
  if (b->app_msg.msg_type == APPLICATION_MESSAGE) {
    release(block);
    return 0;
  }
  PropFrame f{
      partner, block, {}, partner == kNoPartner && b->ISO_msg.PDU_Format != kProprietaryA, PROC_GetGlobalState() >= 5,
      false};
  memcpy(f.d, b->ISO_msg._data, 8);
  b->app_msg.app_opcode = WS_MESSAGE;
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  f.water = partner == WaterMgt_PartnerId && connected(WaterMgt_PartnerId);
  for (const PropRoute& r : kPropRoutes)
    if (f.d[0] >= r.first && f.d[0] <= r.last) {
      if (r.handle(f)) return 0;
      break;
    }
  release(block);
  return 0;
}

// The CAN keypads' and the stack joystick's frames (UI_ProcessKeyPad.cpp).
uint8_t SPR_ProprietaryAGlobalMessage(uint8_t partner, uint8_t* block) {
  if (!block) return 0;
  CMXBlock* b = reinterpret_cast<CMXBlock*>(block);
  uint8_t d[8];
  memcpy(d, b->ISO_msg._data, 8);
  b->app_msg.app_opcode = WS_MESSAGE;
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  if (SPR_OperatorKeypads().keypad_of(partner) != UI_NONE)
    SPR_OperatorKeypads().keypad_frame(partner, d);
  else
    SPR_OperatorKeypads().joystick_frame(partner, d);
  release(block);
  return 0;
}

// The end of a transport-protocol transfer: the serial logger's format file.
uint8_t SPR_TransportProtocolEnd(uint8_t opcode, uint8_t* block) {
  if (!block) return 0;
  const _EOF_emitting& e = reinterpret_cast<CMXBlock*>(block)->int_msg.msg.EOF_emitting;
  SerialLogger_TransportEvent(opcode, e.pgn, e.service_ID);
  return 0; // the runtime releases the notice
}

uint8_t SPR_ProprietaryBGlobalMessage(uint8_t partner, uint8_t pdu_specific, uint8_t* block) {
  if (!block) return 0;
  if (Brim_Lock_III_Integrated) (void)QMRIII_I_Sensors_Process_Proprietary_Message(partner, pdu_specific, block);
  release(block);
  return 0;
}

void SPR_OutputsUpdated(void) {
  if (request_emit_sections_to_partner == 1 && (connected(WaterMgt_PartnerId) || connected(SectionsMgt_PartnerId)))
    emit_sections_to_partner();
  request_emit_sections_to_partner = 0;
  if (request_emit_sections_to_fixed_SA_on_prop_bus == 1) emit_sections_to_fixed_SA_on_prop_bus();
  request_emit_sections_to_fixed_SA_on_prop_bus = 0;
}

// ---------------------------------------------------------------- cyclic data

uint8_t check_CyclicRatio_DataMessage(uint8_t ratio) {
  if (ratio < 1) return 1;
  for (uint8_t a : kAllowedRatios)
    if (ratio <= a) return a;
  return 50;
}

void define_Cyclic_DataMessage(uint16_t id, uint16_t period_ms, uint8_t partner) {
  for (_Cyclic_Partner_Data& s : QMR_Cyclic_Data) {
    if (s.ID != 0xFFFFu && s.ID != id) continue;
    const uint8_t ratio = check_CyclicRatio_DataMessage(uint8_t(uint32_t(float(period_ms) / 100.0f + 0.5f) & 0xFFu));
    s = {id, ratio, ratio, partner};
    Emit_Message_to_mail_box(id, 1, 1);
    return;
  }
}

void reset_Cyclic_DataMessage(uint16_t id) {
  if (id == 0xFFFFu) {
    for (_Cyclic_Partner_Data& s : QMR_Cyclic_Data) s = {0xFFFF, 0, 0, kNoPartner};
    Reset_Cyclic_Data_Value(0xFFFF);
    return;
  }
  for (_Cyclic_Partner_Data& s : QMR_Cyclic_Data)
    if (s.ID == id) {
      s = {0xFFFF, 0, 0, kNoPartner};
      Emit_Message_to_mail_box(id, 0, 1);
      Reset_Cyclic_Data_Value(id);
      return;
    }
}

void Reset_Cyclic_Data_Value(uint16_t id) {
  if (id == 32 || id == 0xFFFFu) Qmr3_spraying_liters_f = 0.0f;
}

void emit_Cyclic_DataMessage_on_the_bus(void) {
  for (_Cyclic_Partner_Data& s : QMR_Cyclic_Data) {
    if (s.ID == 0xFFFFu) continue;
    if (!connected(s.Partner_ID)) {
      reset_Cyclic_DataMessage(s.ID);
      continue;
    }
    if (s.counter && --s.counter) continue;
    if (s.Partner_ID == WaterMgt_PartnerId) emit_Qmr2_DataMessage_on_the_bus(s.ID, 0, 0);
    s.counter = s.counter_value;
  }
}

void rec_DataMessage(uint16_t id, uint8_t width_code, const uint8_t* v) {
  uint32_t value = width_code < 4 ? v[0] : width_code < 6 ? le16(v) : le32(v);
  if (id == SERIAL_LOGGER_CONFIG_ID) SerialLogger_ReceiveConfigId(value);
}

void Emit_Message_to_mail_box(uint16_t id, uint32_t value, uint8_t mail_box) {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return;
  memset(b->data, 0, CL_MSG_SIZE);
  b->app_msg.app_opcode = MSG_FROM_UI_PROCESS_FOR_SPRAYING;
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  uint8_t mailbox = 0;
  uint8_t* body = b->app_msg.msg.data; // the offsets are the body's, as the receivers read them
  if (mail_box == 1) {
    mailbox = SPR_MAILBOX;
    body[12] = uint8_t(id);
    body[13] = uint8_t(id >> 8);
    body[14] = uint8_t(value);
  } else if (mail_box == 2 && diag.Height_management_options.bits.HaHr) {
    mailbox = kHahrMailbox;
    body[2] = uint8_t(id);
    body[3] = uint8_t(id >> 8);
    for (int i = 0; i < 4; ++i) body[4 + i] = uint8_t(value >> (8 * i));
  }
  if (!mailbox || K_I_Mesg_Send_Common(mailbox, 0, b, 0) != K_OK) release(b->data);
}

void emit_Qmr2_Cyclic_DataMessage_on_the_bus(uint8_t first) {
  const bool customer_a = diag.FixedCfg.customer_id_machine == CUSTOMER_KR;
  if (cyclic_count == 0 || first || set_value_l_ha_f != last_set_value) {
    emit_Qmr2_DataMessage_on_the_bus(20, 0, 0);
    last_set_value = set_value_l_ha_f;
  }
  if (cyclic_count == 0 || first || target_ha_to_work_uli != last_area) {
    emit_Qmr2_DataMessage_on_the_bus(21, 0, 0);
    last_area = target_ha_to_work_uli;
  }
  if (customer_a && (cyclic_count == 9 || first)) {
    emit_Qmr2_DataMessage_on_the_bus(13, 0, 0);
    emit_Qmr2_DataMessage_on_the_bus(27, 0, 0);
  }
  if (++cyclic_count >= 10) cyclic_count = 0;
}
