// One-minute data records (SPR_DataRegistration.h): the spraying task opens
// the current record at its start and, every second while spraying with a
// pressure sensor, adds the pressure and the water flow; each 10-second
// slot takes the averages, each complete minute is appended (206 bytes,
// CRC-16 over the first 204) to a ring memory of the serial flash (sectors
// 30 and 31, definition in FRAM at 2160; 318 records a sector, never across
// a sector's end). The operator browses the newest 60 records, newest
// first; a record whose CRC fails is neither counted nor shown.
//
// Kernel objects: the ring (appends and reads through the PROM task under
// resource 9). The record being filled is the spraying task's (under
// resource 20 for its wake-up); the browsing state and the selected record
// are the process task's, which reads the ring itself; the last-minute copy
// is written by the spraying task and read whole by the process task's page
// only (a torn copy shows one slot late at worst).
//
// The logged records page (data mask 14013, soft key mask 649), the process
// task's: page 1 the minute being filled, page 2 the stored records, one at
// a time; the date, hour and a row per 10-second slot (the slot's value in
// the operator's unit, the slot being filled, or nothing), the record's
// number of those stored; the next/previous keys (7, 8) and the back key
// (10: the page key when records are stored).
#include "SPR_DataRegistration.h"

#include <stdio.h>
#include <string.h>

#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_Ring.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "UI_Diag.h"
#include "UI_PoolObjects.h"
#include "UI_SoftkeyMasks.h"
#include "Units.h"
#include "SPR_Hooks.h"

_1_Minute_Data_Registration Current_data_registation_minute, Last_data_registation_minute,
    Selected_data_registation_minute;
uint8_t Current_registration_counter, RB_App_stuff_first_element;
uint8_t RB_App_id = RING_NO_RING, RB_App_is_ready, RB_App_element_stored = 255, RB_App_element_stored_displayed,
        RB_App_element_stored_background = 1, RB_App_Page_Index_DataRegistration = 1,
        RB_App_Max_Page_Index_DataRegistration = 1, RB_App_Selected_Data_category = 1;
int32_t RB_App_size, RB_App_offset;
uint8_t RB_displayed_sample_old = 255, RB_App_element_stored_old = 255, RB_App_element_stored_displayed_old = 255,
        RB_App_Selected_Data_category_old = 255, RB_App_DataRegistration_Page_is_ready;

namespace {

constexpr uint16_t kRecord = sizeof(_1_Minute_Data_Registration);
constexpr uint16_t kRingDefinition = 2160;
constexpr uint8_t kRingFirstSector = 30, kRingSectors = 2;
constexpr uint8_t kSlotSeconds = 10, kMinute = 60;
constexpr uint8_t kPageLastMinute = 1, kPageStored = 2;
constexpr uint8_t kCategoryPressure = 1, kCategoryFirstFlow = 2, kCategoryLastFlow = 5; // water, chemicals 1..4
// The units rows of the slots' values (numbers 1678-1683), by slot.
constexpr uint8_t kSlotUnitsRow = 57;
constexpr uint16_t kNoObject = 0xFFFF;
constexpr uint8_t kKeyNext = 7, kKeyPrevious = 8;
// What the page shows now: a redraw when any of it changed.
_1_Minute_Data_Registration drawn_record;

_Average_Data Average_Data_Table[RB_APP_VALUES];

uint16_t record_crc(const _1_Minute_Data_Registration& r) {
  return CRC16_CalculateChecksum(reinterpret_cast<const uint8_t*>(&r), kRecord - 2u, 0);
}

void clear_values(_1_Minute_Data_Registration& r) {
  const float none = RB_APP_NO_VALUE;
  for (uint8_t d = 0; d < RB_APP_SLOTS; ++d)
    for (uint8_t i = 0; i < RB_APP_VALUES; ++i) memcpy(&r.Data_set[d].Item[i], &none, sizeof none);
}

void clear_sums() {
  for (_Average_Data& a : Average_Data_Table) a = {0.0f, 0};
}

void two_digits(char* at, unsigned v) {
  at[0] = char('0' + (v / 10u) % 10u);
  at[1] = char('0' + v % 10u);
}

void stamp(_1_Minute_Data_Registration& r) {
  const DateTime& t = ISO_Application.Time;
  two_digits(r.date, t.day);
  r.date[2] = '/';
  two_digits(r.date + 3, t.month);
  r.date[5] = '/';
  two_digits(r.date + 6, unsigned(t.year) % 100u);
  two_digits(r.hour, t.hour);
  r.hour[2] = ':';
  two_digits(r.hour + 3, t.minute);
}

// The record at `offset` read into `r` and its CRC matching.
bool read_checked(int32_t offset, _1_Minute_Data_Registration& r) {
  return offset >= 0 && RING_ReadDirectData(RB_App_id, uint32_t(offset), kRecord, reinterpret_cast<uint8_t*>(&r)) &&
         record_crc(r) == r.CRC_data;
}

// Offset of record number n (1 = newest), negative when the ring holds less.
int32_t offset_of(uint8_t n) {
  int32_t o = RB_App_size - int32_t(kRecord);
  for (uint8_t i = 1; i < n && o >= 0; ++i) o = RB_App_compute_previous_offset(o);
  return o;
}

} // namespace

