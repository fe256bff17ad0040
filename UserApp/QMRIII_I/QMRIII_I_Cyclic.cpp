// The tank gauge library's clock and its two calibration procedures.
// `QMRIII_I_Sensors_ProcessCyclicOperations` derives every period of the
// library from the elapsed time the spraying task passes (a multiple of
// 50 ms): sampling, internal sensor messages, volumes, the start delay and
// reception watchdog, the address message to the CAN sensors, the live
// values of the page shown, the pool version check, the calibration steps
// and the refresh of the library's terminal objects. The calibration steps
// the soft keys trigger (QMRIII_I_Calibration_*) are here too.
// Context and guard: the cycle runs in the spraying task under kernel
// resource 20 (SPR_RESOURCE), which it holds for its cycle; the keys and
// entered values that change the calibration state and the tanks run in
// the process task and take the same resource (QMRIII_I_Pages.cpp), so a
// tank is never reloaded while a volume is computed from it and a step
// never changes in the middle of a sample (docs/tank-gauge.md).
#include <math.h>
#include <string.h>

#include "CL_DiagSection.h"
#include "QMRIII_I.h"
#include "QMRIII_I_Pages.h"
#include "QMRIII_I_Units.h"
#include "QMRIII_I_VT.h"
#include "isobus_names.h"

uint8_t QMRIII_I_In_Calibrataion_Auto;
uint8_t QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_UNDEF;
uint32_t QMRIII_I_Sensors_Tank_Buffer_Index = QMRIII_I_CAL_SAMPLES;
_Tanks_Pool QMRIII_I_Sensors_Tank_In_Edit;
uint8_t QMRIII_I_Sensors_Selected_Tank, QMRIII_I_Sensors_Selected_Sensor;
uint8_t QMRIII_I_Sensors_Index_Point, QMRIII_I_Sensors_Index_Page;
uint8_t QMRIII_I_Sensors_Tank_In_Edit_Invert;
float QMRIII_I_Sensors_Entered_Volume;
uint32_t QMRIII_I_Sensors_Tank_Buffer[QMRIII_I_CAL_SAMPLES];
float QMRIII_I_Sensors_Tank_Auto_0, QMRIII_I_Sensors_Tank_Auto_0_Invert;
uint8_t QMRIII_I_Direct_Access, QMRIII_I_Countup_Permanent;
uint16_t QMRIII_I_Countup_Value, QMRIII_I_Countup_Value_old = 0xFFFFu;
uint8_t QMRIII_I_Pool_Version_Checked;
_QMRIII_I_V_Pool QMRIII_I_Pool_Version_Expected, QMRIII_I_Pool_Version_Received;

