// Tank gauge library: level sensors, tank shapes and volumes
// (QMRIII_I_Sensors.h). Sensor values arrive as proprietary messages: CAN
// level sensors from their registered partner (PROPRIETARY B, group
// extension 0), analog and frequency inputs as internal messages built here
// from the hardware layer's values (analog through a third-order low-pass).
// A tank shape of 30 points becomes a piecewise linear characteristic; a
// volume is computed every 500 ms and handed to the application.
// Context and guard: the spraying task runs the cyclic steps while it holds
// kernel resource 20 (SPR_RESOURCE) for its cycle; PROCESS hands in the
// sensor messages and the partner events and takes resource 20 around the
// state it changes, and never holds it across a frame sent to the bridge.
#include "QMRIII_I_Sensors.h"

#include <math.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_DiagSection.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "SPR_Task.h"
#include "board_hooks.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"
#include "isobus_names.h"

_Sensors_Used QMRIII_I_Sensors[QMRIII_I_SENSORS];
_Sensor_Tank QMRIII_I_Sensors_tank[QMRIII_I_SENSORS];
_Sensor_Tank QMRIII_I_Tank_Undef;
_QMRIII_I_diag* QMRIII_I_diag;
_QMRIII_I_diag* QMRIII_I_diag_Ext;
uint8_t QMRIII_I_Can_Sensor_Partner_Id = 0xFF;
uint8_t QMRIII_I_Sensors_Com;
uint8_t QMRIII_I_Sensors_Enable_Com;
uint8_t QMRIII_I_Address_Message_Due;
uint8_t QMRIII_I_Start_delay = QMRIII_I_START_RUNNING;