void RB_App_initialize(void) {
  RB_App_id = RING_NO_RING;
  // Opened only where records are kept (the record option and a pressure
  // sensor): a ring opened for nothing takes two sectors.
  if (SERVICE_IsReady(SERVICE_RINGMEM_READY) && SERVICE_IsReady(SERVICE_PROM_READY) && (diag.Pressure_Config & 0x80u))
    RB_App_id =
        RING_InitializeMemory(RING_MGT_IN_FRAM, kRingDefinition, RING_SPLIT_DATA, 0, kRingFirstSector, kRingSectors);
  RB_App_is_ready = RB_App_id != RING_NO_RING ? 1u : 0u;
  RB_App_element_stored = RB_App_is_ready ? 0u : 255u;
}

uint8_t RB_App_Data_registration(uint8_t event) {
  _1_Minute_Data_Registration& c = Current_data_registation_minute;
  if (event == 1) {
    // The operator interface opens the ring at the configuration's load,
    // which may come before the ring services are up: then here.
    if (!RB_App_is_ready) RB_App_initialize();
    clear_sums();
    Current_registration_counter = 1;
    RB_App_stuff_first_element = 1;
    c.id = RB_APP_RECORD_ID;
    clear_values(c);
    clear_values(Last_data_registation_minute);
    clear_values(Selected_data_registation_minute);
    c.size = c.sample = 0;
    return 255;
  }
  if (event != 2) return 255;
  if (Current_registration_counter == 1) stamp(c);
  if (RB_App_stuff_first_element) {
    RB_App_stuff_first_element = 0;
    const uint8_t s = ISO_Application.Time.second;
    if (s != 0 && s < kMinute) {
      Current_registration_counter = s;
      if ((s - 1) / kSlotSeconds > 0) c.sample = uint8_t((s - 1) / kSlotSeconds);
    }
  }
  if (Current_registration_counter % kSlotSeconds == 0 && c.sample < RB_APP_SLOTS) {
    for (uint8_t i = 0; i < RB_APP_VALUES; ++i) {
      const _Average_Data& a = Average_Data_Table[i];
      const float average = a.sample ? a.data / float(a.sample) : 0.0f;
      memcpy(&c.Data_set[c.sample].Item[i], &average, sizeof average);
    }
    clear_sums();
    ++c.sample;
    c.size = uint8_t(c.sample * sizeof(_Data_set));
    Last_data_registation_minute = c;
  }
  if (Current_registration_counter >= kMinute) {
    (void)RB_App_write_sample();
    clear_values(c);
    Current_registration_counter = 0;
    c.sample = 0;
  }
  ++Current_registration_counter;
  return 255;
}

void RB_App_add_value(float value, uint8_t index) {
  if (index >= RB_APP_VALUES) return;
  Average_Data_Table[index].data += value;
  ++Average_Data_Table[index].sample;
}

void RB_App_Data_add_values(float pressure, float water_lmin) {
  RB_App_add_value(pressure, 0);
  RB_App_add_value(water_lmin, 1);
}

uint8_t RB_App_write_sample(void) {
  _1_Minute_Data_Registration& c = Current_data_registation_minute;
  c.CRC_data = record_crc(c);
  if (!RB_App_is_ready) return 0;
  const uint8_t r = RING_AppendData(RB_App_id, kRecord, reinterpret_cast<const uint8_t*>(&c));
  if (r && RB_App_Page_Index_DataRegistration == kPageStored) {
    (void)RB_App_read_all_sample_and_check_it();
    (void)RB_App_read_sample();
  }
  return r;
}

int32_t RB_App_compute_previous_offset(int32_t offset) {
  if (!RB_App_is_ready) return offset;
  const int32_t p = offset - int32_t(kRecord);
  if (p < 0) return p;
  const int32_t r = (p % int32_t(RING_SECTOR_SIZE)) % int32_t(kRecord);
  return p - r;
}

