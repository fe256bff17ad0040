// Ultrasonic sensor chains (SSM_Chains.h). Per chain: the sensor's current
// gives a distance, the detection window a state, the detection cone
// delays that state to the cone's middle, and each detection becomes a
// spray area that moves towards the nozzles with the travelled distance
// (a ring of 30); the virtual nozzle's head opens the chain when an area
// reaches it and its tail closes it. The speed that moves the areas is a
// least-squares prediction from the machine's forward speed.
//
// Context: only the sensor task touches the chains, readers and the speed
// estimate (no lock); settings are read from `diag`.
#include "SSM_Chains.h"

#include <string.h>

#include "CL_Display.h"
#include "SSM_SensorTask.h"
#include "UI_Diag.h"

float SENSOR_Speed_km_h, SENSOR_Speed_cm_ms;

namespace {

constexpr float kStandKmh = 0.000036f; // below: the machine stands
constexpr float kMovingCmMs = 0.000001f;
constexpr float kMinUa = 3800.0f, kMaxUa = 21000.0f, kNoReading = 65535.0f;
constexpr uint8_t kMaxSamples = 20;
constexpr uint16_t kMinWindowMs = 100;

float mem_speed, Delayed_Correction, SENSOR_Previous_Speed_km_h;
float previous_raw_speeds[kMaxSamples]; // newest first
uint8_t local_timer;
float cone_travel, area_travel; // cm travelled, not yet handled

struct TypeRow {
  uint16_t type;
  float min, max;
  uint16_t diam;
};
constexpr TypeRow kTypes[] = {{130, 20.0f, 130.0f, 10}, {340, 35.0f, 340.0f, 20}, {600, 35.0f, 600.0f, 20}};

const TypeRow* type_row(uint16_t type) {
  for (const TypeRow& r : kTypes)
    if (r.type == type) return &r;
  return nullptr;
}

bool empty(const Spr_Area_t& a) { return a.Begin == SENSOR_AREA_EMPTY && a.End == SENSOR_AREA_EMPTY; }
void make_empty(Spr_Area_t* a) { a->Begin = a->End = SENSOR_AREA_EMPTY; }
void step_bound(uint16_t& b) {
  if (b > 0u && b != SENSOR_AREA_EMPTY) --b;
}
Spr_Area_t* next_in(Spr_Area_t* ring, uint8_t size, const Spr_Area_t* a) {
  const long i = a - ring;
  return &ring[(i + 1) % size];
}

// Whole centimetres from a float setting or product, held in 0..65534.
uint16_t whole_cm(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 65534.0f) return 65534u;
  return uint16_t(v);
}

float opening_shift(uint8_t i) {
  return (diag.Cond_Sensors_chain_opening_bit_field >> i) & 1u ? SENSOR_Opening_shifting_level_real_f : 0.0f;
}
float closing_shift(uint8_t i) {
  return (diag.Cond_Sensors_chain_closing_bit_field >> i) & 1u ? SENSOR_Closing_shifting_level_real_f : 0.0f;
}

// One centimetre of the detection cone.
void cone_centimetre(SN_Chain* c) {
  Sensor_t& s = c->Sensor_Instance;
  Detection_Cone& k = s.Cone;
  for (Spr_Area_t& b : k.sensor_blocks) {
    step_bound(b.Begin);
    step_bound(b.End);
  }
  const uint16_t front = k.Front.Position, middle = k.Middle.Position;
  if (!k.Front.Addr_area) {
    if (s.State == 1) {
      k.Front.Addr_area = k.Middle.Addr_area = &k.sensor_blocks[0];
      k.sensor_blocks[0].Begin = k.sensor_blocks[0].End = front;
    }
  } else if (k.Previous_Sensor_State == 0) {
    Spr_Area_t* a = k.Front.Addr_area;
    if (s.State == 1) {
      if (empty(*a)) a->Begin = front;
      a->End = front;
    } else if (s.State == 0 && front > a->End + 1u && a->End != 0u) {
      k.Front.Addr_area = next_in(k.sensor_blocks, SENSOR_CONE_BLOCKS, a);
      make_empty(k.Front.Addr_area);
    }
  } else if (s.State == 1) {
    k.Front.Addr_area->End = front;
  }
  k.Previous_Sensor_State = s.State;
  if (Spr_Area_t* m = k.Middle.Addr_area) {
    if (m->Begin > middle) {
      c->Sensor_State = 0;
    } else if (m->End >= middle) {
      c->Sensor_State = 1;
    } else {
      c->Sensor_State = 0;
      k.Middle.Addr_area = next_in(k.sensor_blocks, SENSOR_CONE_BLOCKS, m);
    }
  } else {
    c->Sensor_State = 0;
  }
}