namespace {

constexpr uint8_t kD = QMRIII_I_INTERFACE_SENSORS, kAll = QMRIII_I_VT_BOTH;
constexpr uint16_t kNo = 0xFFFFu;
// Cache entries of interface 1 the clock and the calibration use.
constexpr uint16_t kVarPos = 5, kVarSensorMax = 3, kVarSensorMin = 4, kVarErrors = 7, kVarFiltered = 6, kVarPercent = 2,
                   kVarFilter = 8, kVarPoint = 38, kVarReference = 41, kVarCountup = 43, kVarVolume0 = 44;
constexpr uint16_t kCtError = 1, kCtCursorKey = 5, kCtCountupIdle = 6, kCtCountupRun = 7, kCtFalling = 29,
                   kCtRising = 30, kCtBarCan = 12, kCtBarOther = 13;
constexpr uint16_t kPtKey = 12, kObjEmptyKey = UI_KEY_TANK_GAUGE_EMPTY, kObjSaveKey = UI_KEY_TANK_GAUGE_SAVE;
constexpr uint32_t kRawUndefined = 999999u;
constexpr uint16_t kBeepHz = 1000, kBeepMs = 100;
constexpr uint8_t kBeepRepeat = 255;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

uint8_t configured(void) {
  const uint8_t n = QMRIII_I_diag ? QMRIII_I_diag->Sensors_Nbr : 0u;
  return n > QMRIII_I_SENSORS ? uint8_t(QMRIII_I_SENSORS) : n;
}

uint8_t first_can_partner(void) {
  for (const _Sensors_Used& s : QMRIII_I_Sensors)
    if (s.Def.Type == QMRIII_I_CAN_SENSOR) return s.Partner_Id;
  return 0xFF;
}

void ct(uint16_t i, uint8_t v) { QMRIII_I_G_Interface_Ptr_Change_Ct(kD, kAll, i, 0, v); }
void var(uint16_t i, uint32_t v) { QMRIII_I_G_Interface_Ptr_Change_Var(kD, kAll, i, 0, v); }
uint32_t whole(float f) { return f <= 0.0f ? 0u : f >= 4294967295.0f ? kAllOnes : uint32_t(f); }

void beep(bool on) {
  if (on)
    QMRIII_I_G_Interface_Ptr_Change_Audio(kD, kAll, kBeepRepeat, kBeepHz, kBeepMs, kBeepMs);
  else
    QMRIII_I_G_Interface_Ptr_Change_Audio(kD, kAll, 0, 0, 0, 0);
}

_Sensor_Tank& selected_tank(void) {
  return QMRIII_I_Sensors_tank[QMRIII_I_Sensors_Selected_Tank < QMRIII_I_SENSORS ? QMRIII_I_Sensors_Selected_Tank : 0];
}

// Every second: volumes to the application (or the no-tank record during
// the start delay), the reception watchdog, then the main page's volumes.
void volumes_and_watchdog(void) {
  const uint8_t n = configured();
  if (QMRIII_I_Start_delay == QMRIII_I_START_RUNNING) {
    for (uint8_t k = 0; k < n; ++k) {
      if (QMRIII_I_Sensors[k].Def.Type >= 3u) continue;
      _Sensor_Tank& t = QMRIII_I_Sensors_tank[k];
      QMR_Spraying().new_tank_volume(k, &t);
      QMRIII_I_Sensors[k].Last_Tank_Sent = t.C_Val.Volume;
      QMRIII_I_Sensors[k].Last_Tank_Undef_Sent = t.C_Val.Volume_Undef;
      if (t.C_Val.Watch_Dog_Count != 0u) {
        if (--t.C_Val.Watch_Dog_Count == 0u) ++t.Errors;
      } else {
        ++t.Errors;
      }
    }
  } else if (QMRIII_I_Start_delay > 0u) {
    for (uint8_t k = 0; k < n; ++k)
      if (QMRIII_I_Sensors[k].Def.Type < 3u) QMR_Spraying().new_tank_volume(k, &QMRIII_I_Tank_Undef);
    --QMRIII_I_Start_delay;
  } else {
    QMRIII_I_Tank_Undef.C_Val.Volume_Undef = 0;
    QMRIII_I_Tank_Undef.C_Val.Volume = 0.0f;
    for (uint8_t k = 0; k < n; ++k)
      if (QMRIII_I_Sensors[k].Def.Type < 3u) QMR_Spraying().new_tank_volume(k, &QMRIII_I_Tank_Undef);
    QMRIII_I_Start_delay = QMRIII_I_START_RUNNING;
    for (_Sensor_Tank& t : QMRIII_I_Sensors_tank)
      for (float& f : t.C_Val.Filter_Table) f = t.C_Val.Last_Mesure;
  }
  for (uint8_t k = 0; k < QMRIII_I_SENSORS; ++k) {
    const _Computed_Values& c = QMRIII_I_Sensors_tank[k].C_Val;
    const uint16_t v = uint16_t(kVarVolume0 + k);
    if (c.Volume_Undef)
      var(v, kRawUndefined);
    else
      QMRIII_I_Show_Volume(v, c.Volume);
  }
}

// Every second: what the page shown reads live.
void live_values(void) {
  const uint8_t page = QMRIII_I_Sensors_Fonction_On_Stage;
  if (page == QMRIII_I_PAGE_SENSOR) {
    const uint8_t s = QMRIII_I_Sensors_Selected_Sensor < QMRIII_I_SENSORS ? QMRIII_I_Sensors_Selected_Sensor : 0u;
    const _Sensor_Tank& t = QMRIII_I_Sensors_tank[s];
    ct(kCtError, (t.C_Val.Ok == QMRIII_I_MESSAGE_STATUS_VALID && t.C_Val.Watch_Dog_Count != 0u) ? 0u : 1u);
    var(kVarPos, whole(t.C_Val.Pos));
    var(kVarSensorMax, whole(t.Sensor_Max));
    var(kVarSensorMin, whole(t.Sensor_Min));
    var(kVarErrors, t.Errors);
    var(kVarFiltered, whole(t.C_Val.Pos_Filtred));
    var(kVarPercent, whole(t.C_Val.Sensor_Pos_100));
    var(kVarFilter, t.Filter);
  } else if (page >= QMRIII_I_PAGE_AUTO_EMPTY && page <= QMRIII_I_PAGE_100_L) {
    var(kVarPos, whole(selected_tank().C_Val.Pos));
  }
}

// One step a second of the pool version check.
void pool_version_step(void) {
  switch (QMRIII_I_Pool_Version_Checked) {
  case QMRIII_I_CHECK_VERSION_IDLE: {
    memcpy(QMRIII_I_Pool_Version_Expected.Ascii_Version, POOL_VERSIONING, 7);
    QMRIII_I_Pool_Version_Expected._Version = QMRIII_I_Encode_Version(POOL_VERSIONING);
    QMRIII_I_Pool_Version_Received._Version = kAllOnes;
    const uint32_t v = QMRIII_UI_Pool_Version(kAllOnes);
    if (v != 0u && v != kAllOnes) {
      QMRIII_I_Pool_Version_Received._Version = v;
      QMRIII_I_Pool_Version_Checked = QMRIII_I_CHECK_VERSION_RECEIVED;
    } else {
      QMRIII_I_Pool_Version_Checked = QMRIII_I_CHECK_VERSION_ASKED;
    }
    break;
  }
  case QMRIII_I_CHECK_VERSION_ASKED:
    QMRIII_I_Pool_Version_Checked = QMRIII_I_CHECK_VERSION_IDLE;
    break;
  case QMRIII_I_CHECK_VERSION_RECEIVED:
    QMRIII_I_Decode_Version(&QMRIII_I_Pool_Version_Received);
    QMRIII_I_Pool_Version_Checked =
        QMRIII_I_Version_Suits(QMRIII_I_Pool_Version_Expected._Version, QMRIII_I_Pool_Version_Received._Version)
            ? QMRIII_I_CHECK_VERSION_OK
            : QMRIII_I_CHECK_VERSION_NON_OK;
    break;
  default:
    break;
  }
}

// Sampling of the selected tank for a calibration (500 ms): true once the
// buffer holds its ten samples, with their mean.
bool sample(float* mean) {
  if (QMRIII_I_Sensors_Tank_Buffer_Index >= QMRIII_I_CAL_SAMPLES) return false;
  if (QMRIII_I_Sensors_Tank_Buffer_Index > 0u)
    QMRIII_I_setvalue_bluecountup(uint16_t(QMRIII_I_Sensors_Tank_Buffer_Index));
  const float pos = selected_tank().C_Val.Pos;
  QMRIII_I_Sensors_Tank_Buffer[QMRIII_I_Sensors_Tank_Buffer_Index] = pos <= 0.0f ? 0u : uint32_t(pos);
  ++QMRIII_I_Sensors_Tank_Buffer_Index;
  QMRIII_I_display_blue_countup();
  if (QMRIII_I_Sensors_Tank_Buffer_Index < QMRIII_I_CAL_SAMPLES) return false;
  uint32_t sum = 0;
  for (uint32_t s : QMRIII_I_Sensors_Tank_Buffer) sum += s;
  *mean = float(double(sum) / 10.0);
  return true;
}

void show_point_number(void) { var(kVarPoint, QMRIII_I_Sensors_Index_Point); }

// The 100 L result: the sensor's offset that makes the mean read the pool's reference.
void save_offset(float mean) {
  _Sensor_Tank& t = selected_tank();
  float h = t.C_Val.Hundred_L - mean;
  if (h > 0.0f && h > t.Offset_Limit) h = t.Offset_Limit;
  if (h < 0.0f && h < -t.Offset_Limit) h = -t.Offset_Limit;
  const uint8_t k = QMRIII_I_Sensors_Selected_Tank;
  _QMRIII_I_diag* r = k < 2u ? QMRIII_I_diag : QMRIII_I_diag_Ext;
  if (r && k < QMRIII_I_SENSORS) {
    const size_t at = (k & 1u) ? offsetof(_QMRIII_I_diag, Sensor_1_Offset) : offsetof(_QMRIII_I_diag, Sensor_0_Offset);
    uint8_t* p = reinterpret_cast<uint8_t*>(r) + at;
    memcpy(p, &h, sizeof h);
    (void)DIAG_SaveVariable(p, sizeof h);
  }
  QMRIII_I_Sensors_Load_Tank(k);
}

// A calibration that samples the level (the empty tank's point, the
// reference) is cancelled when the tank starts to be sprayed or filled
// before its samples are in: its mean would hold a level that moved. Back
// to its first step, the next key samples again.
bool sampling_cancelled(void) {
  const uint8_t step = QMRIII_I_Sensors_Tank_Auto_Step;
  if (step != QMRIII_I_AUTO_STEP_RECORD_POINT_0 && step != QMRIII_I_AUTO_STEP_100_L) return false;
  if (QMRIII_I_Sensors_Tank_Buffer_Index >= QMRIII_I_CAL_SAMPLES) return false;
  if (QMR_Spraying().level_at_rest("Tank calibration cancelled: the tank was sprayed or filled")) return false;
  QMRIII_I_Sensors_Tank_Buffer_Index = QMRIII_I_CAL_SAMPLES;
  if (step == QMRIII_I_AUTO_STEP_RECORD_POINT_0) QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_EMPTY_TANK;
  QMRIII_I_finish_bluecountup();
  QMRIII_I_display_blue_countup();
  return true;
}

// The part of the calibration that runs in the cycle (every 500 ms).
void calibration_step(void) {
  float mean = 0.0f;
  if (sampling_cancelled()) return;
  switch (QMRIII_I_Sensors_Tank_Auto_Step) {
  case QMRIII_I_AUTO_STEP_RECORD_POINT_0:
    if (!sample(&mean)) break;
    if (QMRIII_I_Sensors_Index_Point < QMRIII_I_TANK_POINTS) {
      QMRIII_I_Sensors_Tank_In_Edit.Tank_Points[QMRIII_I_Sensors_Index_Point].x = mean;
      QMRIII_I_Sensors_Tank_In_Edit.Tank_Points[QMRIII_I_Sensors_Index_Point].y = 0.0f;
      ++QMRIII_I_Sensors_Index_Point;
    }
    show_point_number();
    {
      const float widen =
          QMRIII_I_Sensors[QMRIII_I_Sensors_Selected_Tank & 3u].Def.Type == QMRIII_I_ANALOG_SENSOR ? 2.0f : 1.0f;
      QMRIII_I_Sensors_Tank_Auto_0 = mean + widen;
      QMRIII_I_Sensors_Tank_Auto_0_Invert = mean - widen;
    }
    QMRIII_I_Sensors_Load_Fonction(QMRIII_I_PAGE_AUTO_WAIT);
    QMRIII_I_reload_bluecountup();
    QMRIII_I_Countup_Permanent = 0;
    QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_WAIT_POINT_1;
    break;
  case QMRIII_I_AUTO_STEP_WAIT_POINT_1: {
    const _Sensor_Tank& t = selected_tank();
    const float step = t.Step == 0xFFu ? 0.0f : float(t.Step);
    const float pos = t.C_Val.Pos;
    const bool rising = QMRIII_I_Sensors_Tank_Auto_0 + step < pos;
    const bool falling = !rising && pos < QMRIII_I_Sensors_Tank_Auto_0_Invert - step;
    if (rising || falling) {
      beep(true);
      QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_WAIT_RECORD_POINT_1;
      QMRIII_I_setvalue_bluecountup(0xFFFFu);
      QMRIII_I_display_blue_countup();
      QMRIII_I_Sensors_Tank_In_Edit_Invert = falling ? 1u : 0u;
      ct(kCtFalling, falling ? 1u : 0u);
      ct(kCtRising, falling ? 0u : 1u);
    } else {
      QMRIII_I_Countup_Permanent = uint8_t(QMRIII_I_Countup_Permanent + 1u);
      if (QMRIII_I_Countup_Permanent >= 9u) QMRIII_I_Countup_Permanent = 1;
      QMRIII_I_setvalue_bluecountup(QMRIII_I_Countup_Permanent);
      QMRIII_I_display_blue_countup();
    }
    break;
  }
  case QMRIII_I_AUTO_STEP_100_L:
    if (!sample(&mean)) break;
    QMRIII_I_finish_bluecountup();
    QMRIII_I_display_blue_countup();
    save_offset(mean);
    if (QMRIII_I_Direct_Access)
      QMRIII_I_End_Direct_Access();
    else
      QMRIII_I_Sensors_Load_Fonction(QMRIII_I_PAGE_TANK);
    QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_100_L_2;
    break;
  default:
    break;
  }
}

void set_point(uint8_t i, bool x, bool y) {
  if (i >= QMRIII_I_TANK_POINTS) return;
  _Tank_Point& p = QMRIII_I_Sensors_Tank_In_Edit.Tank_Points[i];
  if (x) p.x = selected_tank().C_Val.Pos;
  if (y) p.y = QMRIII_I_Sensors_Entered_Volume;
}

} // namespace

