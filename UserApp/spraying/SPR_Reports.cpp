// What the sprayer reports of its work: the serial logger's format file
// and data reports (the logger prints fixed-format text frames from them),
// the machine parameters (0xFA) and the spraying state (0xFB) to the
// partners that want them, the spraying status (0x19) and speed (0x1A) to
// the direct-injection units, and the boom-motion and regulation
// diagnostic frames (PROPRIETARY B 0xFFD2..0xFFD5, 0xFFD8, 0xFFD9, global
// on bus 0) while diag.Nozzles_combinations asks for them. Frames are
// message blocks queued to the bridge; a frame without a free block is
// dropped and the next period sends again.
// Guard: the spraying task under resource 20, except
// emit_MachineParameter_on_the_bus (process task), which reads only
// configuration values and takes nothing shared.
#include "SPR_Reports.h"

#include <math.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Alarm.h"
#include "CL_Crc.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "ECU_Definition.h"
#include "CL_Hard.h"
#include "isobus_names.h"
#include "SPR_Counters.h"
#include "SPR_Nozzles.h"
#include "SPR_FaceValues.h"
#include "SPR_Regulation.h"
#include "SPR_Sections.h"
#include "SPR_Session.h"
#include "SPR_SprayingControl.h"
#include "SPR_Speed.h"
#include "SPR_Tank.h"
#include "SPR_ValveDrive.h"
#include "UI_Channels.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "UI_Diag.h"
#include "SPR_SerialLogger.h"
#include "cmx_mem.h"

SerialFrameReportType SerialFrameReportTypeTable[SERIAL_REPORT_FRAMES];
SerialDataReportType SerialDataReportTable[SERIAL_REPORT_DATA];
uint16_t Serial_Report_Alarm[SERIAL_REPORT_ALARMS][2];
uint8_t Serial_Report_Alarm_State[SERIAL_REPORT_ALARMS], Serial_Report_Alarm_State_old[SERIAL_REPORT_ALARMS];
uint8_t current_alarm_index;
uint8_t Serial_Logger_Format_File[SERIAL_FORMAT_FILE_SIZE];
uint16_t effective_SerialConfig_File;
uint8_t master_sprayer_state = 255, Satellite_0_State;
uint8_t request_emit_sections_to_partner, request_emit_sections_to_fixed_SA_on_prop_bus;

