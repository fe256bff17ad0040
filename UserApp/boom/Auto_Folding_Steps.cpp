// The boom's automatic folding: the step engine. A running sequence is
// played step by step: the targets of a step start together, each target
// is evaluated every 50 ms cycle for each arm it selects, and the engine
// presses the hydraulic function that brings the arm to its point (or, for
// a free target, the function of the target's direction for the whole
// step) as an operator would: an emulated soft-key block handed to the
// hardware task, repeated every cycle while the function must run and
// released when it must stop (at a step's end or the sequence's stop
// whatever its output shows: a fold key held back while the wings tilt
// drives the tilt valves in its place). A step ends when all its targets
// are finished; the sequence ends after its last step, or as stopped on a
// fault (a sensor without a valid reading on the way: alarm 72).
//
// All state here is the AUTO_FOLDING task's (its cycle and its message
// handling); no other task writes it, so no lock is taken. The hardware
// task receives the key blocks and owns them from the hand-over on. The
// window of the angle point each arm is driven to (in percent of its
// angle) is published for proportional folding, which slows and cuts the
// arm inside it: written here and read by the hardware task, the pair
// under the kernel's task lock (K_Task_Lock).
#include "Auto_Folding_Steps.h"

#include "Auto_Folding_ArmWatch.h"
#include "Auto_Folding_Sequences.h"

#include "CL_Alarm.h"
#include "CL_Hard.h"
#include "CL_Log.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "UI_Diag.h"
#include "UI_Functions.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

const uint16_t AutoFolding_Height_output[AUTO_FOLDING_OUTPUTS] = {265, UI_BOOM_UP_MIDDLE,   267,
                                                                  266, UI_BOOM_DOWN_MIDDLE, 268};
const uint16_t AutoFolding_Fold_output[AUTO_FOLDING_OUTPUTS] = {UI_FLAP_IN_INNER,       UI_FLAP_OUT_INNER,
                                                                UI_FLAP_IN_INNER_LEFT,  UI_FLAP_IN_INNER_RIGHT,
                                                                UI_FLAP_OUT_INNER_LEFT, UI_FLAP_OUT_INNER_RIGHT};
const uint16_t AutoFolding_Row_output[AUTO_FOLDING_OUTPUTS] = {92, 93, 90, 91, 142, 140};
const uint16_t AutoFolding_Scissor_output[AUTO_FOLDING_OUTPUTS] = {379, 378, 383, 382, 377, 376};

// Every identifier 22..172 that selects a sensor, ascending.
const _Target_definition Target_definition[AUTO_FOLDING_TARGET_DEFINITIONS] = {
    {22, 0x04},  {23, 0x02},  {24, 0x06},  {25, 0x01},  {26, 0x05},  {27, 0x03},  {28, 0x07},  {30, 0x20},  {31, 0x10},
    {32, 0x30},  {33, 0x08},  {34, 0x28},  {35, 0x18},  {36, 0x38},  {38, 0x24},  {39, 0x12},  {40, 0x36},  {41, 0x09},
    {42, 0x2D},  {43, 0x1B},  {44, 0x3F},  {46, 0x24},  {47, 0x12},  {48, 0x36},  {49, 0x09},  {50, 0x2D},  {51, 0x1B},
    {52, 0x3F},  {54, 0x24},  {55, 0x12},  {56, 0x36},  {57, 0x09},  {58, 0x2D},  {59, 0x1B},  {60, 0x3F},  {62, 0x24},
    {63, 0x12},  {64, 0x36},  {65, 0x09},  {66, 0x2D},  {67, 0x1B},  {68, 0x3F},  {70, 0x24},  {71, 0x12},  {72, 0x36},
    {73, 0x09},  {74, 0x2D},  {75, 0x1B},  {76, 0x3F},  {78, 0x09},  {79, 0x05},  {80, 0x0D},  {82, 0x22},  {83, 0x12},
    {84, 0x32},  {86, 0x2B},  {87, 0x17},  {88, 0x3F},  {90, 0x2B},  {91, 0x17},  {92, 0x3F},  {94, 0x2B},  {95, 0x17},
    {96, 0x3F},  {98, 0x2B},  {99, 0x17},  {100, 0x3F}, {102, 0x02}, {103, 0x08}, {104, 0x0A}, {106, 0x01}, {107, 0x04},
    {108, 0x05}, {110, 0x03}, {111, 0x0C}, {112, 0x0F}, {114, 0x03}, {115, 0x0C}, {116, 0x0F}, {118, 0x03}, {119, 0x0C},
    {120, 0x0F}, {122, 0x03}, {123, 0x0C}, {124, 0x0F}, {126, 0x01}, {127, 0x04}, {128, 0x05}, {129, 0x10}, {130, 0x11},
    {131, 0x14}, {132, 0x15}, {134, 0x02}, {135, 0x08}, {136, 0x0A}, {137, 0x20}, {138, 0x22}, {139, 0x28}, {140, 0x2A},
    {142, 0x03}, {143, 0x0C}, {144, 0x0F}, {145, 0x30}, {146, 0x33}, {147, 0x3C}, {148, 0x3F}, {150, 0x03}, {151, 0x0C},
    {152, 0x0F}, {153, 0x30}, {154, 0x33}, {155, 0x3C}, {156, 0x3F}, {158, 0x03}, {159, 0x0C}, {160, 0x0F}, {161, 0x30},
    {162, 0x33}, {163, 0x3C}, {164, 0x3F}, {166, 0x03}, {167, 0x0C}, {168, 0x0F}, {169, 0x30}, {170, 0x33}, {171, 0x3C},
    {172, 0x3F},
};

