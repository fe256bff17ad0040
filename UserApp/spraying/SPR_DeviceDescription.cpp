// The sprayer's device description (SPR_DeviceDescription.h), which the
// process-data task's hooks (hooks/UI_PDatHooks.cpp) hand over to while it
// builds the description for a task controller: which
// template parts follow for this machine, the section and nozzle elements
// numbered (from element 10 and 1000, as the process-data table) and
// repeated once per section or nozzle, the work-state objects the server
// gets (condensed on the boom, one pair per 16 sections, or individual on
// the sections; the setpoint DDIs for a server of version 4 or later, the
// actual ones made settable for an older one), the properties (widths,
// offsets, capacity in mm and ml) from the settings, and the structure
// label that tells a task controller whether the description it holds is
// still this machine's. Also the version the working set announces.
//
// Concurrency: runs in the process-data task; reads the settings without
// a lock (they change only with a new configuration, which restarts the
// computer). The repetition state below belongs to that task.
#include <stddef.h>
#include <string.h>

#include "CL_Debug.h"
#include "CL_PData.h"
#include "CL_Service.h"
#include "SPR_DataRegistration.h"
#include "SprayingCondition_analog.h"
#include "Units.h"
#include "SPR_PDat.h"
#include "SPR_Sections.h"
#include "SPR_SprayingControl.h"
#include "SPR_Tank.h"
#include "SPR_TcCoupling.h"
#include "UI_Diag.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "SPR_DeviceDescription.h"
#include "UI_None.h"

namespace {

bool any_section_rate_control() {
  return SRC_by_TC_option_active || SRC_by_sensors_option_active || Section_Is_Off_When_0lha;
}

// Properties and trigger methods of a process-data object (ISO 11783-10).
constexpr uint8_t kPropertyDefaultSet = 0x01, kPropertySettable = 0x02;
constexpr uint8_t kTriggerTime = 0x01, kTriggerOnChange = 0x08;

struct Shape {
  uint8_t sections = 1;  // elements to emit
  uint16_t nozzles = 1;  // in single-nozzle mode
  uint8_t boom = 0;      // boom index
  uint8_t cws = UI_NONE; // condensed work-state objects needed, 255 unknown
  uint16_t copy = 0;     // the section or nozzle being emitted
};
Shape shape_;

uint8_t unit_index() { return uint8_t(ISO_Application.VT.Properties.language_unit_index & 0x03u); }
float diag_float(size_t offset) {
  float v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(&diag) + offset, 4);
  return v;
}
int32_t mm(float metres) { return int32_t(metres * 1000.0f); }
uint8_t units_of(uint8_t k) { return k < MAX_SECTIONS ? diag.Side_Table[k] : 0; }
uint16_t all_units() {
  uint16_t u = 0;
  for (uint8_t k = 0; k < shape_.sections; ++k) u = uint16_t(u + units_of(k));
  return u ? u : 1;
}
float working_width() { return diag_float(offsetof(_diag, working_width_f)); }
float section_width(uint8_t k) { return working_width() * float(units_of(k)) / float(all_units()); }
// Centre of section k across the boom, from its left end, plus the
// boom's own lateral offset (metres, right positive).
float section_y(uint8_t k) {
  float left = 0;
  for (uint8_t i = 0; i < k; ++i) left += section_width(i);
  return diag_float(offsetof(_diag, Booms_MostRightYOffset_f)) - working_width() / 2.0f + left +
         section_width(k) / 2.0f;
}
float nozzle_width() { return working_width() / float(shape_.nozzles); }
float x_sign() { return diag.machine_category == 0 ? -1.0f : 1.0f; } // trailed: behind the connector

// Servers of version 4 or later know the setpoint work-state DDIs (289 and
// the condensed 290..305); an older one switches sections by the actual
// ones, settable. New_Work_State_DDI gives every server the setpoint DDIs.
constexpr uint8_t kSetpointWorkStateVersion = 4;
bool setpoint_ddis(uint8_t tc) {
  const uint8_t v = tc < PDAT_DEVICE_MAX ? PDAT_ControllerVersion[tc] : 0xFFu;
  return New_Work_State_DDI || (v != 0xFFu && v >= kSetpointWorkStateVersion);
}