uint8_t RB_App_read_all_sample_and_check_it(void) {
  if (!RB_App_is_ready) {
    RB_App_element_stored = 255;
    return 0;
  }
  RB_App_element_stored = 0;
  RB_App_size = RING_GetDataSize(RB_App_id);
  uint8_t visited = 0;
  _1_Minute_Data_Registration r;
  for (int32_t o = RB_App_size - int32_t(kRecord); visited < RB_APP_BROWSED_MAX && o >= 0;
       o = RB_App_compute_previous_offset(o)) {
    ++visited;
    if (read_checked(o, r)) ++RB_App_element_stored;
  }
  return visited;
}

uint8_t RB_App_read_sample(void) {
  if (!RB_App_is_ready || RB_App_element_stored_background == 0) return 0;
  const int32_t o = offset_of(RB_App_element_stored_background);
  _1_Minute_Data_Registration r;
  if (!read_checked(o, r)) return 0;
  RB_App_offset = o;
  Selected_data_registation_minute = r;
  return 1;
}

uint8_t RB_App_get_element_stored(void) { return RB_App_element_stored == 255 ? 0u : RB_App_element_stored; }

uint8_t RB_App_increase_index(void) {
  if (!RB_App_is_ready || RB_App_get_element_stored() == 0) return 0;
  const uint8_t n = RB_App_get_element_stored();
  RB_App_element_stored_background =
      RB_App_element_stored_background >= n ? 1u : uint8_t(RB_App_element_stored_background + 1u);
  return RB_App_element_stored_background;
}

uint8_t RB_App_decrease_index(void) {
  if (!RB_App_is_ready || RB_App_get_element_stored() == 0) return 0;
  const uint8_t n = RB_App_get_element_stored();
  RB_App_element_stored_background =
      RB_App_element_stored_background <= 1u ? n : uint8_t(RB_App_element_stored_background - 1u);
  return RB_App_element_stored_background;
}

uint8_t RB_App_Get_mask_page_index(void) { return RB_App_Page_Index_DataRegistration; }

// ---- the logged records page

void RB_App_ManageDataRegistrationMaskDisplay(uint8_t code) {
  switch (code) {
  case 0:
    RB_App_DataRegistration_Page_is_ready = 1;
    RB_App_Page_Index_DataRegistration = kPageLastMinute;
    RB_App_Max_Page_Index_DataRegistration = 1;
    break;
  case 1:
    RB_App_Page_Index_DataRegistration = kPageLastMinute;
    (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, 1);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_COUNT, RB_App_Max_Page_Index_DataRegistration);
    SPR_OperatorKeys().key_inactive(UI_SKM_LOGGED_RECORDS, kKeyNext, 1, 0);
    SPR_OperatorKeys().key_inactive(UI_SKM_LOGGED_RECORDS, kKeyPrevious, 1, 0);
    (void)VT_HideShowObject(UI_OBJ_RECORD_NUMBER, 0);
    break;
  case 2: {
    RB_App_Page_Index_DataRegistration = kPageStored;
    (void)VT_ChangeNumericValue(UI_NV_PAGE_SHOWN, 2);
    (void)VT_ChangeNumericValue(UI_NV_PAGE_COUNT, RB_App_Max_Page_Index_DataRegistration);
    const bool browse = RB_App_get_element_stored() > 1u;
    for (uint8_t key : {kKeyNext, kKeyPrevious}) {
      if (browse)
        SPR_OperatorKeys().key_active(UI_SKM_LOGGED_RECORDS, key, 1, 0);
      else
        SPR_OperatorKeys().key_inactive(UI_SKM_LOGGED_RECORDS, key, 1, 0);
    }
    (void)VT_HideShowObject(UI_OBJ_RECORD_NUMBER, 1);
    break;
  }
  default:
    break;
  }
}

namespace {

// The slot rows, the date and the hour of record `r`.
void draw_record(const _1_Minute_Data_Registration& r, uint8_t page) {
  const uint8_t category = RB_App_Selected_Data_category;
  (void)VT_HideShowObject(UI_OBJ_RECORD_CATEGORY, category == kCategoryPressure ? 1u : 0u);
  for (uint8_t d = 0; d < RB_APP_SLOTS; ++d) {
    float v;
    memcpy(&v, &r.Data_set[d].Item[0], sizeof v);
    uint16_t shown = kNoObject;
    const bool refilled = page == kPageLastMinute && r.sample >= RB_APP_SLOTS && d == 0;
    if (category == 0u) {
      shown = kNoObject;
    } else if (d < r.sample && v >= 0.0f && !refilled) {
      if (category == kCategoryPressure) {
        shown = uint16_t(UI_OBJ_RECORD_SLOT_VALUE + d);
        unitsChangeNumericValue(uint8_t(kSlotUnitsRow + d), v);
      }
    } else if (d == r.sample || refilled) {
      shown = UI_OBJ_RECORD_SLOT_FILLING;
    }
    (void)VT_ChangeNumericValue(uint16_t(UI_PTR_RECORD_SLOT + d), shown);
  }
  (void)VT_ChangeStringValue(UI_SV_RECORD_DATE, r.date, sizeof r.date);
  (void)VT_ChangeStringValue(UI_SV_RECORD_HOUR, r.hour, sizeof r.hour);
}

} // namespace