namespace {

// Third-order low-pass of the analog inputs (unit gain at rest).
constexpr double A1_3 = -2.27828624617256, A2_3 = 1.91157588872445, A3_3 = -0.56092116149793;
constexpr double B0_3 = 0.07190543582722, B1_3 = -0.03572119530024, B2_3 = -0.03572119530024, B3_3 = 0.07190543582722;

constexpr uint8_t kFilterSizes[4] = {QMRIII_I_FILTER_0_SIZE, QMRIII_I_FILTER_1_SIZE, QMRIII_I_FILTER_2_SIZE,
                                     QMRIII_I_FILTER_3_SIZE};
constexpr float kJumpSet = 30.0f, kJumpClear = 20.0f;
constexpr float kLargeTankFactor = 2.0f; // litres per hertz doubled on large tanks
constexpr uint8_t kSensorFrameBytes = 6; // position (2), size, id, status, version
constexpr uint8_t kAddressMessage[4] = {0x00, 0xC0, 0x80, 0x0D};

// Message block bytes of one sensor value.
constexpr size_t kPosFloat = 6, kPos = 8, kSize = 10, kSensorId = 11, kStatus = 12, kVersion = 13;

float undef_volume(const _Sensor_Tank& t) {
  return t.Tank_Pool.Tank_Max < QMRIII_I_LARGE_TANK ? QMRIII_I_UNDEF_VOLUME : QMRIII_I_UNDEF_VOLUME_LARGE;
}

// The record of sensor k and its slot (0: the record's "Sensor_0" fields).
_QMRIII_I_diag* record_of(uint8_t k) { return k < 2u ? QMRIII_I_diag : QMRIII_I_diag_Ext; }
uint8_t slot_of(uint8_t k) { return uint8_t(k & 1u); }

// Packed record fields by byte offset: copied by value, saved by address.
uint8_t* field(_QMRIII_I_diag* r, size_t off) { return reinterpret_cast<uint8_t*>(r) + off; }
float get_float(_QMRIII_I_diag* r, size_t off) {
  float v;
  memcpy(&v, field(r, off), sizeof v);
  return v;
}
void save_float(_QMRIII_I_diag* r, size_t off, float v) {
  memcpy(field(r, off), &v, sizeof v);
  (void)DIAG_SaveVariable(field(r, off), sizeof v);
}
size_t max_off(uint8_t slot) {
  return slot ? offsetof(_QMRIII_I_diag, Sensor_1_Max) : offsetof(_QMRIII_I_diag, Sensor_0_Max);
}
size_t min_off(uint8_t slot) {
  return slot ? offsetof(_QMRIII_I_diag, Sensor_1_Min) : offsetof(_QMRIII_I_diag, Sensor_0_Min);
}
size_t offset_off(uint8_t slot) {
  return slot ? offsetof(_QMRIII_I_diag, Sensor_1_Offset) : offsetof(_QMRIII_I_diag, Sensor_0_Offset);
}

// The pool number tank k uses (4 or more: none).
uint8_t pool_number(uint8_t k) {
  const _QMRIII_I_diag* r = record_of(k);
  if (!r) return 0xFF;
  return slot_of(k) ? r->Tank_Index_1 : r->Tank_Index_0;
}
// Record bytes of pool p, null for a missing record or a pool of 4 or more.
_Tanks_Pool* pool_in_record(uint8_t p) {
  if (p >= 4u) return nullptr;
  _QMRIII_I_diag* r = p < 2u ? QMRIII_I_diag : QMRIII_I_diag_Ext;
  if (!r) return nullptr;
  return reinterpret_cast<_Tanks_Pool*>(
      field(r, offsetof(_QMRIII_I_diag, Tanks_Pool) + (p & 1u) * sizeof(_Tanks_Pool)));
}

// One sensor value as a message block; `block` bytes by the table of the
// sensor message.
float block_float(const uint8_t* block, size_t at) {
  float v;
  memcpy(&v, block + at, sizeof v);
  return v;
}

void hand_over(uint8_t k) {
  _Sensors_Used& s = QMRIII_I_Sensors[k];
  const _Sensor_Tank& t = QMRIII_I_Sensors_tank[k];
  if ((t.C_Val.Volume != s.Last_Tank_Sent || t.C_Val.Volume_Undef != s.Last_Tank_Undef_Sent) &&
      QMRIII_I_Start_delay == QMRIII_I_START_RUNNING) {
    QMR_Spraying().new_tank_volume(k, &t);
    s.Last_Tank_Sent = t.C_Val.Volume;
    s.Last_Tank_Undef_Sent = t.C_Val.Volume_Undef;
  }
}

void set_undefined(_Sensor_Tank& t) {
  t.C_Val.Volume = undef_volume(t);
  t.C_Val.Volume_Undef = 1;
}

void frequency_volume(_Sensor_Tank& t) {
  _Computed_Values& c = t.C_Val;
  // A failed read (-1) or no value yet is no volume.
  if (c.Pos < 0.0f || c.Pos == QMRIII_I_NO_VALUE) {
    set_undefined(t);
    return;
  }
  c.Volume_Undef = 0;
  const double l_hz =
      t.Tank_Pool.Tank_Max < QMRIII_I_LARGE_TANK ? BRIM_LOCK_I_DEF_L_HZ : BRIM_LOCK_I_DEF_L_HZ * kLargeTankFactor;
  c.Volume = float(double(c.Pos) * l_hz);
  if (c.Volume > t.Tank_Pool.Tank_Max) c.Volume = t.Tank_Pool.Tank_Max;
}

// Volume through the shape for a corrected measure; false: no segment.
bool shape_volume(const _Sensor_Tank& t, float corrected, float* volume) {
  const _Tanks_Pool& p = t.Tank_Pool;
  // Fewer than two defined points: no characteristic at all.
  if (t.Last_Index == 0u) return false;
  const float x0 = p.Tank_Points[0].x;
  if (t.Invert == 0u ? corrected < x0 : corrected > x0) {
    *volume = 0.0f;
    return true;
  }
  int seg = -1;
  for (uint8_t i = 0; i + 1u < QMRIII_I_TANK_POINTS; ++i) {
    const float xi = p.Tank_Points[i].x, xn = p.Tank_Points[i + 1].x;
    const bool in =
        t.Invert == 0u ? (xi <= corrected && corrected < xn) : (xi >= corrected && corrected > xn && i < t.Last_Index);
    if (in) seg = i;
  }
  if (seg < 0) {
    // The last defined point closes the last segment.
    if (corrected != p.Tank_Points[t.Last_Index].x) return false;
    *volume = p.Tank_Points[t.Last_Index].y;
    return true;
  }
  *volume = t.Point_Coef[seg].a * corrected + t.Point_Coef[seg].b;
  return true;
}

void shape_based_volume(_Sensor_Tank& t) {
  _Computed_Values& c = t.C_Val;
  c.Volume_Undef = 0;
  if (c.Watch_Dog_Count == 0u || c.Ok != QMRIII_I_MESSAGE_STATUS_VALID) c.Pos = QMRIII_I_NO_VALUE;
  if (c.Pos == QMRIII_I_NO_VALUE || c.Pos > t.Sensor_Max) {
    set_undefined(t);
    c.Pos_Filtred = QMRIII_I_NO_VALUE;
  } else {
    const float d = fabsf(c.Pos - c.Last_Mesure);
    if (d > kJumpSet)
      c.Filtrage = 1;
    else if (d < kJumpClear)
      c.Filtrage = 0;
    c.Last_Mesure = c.Pos;
    memmove(&c.Filter_Table[1], &c.Filter_Table[0], sizeof c.Filter_Table - sizeof c.Filter_Table[0]);
    c.Filter_Table[0] = c.Pos;
    float means[4];
    double sum = 0.0;
    uint8_t f = 0;
    for (uint8_t i = 0; i < QMRIII_I_FILTER_3_SIZE; ++i) {
      sum += c.Filter_Table[i];
      if (i + 1u == kFilterSizes[f]) {
        means[f] = float(sum / kFilterSizes[f]);
        ++f;
      }
    }
    c.Filter_0 = means[0];
    c.Filter_1 = means[1];
    c.Filter_2 = means[2];
    c.Filter_3 = means[3];
    c.Pos_Filtred = t.Filter < 3u ? means[t.Filter] : means[3];
    const float measure = c.Filtrage == 1u && c.Received_Once > 35u ? c.Pos_Filtred : c.Pos;
    float corrected = measure + t.Sensor_Offset;
    if (corrected < 0.0f) corrected = 0.0f;
    float v;
    if (shape_volume(t, corrected, &v))
      c.Volume = v;
    else
      set_undefined(t);
  }
  c.Sensor_Pos_100 = (t.Sensor_Max == 0.0f || c.Pos == QMRIII_I_NO_VALUE) ? 0.0f : 100.0f * c.Pos / t.Sensor_Max;
}

uint8_t configured_sensors(void) {
  const uint8_t n = QMRIII_I_diag ? QMRIII_I_diag->Sensors_Nbr : 0u;
  return n > QMRIII_I_SENSORS ? uint8_t(QMRIII_I_SENSORS) : n;
}

} // namespace