// ---------------------------------------------------------------- count-up

void QMRIII_I_reload_bluecountup(void) {
  QMRIII_I_Countup_Value = 359;
  QMRIII_I_Countup_Value_old = 0xFFFFu;
}

void QMRIII_I_finish_bluecountup(void) { QMRIII_I_Countup_Value = 0; }

void QMRIII_I_setvalue_bluecountup(uint16_t step) {
  if (step == 0xFFFFu) {
    QMRIII_I_Countup_Value = 0xFFFFu;
    return;
  }
  const uint16_t s = uint16_t(step % 9u);
  QMRIII_I_Countup_Value = s == 8u ? 1u : uint16_t(360u - 45u * s);
}

void QMRIII_I_display_blue_countup(void) {
  const uint16_t v = QMRIII_I_Countup_Value;
  if (v == QMRIII_I_Countup_Value_old) return;
  var(kVarCountup, v == 0xFFFFu ? 0u : v);
  ct(kCtCountupIdle, v == 0xFFFFu ? 1u : 0u);
  if (v >= 1u && v <= 360u && QMRIII_I_Countup_Value_old == 0xFFFFu) ct(kCtCountupRun, 1);
  if (v == 0u) ct(kCtCountupRun, 0);
  QMRIII_I_Countup_Value_old = v;
}