// Whether the work-state object with template identifier `id` goes into
// the description for server tc (any other object always does). With the
// condensed work state (CWS_Mode) the boom carries the states of its
// sections, one setpoint and one actual object per 16, and the sections
// and nozzles carry none: an element with a condensed work state has no
// individual work states below it. Otherwise each section (each nozzle in
// single-nozzle mode, where the sections are not switched one by one)
// carries its own. For an older server the setpoint object is sent under
// the actual DDI (UI_BuildDPDVariableDescription): the actual object it
// replaces is left out, so that each element has each DDI once.
bool keep_object(uint8_t tc, uint16_t id) {
  const bool cws = CWS_Mode != 0, setpoints = setpoint_ddis(tc);
  if (id >= SPR_DD_ID_CWS_SETPOINT && id < SPR_DD_ID_CWS_SETPOINT + SPR_DD_CWS_OBJECTS)
    return cws && id - SPR_DD_ID_CWS_SETPOINT < shape_.cws;
  if (id >= SPR_DD_ID_CWS_ACTUAL && id < SPR_DD_ID_CWS_ACTUAL + SPR_DD_CWS_OBJECTS)
    return cws && id - SPR_DD_ID_CWS_ACTUAL < shape_.cws && setpoints;
  switch (id) {
  case SPR_DD_ID_SECTION_SETPOINT_STATE:
    return !cws && !pnv_mode;
  case SPR_DD_ID_NOZZLE_SETPOINT_STATE:
    return !cws;
  case SPR_DD_ID_SECTION_STATE:
    return !cws && (setpoints || pnv_mode);
  case SPR_DD_ID_NOZZLE_STATE:
    return !cws && setpoints;
  default:
    return true;
  }
}

} // namespace

uint8_t SPR_NextDescriptionPart(uint8_t* index, uint8_t* category, uint8_t* change_string) {
  shape_ = Shape{};
  shape_.sections = SPR_DescribedSections();
  shape_.nozzles = SPR_DescribedNozzles();
  shape_.boom = uint8_t(diag.Boom_Mode_Index & 0x7Fu);
  shape_.boom = shape_.boom ? uint8_t(shape_.boom - 1u) : 0u;
  uint8_t next = 0, cat = 0;
  switch (*index) {
  case SPR_DD_PART_DEVICE:
    next = uint8_t(SPR_DD_PART_MACHINE_METRIC + (unit_index() > 2 ? 0 : unit_index()));
    cat = PDAT_DD_CATEGORY_MACHINE;
    break;
  case SPR_DD_PART_MACHINE_METRIC:
  case SPR_DD_PART_MACHINE_METRIC + 1:
  case SPR_DD_PART_MACHINE_METRIC + 2:
    next = SPR_DD_PART_TANK;
    cat = PDAT_DD_CATEGORY_PRESENTATION;
    break;
  case SPR_DD_PART_TANK:
    next = any_section_rate_control() ? SPR_DD_PART_SECTIONS_RATES : SPR_DD_PART_SECTIONS;
    cat = PDAT_DD_CATEGORY_SECTIONS;
    break;
  case SPR_DD_PART_SECTIONS:
  case SPR_DD_PART_SECTIONS_RATES:
    if (pnv_mode) {
      next = SPR_DD_PART_NOZZLES;
      cat = PDAT_DD_CATEGORY_NOZZLES;
    }
    break;
  default:
    break;
  }
  if (!next) return 0;
  *index = next;
  *category = cat;
  *change_string = next == SPR_DD_PART_NOZZLES ? PDAT_DD_DESIGNATOR_COPY : PDAT_DD_DESIGNATOR_STRINGS;
  return 1;
}