// ------------------------------------------------------------ records and sensors
void QMRIII_I_Reset_Diag(_QMRIII_I_diag* record, uint8_t extension) {
  if (!record) return;
  _QMRIII_I_diag r;
  QMRIII_I_Reset_Record_Values(&r, extension);
  memcpy(record, &r, sizeof r);
  (void)DIAG_SaveVariable(record, sizeof r);
}

void QMRIII_I_Sensors_Define(uint8_t k, const _Sensor_Def* def) {
  if (k >= QMRIII_I_SENSORS) return;
  _Sensors_Used& s = QMRIII_I_Sensors[k];
  memset(&s, 0, sizeof s);
  memset(&s.Def, 0xFF, sizeof s.Def);
  s.Def.Type = QMRIII_I_NO_SENSOR;
  s.Partner_Id = 0xFF;
  for (int16_t& v : s.input_Current_Sensor) v = 10000; // not an object id: a current reading
  s.Last_Tank_Undef_Sent = 0xFF;
  s.Density = 1.0f;
  if (!def || def->Type >= 3u) return;
  memcpy(&s.Def, def, sizeof s.Def);
  if (def->Type == QMRIII_I_ANALOG_SENSOR) s.Partner_Id = QMRIII_I_ANALOG_SENSOR_PARTNER_ID;
  if (def->Type == QMRIII_I_FREQ_SENSOR) s.Partner_Id = QMRIII_I_FREQ_SENSOR_PARTNER_ID;
}