// ---------------------------------------------------------------- pool version

uint32_t QMRIII_I_Encode_Version(const char* a) {
  if (!a) return kAllOnes;
  const uint32_t type = uint32_t(uint8_t(a[0]) + 16u) & 0x3Fu;
  const uint32_t m1 = uint32_t(uint8_t(a[1]) - 1u) & 0x1Fu;
  const uint32_t m2 = uint32_t(uint8_t(a[2]) - 1u) & 0x1Fu;
  uint32_t v = type << 26 | m1 << 21 | m2 << 16;
  for (int i = 0; i < 4; ++i) v |= (uint32_t(uint8_t(a[3 + i]) - '0') & 0x0Fu) << (12 - 4 * i);
  return v;
}

void QMRIII_I_Decode_Version(_QMRIII_I_V_Pool* p) {
  if (!p) return;
  const uint32_t v = p->_Version;
  p->Ascii_Version[0] = char(((v >> 26) & 0x3Fu) + '0'); // a digit: back from (character + 16) mod 64
  p->Ascii_Version[1] = char(((v >> 21) & 0x1Fu) + 'A');
  p->Ascii_Version[2] = char(((v >> 16) & 0x1Fu) + 'A');
  for (int i = 0; i < 4; ++i) p->Ascii_Version[3 + i] = char(((v >> (12 - 4 * i)) & 0x0Fu) + '0');
}