uint8_t SPR_BuildDeviceElement(uint8_t tc, uint8_t index, uint8_t category, uint16_t object, PDAT_DETObject* det) {
  Printf("\r\nDET %u ", unsigned(det->id));
  if (index >= SPR_DD_PART_MACHINE_METRIC && index <= SPR_DD_PART_MACHINE_METRIC + 2 && object == 3) {
    // The boom: one condensed work-state pair per 16 sections.
    const uint16_t units = pnv_mode ? shape_.nozzles : shape_.sections;
    uint8_t need = uint8_t((units + 15u) / 16u);
    if (need > SPR_DD_CWS_OBJECTS) need = SPR_DD_CWS_OBJECTS;
    shape_.cws = need;
    Printf(" boom %u CWS", unsigned(need));
  }
  // The work-state objects this server does not get leave the children.
  uint16_t kept = 0;
  for (uint16_t i = 0; i < det->child_count && i < PDAT_DET_MAX_CHILDREN; ++i)
    if (keep_object(tc, det->children[i])) det->children[kept++] = det->children[i];
  det->child_count = kept;
  if (category != PDAT_DD_CATEGORY_SECTIONS && category != PDAT_DD_CATEGORY_NOZZLES) return PDAT_DD_KEEP;
  // A section (or nozzle) element: its copy for the section being emitted.
  const uint16_t k = shape_.copy;
  const uint16_t offset = uint16_t(SPR_DD_ID_STEP * k);
  det->id = uint16_t(det->id + offset);
  for (uint16_t i = 0; i < det->child_count && i < PDAT_DET_MAX_CHILDREN; ++i)
    det->children[i] = uint16_t(det->children[i] + offset);
  det->element_number =
      uint16_t((category == PDAT_DD_CATEGORY_SECTIONS ? SPR_ELEMENT_FIRST_SECTION : SPR_ELEMENT_FIRST_NOZZLE) + k);
  det->number = uint16_t(k + 1u);
  return PDAT_DD_GROUP_START;
}

uint8_t SPR_BuildProcessDataObject(uint8_t tc, uint8_t category, uint16_t* id, uint16_t* ddi, uint8_t* properties,
                                   uint8_t* triggers) {
  if (!keep_object(tc, *id)) return PDAT_DD_DROP;
  if (category == PDAT_DD_CATEGORY_SECTIONS || category == PDAT_DD_CATEGORY_NOZZLES)
    *id = uint16_t(*id + SPR_DD_ID_STEP * shape_.copy);
  if (PDAT_IsDataLoggerDevice(tc)) *properties = uint8_t(*properties & ~kPropertySettable);
  if (setpoint_ddis(tc)) return PDAT_DD_KEEP;
  // Servers before the setpoint work-state DDIs set the actual ones.
  const uint16_t old = *ddi;
  if (old == ISOBUS_DDI_SETPOINT_WORK_STATE) {
    *ddi = ISOBUS_DDI_ACTUAL_WORK_STATE;
  } else if (old >= ISOBUS_DDI_SETPOINT_CONDENSED_WORK_STATE_1_16 &&
             old <= ISOBUS_DDI_SETPOINT_CONDENSED_WORK_STATE_LAST) {
    *ddi =
        uint16_t(ISOBUS_DDI_ACTUAL_CONDENSED_WORK_STATE_1_16 + (old - ISOBUS_DDI_SETPOINT_CONDENSED_WORK_STATE_1_16));
  } else {
    return PDAT_DD_KEEP;
  }
  Printf("\r\n new DDI %u<= old %u RD attributs", unsigned(*ddi), unsigned(old));
  *properties = uint8_t(*properties | kPropertyDefaultSet);
  *triggers = uint8_t(*triggers | kTriggerTime | kTriggerOnChange);
  return PDAT_DD_KEEP;
}