void QMRIII_I_Sensors_Init(void) {
  QMRIII_I_Sensors_Enable_Com = 0;
  QMRIII_I_Address_Message_Due = 0;
  QMRIII_I_Sensors_Com = 0;
  for (_Sensor_Tank& t : QMRIII_I_Sensors_tank) t.C_Val.Tank_Shape_Checked = 0xFF;
  _QMRIII_I_diag* m = QMRIII_I_diag;
  if (m) {
    const uint8_t limit = QMRIII_I_diag_Ext ? 5u : 3u;
    if (m->Sensors_Nbr >= limit) {
      m->Sensors_Nbr = 1;
      (void)DIAG_SaveVariable(field(m, offsetof(_QMRIII_I_diag, Sensors_Nbr)), 1);
    }
    const uint8_t n = m->Sensors_Nbr;
    for (uint8_t k = 0; k < n && k < QMRIII_I_SENSORS; ++k)
      if (pool_number(k) < 4u && (k < 2u || QMRIII_I_diag_Ext)) QMRIII_I_Sensors_Load_Tank(k);
  }
  QMRIII_I_Sensors_Tank_Buffer_Index = 10;
  QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_UNDEF;
  QMRIII_I_In_Calibrataion_Auto = 0;
  for (_Sensor_Tank& t : QMRIII_I_Sensors_tank) {
    t.C_Val.Received_Once = 0;
    t.C_Val.Volume_Undef = 1;
  }
}

void QMRIII_I_Sensors_Load_Tank(uint8_t k) {
  if (k >= QMRIII_I_SENSORS) return;
  _QMRIII_I_diag* r = record_of(k);
  if (!r) return;
  const _Tanks_Pool* src = pool_in_record(pool_number(k));
  if (!src) return;
  _Sensor_Tank& t = QMRIII_I_Sensors_tank[k];
  memcpy(&t.Tank_Pool, src, sizeof t.Tank_Pool);
  const uint8_t slot = slot_of(k);
  t.Sensor_Min = get_float(r, min_off(slot));
  t.Sensor_Max = get_float(r, max_off(slot));
  t.Filter = slot ? r->Sensor_1_Filter : r->Sensor_0_Filter;
  t.Sensor_Offset = get_float(r, offset_off(slot));
  t.Step = slot ? r->Sensor_1_Step : r->Sensor_0_Step;
  QMRIII_I_Sensors_Com = uint8_t(QMRIII_I_Sensors_Com | 1u << k);
  t.C_Val.Tank_Shape_Checked = 1;
  t.Errors = 0;
  QMRIII_I_Sensors_Compute_Tank_Shape(&t);
  if (QMRIII_I_Sensors_Com != 0u) QMRIII_I_Sensors_Enable_Com = QMRIII_I_ENABLE_COM_S;
  QMR_Spraying().new_tank_max(k, t.Tank_Pool.Tank_Max);
}

void QMRIII_I_Sensors_Compute_Tank_Shape(_Sensor_Tank* tank) {
  if (!tank) return;
  _Sensor_Tank& t = *tank;
  _Tank_Point pts[QMRIII_I_TANK_POINTS];
  memcpy(pts, t.Tank_Pool.Tank_Points, sizeof pts);
  t.Last_Index = 0;
  for (int i = QMRIII_I_TANK_POINTS - 1; i >= 0; --i)
    if (pts[i].x != 0.0f || pts[i].y != 0.0f) {
      t.Last_Index = uint16_t(i);
      break;
    }
  const float x0 = pts[0].x, xl = pts[t.Last_Index].x;
  if (x0 < xl) {
    t.Invert = 0;
    t.Offset_Limit = (xl - x0) / 10.0f;
  } else {
    t.Invert = 1;
    t.Offset_Limit = (x0 - xl) / 10.0f;
  }
  for (uint8_t i = 0; i + 1u < QMRIII_I_TANK_POINTS; ++i) {
    const float dx = pts[i + 1].x - pts[i].x;
    _Linear_Coeff& c = t.Point_Coef[i];
    if (dx == 0.0f) {
      c.a = c.b = 0.0f;
    } else {
      c.a = (pts[i + 1].y - pts[i].y) / dx;
      c.b = pts[i].y - c.a * pts[i].x;
    }
  }
  t.Point_Coef[QMRIII_I_TANK_POINTS - 1] = {0.0f, 0.0f};
  const float offset = t.Tank_Pool.Offset;
  uint16_t j = 0;
  while (j < t.Last_Index && pts[j].y < offset) ++j;
  if (j > 0u) --j;
  const _Linear_Coeff& c = t.Point_Coef[j];
  // A flat segment has no inverse: its first point stands for it.
  t.C_Val.Hundred_L = c.a != 0.0f ? (offset - c.b) / c.a : pts[j].x;
}