_Output_responsability ArmHeight_output_responsability = AUTOFOLDING, ArmAngle_output_responsability = AUTOFOLDING,
                       ArmRow_output_responsability = AUTOFOLDING, ArmScissor_output_responsability = AUTOFOLDING;
uint8_t ArmHeight_AB_mode, ArmAngle_AB_mode, ArmRow_AB_mode, ArmScissor_AB_mode;
uint8_t AutoFolding_step_running = AUTO_FOLDING_NO_STEP;

namespace {

constexpr uint16_t kNone = 0xFFFFu;
constexpr uint16_t kNoCounter = 0xFFFFu;
constexpr uint8_t kCyclesPerSecond = 20;
constexpr uint8_t kDirectionRise = 1, kDirectionFall = 2;
constexpr uint8_t kAlarmSensorFault = 72; // "Auto-Folding : Sensor default"

// A step whose targets are all finished while a fold output it drove is
// still on: the next step waits for the output, the finished one is not
// played again.
bool waiting_for_outputs;

// ---- identifiers

enum Kind : uint8_t { KIND_NONE, KIND_DELAY, KIND_HEIGHT, KIND_ANGLE, KIND_ROW, KIND_SCISSOR };

struct Target {
  Kind kind;
  uint8_t group; // 0 and 1 free, 2 and up a stored point
  uint8_t mask;  // bit c = sensor c
  bool free() const { return group < 2u; }
};

// An identifier of 0 (a target without a type yet) counts as a delay.
Target decode(uint8_t id) {
  if (id <= MAX_STEP_ID_DELAY_TARGET) return {KIND_DELAY, 0, 0};
  if (id <= MAX_STEP_ID_HEIGHT_TARGET)
    return {KIND_HEIGHT, uint8_t((id - MIN_STEP_ID_HEIGHT_TARGET) / 8u),
            uint8_t((id - MIN_STEP_ID_HEIGHT_TARGET) % 8u)};
  if (id <= MAX_STEP_ID_ANGLE_TARGET)
    return {KIND_ANGLE, uint8_t((id - MIN_STEP_ID_ANGLE_TARGET) / 4u), uint8_t((id - MIN_STEP_ID_ANGLE_TARGET) % 4u)};
  if (id <= MAX_STEP_ID_ROW_TARGET)
    return {KIND_ROW, uint8_t((id - MIN_STEP_ID_ROW_TARGET) / 4u), uint8_t((id - MIN_STEP_ID_ROW_TARGET) % 4u)};
  if (id <= MAX_STEP_ID_SCISSOR_TARGET)
    return {KIND_SCISSOR, uint8_t((id - MIN_STEP_ID_SCISSOR_TARGET) / 8u),
            uint8_t((id - MIN_STEP_ID_SCISSOR_TARGET) % 8u)};
  return {KIND_NONE, 0, 0};
}

uint8_t sensors_of(Kind k) {
  return k == KIND_HEIGHT || k == KIND_SCISSOR ? 3u : k == KIND_ANGLE || k == KIND_ROW ? 2u : 0u;
}

Point_info* records_of(Kind k) {
  switch (k) {
  case KIND_HEIGHT:
    return ArmHeight_Point;
  case KIND_ANGLE:
    return ArmAngle_Point;
  case KIND_ROW:
    return ArmRow_Point;
  case KIND_SCISSOR:
    return ArmScissor_Point;
  default:
    return nullptr;
  }
}

const uint16_t* outputs_of(Kind k) {
  switch (k) {
  case KIND_HEIGHT:
    return AutoFolding_Height_output;
  case KIND_ANGLE:
    return AutoFolding_Fold_output;
  case KIND_ROW:
    return AutoFolding_Row_output;
  default:
    return AutoFolding_Scissor_output;
  }
}

_Output_responsability owner_of(Kind k) {
  switch (k) {
  case KIND_HEIGHT:
    return ArmHeight_output_responsability;
  case KIND_ANGLE:
    return ArmAngle_output_responsability;
  case KIND_ROW:
    return ArmRow_output_responsability;
  default:
    return ArmScissor_output_responsability;
  }
}

uint16_t reading(Kind k, uint8_t c) {
  switch (k) {
  case KIND_HEIGHT:
    return ArmHeight_sensor[c].sensor_value;
  case KIND_ANGLE: // an arm whose angle does not follow its valves has none
    return ArmWatch_not_following(c) ? kNone : ArmAngle_sensor[c].sensor_value;
  case KIND_ROW:
    return ArmRowValue[c];
  default:
    return ArmScissorValue[c];
  }
}

bool configured(uint16_t fn) { return HW_IsFunctionConfigured(fn) != kNone; }

// ---- diag access by byte address (the record is packed)

struct Point {
  uint16_t value, options;
  bool done() const { return (options & 0x4000u) != 0u; }
  bool fixed_window() const { return (options & 0x8000u) != 0u; }
  uint8_t type_value() const { return uint8_t(options & 0xFFu); }
};

Point stored(size_t field, unsigned index) {
  Point p;
  memcpy(&p, reinterpret_cast<const uint8_t*>(&diag) + field + index * sizeof(_Sensor_point), sizeof p);
  return p;
}

uint16_t stored_u16(size_t field, unsigned index) {
  uint16_t v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(&diag) + field + index * 2u, 2);
  return v;
}

