// The single-nozzle switching device (SPR_SingleNozzle.h): the parameter
// frames it asks for and the wanted state of its nozzles. Nozzle states
// leave only once the device received its configuration, its holder
// orientation and the reserved frames; a state frame is sent when one of
// its bytes changed or when forced (every 2 s), and its last sent bytes
// are kept only when the frame was handed to the bridge task.
// Guard: the spraying task under resource 20 (`Pnv_data_old`,
// `PNV_Parameter_Requested`; the operator interface clears them at start
// before the task runs).
#include "SPR_SingleNozzle.h"

#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Message.h"
#include "CL_MsgPool.h"
#include "CL_Service.h"
#include "ECU_Definition.h"
#include "QMRIII_I_Sensors.h"
#include "SPR_DataRegistration.h"
#include "TDX_Task.h"
#include "UI_Process.h"
#include "SPR_Startup.h"
#include "SPR_Nozzles.h"
#include "SPR_Sections.h"
#include "SPR_SprayingControl.h"
#include "SPR_Units.h"
#include "UI_Diag.h"
#include "cmx_kernel.h"
#include "cmx_mem.h"

// State of this module that its neighbours read (extern in their headers).
uint8_t Pnv_data_old[128];
uint8_t PNV_Parameter_Requested;

uint8_t PNV_number_of_sections;
uint8_t NozzleLed_mode, NozzleLed_ManualOn;

namespace {

constexpr uint8_t kPartnerIds = 48;
constexpr uint8_t kFlagsAll = 0xFF, kFlagsAsSection = 0x7F, kFlagElectric = 0x20;
constexpr uint8_t kOrientationBytes = sizeof(diag.Pnv_Holder_Orientation);

bool partner_connected(uint8_t p) { return p < kPartnerIds && ADRMG_IsPartnerConnected(p); }

// The device's partner: the bridge when connected, else the member.
bool device(uint8_t* address, uint8_t* bus) {
  if (ISO_Application.SA_Value == 0xFE) return false;
  uint8_t p = PNVBridge_PartnerId;
  if (!partner_connected(p)) p = PNVMember_PartnerId;
  if (!partner_connected(p)) return false;
  *address = ADRMG_GetPartnerAddress(p);
  *bus = ADRMG_GetPartnerBusIdentifier(p);
  return *address < 0xFE && *bus != 255;
}

// One PROPRIETARY A frame to the device; true once handed to the bridge task.
bool send(const uint8_t data[8]) {
  uint8_t address, bus;
  if (!device(&address, &bus)) return false;
  uint8_t* b = nullptr;
  if (k_mem_fb_get_s(&MSG_POOL, &b) != 0u || !b) return false;
  CL_Message& m = *reinterpret_cast<CL_Message*>(b);
  memset(&m, 0, CL_MSG_SIZE);
  _iso_frame& f = m.ISO_msg;
  f.SourceAddress = ISO_Application.SA_Value;
  f.PDU_Specific = address;
  f.PDU_Format = uint8_t(CL_PROPRIETARY_A_PGN >> 8);
  f.Priority = 7;
  f.dlc = 8;
  memcpy(f._data, data, 8);
  f.Bus_ID = bus;
  f.msg_type = EXTERNAL_MESSAGE;
  if (BRIDGE_SendMesgToTask(b) != K_OK) {
    k_mem_fb_release_s(&MSG_POOL, b);
    return false;
  }
  return true;
}

uint8_t section_count() { return anz_teilbreiten_total_b <= MAX_SECTIONS ? anz_teilbreiten_total_b : MAX_SECTIONS; }

uint8_t nozzle_count() {
  const uint16_t n = diag.anz_duesen_total_i;
  PNV_number_of_sections = uint8_t(n > PNV_MAX_NOZZLES ? PNV_MAX_NOZZLES : n);
  return PNV_number_of_sections;
}

uint32_t low_bits(uint16_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; }

// The nozzles of each section. Section control gives them; without it
// (every word 0) a section holds the nozzles of its units' areas, or its
// units' share of the nozzle total when the areas hold none.
void section_nozzles(uint32_t full[MAX_SECTIONS]) {
  bool given = false;
  for (uint8_t s = 0; s < MAX_SECTIONS; ++s) {
    full[s] = GPS_FullActiveNozzleMask[s];
    given = given || full[s] != 0;
  }
  if (given) return;
  const uint16_t per_unit = side_total_b ? uint16_t(diag.anz_duesen_total_i / side_total_b) : 0;
  uint8_t unit = 0;
  for (uint8_t s = 0; s < section_count(); ++s) {
    uint16_t n = 0, share = 0;
    for (uint8_t k = 0; k < diag.Side_Table[s]; ++k, ++unit) {
      share = uint16_t(share + per_unit);
      if (unit < SU_MAX)
        for (uint8_t a = 0; a < SU_AREAS; ++a) n = uint16_t(n + SU_Areas[unit][a].Nozzle_number);
    }
    full[s] = low_bits(n ? n : share);
  }
}

bool spraying_allowed() {
  return (SPR_IntrlCtrlBool && !CloseSectionWhenSuspendedSpraying) || controlling_bool || LetSectionPermanentlyOpen;
}

// The section's readiness for `on`: its own delay rule while the device
// alone switches the boom; the section valve's state while the section
// valves run too (their drive owns the delay timers then).
bool section_ready(uint8_t count_down, uint8_t s, bool on) {
  if (pnv_also_drives_normal_outputs) return ((SectionValves.progress[s] & VALVE_OPENING) != 0) == on;
  return SPR_AppplySectionsOnOffDelay(count_down, s, on ? 1u : 0u) != 0;
}

// The holder positions a nozzle of section `s` opens: the boom's selection,
// or the section's own selection when sections vary by nozzles.
uint8_t positions(uint8_t s, bool per_section) {
  return uint8_t((per_section && s < MAX_SECTIONS ? Vario_section_selection_mask[s] : selection_mask) & 0x0Fu);
}

void emit_states(uint8_t force, uint8_t count_down, bool per_section) {
  if ((PNV_Parameter_Requested & PNV_SENT_ALL) != PNV_SENT_ALL) return;
  const bool as_section = pnv_as_section_mode != 0;
  const uint8_t sections = section_count();
  const uint8_t n = as_section ? sections : nozzle_count();
  if (n == 0) return;
  uint32_t full[MAX_SECTIONS];
  section_nozzles(full);
  const bool allowed = spraying_allowed();
  const uint32_t spraying = ActiveSectionsMask & NonNullRateSectionsMask & TELDRIX_SectionMask;
  uint8_t bytes[7] = {};
  uint8_t s = 0, bit = 0;
  int entered = -1;
  bool wanted = false, ready = false;
  for (uint8_t k = 1; k <= n; ++k) {
    bool belongs = true;
    if (as_section) {
      s = uint8_t(k - 1);
    } else {
      // A nozzle outside every section's word stays off.
      while (s < sections && (bit >= 32 || !(full[s] & (1u << bit)))) {
        ++s;
        bit = 0;
      }
      belongs = s < sections;
    }
    bool on = false;
    if (belongs) {
      const uint32_t sb = 1u << s;
      const bool locked = (LockedOn_SectionsMask & sb) != 0;
      if (int(s) != entered) {
        entered = s;
        const bool any_nozzle = (GPS_ActiveNozzleMask[s] & full[s]) != 0;
        wanted = (spraying & sb) && allowed && (as_section || !GPS_Sections_Selection || any_nozzle || locked);
        ready = section_ready(count_down, s, wanted);
      }
      const bool nozzle_wanted =
          as_section || !GPS_Sections_Selection || (GPS_ActiveNozzleMask[s] & (1u << bit)) || locked;
      on = wanted ? (nozzle_wanted && ready) : !ready;
      if (!as_section) ++bit;
    }
    const uint8_t position = uint8_t(k - 1) % PNV_NOZZLES_PER_FRAME;
    if (on) {
      const uint8_t nibble = positions(s, per_section);
      bytes[position / 2] |= uint8_t((k & 1u) ? nibble << 4 : nibble);
    }
    if (position == PNV_NOZZLES_PER_FRAME - 1 || k == n) {
      const uint8_t frame = uint8_t((k - 1) / PNV_NOZZLES_PER_FRAME);
      uint8_t* old = &Pnv_data_old[frame * 7u];
      if (force || memcmp(old, bytes, 7) != 0) {
        uint8_t data[8] = {uint8_t(PNV_CMD_STATE + frame)};
        memcpy(data + 1, bytes, 7);
        if (send(data)) memcpy(old, bytes, 7);
      }
      memset(bytes, 0, sizeof bytes);
    }
  }
}

} // namespace