// The prefix (type and maker letters) must be equal and the four digits,
// read as one number, at least the expected one: 1KX0052 suits 1KX0043.
uint8_t QMRIII_I_Version_Suits(uint32_t expected, uint32_t received) {
  if ((expected >> 16) != (received >> 16)) return 0;
  auto number = [](uint32_t v) {
    return ((v >> 12) & 0xFu) * 1000u + ((v >> 8) & 0xFu) * 100u + ((v >> 4) & 0xFu) * 10u + (v & 0xFu);
  };
  return number(received) >= number(expected) ? 1u : 0u;
}

// ---------------------------------------------------------------- calibration keys

void QMRIII_I_Calibration_Start_Auto(void) {
  QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_EMPTY_TANK;
  QMRIII_I_Sensors_Tank_In_Edit = selected_tank().Tank_Pool;
  memset(QMRIII_I_Sensors_Tank_In_Edit.Tank_Points, 0, sizeof QMRIII_I_Sensors_Tank_In_Edit.Tank_Points);
  QMRIII_I_Sensors_Tank_In_Edit_Invert = 0;
  QMRIII_I_Sensors_Index_Point = 0;
  show_point_number();
  ct(kCtFalling, 0);
  ct(kCtRising, 0);
  QMRIII_I_Sensors_Load_Fonction(QMRIII_I_PAGE_AUTO_EMPTY);
}