uint32_t stored_u32(size_t field) {
  uint32_t v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(&diag) + field, 4);
  return v;
}

// Point `type` of sensor c: height and angle by point number, row spacing
// and scissor by point type.
Point point_of(Kind k, uint8_t c, uint8_t type) {
  switch (k) {
  case KIND_HEIGHT:
    return stored(offsetof(_diag, ArmHeightSensor_point), (2u - c) * ARM_HEIGHT_MAX_CAL_POINT + type);
  case KIND_ANGLE:
    return stored(offsetof(_diag, ArmAngleSensor_point), (1u - c) * ARM_ANGLE_MAX_CAL_POINT + type);
  case KIND_ROW:
    return stored(offsetof(_diag, ArmTelSensor_point), type * 2u + (1u - c));
  default:
    return stored(offsetof(_diag, ScissorSpacingSensor_point), type * 3u + (2u - c));
  }
}

uint8_t target_point_type(const Target& t) { return t.kind == KIND_ROW ? t.group : uint8_t(t.group - 2u); }

// ---- evaluation

uint8_t available(const Target& t, uint8_t c) {
  const Point p = point_of(t.kind, c, target_point_type(t));
  switch (t.kind) {
  case KIND_HEIGHT: {
    const uint8_t byte3 = uint8_t(stored_u32(offsetof(_diag, Height_management_options)) >> 24);
    const uint8_t bit = uint8_t(1u << c);
    return p.done() && ((byte3 >> 4) & bit) && ((byte3 >> 1) & bit) ? 1u : 0u;
  }
  case KIND_ANGLE:
    if (!ArmAngle_Point[c].SensorConfigured) return 1;
    [[fallthrough]];
  default:
    return p.done() && point_of(t.kind, c, 0).done() && point_of(t.kind, c, 1).done() ? 1u : 0u;
  }
}

struct Window {
  double low, high;
};

Window window_of(const Point& p) {
  const double v = p.value;
  if (p.fixed_window()) return {v * (1.0 - 0.02), v * 1.02};
  const double d = v * p.type_value() / 1000.0;
  return {v - d, v + d};
}

bool inside(const Window& w, uint16_t r) { return w.low < r && r < w.high; }

uint8_t reached(const Target& t, uint8_t c, uint16_t r) {
  const Window w = window_of(point_of(t.kind, c, target_point_type(t)));
  const uint8_t direction = uint8_t(records_of(t.kind)[c].hydraulic_info >> 4);
  if (direction == kDirectionRise) return r >= w.low ? 1u : 0u;
  if (direction == kDirectionFall) return r <= w.high ? 1u : 0u;
  return inside(w, r) ? 1u : 0u;
}

// An angle or row-spacing output the machine lacks is replaced by the
// common function of the same direction, when that one exists.
uint8_t fallback(Kind k, uint8_t index) {
  const uint16_t* out = outputs_of(k);
  if (configured(out[index])) return index;
  uint8_t other = index;
  if (k == KIND_ANGLE) other = index == 2u || index == 3u ? 0u : index == 4u || index == 5u ? 1u : index;
  if (k == KIND_ROW) other = index == 1u || index == 3u ? 5u : index == 0u || index == 2u ? 4u : index;
  return configured(out[other]) ? other : index;
}

uint8_t action(const Target& t, uint8_t c) {
  const uint8_t g = t.group;
  if (t.free()) {
    switch (t.kind) {
    case KIND_HEIGHT:
      return uint8_t(g * 3u + 2u - c);
    case KIND_ANGLE:
      return fallback(KIND_ANGLE, uint8_t(g * 2u + 3u - c));
    case KIND_ROW:
      return fallback(KIND_ROW, uint8_t((1u - g) + 2u * c));
    default:
      return uint8_t(g + 2u * c);
    }
  }
  const uint16_t r = reading(t.kind, c);
  if (r == kNone) return AUTO_FOLDING_NO_ACTION;
  const Point p = point_of(t.kind, c, target_point_type(t));
  if (inside(window_of(p), r)) return AUTO_FOLDING_NO_ACTION;
  const uint16_t v = p.value;
  bool rising;
  uint8_t towards, away; // index when the reading must rise / fall on a rising slope
  switch (t.kind) {
  case KIND_HEIGHT:
    rising = stored_u16(offsetof(_diag, Height_management_1stPoint), c) <
             stored_u16(offsetof(_diag, Height_management_2ndPoint), c);
    towards = uint8_t(2u - c), away = uint8_t(5u - c);
    break;
  case KIND_ANGLE:
    rising = point_of(KIND_ANGLE, c, 1).value >= point_of(KIND_ANGLE, c, 0).value;
    towards = uint8_t(5u - c), away = uint8_t(3u - c);
    break;
  case KIND_ROW:
    rising = stored_u16(offsetof(_diag, RowSpacing_1stPoint), 1u - c) <
             stored_u16(offsetof(_diag, RowSpacing_2ndPoint), 1u - c);
    towards = uint8_t(2u * c), away = uint8_t(2u * c + 1u);
    break;
  default:
    rising = stored_u16(offsetof(_diag, ScissorSpacing_1stPoint), c) <
             stored_u16(offsetof(_diag, ScissorSpacing_2ndPoint), c);
    towards = uint8_t(2u * c), away = uint8_t(2u * c + 1u);
    break;
  }
  uint8_t index, direction;
  if (rising)
    index = r <= v ? towards : away, direction = r <= v ? kDirectionRise : kDirectionFall;
  else
    index = r < v ? away : towards, direction = r < v ? kDirectionRise : kDirectionFall;
  return uint8_t(fallback(t.kind, index) | direction << 4);
}