void emit_PNV_parameters(uint8_t code) {
  if (PNVBridge_PartnerId >= kPartnerIds && PNVMember_PartnerId >= kPartnerIds) return;
  uint8_t data[8] = {code};
  uint8_t sent_bit = 0;
  if (code >= PNV_CMD_RESERVED_FIRST && code <= PNV_CMD_RESERVED_LAST) {
    sent_bit = PNV_SENT_RESERVED;
  } else if (code == PNV_CMD_CONFIGURATION) {
    uint8_t flags = pnv_as_section_mode ? kFlagsAsSection : kFlagsAll;
    if (pnv_electric_mode) flags &= uint8_t(~kFlagElectric);
    const uint8_t d[7] = {NozzleLed_mode, NozzleLed_ManualOn,         anz_teilbreiten_total_b,
                          nozzle_count(), diag.type_of_nozzle_holder, diag.nozzle_holder_per_PNV_Ecu,
                          flags};
    memcpy(data + 1, d, 7);
    sent_bit = PNV_SENT_CONFIGURATION;
  } else if (code >= PNV_CMD_ORIENTATION_FIRST && code <= PNV_CMD_ORIENTATION_LAST) {
    const uint8_t i = uint8_t(7u * (code - PNV_CMD_ORIENTATION_FIRST));
    for (uint8_t k = 0; k < 7 && i + k < kOrientationBytes; ++k) data[1 + k] = diag.Pnv_Holder_Orientation[i + k];
    const uint16_t holders = pnv_as_section_mode ? anz_teilbreiten_total_b : nozzle_count();
    if (holders < 8u * (i + 1u)) sent_bit = PNV_SENT_ORIENTATION;
  } else {
    return; // 0xE8-0xEF and others: nothing
  }
  if (send(data)) PNV_Parameter_Requested |= sent_bit;
}

void emit_PNV_nozzles_state(uint8_t force, uint8_t count_down) { emit_states(force, count_down, false); }

void emit_PNV_nozzles_separate_state(uint8_t force, uint8_t count_down) { emit_states(force, count_down, true); }

void emit_PNV_nozzles_state_messages(uint8_t force, uint8_t count_down) {
  if (!pnv_mode && !pnv_as_section_mode) return;
  if (Is_Variable_Section_by_Vario_nozzles_active())
    emit_PNV_nozzles_separate_state(force, count_down);
  else
    emit_PNV_nozzles_state(force, count_down);
}

void refresh_PNV_nozzles(void) { emit_PNV_nozzles_state_messages(pnv_mode ? 0u : 1u, 0u); }