void QMRIII_I_Calibration_Start_100_L(void) {
  QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_100_L;
  QMRIII_I_Show_Volume(kVarReference, selected_tank().Tank_Pool.Offset);
  QMRIII_I_Sensors_Load_Fonction(QMRIII_I_PAGE_100_L);
}

void QMRIII_I_Calibration_Next(void) {
  uint8_t& i = QMRIII_I_Sensors_Index_Point;
  switch (QMRIII_I_Sensors_Tank_Auto_Step) {
  case QMRIII_I_AUTO_STEP_EMPTY_TANK:
    if (!QMR_Spraying().level_at_rest("Tank calibration refused: the tank is sprayed or filled")) break;
    QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_RECORD_POINT_0;
    QMRIII_I_Sensors_Tank_Buffer_Index = 0;
    QMRIII_I_reload_bluecountup();
    break;
  case QMRIII_I_AUTO_STEP_WAIT_RECORD_POINT_1:
    beep(false);
    QMRIII_I_finish_bluecountup();
    QMRIII_I_display_blue_countup();
    QMRIII_I_Sensors_Load_Fonction(QMRIII_I_PAGE_AUTO_RECORD);
    QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_RECORD_POINT_1;
    QMRIII_I_G_Interface_Ptr_Change_Pt(kD, kAll, kPtKey, 0, kObjEmptyKey);
    ct(kCtCursorKey, 0);
    break;
  case QMRIII_I_AUTO_STEP_RECORD_POINT_1:
    set_point(i, true, true);
    if (i > 28u) break;
    ++i;
    show_point_number();
    QMRIII_I_Sensors_Load_Fonction(QMRIII_I_PAGE_AUTO_VOLUME);
    QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_WAIT_RECORD_POINT_X;
    break;
  case QMRIII_I_AUTO_STEP_WAIT_RECORD_POINT_X:
    set_point(i, true, false);
    QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_RECORD_POINT_X;
    QMRIII_I_Sensors_Load_Fonction(QMRIII_I_PAGE_AUTO_RECORD);
    break;
  case QMRIII_I_AUTO_STEP_RECORD_POINT_X:
    set_point(i, false, true);
    if (i > 28u) {
      QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_FINISH;
      QMRIII_I_Sensors_Load_Fonction(QMRIII_I_PAGE_AUTO_DONE);
      break;
    }
    ++i;
    show_point_number();
    QMRIII_I_Sensors_Load_Fonction(QMRIII_I_PAGE_AUTO_VOLUME);
    QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_WAIT_RECORD_POINT_X;
    QMRIII_I_G_Interface_Ptr_Change_Pt(kD, kAll, kPtKey, 0, kObjSaveKey);
    ct(kCtCursorKey, 1);
    break;
  case QMRIII_I_AUTO_STEP_100_L:
    if (!QMR_Spraying().level_at_rest("Tank calibration refused: the tank is sprayed or filled")) break;
    QMRIII_I_reload_bluecountup();
    QMRIII_I_Sensors_Tank_Buffer_Index = 0;
    break;
  default:
    break;
  }
}