// ---- driving

// A target's output pressed (START_TARGET) or released (STOP_TARGET) while
// on. `always` releases it whatever its state: the key the step pressed
// may be held back while it is off (the wings tilting before the arm
// folds, their tilt valves driven in its place), and its release ends that.
void hydr_management(Kind k, uint8_t event, uint8_t action_code, uint8_t setpoint, bool always = false) {
  const uint8_t index = action_code & 0x0Fu;
  if (index >= AUTO_FOLDING_OUTPUTS) return;
  const uint16_t fn = outputs_of(k)[index];
  if (!configured(fn)) return;
  if (event == STOP_TARGET) {
    if (always || HW_IsOutFunctionActive(fn)) AutoFolding_send_fct(fn, 0, setpoint);
  } else if (event == START_TARGET) {
    AutoFolding_send_fct(fn, 1, setpoint);
  }
}

void drive(Kind k, uint8_t event, const Point_info& p) {
  hydr_management(k, event, p.hydraulic_info, k == KIND_ANGLE ? p.target_value : AUTO_FOLDING_NO_SETPOINT);
}

// The sequence stops or its step ends: the target's key released at once,
// whatever its output shows.
void release(Kind k, const Point_info& p) {
  hydr_management(k, STOP_TARGET, p.hydraulic_info, k == KIND_ANGLE ? p.target_value : AUTO_FOLDING_NO_SETPOINT, true);
}

// ---- the angle window published for proportional folding

float s_window_low[ARM_ANGLE_SENSORS] = {AUTO_FOLDING_NO_ANGLE, AUTO_FOLDING_NO_ANGLE};
float s_window_high[ARM_ANGLE_SENSORS] = {AUTO_FOLDING_NO_ANGLE, AUTO_FOLDING_NO_ANGLE};

void publish_window(uint8_t c, float low, float high) {
  K_Task_Lock();
  s_window_low[c] = low;
  s_window_high[c] = high;
  K_Task_Unlock();
}

// The readings at which the step counts the point reached, as arm angles:
// the first whole reading inside either bound, turned into percent by the
// arms' own conversion (the one proportional folding reads). None while
// the arm's angle is unknown (untaught points).
void publish_angle_window(const Target& t, uint8_t c) {
  if (t.free()) return publish_window(c, AUTO_FOLDING_NO_ANGLE, AUTO_FOLDING_NO_ANGLE);
  const Window w = window_of(point_of(KIND_ANGLE, c, target_point_type(t)));
  const auto reading = [](double mv) { return uint16_t(mv < 0.0 ? 0.0 : mv > 65534.0 ? 65534.0 : mv); };
  const uint16_t low = reading(ceil(w.low)), high = reading(floor(w.high));
  const float a = c == 0u ? ArmAngle_get_arm_angle_right_in_percent(low) : ArmAngle_get_arm_angle_left_in_percent(low);
  const float b =
      c == 0u ? ArmAngle_get_arm_angle_right_in_percent(high) : ArmAngle_get_arm_angle_left_in_percent(high);
  if (a <= AUTO_FOLDING_NO_ANGLE || b <= AUTO_FOLDING_NO_ANGLE)
    return publish_window(c, AUTO_FOLDING_NO_ANGLE, AUTO_FOLDING_NO_ANGLE);
  publish_window(c, a < b ? a : b, a < b ? b : a);
}

// ---- the per-sensor state machine of one target

// What the sensors of a target answered in one round.
struct Round {
  uint8_t reached = 0, finished = 0;
  bool invalid = false;
};

// A selected sensor starts moving to its target (finished at once when it
// cannot move: no sensor or no outputs).
void start_point(Kind k, const Target& t, uint8_t ID, uint8_t c, Point_info& p) {
  p.state = AUTO_FOLDING_STATE_MOVING;
  p.counter = kNoCounter;
  if (k != KIND_HEIGHT && !(p.SensorConfigured && p.FctOutConfigured && p.FctInConfigured))
    p.state = AUTO_FOLDING_STATE_FINISHED;
  p.hydraulic_info = AutoFolding_check_step_element(ID, AUTO_FOLDING_CHECK_ACTION, c);
  if (k == KIND_ANGLE) {
    p.target_value = AutoFolding_get_angle_target(ID, c);
    publish_angle_window(t, c);
  }
}

// A selected sensor regulated to its target: it moves until reached, holds
// there for its option's time, then finishes.
void regulate_point(Kind k, uint8_t ID, uint8_t c, Point_info& p, uint8_t bit, Round& o) {
  if (p.state == AUTO_FOLDING_STATE_IDLE || p.state == AUTO_FOLDING_STATE_MOVING) {
    const uint8_t r = AutoFolding_check_step_element(ID, AUTO_FOLDING_CHECK_REACHED, c);
    if (r == 0xFFu) {
      o.invalid = true;
      if (k == KIND_HEIGHT) p.state = AUTO_FOLDING_STATE_FAULT;
    } else if (r == 1u) {
      p.state = AUTO_FOLDING_STATE_HOLDING;
      p.counter = uint16_t(AutoFolding_check_step_element(ID, AUTO_FOLDING_CHECK_OPTION, c) * 2u);
      o.reached |= bit;
    } else {
      drive(k, START_TARGET, p);
    }
  } else if (p.state == AUTO_FOLDING_STATE_HOLDING) {
    o.reached |= bit;
    if (p.counter > 0u) {
      --p.counter;
      drive(k, START_TARGET, p);
    } else {
      drive(k, STOP_TARGET, p);
      p.state = AUTO_FOLDING_STATE_FINISHED;
      p.counter = kNoCounter;
      o.finished |= bit;
    }
  } else if (p.state == AUTO_FOLDING_STATE_FINISHED) {
    o.reached |= bit;
    o.finished |= bit;
  }
}