// One centimetre of chain i's spray areas; begin and end are where a
// detection now reaches the nozzle line (cm).
void area_centimetre(SN_Chain* c, int32_t begin, int32_t end) {
  for (Spr_Area_t& a : c->List_areas) {
    step_bound(a.Begin);
    step_bound(a.End);
  }
  Spr_Area_t* const ring = c->List_areas;
  Block_Reader& w = c->SENSOR_b_reader;
  const uint16_t b16 = uint16_t(begin), e16 = uint16_t(end);
  bool forced_old = false;
  if (!w.Addr_area) {
    if (c->Sensor_State == 1) {
      w.Addr_area = c->VN_Head.Addr_area = c->VN_Tail.Addr_area = &ring[0];
      ring[0].Begin = b16;
      ring[0].End = begin > end ? uint16_t(begin + 1) : e16;
    }
  } else if (c->Sensor_State_Old == 0) {
    Spr_Area_t* a = w.Addr_area;
    if (c->Sensor_State == 1) {
      if (empty(*a)) a->Begin = b16;
      a->End = begin < end ? e16 : uint16_t(begin + 1);
    } else if (c->Sensor_State == 0) {
      int32_t gap = 2 * int32_t(c->Nozzle_Diam);
      if (gap < 20) gap = 20;
      if (gap > end - 1) gap = end - 1;
      if (a->End != SENSOR_AREA_EMPTY && end > int32_t(a->End) + gap) {
        w.Addr_area = next_in(ring, SENSOR_SPRAY_AREAS, a);
        make_empty(w.Addr_area);
      }
    }
  } else if (c->Sensor_State == 1) {
    Spr_Area_t* a = w.Addr_area;
    const bool head_empty = !c->VN_Head.Addr_area || empty(*c->VN_Head.Addr_area);
    const bool tail_empty = !c->VN_Tail.Addr_area || empty(*c->VN_Tail.Addr_area);
    if (head_empty && tail_empty) {
      w.Addr_area = next_in(ring, SENSOR_SPRAY_AREAS, a);
      make_empty(w.Addr_area);
      forced_old = true;
    } else {
      a->End = int32_t(a->Begin) >= end ? uint16_t(begin + 1) : e16;
    }
  }
  c->Sensor_State_Old = forced_old ? 0 : c->Sensor_State;
  Block_Reader& head = c->VN_Head;
  Block_Reader_Tail& tail = c->VN_Tail;
  if (head.Addr_area && tail.Addr_area) {
    Spr_Area_t* h = head.Addr_area;
    if (h->End <= head.Position) {
      tail.Enable = 1;
      tail.Addr_area = h;
      head.Addr_area = next_in(ring, SENSOR_SPRAY_AREAS, h);
      if (h == w.Addr_area) make_empty(head.Addr_area);
    } else if (h->Begin <= head.Position && head.Position < h->End) {
      c->Spraying_State = 1;
      tail.Enable = 0;
    }
    Spr_Area_t* t = tail.Addr_area;
    if (t->End <= tail.Position) {
      if (tail.Enable) c->Spraying_State = 0;
      tail.Addr_area = next_in(ring, SENSOR_SPRAY_AREAS, t);
      if (t == w.Addr_area) make_empty(tail.Addr_area);
    }
  } else {
    c->Spraying_State = 0;
  }
}

} // namespace