// ------------------------------------------------------------ volume
void QMRIII_I_Sensors_Compute_Volume(void) {
  const uint8_t n = configured_sensors();
  for (uint8_t k = 0; k < n; ++k) {
    const uint8_t type = QMRIII_I_Sensors[k].Def.Type;
    if (type >= 3u) continue;
    _Sensor_Tank& t = QMRIII_I_Sensors_tank[k];
    if (type == QMRIII_I_FREQ_SENSOR)
      frequency_volume(t);
    else if (t.C_Val.Tank_Shape_Checked != 1u)
      t.C_Val.Volume_Undef = 1;
    else
      shape_based_volume(t);
    hand_over(k);
  }
}

// ------------------------------------------------------------ messages
uint8_t QMRIII_I_Sensors_Process_Proprietary_Message(uint8_t partner, uint8_t function, uint8_t* block) {
  if (!block || function != 0u || !QMRIII_I_diag) return 0;
  const uint8_t id = block[kSensorId];
  uint8_t k = 0xFF;
  bool can = false;
  if (partner == QMRIII_I_ANALOG_SENSOR_PARTNER_ID) {
    if (id < QMRIII_I_SENSORS && QMRIII_I_Sensors[id].Def.Type == QMRIII_I_ANALOG_SENSOR) k = id;
  } else if (partner == QMRIII_I_FREQ_SENSOR_PARTNER_ID) {
    if (id < QMRIII_I_SENSORS && QMRIII_I_Sensors[id].Def.Type == QMRIII_I_FREQ_SENSOR) k = id;
  } else if (partner == QMRIII_I_Can_Sensor_Partner_Id && partner != 0xFFu) {
    // A frame from the bus carries its six data bytes.
    if (reinterpret_cast<const _iso_frame*>(block)->dlc < kSensorFrameBytes) return 0;
    for (uint8_t i = 0; i < QMRIII_I_SENSORS && k == 0xFFu; ++i)
      if (QMRIII_I_Sensors[i].Def.Type == QMRIII_I_CAN_SENSOR && QMRIII_I_Sensors[i].Def.Fct_Id == id) k = i;
    can = k != 0xFFu;
  }
  if (k >= QMRIII_I_SENSORS) return 0;
  ResourceGuard lock(SPR_RESOURCE);
  // A CAN sensor's frame opens the gauge's cycle; a countdown already
  // running goes on, so that the address message repeats every 3 s however
  // often the sensor sends.
  if (can && QMRIII_I_Sensors_Enable_Com == 0u) QMRIII_I_Sensors_Enable_Com = QMRIII_I_ENABLE_COM_S;
  _Sensors_Used& s = QMRIII_I_Sensors[k];
  _Sensor_Tank& t = QMRIII_I_Sensors_tank[k];
  _Computed_Values& c = t.C_Val;
  if (c.Received_Once <= 35u) ++c.Received_Once;
  c.Pos = s.Def.Type == QMRIII_I_FREQ_SENSOR ? block_float(block, kPosFloat)
                                             : float(uint16_t(block[kPos] | block[kPos + 1] << 8));
  c.Ok = block[kStatus];
  if (c.Ok == QMRIII_I_MESSAGE_STATUS_ERROR) ++t.Errors;
  t.Sensor_Max = can ? float(block[kSize]) * 10.0f : float(s.Def.Max);
  _QMRIII_I_diag* r = record_of(k);
  if (r) {
    const uint8_t slot = slot_of(k);
    if (get_float(r, max_off(slot)) < t.Sensor_Max) save_float(r, max_off(slot), t.Sensor_Max);
    if (c.Pos != QMRIII_I_NO_VALUE && c.Pos < get_float(r, min_off(slot))) {
      save_float(r, min_off(slot), c.Pos);
      t.Sensor_Min = c.Pos;
    }
  }
  c.Watch_Dog_Count = QMRIII_I_WATCHDOG_S;
  (void)kVersion;
  return 0;
}