uint8_t point_state_management(Kind k, uint8_t event, uint8_t ID) {
  const Target t = decode(ID);
  if (t.kind != k) return 0;
  Point_info* rec = records_of(k);
  const uint8_t n = sensors_of(k);
  Round o;
  for (uint8_t c = 0; c < n; ++c) {
    Point_info& p = rec[c];
    const uint8_t bit = uint8_t(1u << c);
    const bool selected = (t.mask & bit) != 0u;
    switch (event) {
    case START_TARGET:
      if (selected) start_point(k, t, ID, c, p);
      break;
    case REGUL_TARGET:
    case FINITION_TARGET:
      if (selected) regulate_point(k, ID, c, p, bit, o);
      break;
    case FINISHED_TARGET:
      if (selected) drive(k, t.free() ? START_TARGET : STOP_TARGET, p);
      break;
    case STOP_TARGET:
      if (selected) release(k, p);
      p.state = AUTO_FOLDING_STATE_IDLE;
      p.counter = kNoCounter;
      if (k == KIND_ANGLE) {
        p.target_value = AUTO_FOLDING_NO_SETPOINT;
        if (selected) publish_window(c, AUTO_FOLDING_NO_ANGLE, AUTO_FOLDING_NO_ANGLE);
      }
      break;
    case CHECK_FIRST_STEP: {
      if (!selected || (k != KIND_HEIGHT && !p.SensorConfigured)) break;
      const uint8_t r = AutoFolding_check_step_element(ID, AUTO_FOLDING_CHECK_REACHED, c);
      if (r == 0xFFu)
        o.invalid = true;
      else if (r == 1u)
        o.reached |= bit;
      break;
    }
    default:
      break;
    }
  }
  if (o.invalid) return 0xFFu;
  if (event == FINITION_TARGET) return o.finished;
  if (event == START_TARGET || event == FINISHED_TARGET || event == STOP_TARGET) return 1;
  return o.reached;
}

uint8_t point_state(Kind k, uint8_t event, uint8_t ID) {
  switch (k) {
  case KIND_HEIGHT:
    return AutoFolding_height_point_state_management(event, ID);
  case KIND_ANGLE:
    return AutoFolding_angle_point_state_management(event, ID);
  case KIND_ROW:
    return AutoFolding_row_point_state_management(event, ID);
  case KIND_SCISSOR:
    return AutoFolding_scissor_point_state_management(event, ID);
  default:
    return 0;
  }
}

// ---- the running sequence and its step

Target_local_definition* running_entries() {
  const uint8_t seq = AutoFolding_sequence_running;
  if (seq == SEQUENCE_NULL || seq > MAX_SEQUENCE) return nullptr;
  return AutoFolding_local_orderly_target[seq - 1u];
}

uint8_t first_entry_of(uint8_t step) {
  uint8_t first = 0;
  for (uint8_t s = 0; s < step && s < MAX_STEP_PER_SEQUENCE; ++s)
    first = uint8_t(first + AutoFolding_step_info[s].target_number);
  return first;
}

void start_entry(Target_local_definition& e) {
  const uint8_t id = uint8_t(e.objects_ID.bits.ID);
  const Target t = decode(id);
  e.state = AUTO_FOLDING_STATE_MOVING;
  if (t.kind == KIND_DELAY)
    e.counter = id == 0u ? 0u : uint16_t(diag.AutoFolding_delay[id - 1u] * kCyclesPerSecond);
  else
    (void)point_state(t.kind, START_TARGET, id);
}

uint8_t cycle_entry(Target_local_definition& e) {
  const uint8_t id = uint8_t(e.objects_ID.bits.ID);
  const Target t = decode(id);
  if (e.state == AUTO_FOLDING_STATE_IDLE || e.state == AUTO_FOLDING_STATE_MOVING) {
    if (t.kind == KIND_DELAY) {
      if (e.counter > 0u) --e.counter;
      if (e.counter == 0u) e.state = AUTO_FOLDING_STATE_FINISHED, e.counter = kNoCounter;
    } else if (t.kind != KIND_NONE) {
      const uint8_t r = point_state(t.kind, REGUL_TARGET, id);
      if (r == 0xFFu) {
        // A sensor without a valid reading on the way to its point: the
        // step fails (the sequence ends as stopped, told), never finished.
        e.counter = kNoCounter;
        e.state = !t.free() ? AUTO_FOLDING_STATE_FAULT : AUTO_FOLDING_STATE_FINISHED;
      } else if (r == t.mask) {
        e.state = AUTO_FOLDING_STATE_HOLDING;
      }
    }
  }
  if (e.state == AUTO_FOLDING_STATE_HOLDING && point_state(t.kind, FINITION_TARGET, id) == t.mask)
    e.state = AUTO_FOLDING_STATE_FINISHED, e.counter = kNoCounter;
  if ((e.state == AUTO_FOLDING_STATE_FAULT || e.state == AUTO_FOLDING_STATE_FINISHED) && t.kind != KIND_DELAY)
    (void)point_state(t.kind, FINISHED_TARGET, id);
  return e.state;
}