void CHAIN_Reset_Speed(void) {
  SENSOR_Speed_km_h = SENSOR_Speed_cm_ms = 0.0f;
  mem_speed = Delayed_Correction = SENSOR_Previous_Speed_km_h = 0.0f;
  memset(previous_raw_speeds, 0, sizeof previous_raw_speeds);
  local_timer = 0;
  cone_travel = area_travel = 0.0f;
}

uint8_t CHAIN_Cleaning_Spr_Areas(SN_Chain* chains, uint8_t count) {
  if (!chains) return 0;
  for (uint8_t i = 0; i < count; ++i) {
    SN_Chain& c = chains[i];
    for (Spr_Area_t& a : c.List_areas) a.Begin = a.End = 0;
    c.SENSOR_b_reader.Addr_area = nullptr;
    c.VN_Head.Addr_area = nullptr;
    c.VN_Tail.Addr_area = nullptr;
    c.VN_Tail.Enable = 0;
  }
  return 1;
}

void SENSOR_Init_Chains(SN_Chain* chains, uint8_t count) {
  if (!chains) return;
  (void)CHAIN_Cleaning_Spr_Areas(chains, count);
  for (uint8_t i = 0; i < count; ++i) {
    SN_Chain& c = chains[i];
    c.Sensor_Instance = SENSOR_Create(SENSOR_type);
    c.Nozzle_Diam = 0;
    c.Sensor_State = c.Sensor_State_Old = 0;
    c.Delay_O_ms = c.Delay_C_ms = 0;
    c.Spraying_State = 0;
    c.Default_State = 0;
    c.SENSOR_b_reader.Position = c.VN_Head.Position = c.VN_Tail.Position = 0;
  }
}

Sensor_t SENSOR_Create(uint16_t type) {
  Sensor_t s;
  memset(&s, 0, sizeof s);
  s.Type = type;
  SENSOR_Set_Parameters(&s);
  return s;
}

void SENSOR_Set_Parameters(Sensor_t* s) {
  if (!s) return;
  const TypeRow* r = type_row(s->Type);
  s->Is_Recognized = r ? 1 : 0;
  s->Min_Distance = r ? r->min : 0.0f;
  s->Max_Distance = r ? r->max : 0.0f;
  s->Diam = r ? r->diam : 0;
  s->Cone.Front = {s->Diam, nullptr};
  s->Cone.Middle = {uint16_t(s->Diam / 2u), nullptr};
  s->Value = 0.0f;
  s->State = 0;
  if (!r) {
    s->Growth_Rate_f = s->Offset_f = s->Default_L_Bound = s->Default_U_bound = 0.0f;
    return;
  }
  for (Spr_Area_t& b : s->Cone.sensor_blocks) b.Begin = b.End = 0;
  s->Cone.Previous_Sensor_State = 0;
  s->Growth_Rate_f = (s->Max_Distance - s->Min_Distance) / 16000.0f;
  s->Offset_f = s->Min_Distance - s->Growth_Rate_f * 4000.0f;
  s->Default_L_Bound = s->Min_Distance + s->Growth_Rate_f * 200.0f;
  s->Default_U_bound = s->Max_Distance - s->Growth_Rate_f * 1000.0f;
}

float SENSOR_Distance_Calculator(const SN_Chain* c) {
  if (!c) return -1.0f;
  const Sensor_t& s = c->Sensor_Instance;
  if (!s.Is_Recognized || s.Value == kNoReading || !(s.Value >= kMinUa && s.Value <= kMaxUa) ||
      DISP_GetDisplayState() < 3)
    return -1.0f;
  return s.Growth_Rate_f * s.Value + s.Offset_f;
}

void SENSOR_Status_Update(SN_Chain* c, float d) {
  Sensor_t& s = c->Sensor_Instance;
  float lower = diag.Cond_Sensors_sens_window_lower_bound[0], upper = diag.Cond_Sensors_sens_window_upper_bound[0];
  if (lower < s.Default_L_Bound) lower = s.Default_L_Bound;
  if (upper > s.Default_U_bound) upper = s.Default_U_bound;
  if (d < 0.0f)
    s.State = 255;
  else
    s.State = s.Is_Recognized && lower < upper && lower <= d && d <= upper ? 1 : 0;
}