void QMRIII_I_Sensors_Sample_Inputs(void) {
  const uint8_t n = configured_sensors();
  for (uint8_t k = 0; k < n; ++k) {
    _Sensors_Used& s = QMRIII_I_Sensors[k];
    if (s.Def.Type == QMRIII_I_ANALOG_SENSOR) {
      s.Mesure_Ok = 0;
      int16_t raw16 = int16_t(10000); // not an object id: a reading
      s.Mesure_Ok = QMRIII_UI_Get_Analog_Input(&raw16, s.Def.Fct_Id);
      const float raw = float(uint16_t(raw16));
      const float x0 = QMRIII_I_Sensors_tank[k].Tank_Pool.Tank_Points[0].x;
      float v = x0 + (raw - x0) / s.Density;
      v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
      memmove(&s.input_Current_Sensor[1], &s.input_Current_Sensor[0], 3 * sizeof s.input_Current_Sensor[0]);
      s.input_Current_Sensor[0] = int16_t(v);
      memmove(&s.output_Current_Sensor[1], &s.output_Current_Sensor[0], 3 * sizeof s.output_Current_Sensor[0]);
      const int16_t* x = s.input_Current_Sensor;
      const float* y = s.output_Current_Sensor;
      const double y0 = B0_3 * x[0] + B1_3 * x[1] + B2_3 * x[2] + B3_3 * x[3] - A1_3 * double(y[1]) -
                        A2_3 * double(y[2]) - A3_3 * double(y[3]);
      s.output_Current_Sensor[0] = float(y0);
    } else if (s.Def.Type == QMRIII_I_FREQ_SENSOR) {
      s.Mesure_Ok = 0;
      float value = -1.0f;
      s.Mesure_Ok = QMRIII_UI_GetFrequency(&value, s.Def.Fct_Id);
      if (value >= 0.0f) s.input_Freq_Sensor = value;
    }
  }
}

void QMRIII_I_Sensors_Send_Internal_Messages(void) {
  const uint8_t n = configured_sensors();
  for (uint8_t k = 0; k < n; ++k) {
    const _Sensors_Used& s = QMRIII_I_Sensors[k];
    if (s.Def.Type != QMRIII_I_ANALOG_SENSOR && s.Def.Type != QMRIII_I_FREQ_SENSOR) continue;
    uint8_t block[CL_MSG_SIZE] = {};
    reinterpret_cast<_iso_frame*>(block)->dlc = 8;
    block[kSize] = 0xFF;
    block[kSensorId] = k;
    block[kVersion] = 1;
    uint8_t partner;
    if (s.Def.Type == QMRIII_I_ANALOG_SENSOR) {
      partner = QMRIII_I_ANALOG_SENSOR_PARTNER_ID;
      uint16_t position = uint16_t(QMRIII_I_NO_VALUE);
      uint8_t status = QMRIII_I_MESSAGE_STATUS_ERROR;
      if (s.Mesure_Ok) {
        const float value =
            QMRIII_I_In_Calibrataion_Auto ? float(s.input_Current_Sensor[0]) : truncf(s.output_Current_Sensor[0]);
        // An undefined bound (0xFFFF) does not limit.
        const bool above_min = s.Def.Min == 0xFFFFu || value > float(s.Def.Min);
        const bool below_max = s.Def.Max == 0xFFFFu || value < float(s.Def.Max);
        if (above_min && below_max) {
          position = uint16_t(value);
          status = QMRIII_I_MESSAGE_STATUS_VALID;
        }
      }
      block[kPos] = uint8_t(position);
      block[kPos + 1] = uint8_t(position >> 8);
      block[kStatus] = status;
    } else {
      partner = QMRIII_I_FREQ_SENSOR_PARTNER_ID;
      const float f = s.Mesure_Ok ? s.input_Freq_Sensor : -1.0f;
      memcpy(block + kPosFloat, &f, sizeof f);
      block[kStatus] = QMRIII_I_MESSAGE_STATUS_VALID;
    }
    (void)QMRIII_I_Sensors_Process_Proprietary_Message(partner, 0, block);
  }
}