// The sequence ended (done or failed): a static one through its stop, any
// other forced off; a completed headland sequence moves the schedule on.
void end_sequence(bool completed) {
  const uint8_t seq = AutoFolding_sequence_running;
  AutoFolding_step_running = AUTO_FOLDING_NO_STEP;
  waiting_for_outputs = false;
  if (seq == SEQUENCE_INDEX_STATIC_FOLDING || seq == SEQUENCE_INDEX_STATIC_UNFOLDING) {
    (void)AutoFolding_Start_event_static_management(
        seq == SEQUENCE_INDEX_STATIC_FOLDING ? AUTO_FOLDING_STATIC_STOP_FOLD_IN : AUTO_FOLDING_STATIC_STOP_FOLD_OUT, 0);
    return;
  }
  // The schedule moves on first: a start condition still given restarts
  // with the next sequence.
  if (completed) (void)AutoFolding_sequence_running_management(AUTO_FOLDING_SEQ_NEXT);
  AutoFolding_Start_event_management(AUTO_FOLDING_FORCE_OFF, 0);
}

void start_step(uint8_t step) {
  AutoFolding_step_running = step;
  AutoFolding_step_info[step].state = AUTO_FOLDING_STATE_MOVING;
  waiting_for_outputs = false;
  (void)AutoFolding_target_state_management(START_SEQUENCE);
}

} // namespace

// ---------------------------------------------------------------- evaluation

uint8_t AutoFolding_check_step_element(uint8_t ID, uint8_t mode, uint8_t c) {
  const Target t = decode(ID);
  if (t.kind == KIND_NONE) return 0;
  if (t.kind == KIND_DELAY) return mode == AUTO_FOLDING_CHECK_AVAILABLE ? 1u : 0u;
  if (!t.free() && t.mask == 0u) {
    if (t.kind == KIND_ROW || t.kind == KIND_SCISSOR) return 0;
    return mode == AUTO_FOLDING_CHECK_AVAILABLE ? 1u : mode == AUTO_FOLDING_CHECK_ACTION ? AUTO_FOLDING_NO_ACTION : 0u;
  }
  if (c >= sensors_of(t.kind)) return 0;
  switch (mode) {
  case AUTO_FOLDING_CHECK_AVAILABLE:
    return t.free() ? 0xFFu : available(t, c);
  case AUTO_FOLDING_CHECK_REACHED: {
    const uint16_t r = reading(t.kind, c);
    if (r == kNone) return 0xFFu;
    return t.free() ? 1u : reached(t, c, r);
  }
  case AUTO_FOLDING_CHECK_OPTION: {
    if (t.free()) return 0;
    const Point p = point_of(t.kind, c, target_point_type(t));
    return p.fixed_window() ? p.type_value() : 0u;
  }
  case AUTO_FOLDING_CHECK_ACTION:
    return action(t, c);
  default:
    return 0;
  }
}

uint8_t AutoFolding_get_angle_target(uint8_t ID, uint8_t c) {
  const Target t = decode(ID);
  if (t.kind != KIND_ANGLE || c >= ARM_ANGLE_SENSORS || !(t.mask & (1u << c))) return AUTO_FOLDING_NO_SETPOINT;
  if (t.group == 0u) return 100; // free fold in
  if (t.group == 1u) return 0;   // free fold out
  if (ArmAngle_Point[c].SensorConfigured && !(point_of(KIND_ANGLE, c, 0).done() && point_of(KIND_ANGLE, c, 1).done()))
    return AUTO_FOLDING_NO_SETPOINT;
  if (t.group == 2u) return 100; // folded
  if (t.group == 3u) return 0;   // unfolded
  const uint16_t v = point_of(KIND_ANGLE, c, uint8_t(t.group - 2u)).value;
  const float percent =
      c == 0u ? ArmAngle_get_arm_angle_right_in_percent(v) : ArmAngle_get_arm_angle_left_in_percent(v);
  // An arm without a usable slope has no set-point; beyond the taught
  // range the set-point stays at the range's end.
  if (percent < 0.0f) return percent > -100.0f ? 0u : AUTO_FOLDING_NO_SETPOINT;
  return percent >= 100.0f ? 100u : uint8_t(percent);
}

// ---------------------------------------------------------------- per-sensor state machines

uint8_t AutoFolding_height_point_state_management(uint8_t event, uint8_t ID) {
  return point_state_management(KIND_HEIGHT, event, ID);
}
uint8_t AutoFolding_angle_point_state_management(uint8_t event, uint8_t ID) {
  return point_state_management(KIND_ANGLE, event, ID);
}
uint8_t AutoFolding_row_point_state_management(uint8_t event, uint8_t ID) {
  return point_state_management(KIND_ROW, event, ID);
}
uint8_t AutoFolding_scissor_point_state_management(uint8_t event, uint8_t ID) {
  return point_state_management(KIND_SCISSOR, event, ID);
}

// ---------------------------------------------------------------- driving