void RB_App_update_element(uint8_t event) {
  if (event == 1) {
    RB_App_element_stored_displayed = 0;
    RB_displayed_sample_old = RB_App_element_stored_old = RB_App_element_stored_displayed_old =
        RB_App_Selected_Data_category_old = 255;
    RB_App_element_stored_background = 1;
    (void)RB_App_read_all_sample_and_check_it();
    if (!RB_App_DataRegistration_Page_is_ready) {
      RB_App_ManageDataRegistrationMaskDisplay(0);
      RB_App_Selected_Data_category = kCategoryPressure;
    }
    RB_App_Max_Page_Index_DataRegistration = RB_App_get_element_stored() ? 2u : 1u;
    RB_App_ManageDataRegistrationMaskDisplay(1);
    const bool one_page = RB_App_Max_Page_Index_DataRegistration == 1u;
    (void)VT_HideShowObject(UI_OBJ_PAGE_INDICATOR, one_page ? 0u : 1u);
    return;
  }
  if (event == 3) {
    if (RB_App_Page_Index_DataRegistration == kPageLastMinute) {
      RB_App_element_stored_displayed = RB_App_element_stored_background;
      (void)RB_App_read_all_sample_and_check_it();
      (void)RB_App_read_sample();
      RB_App_ManageDataRegistrationMaskDisplay(2);
    } else {
      RB_App_element_stored_background = RB_App_element_stored_displayed;
      RB_App_element_stored_displayed = 0;
      RB_App_ManageDataRegistrationMaskDisplay(1);
    }
    return;
  }
  if (event != 2) return;
  const uint8_t page = RB_App_Page_Index_DataRegistration;
  // The spraying task writes the last minute's copy; a copy read here may
  // be torn, which a later refresh mends.
  const _1_Minute_Data_Registration r =
      page == kPageStored ? Selected_data_registation_minute : Last_data_registation_minute;
  if (r.sample != RB_displayed_sample_old || RB_App_element_stored_displayed != RB_App_element_stored_displayed_old ||
      RB_App_Selected_Data_category != RB_App_Selected_Data_category_old || memcmp(&r, &drawn_record, sizeof r) != 0) {
    draw_record(r, page);
    drawn_record = r;
    RB_displayed_sample_old = r.sample;
  }
  if (RB_App_element_stored != RB_App_element_stored_old) {
    RB_App_element_stored_old = RB_App_element_stored;
    (void)VT_ChangeNumericValue(UI_NV_RECORDS_STORED, RB_App_get_element_stored());
  }
  if (RB_App_element_stored_displayed != RB_App_element_stored_displayed_old) {
    RB_App_element_stored_displayed_old = RB_App_element_stored_displayed;
    (void)VT_ChangeNumericValue(UI_NV_RECORD_SHOWN, RB_App_element_stored_displayed);
  }
  if (RB_App_Selected_Data_category != RB_App_Selected_Data_category_old) {
    const uint8_t c = RB_App_Selected_Data_category;
    uint16_t picture = kNoObject;
    if (c == kCategoryPressure)
      picture = UI_PIC_RECORD_PRESSURE;
    else if (c >= kCategoryFirstFlow && c <= kCategoryLastFlow)
      picture = UI_PIC_RECORD_FLOW;
    (void)VT_ChangeNumericValue(UI_PTR_RECORD_CATEGORY_PICTURE, picture);
  }
  RB_App_Selected_Data_category_old = RB_App_Selected_Data_category;
}

uint8_t RB_App_browse(uint8_t older) {
  if (RB_App_Page_Index_DataRegistration != kPageStored || RB_App_get_element_stored() < 2u) return 0;
  const uint8_t n = older ? RB_App_increase_index() : RB_App_decrease_index();
  if (n == 0u) return 0;
  (void)RB_App_read_sample();
  RB_App_element_stored_displayed = n;
  return n;
}