// ------------------------------------------------------------ shapes, density
void QMRIII_I_Save_Tank_In_Diag(uint8_t k, const _Tanks_Pool* pool) {
  if (!QMRIII_I_diag || !pool || k >= QMRIII_I_SENSORS) return;
  _Tanks_Pool* dst = pool_in_record(pool_number(k));
  if (!dst) return;
  memcpy(dst, pool, sizeof(_Tanks_Pool));
  (void)DIAG_SaveVariable(dst, sizeof(_Tanks_Pool));
}

void QMRIII_I_Sensors_Erase_Tank_Shape(void) {
  memset(QMRIII_I_Sensors_Tank_In_Edit.Tank_Points, 0, sizeof QMRIII_I_Sensors_Tank_In_Edit.Tank_Points);
}

void QMRIII_I_Change_density_factor(uint8_t mask, float density) {
  if (!(density > 0.0f)) return;
  ResourceGuard lock(SPR_RESOURCE);
  for (uint8_t k = 0; k < QMRIII_I_SENSORS; ++k)
    if (mask & (1u << k)) QMRIII_I_Sensors[k].Density = density;
}

// ------------------------------------------------------------ CAN sensors
void QMRIII_I_Send_Address_Message(uint8_t, uint8_t partner) {
  const _Partner* p = ADRMG_GetPartnerAddressByIndex(partner);
  if (!p || ISO_Application.SA_Value >= ISOBUS_ADDRESS_NULL) return; // nothing leaves before our claim
  const uint16_t alive = p->connexion_pgn;
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0 || !b) return;
  CL_Message& m = *reinterpret_cast<CL_Message*>(b);
  memset(&m, 0, CL_MSG_SIZE);
  _iso_frame& f = m.ISO_msg;
  f.SourceAddress = uint8_t(alive);
  f.PDU_Format = ISOBUS_PF_ADDRESS_CLAIMED;
  f.PDU_Specific = QMRIII_I_ADDRESS_MSG_PS;
  f.Priority = QMRIII_I_ADDRESS_MSG_PRIORITY;
  f.dlc = sizeof kAddressMessage;
  memcpy(f._data, kAddressMessage, sizeof kAddressMessage);
  f.Bus_ID = uint8_t(alive >> 8);
  f.msg_type = EXTERNAL_MESSAGE;
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    Printf("\r\n** QMRIII Addr Message **\r\n");
    k_mem_fb_release_s(&MSG_POOL, b);
  }
}

void QMRIII_I_Event_ProcessPartnerConnectionEvent(uint8_t partner, uint8_t, uint8_t, uint8_t) {
  if (!QMRIII_I_diag || partner == 0xFFu || partner != QMRIII_I_Can_Sensor_Partner_Id) return;
  for (uint8_t k = 0; k < QMRIII_I_SENSORS; ++k) {
    if (QMRIII_I_Sensors[k].Def.Type != QMRIII_I_CAN_SENSOR) continue;
    // A sensor that connects before our address is claimed gets its
    // message from the cycle once the claim is done (nothing leaves before).
    const bool claimed = ISO_Application.SA_Value < ISOBUS_ADDRESS_NULL;
    {
      ResourceGuard lock(SPR_RESOURCE);
      QMRIII_I_Sensors_Enable_Com = QMRIII_I_ENABLE_COM_S;
      QMRIII_I_Address_Message_Due = claimed ? 0u : 1u;
    }
    if (claimed) QMRIII_I_Send_Address_Message(0, QMRIII_I_Sensors[k].Partner_Id);
    return;
  }
}