void AutoFolding_height_hydr_management(uint8_t event, uint8_t action_code, uint8_t) {
  hydr_management(KIND_HEIGHT, event, action_code, AUTO_FOLDING_NO_SETPOINT);
}
void AutoFolding_angle_hydr_management(uint8_t event, uint8_t action_code, uint8_t setpoint) {
  hydr_management(KIND_ANGLE, event, action_code, setpoint);
}
void AutoFolding_row_hydr_management(uint8_t event, uint8_t action_code, uint8_t) {
  hydr_management(KIND_ROW, event, action_code, AUTO_FOLDING_NO_SETPOINT);
}
void AutoFolding_scissor_hydr_management(uint8_t event, uint8_t action_code, uint8_t) {
  hydr_management(KIND_SCISSOR, event, action_code, AUTO_FOLDING_NO_SETPOINT);
}

void AutoFolding_send_fct(uint16_t function, uint8_t pressed, uint8_t setpoint) {
  CMXBlock* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return;
  memset(b->data, 0, CL_MSG_SIZE);
  const uint8_t s = pressed && setpoint != AUTO_FOLDING_NO_SETPOINT ? uint8_t(setpoint + 1u) : 0u;
  uint8_t state1 = 255, state2 = 255;
  if (function >= UI_FLAP_IN_INNER && function <= UI_FLAP_OUT_INNER_LEFT)
    state1 = s, state2 = 1;
  else if (function == UI_FLAP_IN_INNER_RIGHT || function == UI_FLAP_OUT_INNER_RIGHT)
    state1 = 1, state2 = s;
  _Iso_key_message& k = b->app_msg.msg.Iso_key_message;
  b->app_msg.app_opcode = SOFTKEY_EVENT;
  k.Partner_Idx = 0;
  k.key_state1 = state1;
  k.HydId = function;
  k.FctIdx = 0;
  k.key_state2 = state2;
  k.event = pressed ? 1u : 0u;
  k.Object_ID = 0;
  k.mask_Object_ID = 0;
  k.key_code = 0;
  k.alarm_hidden_index = 255;
  b->app_msg.msg_type = APPLICATION_MESSAGE;
  (void)PROC_RedirectMessageToHardware(b->data);
}

// ---------------------------------------------------------------- targets and steps

uint8_t AutoFolding_target_state_management(uint8_t event) {
  Target_local_definition* entries = running_entries();
  if (!entries) return 0;
  if (event == STOP_SEQUENCE) {
    for (uint8_t i = 0; i < MAX_TARGET_PER_SEQUENCE; ++i) {
      Target_local_definition& e = entries[i];
      if (e.state == AUTO_FOLDING_STATE_IDLE) continue;
      e.state = AUTO_FOLDING_STATE_IDLE;
      const uint8_t id = uint8_t(e.objects_ID.bits.ID);
      const Target t = decode(id);
      if (t.kind == KIND_DELAY)
        e.counter = kNoCounter;
      else
        (void)point_state(t.kind, STOP_TARGET, id);
    }
    return 1;
  }
  const uint8_t step = event == CHECK_FIRST_STEP ? 0u : AutoFolding_step_running;
  if (step >= MAX_STEP_PER_SEQUENCE) return 0;
  const uint8_t first = first_entry_of(step);
  const uint8_t count = AutoFolding_step_info[step].target_number;
  uint8_t finished = 0;
  bool fault = false;
  for (uint8_t i = first; i < first + count && i < MAX_TARGET_PER_SEQUENCE; ++i) {
    Target_local_definition& e = entries[i];
    const uint8_t id = uint8_t(e.objects_ID.bits.ID);
    switch (event) {
    case START_SEQUENCE:
      start_entry(e);
      break;
    case CYCLIC_EVENT: {
      const uint8_t s = cycle_entry(e);
      if (s == AUTO_FOLDING_STATE_FINISHED) ++finished;
      if (s == AUTO_FOLDING_STATE_FAULT) fault = true;
      break;
    }
    case CHECK_FIRST_STEP: {
      const Target t = decode(id);
      if (t.kind != KIND_DELAY && t.kind != KIND_NONE && point_state(t.kind, CHECK_FIRST_STEP, id) == 0xFFu)
        fault = true;
      break;
    }
    default:
      break;
    }
  }
  if (event == CHECK_FIRST_STEP) return fault ? 1u : 0u;
  if (event == CYCLIC_EVENT) return fault ? 0xFFu : finished;
  return 1;
}

uint8_t ArmAngle_check_output_fct(uint8_t step) {
  const Target_local_definition* entries = running_entries();
  if (!entries || step >= MAX_STEP_PER_SEQUENCE) return 0;
  const uint8_t first = first_entry_of(step);
  for (uint8_t i = first; i < first + AutoFolding_step_info[step].target_number && i < MAX_TARGET_PER_SEQUENCE; ++i) {
    const Target t = decode(uint8_t(entries[i].objects_ID.bits.ID));
    if (t.kind != KIND_ANGLE) continue;
    for (uint8_t c = 0; c < ARM_ANGLE_SENSORS; ++c) {
      const uint8_t index = ArmAngle_Point[c].hydraulic_info & 0x0Fu;
      if ((t.mask & (1u << c)) && index < AUTO_FOLDING_OUTPUTS &&
          HW_IsOutFunctionActive(AutoFolding_Fold_output[index]))
        return 1;
    }
  }
  return 0;
}