void QMRIII_I_Calibration_Abort(void) {
  QMRIII_I_Sensors_Tank_Auto_Step = QMRIII_I_AUTO_STEP_UNDEF;
  QMRIII_I_Sensors_Tank_Buffer_Index = QMRIII_I_CAL_SAMPLES;
  if (QMRIII_I_Direct_Access)
    QMRIII_I_End_Direct_Access();
  else
    QMRIII_I_Sensors_Load_Fonction(QMRIII_I_PAGE_TANK);
  beep(false);
  QMRIII_I_finish_bluecountup();
  QMRIII_I_display_blue_countup();
}

void QMRIII_I_End_Direct_Access(void) {
  QMRIII_I_Direct_Access = 0;
  if (QMRIII_I_G_Get_Appli_Focused_Old(0) == 0u) {
    (void)QMRIII_UI_ChangeActiveMask(0, QMRIII_I_G_Get_Appli_Mask_Return(0));
    QMRIII_I_G_Change_VT_Focused(0, 0, kNo, 0);
  }
  QMRIII_I_Event_Leave_Sensors_Configuration();
}

// ---------------------------------------------------------------- the clock

uint8_t QMRIII_I_Sensors_ProcessCyclicOperations(uint16_t time_ms) {
  if (!QMRIII_I_diag) return 0;
  if (QMRIII_I_Address_Message_Due != 0u && QMRIII_UI_Get_Application_SA() < ISOBUS_ADDRESS_NULL) {
    QMRIII_I_Address_Message_Due = 0;
    const uint8_t p = first_can_partner();
    if (p != 0xFFu) QMRIII_I_Send_Address_Message(0, p);
  }
  if (QMRIII_I_Sensors_Enable_Com != 0u) {
    if (time_ms % 1000u == 0u) {
      if (QMRIII_I_Pool_Version_Checked < QMRIII_I_CHECK_VERSION_NON_OK) pool_version_step();
      volumes_and_watchdog();
      live_values();
      if (QMRIII_I_Sensors_Enable_Com > 0u) --QMRIII_I_Sensors_Enable_Com;
    }
    if (time_ms % 500u == 0u) {
      QMRIII_I_Sensors_Compute_Volume();
      calibration_step();
    }
    if (QMRIII_I_Sensors_Enable_Com == 0u) {
      QMRIII_I_Sensors_Enable_Com = QMRIII_I_ENABLE_COM_S;
      const uint8_t p = first_can_partner();
      if (p != 0xFFu) QMRIII_I_Send_Address_Message(0, p);
    }
  }
  if (configured() != 0u) {
    if (time_ms % 200u == 0u) QMRIII_I_Sensors_Sample_Inputs();
    if (time_ms % 400u == 0u) QMRIII_I_Sensors_Send_Internal_Messages();
  }
  if (time_ms % 200u == 0u) {
    const uint8_t terminals = QMRIII_I_Config_Multi_Display == QMRIII_I_MULTI_DISPLAY ? 2u : 1u;
    for (uint8_t t = 0; t < terminals; ++t) {
      if (QMRIII_I_Units_On_Stage) {
        QMRIII_I_Units_Refresh_Interface(t); // the units page (own tables): its later lists
      } else if (QMRIII_I_Sensors_InConfiguration) {
        QMRIII_I_Interface_Refresh_Interface(t);
      } else {
        QMRIII_I_G_Interface_Ptr_Refresh_This_Ct(kD, t, kCtBarCan);
        QMRIII_I_G_Interface_Ptr_Refresh_This_Ct(kD, t, kCtBarOther);
      }
    }
  }
  return 0;
}