void TwoToOneD_Converter(SN_Chain* c) {
  Sensor_t& s = c->Sensor_Instance;
  if (!s.Is_Recognized) return;
  const TypeRow* r = type_row(s.Type);
  s.Diam = r ? r->diam : 0;
  s.Cone.Front.Position = s.Diam;
  s.Cone.Middle.Position = uint16_t(s.Diam / 2u);
  if (s.State == 255) {
    c->Sensor_State = 255;
    return;
  }
  if (!(SENSOR_Speed_km_h > kStandKmh)) {
    c->Sensor_State = 0;
    return;
  }
  if (s.Cone.Middle.Position == 0) {
    c->Sensor_State = s.State;
    return;
  }
  // (the accumulator is shared by the chains in turn)
  cone_travel += SENSOR_Speed_cm_ms * 10.0f;
  const uint32_t k = uint32_t(cone_travel);
  for (uint32_t n = 0; n < k; ++n) cone_centimetre(c);
  cone_travel -= float(k);
}

void CHAIN_Update_Sensor_States(SN_Chain* chains) {
  if (!chains) return;
  for (uint8_t i = 0; i < SENSOR_CHAINS; ++i) {
    SN_Chain* c = &chains[i];
    SENSOR_Status_Update(c, SENSOR_Distance_Calculator(c));
    TwoToOneD_Converter(c);
  }
}

void linear_reg(const float* y, uint8_t n, float* slope, float* intercept) {
  float sx = 0, sy = 0, sxy = 0, sxx = 0;
  // x = n-1 for the newest sample (y[0]) down to 0 for the oldest
  for (uint8_t i = 0; i < n; ++i) {
    const float x = float(n - 1u - i);
    sx += x;
    sy += y[i];
    sxy += x * y[i];
    sxx += x * x;
  }
  const float den = float(n) * sxx - sx * sx;
  const float m = (n <= 1u || den == 0.0f) ? 0.0f : (float(n) * sxy - sx * sy) / den;
  if (slope) *slope = m;
  if (intercept) *intercept = n ? (sy - m * sx) / float(n) : 0.0f;
}

void CHAIN_Update_Speed_Value(SN_Chain* chains, float raw, uint8_t a, uint8_t b) {
  a = a == 0 ? 1 : a > kMaxSamples ? kMaxSamples : a;
  b = b == 0 ? 1 : b > kMaxSamples ? kMaxSamples : b;
  const uint8_t m = a > b ? a : b;
  if (local_timer % 25u == 0u || raw != previous_raw_speeds[0]) {
    for (uint8_t i = uint8_t(m - 1u); i > 0; --i) previous_raw_speeds[i] = previous_raw_speeds[i - 1u];
    previous_raw_speeds[0] = raw;
    if (raw < kStandKmh) {
      mem_speed = raw;
      SENSOR_Speed_km_h = 0.0f;
      SENSOR_Previous_Speed_km_h = raw;
    } else {
      float slope_a, icpt_a, slope_b, icpt_b;
      linear_reg(previous_raw_speeds, a, &slope_a, &icpt_a);
      linear_reg(previous_raw_speeds, b, &slope_b, &icpt_b);
      mem_speed = slope_a >= 0.0f ? float(a + 1u) * slope_a + icpt_a : float(b + 1u) * slope_b + icpt_b;
      if (!(mem_speed > 0.0f)) mem_speed = 0.0f;
      SENSOR_Speed_km_h = mem_speed + (mem_speed - SENSOR_Previous_Speed_km_h) / 2.0f + Delayed_Correction;
      if (SENSOR_Speed_km_h < kStandKmh) {
        Delayed_Correction = SENSOR_Speed_km_h + mem_speed + 0.000072f;
        SENSOR_Speed_km_h = 0.000072f;
      } else {
        Delayed_Correction = 0.0f;
      }
      SENSOR_Previous_Speed_km_h = mem_speed;
    }
    local_timer = 0;
  }
  ++local_timer;
  SENSOR_Speed_cm_ms = SENSOR_Speed_km_h / 36.0f;
  if (SENSOR_Speed_cm_ms < kMovingCmMs) SENSOR_Speed_cm_ms = 0.0f;
  if (chains)
    for (uint8_t i = 0; i < SENSOR_CHAINS; ++i) Update_VN_Position(&chains[i], i);
}