uint8_t AutoFolding_step_state_management(uint8_t event) {
  switch (event) {
  case AUTO_FOLDING_BUILD_INIT:
    AutoFolding_step_running = AUTO_FOLDING_NO_STEP;
    waiting_for_outputs = false;
    return 1;
  case START_SEQUENCE:
    start_step(0);
    return 1;
  case CHECK_FIRST_STEP:
    return AutoFolding_target_state_management(CHECK_FIRST_STEP);
  case STOP_SEQUENCE:
    if (AutoFolding_step_running < MAX_STEP_PER_SEQUENCE)
      AutoFolding_step_info[AutoFolding_step_running].state = AUTO_FOLDING_STATE_IDLE;
    (void)AutoFolding_target_state_management(STOP_SEQUENCE);
    AutoFolding_step_running = AUTO_FOLDING_NO_STEP;
    waiting_for_outputs = false;
    return 1;
  case CYCLIC_EVENT: {
    const uint8_t step = AutoFolding_step_running;
    if (step >= MAX_STEP_PER_SEQUENCE) return 0;
    const bool last = step + 1u >= AutoFolding_step_number || step + 1u >= MAX_STEP_PER_SEQUENCE;
    if (waiting_for_outputs) {
      if (ArmAngle_check_output_fct(step)) return 1;
      waiting_for_outputs = false;
      if (last)
        end_sequence(true);
      else
        start_step(uint8_t(step + 1u));
      return 1;
    }
    const uint8_t r = AutoFolding_target_state_management(CYCLIC_EVENT);
    if (r == 0xFFu) {
      AutoFolding_step_info[step].state = AUTO_FOLDING_STATE_FAULT;
      (void)AutoFolding_target_state_management(STOP_SEQUENCE);
      // (an arm whose angle does not follow its valves is told by its own alarm)
      if (ArmWatch_not_following(0) || ArmWatch_not_following(1)) {
        (void)LOG_AppendText("Auto-Folding stopped: an arm's angle does not follow its valves");
      } else {
        (void)ALARM_SetAlarmRequestState(kAlarmSensorFault, 1);
        (void)LOG_AppendText("Auto-Folding stopped: a sensor has no valid reading");
      }
      end_sequence(false);
    } else if (r == AutoFolding_step_info[step].target_number) {
      AutoFolding_step_info[step].state = AUTO_FOLDING_STATE_IDLE;
      (void)AutoFolding_target_state_management(STOP_SEQUENCE);
      // A fold output still on (a proportional valve ramping down after its
      // release) holds the next step back, and the end of the last one:
      // the sequence ends once the arms have stopped.
      if (ArmAngle_check_output_fct(step))
        waiting_for_outputs = true;
      else if (last)
        end_sequence(true);
      else
        start_step(uint8_t(step + 1u));
    }
    return 1;
  }
  default:
    return 0;
  }
}

// ---------------------------------------------------------------- start checks

uint8_t AutoFolding_check_the_sequence(uint16_t function, uint8_t mode) {
  const Target_local_definition* entries = running_entries();
  if (!entries) return 0;
  for (uint8_t i = 0; i < MAX_TARGET_PER_SEQUENCE && entries[i].objects_ID.all != 0u; ++i) {
    const uint8_t id = uint8_t(entries[i].objects_ID.bits.ID);
    const _Target_definition* row = nullptr;
    for (const _Target_definition& d : Target_definition)
      if (d.Target_ID == id) row = &d;
    if (!row) continue;
    const Target t = decode(id);
    const uint16_t* out = outputs_of(t.kind);
    for (uint8_t n = 0; n < AUTO_FOLDING_OUTPUTS; ++n) {
      if (!(row->mask_stop_seq & (1u << n))) continue;
      if (mode == SK_HYDR && out[n] == function && function != kNone) return 1;
      if (mode == START_SEQUENCE && owner_of(t.kind) == AUTOFOLDING && HW_IsOutFunctionActive(out[n])) return 1;
    }
  }
  return 0;
}

uint8_t AutoFolding_is_hydraulic_config_ok(uint8_t sequence) {
  if (sequence >= MAX_SEQUENCE) return 1;
  uint8_t kinds[16] = {}; // by stored step number
  for (const Target_local_definition& e : AutoFolding_local_orderly_target[sequence]) {
    if (e.objects_ID.all == 0u) continue;
    const uint8_t step = uint8_t(e.objects_ID.bits.step_ID);
    switch (decode(uint8_t(e.objects_ID.bits.ID)).kind) {
    case KIND_HEIGHT:
      kinds[step] |= ArmHeight_AB_mode ? 0x01u : 0u;
      break;
    case KIND_ANGLE:
      kinds[step] |= ArmAngle_AB_mode ? 0x02u : 0u;
      break;
    case KIND_ROW:
      kinds[step] |= ArmRow_AB_mode ? 0x04u : 0u;
      break;
    case KIND_SCISSOR:
      kinds[step] |= ArmScissor_AB_mode ? 0x08u : 0u;
      break;
    default:
      break;
    }
  }
  for (const uint8_t k : kinds)
    if (k & (k - 1u)) return 0;
  return 1;
}

uint8_t AutoFolding_angle_window(uint8_t arm, float* low, float* high) {
  if (arm >= ARM_ANGLE_SENSORS) return 0;
  K_Task_Lock();
  *low = s_window_low[arm];
  *high = s_window_high[arm];
  K_Task_Unlock();
  return *low > AUTO_FOLDING_NO_ANGLE ? 1u : 0u;
}