namespace {

constexpr uint16_t kFree = 0xFFFF;
constexpr uint32_t kNoValue = 0xFFFFFFFFu;
constexpr uint8_t kFrameCycle = 10; // 100 ms calls: 1 s
constexpr uint16_t kFrameComplete = 0x20FF;
constexpr uint8_t kFormatU32 = 6, kFormatU8 = 2;
constexpr uint16_t kAlarmCode = 0x2020, kAlarmState = 0x2021;
constexpr uint16_t kProtocol2013 = 2013, kProtocol2014 = 2014;
constexpr uint8_t kCmdMachineParameters = 0xFA, kCmdSprayingState = 0xFB;
constexpr uint8_t kAlarmFullTank = ALARM_TANK_FULL;
constexpr uint8_t kCmdInjectionStatus = 0x19, kCmdInjectionSpeed = 0x1A;
constexpr uint8_t kDebuggingFrames = 0x20; // MULTI_NOZZLE_DEBUGGING_FRAME of diag.Nozzles_combinations
// Group extensions of the diagnostic frames (PROPRIETARY B, page 0xFF).
constexpr uint8_t kGeRegulation = 0xD2, kGeRegulation2 = 0xD3, kGeHeadland = 0xD4, kGeNozzles = 0xD5;
constexpr uint8_t kGeBoomMotion = 0xD8, kGeBoomRotation = 0xD9;

// ---- the built-in format (logger protocols 2013 and 2014, machines ZU)
const Serial_FormatFile_FixedPart_Type _2013_ZU_FixedPart = {0xF0, 0, 9600, 8, 0, 1, 2};
const Serial_Frame_Description_Type _2013_ZU_Frame[2] = {
    {1, 1000, '$', 2, "A0", ',', ' ', '.', 17, '*', 1},
    {2, 0, '$', 2, "E0", ',', ' ', '.', 2, '*', 1},
};
const Serial_Field_Description_Type _2013_ZU_Fields[19] = {
    {0x2001, 1, 3, 0, EMIT_CYCLIC_ONLY},         {0x2002, 1, 10, 0, EMIT_CYCLIC_ONLY},
    {0x2003, 1, 4, 2, EMIT_CYCLIC_ONLY},         {0x2004, 1, 4, 0, EMIT_CYCLIC_ONLY},
    {0x2005, 1, 4, 1, EMIT_ONCHANGE_AND_CYCLIC}, {0x2006, 1, 1, 0, EMIT_CYCLIC_ONLY},
    {0x2007, 1, 3, 0, EMIT_CYCLIC_ONLY},         {0x2008, 1, 6, 0, EMIT_CYCLIC_ONLY},
    {0x2009, 1, 7, 0, EMIT_CYCLIC_ONLY},         {0x200A, 1, 10, 0, EMIT_CYCLIC_ONLY},
    {0x200B, 1, 1, 0, EMIT_ONCHANGE_AND_CYCLIC}, {0x200C, 1, 3, 0, EMIT_ONCHANGE_AND_CYCLIC},
    {0x200D, 1, 6, 2, EMIT_CYCLIC_ONLY},         {0x200E, 1, 7, 2, EMIT_CYCLIC_ONLY},
    {0x200F, 1, 10, 1, EMIT_CYCLIC_ONLY},        {0x2010, 1, 5, 0, EMIT_CYCLIC_ONLY},
    {0x2011, 1, 5, 0, EMIT_CYCLIC_ONLY},         {kAlarmCode, 2, 4, 0, EMIT_ON_CHANGE_ONLY},
    {kAlarmState, 2, 1, 0, EMIT_ON_CHANGE_ONLY},
};
// The fields the report sends, in table order.
const uint16_t kReported[] = {0x2001, 0x2002, 0x2003, 0x2005,     0x200B,     0x200C,
                              0x200D, 0x200E, 0x200F, kAlarmCode, kAlarmState};
const uint16_t kAlarmPairs[][2] = {{1, 1}, {2, 2}, {5, 5}, {6, 6}};

bool builtin_format(void) {
  return (diag.Logger_Serial_Protocol == kProtocol2013 || diag.Logger_Serial_Protocol == kProtocol2014) &&
         diag.FixedCfg.customer_id_machine == CUSTOMER_CODE('Z', 'U');
}

// The bytes of the file, bounded by its buffer.
struct FileWriter {
  uint16_t n = 0;
  bool ok = true;
  void byte(uint8_t b) {
    if (n < SERIAL_FORMAT_FILE_SIZE)
      Serial_Logger_Format_File[n++] = b;
    else
      ok = false;
  }
  void word(uint16_t w) {
    byte(uint8_t(w));
    byte(uint8_t(w >> 8));
  }
};

void build_format_file(void) {
  FileWriter w;
  const Serial_FormatFile_FixedPart_Type& fp = _2013_ZU_FixedPart;
  const uint8_t frames = fp.NumberOfFrames < 2 ? fp.NumberOfFrames : 2;
  w.word(0);
  w.word(0);
  w.byte(fp.FileType);
  w.byte(fp.FileFormat);
  for (int i = 0; i < 4; ++i) w.byte(uint8_t(fp.BaudRate >> (8 * i)));
  w.byte(fp.Bits);
  w.byte(fp.Parity);
  w.byte(fp.StopBit);
  w.byte(frames);
  for (uint8_t f = 0; f < frames; ++f) {
    const Serial_Frame_Description_Type& d = _2013_ZU_Frame[f];
    w.byte(d.Id);
    w.word(d.RepetitionRate);
    w.byte(uint8_t(d.FrameLeadingCharacter));
    w.byte(d.FrameLeadingStringLength);
    for (uint8_t i = 0; i < d.FrameLeadingStringLength && i < sizeof d.FrameLeadingString; ++i)
      w.byte(uint8_t(d.FrameLeadingString[i]));
    w.byte(uint8_t(d.NumericFieldSeparationChar));
    w.byte(uint8_t(d.NumericFieldLeadingChar));
    w.byte(uint8_t(d.NumericFieldDecimalPointChar));
    w.byte(d.NumberOfNumericFields);
    uint8_t next = 0; // the search goes on from the last field found
    for (uint8_t i = 0; i < d.NumberOfNumericFields; ++i) {
      while (next < 19 && _2013_ZU_Fields[next].Parent_Frame_Id != d.Id) ++next;
      if (next < 19) {
        const Serial_Field_Description_Type& fd = _2013_ZU_Fields[next++];
        w.word(fd.Id);
        w.byte(fd.NumberOfChars);
        w.byte(fd.NumberOfChars_After_DecimalPoint);
      } else {
        w.word(kFree);
        w.byte(0);
        w.byte(0);
      }
    }
    w.byte(uint8_t(d.FrameClosingCharacter));
    w.byte(d.Crc_type);
  }
  if (!w.ok) { // cannot happen with the built-in tables; an empty file then
    effective_SerialConfig_File = 0;
    return;
  }
  effective_SerialConfig_File = w.n;
  const uint16_t body = uint16_t(w.n - 4u);
  Serial_Logger_Format_File[2] = uint8_t(body);
  Serial_Logger_Format_File[3] = uint8_t(body >> 8);
  const uint16_t crc = CRC16_CalculateChecksum(Serial_Logger_Format_File + 4, body, 0);
  Serial_Logger_Format_File[0] = uint8_t(crc);
  Serial_Logger_Format_File[1] = uint8_t(crc >> 8);
}

// A computed value as the logger's unsigned field: 0.001 added, truncated;
// below 0 (or not a number) 0, beyond the field's 32 bits the largest value.
uint32_t field_value(float v, float add = 0.001f) {
  const double x = double(v) + double(add);
  if (!(x > 0.0)) return 0;
  if (x >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(x);
}

uint8_t frame_index(uint8_t frame_id) {
  for (uint8_t i = 0; i < SERIAL_REPORT_FRAMES; ++i)
    if (SerialFrameReportTypeTable[i].FrameId == frame_id) return i;
  return 0xFF;
}

void send_proprietary_a(uint8_t partner, const uint8_t* data) {
  if (partner != 255 && ADRMG_IsPartnerConnected(partner) == 1) SPR_SendToPartner(partner, 7, data);
}

void put16(uint8_t* d, float v) {
  const uint32_t x = field_value(v, 0.0f);
  const uint16_t w = x > 0xFFFFu ? 0xFFFFu : uint16_t(x);
  d[0] = uint8_t(w);
  d[1] = uint8_t(w >> 8);
}

uint8_t spraying_state_flags(void) {
  uint8_t f = 0;
  if (Main_OnOff_bool) f |= MAIN_ON_OFF_FLAG;
  if (Spraying_Expected_bool) f |= SPRAYING_EXPECTED_FLAG;
  if (controlling_bool) f |= CONTROLLING_FLAG;
  if (SPR_IntrlCtrlBool) f |= INTRL_CTRL_FLAG;
  if (working_state_b == 0) f |= AUTO_FLAG;
  if (diag.container_alarm_rest_f > 0.1f && bins_content_table_f[0] < diag.container_alarm_rest_f)
    f |= STIRING_LEVEL_REACHED;
  if ((diag.container_state_b & 0x8Fu) == 2u && bins_content_table_f[0] >= tank_contents_set_table_f[0])
    f |= FILLING_LEVEL_REACHED;
  if (ALARM_GetAlarmRequestState(kAlarmFullTank)) f |= FULL_TANK_ALARM;
  return f;
}

// A signed value rounded towards 0 into 16 bits, little-endian, saturated.
void put_s16(uint8_t* d, float v) {
  float x = v;
  if (!(x == x)) x = 0.0f;
  if (x > 32767.0f) x = 32767.0f;
  if (x < -32768.0f) x = -32768.0f;
  const uint16_t w = uint16_t(int16_t(x));
  d[0] = uint8_t(w);
  d[1] = uint8_t(w >> 8);
}

void put24(uint8_t* d, float v) {
  const uint32_t x = field_value(v, 0.0f);
  const uint32_t w = x > 0xFFFFFFu ? 0xFFFFFFu : x;
  d[0] = uint8_t(w);
  d[1] = uint8_t(w >> 8);
  d[2] = uint8_t(w >> 16);
}

// One PROPRIETARY B frame from this computer to all on bus 0.
void send_diagnostic(uint8_t group_extension, const uint8_t* data) {
  if (ISO_Application.SA_Value == ISOBUS_ADDRESS_NULL) return;
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return;
  memset(b->data, 0, CL_MSG_SIZE);
  _iso_frame& f = b->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = group_extension;
  f.PDU_Format = ISOBUS_PF_PROPRIETARY_B;
  f.Priority = 7;
  f.dlc = 8;
  f.Bus_ID = 0;
  f.msg_type = EXTERNAL_MESSAGE;
  memcpy(f._data, data, 8);
  if (BRIDGE_SendMesgToTask(b->data) != 0u) k_mem_fb_release_s(&MSG_POOL, b);
}

bool diagnostic_frames_on(void) { return (diag.Nozzles_combinations & kDebuggingFrames) != 0; }

// The injection units that get the spraying status: declared, connected,
// active and in use.
template <typename Send> void to_injection_units(Send send) {
  for (uint8_t n = 0; n < diag.Injection_GeneralActivation && n < INJECTION_UNITS; ++n) {
    if (!((diag.Injection_active_units >> n) & 1u)) continue;
    if (Injection_Units_state_table[n].Connection_Status == 0) continue;
    send(Injection_PartnerId[n]);
  }
}

// The injection units' cleaning: the cleaning input is configured and on.
bool injection_cleaning(void) {
  return InjectionCleaningActivationIdx != 0xFFFFu &&
         (HW_GetConfigurableFunctionState(InjectionCleaningActivationIdx) & 1u) != 0;
}

} // namespace

void SPR_SendToPartner(uint8_t partner, uint8_t priority, const uint8_t* data) {
  if (partner == 255 || ISO_Application.SA_Value == 0xFE) return;
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return; // no block: dropped, the next period sends again
  memset(b->data, 0, CL_MSG_SIZE);
  _iso_frame& f = b->ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = ADRMG_GetPartnerAddress(partner);
  f.PDU_Format = uint8_t(CL_PROPRIETARY_A_PGN >> 8);
  f.Priority = priority;
  f.dlc = 8;
  f.Bus_ID = ADRMG_GetPartnerBusIdentifier(partner);
  f.msg_type = EXTERNAL_MESSAGE;
  memcpy(f._data, data, 8);
  if (BRIDGE_SendMesgToTask(b->data) != 0u) k_mem_fb_release_s(&MSG_POOL, b);
}

uint8_t Init_SerialReport_Table(void) {
  for (SerialFrameReportType& f : SerialFrameReportTypeTable) f = {kFree, kFrameCycle, 0};
  for (uint8_t i = 0; i < SERIAL_REPORT_DATA; ++i)
    SerialDataReportTable[i] = {kFree, 0xFF, EMIT_CYCLIC_ONLY, uint8_t(i % 10 + 1), kNoValue};
  for (auto& a : Serial_Report_Alarm) a[0] = a[1] = kFree;
  memset(Serial_Report_Alarm_State_old, 0, sizeof Serial_Report_Alarm_State_old);
  current_alarm_index = 0;
  memset(Serial_Logger_Format_File, 0, sizeof Serial_Logger_Format_File);
  effective_SerialConfig_File = 0;
  if (!builtin_format()) return 0;

  SerialFrameReportTypeTable[0].FrameId = _2013_ZU_Frame[0].Id;
  SerialFrameReportTypeTable[1].FrameId = _2013_ZU_Frame[1].Id;
  for (uint8_t i = 0; i < sizeof kReported / sizeof kReported[0]; ++i) {
    SerialDataReportType& e = SerialDataReportTable[i];
    e.DataId = kReported[i];
    for (const Serial_Field_Description_Type& fd : _2013_ZU_Fields)
      if (fd.Id == e.DataId) {
        e.Parent_Frame_Id = fd.Parent_Frame_Id;
        e.EmitMode = fd.EmitMode;
      }
    if (e.EmitMode == EMIT_ON_CHANGE_ONLY) e.Data_old = 0;
  }
  for (uint8_t i = 0; i < sizeof kAlarmPairs / sizeof kAlarmPairs[0]; ++i) {
    Serial_Report_Alarm[i][0] = kAlarmPairs[i][0];
    Serial_Report_Alarm[i][1] = kAlarmPairs[i][1];
  }
  build_format_file();
  return effective_SerialConfig_File ? 1 : 0;
}

// An entry's value now: its variable, or the next alarm whose state changed
// (its code, then its state); the last value for the others.
static uint32_t serial_report_value(const SerialDataReportType& e, uint8_t& changed_slot) {
  const float density = liquid_density_f;
  uint32_t v = e.Data_old;
  switch (e.DataId) {
  case 0x2001:
    v = field_value(speed_f, 0.1f);
    break;
  case 0x2002:
    v = field_value(cumulated_distance);
    break;
  case 0x2003:
    v = field_value(density * 100.0f);
    break;
  case 0x2005:
    v = field_value(eff_width_f * 10.0f);
    break;
  case 0x200B:
    v = controlling_bool ? 1 : 0;
    break;
  case 0x200C:
    v = field_value(set_value_l_ha_f * density * 0.1f);
    break;
  case 0x200D:
    v = field_value(facevalue_l_ha_f * density * 10.0f);
    break;
  case 0x200E:
    v = field_value(facevalue_l_min_f * density * 10.0f / 6.0f);
    break;
  case 0x200F:
    v = field_value(cumulated_mass * 10.0f);
    break;
  case kAlarmCode:
    for (uint8_t k = 0; k < SERIAL_REPORT_ALARMS; ++k) {
      const uint8_t s = uint8_t((current_alarm_index + k) % SERIAL_REPORT_ALARMS);
      if (Serial_Report_Alarm[s][0] == kFree) continue;
      if (Serial_Report_Alarm_State[s] != Serial_Report_Alarm_State_old[s]) {
        changed_slot = s;
        v = Serial_Report_Alarm[s][1];
        break;
      }
    }
    break;
  case kAlarmState:
    if (changed_slot != 0xFF) {
      v = Serial_Report_Alarm_State[changed_slot];
      Serial_Report_Alarm_State_old[changed_slot] = Serial_Report_Alarm_State[changed_slot];
    }
    break;
  default:
    break;
  }
  return v;
}

// The entry sent when its cycle is due or its value changed (by its emit
// mode); a change asks for its frame's complete message.
static void serial_report_emit(SerialDataReportType& e, uint32_t v) {
  if (e.DefaultPropMessageCycle) --e.DefaultPropMessageCycle;
  const bool due = e.DefaultPropMessageCycle == 0;
  const bool changed = v != e.Data_old;
  bool send = false, request = false;
  switch (e.EmitMode) {
  case EMIT_CYCLIC_ONLY:
    send = due;
    break;
  case EMIT_ON_CHANGE_ONLY:
    send = request = changed;
    break;
  default:
    request = changed && e.Data_old != kNoValue;
    send = request || due;
    break;
  }
  if (!send) return;
  emit_SerialLogger_DataMessage_on_the_bus(e.DataId, 0, 0, v, kFormatU32);
  const uint8_t f = frame_index(e.Parent_Frame_Id);
  e.DefaultPropMessageCycle = f != 0xFF ? SerialFrameReportTypeTable[f].Cycle : kFrameCycle;
  if (request && f != 0xFF) SerialFrameReportTypeTable[f].Emit_Request = 1;
  e.Data_old = v;
}

// The frame-complete message of each frame an entry's change asked for.
static void serial_frames_complete(void) {
  for (SerialFrameReportType& f : SerialFrameReportTypeTable) {
    if (f.FrameId == kFree || !f.Emit_Request) continue;
    emit_SerialLogger_DataMessage_on_the_bus(kFrameComplete, 0, 0, f.FrameId, kFormatU8);
    f.Emit_Request = 0;
  }
}

void Emit_SerialReport(void) {
  uint8_t changed_slot = 0xFF;
  for (SerialDataReportType& e : SerialDataReportTable) {
    if (e.DataId == kFree) continue;
    const uint32_t v = serial_report_value(e, changed_slot);
    serial_report_emit(e, v);
  }
  if (changed_slot != 0xFF) current_alarm_index = uint8_t(changed_slot % SERIAL_REPORT_ALARMS);
  serial_frames_complete();
}

void emit_MachineParameter_on_the_bus(void) {
  uint8_t d[8] = {kCmdMachineParameters, 0, 0, 0, 0, 0xFF, 0xFF, 0};
  put16(d + 1, diag.tank_contents_max_f);
  put16(d + 3, diag.add_bin_contents_max_f);
  send_proprietary_a(WaterMgt_PartnerId, d);
}

void emit_SprayingState_on_the_bus(void) {
  uint8_t d[8] = {kCmdSprayingState, spraying_state_flags()};
  put16(d + 2, diag.ApplicationRateSet);
  put16(d + 4, set_value_l_ha_f);
  put16(d + 6, facevalue_l_ha_f);
  send_proprietary_a(WaterMgt_PartnerId, d);
  send_proprietary_a(DCII_PartnerId, d);
  if (diag.FixedCfg.Function_Instance == 0) send_proprietary_a(Sprayer_PartnerId, d);
}

void emit_SprayingStatus_to_InjectionSystem(void) {
  const bool cleaning = injection_cleaning();
  uint8_t d[8] = {kCmdInjectionStatus, uint8_t(0xFCu | ((cleaning || controlling_bool) ? 1u : 0u))};
  put24(d + 2, facevalue_l_min_f * 1000.0f); // ml/min
  const float width_m = cleaning ? diag.working_width_f : eff_width_f * curve_corrected_eff_width_factor_f;
  put24(d + 5, width_m * 1000.0f); // mm
  to_injection_units([&](uint8_t partner) { send_proprietary_a(partner, d); });
}

void emit_SprayingStatusPropSpeed_to_InjectionSystem(void) {
  float mm_s = speed_f / 3.6f * 1000.0f;
  if (injection_cleaning()) {
    // The speed the present flow gives at the average set rate over the
    // whole boom; none without a width or a rate.
    const float width = diag.working_width_f;
    const float divisor = width * average_set_value_l_ha_f * 60.0f;
    mm_s = divisor > 0.0f ? facevalue_l_min_f * 10000.0f / divisor * 1000.0f : 0.0f;
  }
  uint8_t d[8] = {kCmdInjectionSpeed, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  put16(d + 2, mm_s);
  to_injection_units([&](uint8_t partner) { send_proprietary_a(partner, d); });
}

// The boom-motion frames: the forward speed, and the boom's lateral
// acceleration, right boom speed, z-axis angular speeds and radius, which
// nothing on this computer measures (the gyroscope signal's reading and its
// filters are not defined): those bytes go as "not available" (0xFF).
void emit_boom_diagnostic_frames(void) {
  if (!diagnostic_frames_on() || BoomGyroscopeZAxisSignalIdx == 0xFFFFu) return;
  uint8_t d[8];
  memset(d, 0xFF, sizeof d);
  put16(d, speed_f / 3.6f * 100.0f);
  send_diagnostic(kGeBoomMotion, d);
  memset(d, 0xFF, sizeof d);
  send_diagnostic(kGeBoomRotation, d);
}

void emit_regulation_diagnostic_frames(void) {
  if (!diagnostic_frames_on()) return;
  uint8_t d[8];
  put16(d, speed_f * 100.0f);
  put16(d + 2, set_value_l_ha_f);
  put16(d + 4, facevalue_l_ha_f);
  put16(d + 6, eff_width_f * 10.0f);
  send_diagnostic(kGeRegulation, d);

  const bool pump = ProportionnalSprayingPump && (diag.enable_prop_pump_control & 0x3Fu);
  put16(d, pump ? float(SprayingPump_PWMSetValue) : facevalue_headland_l_ha_f);
  put16(d + 2, pressure_f * 10.0f);
  put_s16(d + 4, delta_application_f_back * 100.0f);
  put_s16(d + 6, delta_application_flow_f * 100.0f);
  send_diagnostic(kGeRegulation2, d);

  if (headland_regulation_b) {
    put16(d, MainFlowOff * 600.0f);
    put16(d + 2, EstimatedPressureOff * 100.0f);
    put16(d + 4, EstimatedPressureOffCorrected * 100.0f);
    put16(d + 6, facevalue_headland_l_ha_f * 10.0f);
    send_diagnostic(kGeHeadland, d);
  }
  if (nozzles_selectable) {
    put16(d, float(cl_min_per_nozzle));
    d[2] = uint8_t(combination);
    d[3] = selection_mask;
    const float divisor = float(Nozzle_Number_w) * eff_width_factor_f;
    put16(d + 4, divisor > 0.0f ? facevalue_l_min_f / divisor * 100.0f : 0.0f);
    put_s16(d + 6, delta_application_flow_f * 100.0f);
    send_diagnostic(kGeNozzles, d);
  }
}