void Update_Nozzle_Parameters(SN_Chain* c, uint16_t distance, uint16_t response, uint16_t diameter, uint16_t delay_o,
                              uint16_t delay_c, uint8_t index) {
  const int32_t travel = int32_t(whole_cm(float(response) * SENSOR_Speed_cm_ms));
  const int32_t p = int32_t(distance) + int32_t(diameter / 2u) - travel;
  c->SENSOR_b_reader.Position = p < 0 ? 0 : uint16_t(p);
  c->Nozzle_Diam = diameter;
  c->Delay_O_ms = delay_o;
  c->Delay_C_ms = delay_c;
  Update_VN_Position(c, index);
}

void Update_VN_Position(SN_Chain* c, uint8_t i) {
  const float v = SENSOR_Speed_cm_ms;
  int32_t head = int32_t(c->Nozzle_Diam) + int32_t(whole_cm(float(c->Delay_O_ms) * v));
  int32_t tail = int32_t(whole_cm(float(c->Delay_C_ms) * v));
  int32_t w = 1;
  const int32_t limit = int32_t(opening_shift(i)) + int32_t(c->SENSOR_b_reader.Position);
  if (v > 0.0f && c->Delay_O_ms != 0u && c->Delay_C_ms != 0u) {
    // (the time over the window stays a float: at a crawl it would not fit
    // a whole number of milliseconds)
    const float t = float(uint32_t(float(c->Nozzle_Diam) / v > 1e9f ? 1e9f : float(c->Nozzle_Diam) / v)) +
                    float(c->Delay_O_ms) - float(c->Delay_C_ms);
    if (t < float(kMinWindowMs)) {
      w = int32_t(whole_cm(v * (float(kMinWindowMs) - t) / 2.0f));
      head += w;
      tail = w >= tail ? 0 : tail - w;
    }
  }
  int32_t h = head < limit ? head : limit - 1;
  if (limit <= 0) h = 0;
  if (h < 0) h = 0;
  c->VN_Head.Position = uint16_t(h > 65534 ? 65534 : h);
  const int32_t hp = c->VN_Head.Position;
  const int32_t t = hp > tail ? tail : (hp < 2 * w ? 0 : hp - 2 * w);
  c->VN_Tail.Position = uint16_t(t);
}

void CHAIN_Update_Spraying_States(SN_Chain* chains) {
  if (!chains || SENSOR_Speed_cm_ms < kMovingCmMs) return;
  area_travel += SENSOR_Speed_cm_ms * 10.0f;
  const uint32_t k = uint32_t(area_travel);
  for (uint8_t i = 0; i < SENSOR_CHAINS; ++i) {
    SN_Chain* c = &chains[i];
    if (c->Sensor_State == 255) {
      c->Spraying_State = 1; // a faulty sensor sprays
      continue;
    }
    Update_Nozzle_Parameters(c, whole_cm(diag.Cond_Sensors_chain_dist_sens_nozzle[i]), SENSOR_response_time_ms,
                             whole_cm(diag.Cond_Sensors_spraying_window_diameter), diag.Cond_Sensors_opening_delay,
                             diag.Cond_Sensors_closing_delay, i);
    const int32_t pos = c->SENSOR_b_reader.Position;
    int32_t begin = int32_t(opening_shift(i)) + pos;
    if (begin < 0) begin = 0;
    int32_t end = int32_t(closing_shift(i)) + pos - int32_t(c->Sensor_Instance.Diam);
    if (end < 0) end = 1;
    if (begin > 65533) begin = 65533;
    if (end > 65533) end = 65533;
    for (uint32_t n = 0; n < k; ++n) area_centimetre(c, begin, end);
  }
  area_travel -= float(k);
}