uint8_t SPR_BuildDeviceProperty(uint8_t category, uint16_t* id, uint16_t* ddi, int32_t* value, uint16_t* number) {
  const bool repeated = category == PDAT_DD_CATEGORY_SECTIONS || category == PDAT_DD_CATEGORY_NOZZLES;
  const uint16_t k = shape_.copy;
  if (repeated) {
    *id = uint16_t(*id + SPR_DD_ID_STEP * k);
    *number = uint16_t(k + 1u);
  }
  const bool section = category == PDAT_DD_CATEGORY_SECTIONS, nozzle = category == PDAT_DD_CATEGORY_NOZZLES;
  switch (*ddi) {
  case ISOBUS_DDI_MAXIMUM_WORKING_WIDTH:
    *value = section ? mm(section_width(uint8_t(k))) : nozzle ? mm(nozzle_width()) : mm(working_width());
    break;
  case ISOBUS_DDI_MAXIMUM_VOLUME_CONTENT:
    *value = mm(tank_contents_max_table_f[0]);
    break;
  case ISOBUS_DDI_DEVICE_ELEMENT_OFFSET_X:
    *value = section  ? mm(diag_float(offsetof(_diag, Section_XOffset_Booms_f) + 4u * (k < MAX_SECTIONS ? k : 0)))
             : nozzle ? 0
                      : mm(x_sign() * diag_float(offsetof(_diag, Booms_XOffset_f)));
    break;
  case ISOBUS_DDI_DEVICE_ELEMENT_OFFSET_Y:
    *value = section  ? mm(section_y(uint8_t(k)))
             : nozzle ? mm(diag_float(offsetof(_diag, Booms_MostRightYOffset_f)) - working_width() / 2.0f +
                           nozzle_width() * (float(k) + 0.5f))
                      : mm(diag_float(offsetof(_diag, Booms_MostRightYOffset_f)));
    break;
  case ISOBUS_DDI_DEVICE_ELEMENT_OFFSET_Z: // the last property of a section or nozzle
    *value = 0;
    if (repeated) {
      const uint16_t copies = section ? shape_.sections : shape_.nozzles;
      if (section) Printf("\r\nSECT= %u ", unsigned(k + 1u));
      if (k + 1u < copies) {
        ++shape_.copy;
        return PDAT_DD_REPEAT;
      }
      shape_.copy = 0;
    }
    break;
  default:
    break;
  }
  return PDAT_DD_CONTINUE;
}

void SPR_StructureLabel(uint8_t tc, uint8_t* label) {
  const uint8_t s = SPR_DescribedSections();
  for (uint8_t k = 0; k < s; ++k) label[k % 4u] = uint8_t(label[k % 4u] + (k / 4u + 1u) * diag.Side_Table[k]);
  uint32_t e = uint32_t(int32_t(working_width() * 100.0f));
  e += uint32_t(int32_t(diag_float(offsetof(_diag, Booms_XOffset_f)) * 1000.0f * float(diag.machine_category + 1)));
  e += uint32_t(int32_t(diag_float(offsetof(_diag, Connector_1_XOffset_f)) * 1000.0f));
  e += uint32_t(int32_t(diag_float(offsetof(_diag, Booms_MostRightYOffset_f)) * 1000.0f));
  for (uint8_t k = 0; k < s; ++k)
    e += uint32_t(int32_t(diag_float(offsetof(_diag, Section_XOffset_Booms_f) + 4u * k) * 1000.0f));
  if (pnv_mode)
    e += (SRC_by_sensors_option_active || SRC_by_TC_option_active || Section_Is_Off_When_0lha) ? 0x300000u : 0x100000u;
  if (CWS_Mode) e += 0x400000u;
  label[0] = uint8_t(label[0] * 2u);
  if (setpoint_ddis(tc)) ++label[0];
  if (DDOP_with_2nd_Connector) ++label[0];
  if (DDOP_with_nozzles_as_unit) ++label[0];
  label[4] = uint8_t(e);
  label[5] = uint8_t(e >> 8);
  label[6] = uint8_t((e + uint32_t(unit_index()) * 0x400000u) >> 16);
  if (unit_index() == 1 || unit_index() == 2)
    Printf("\r\n imperial pool required for %s", unit_index() == 1 ? " UK !!!" : " US !!!");
}

void SPR_DeviceDesignator(uint8_t* length, uint8_t* designator) {
  if (diag.FixedCfg.Function_Instance != 0 && *length > 0) designator[*length - 1u] = '2';
}

void SPR_VersionMessageData(uint8_t* d) {
  const uint8_t v[7] = {3, 0xFF, 0x15, 0x00, 1, 18, 1};
  memcpy(d, v, 7);
}

void SPR_TaskControllerVersion(uint8_t tc, uint8_t version, uint8_t booms, uint8_t sections) {
  Printf("\r\n TC=%u, Ver=%u, Booms=%u, Sections=%u", unsigned(tc), unsigned(version), unsigned(booms),
         unsigned(sections));
}
