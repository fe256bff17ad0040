// The display task's emergency pages (CL_Display.h) on the built-in
// emergency pool, chosen by the reasons in VT.Properties.UseEmergencyOP
// (first match wins): slave firmware too old, download mode, safe state,
// choice of a stored configuration, a damaged pool in the serial flash, no
// usable pool there, a pool being sent to an I/O module, or a terminal that
// cannot show our pool. Each page is filled and shown on its first display; the moving
// disk and square are animated on each refresh. Also the ISOBUS
// functionality indicators of the service pages. Runs in the display task
// (the first display also in the task that signals the ready state); no
// kernel objects of its own.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "CL_AppIdentity.h"
#include "CL_Bridge.h"
#include "CL_Display.h"
#include "CL_TerminalHooks.h"
#include "CL_FaultMemory.h"
#include "CL_DiagStored.h"
#include "CL_ObjectPool.h"
#include "CL_PoolUpload.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "CL_VtServices.h"

// Set only once the question box 909 was sent to the terminal, and cleared when the lock makes the
// page hide it again.
uint8_t DIAG_DlgOpened;

namespace {

// Every page that show_only() may have to take off the screen. A page missing here would stay
// visible when another one takes over.
constexpr uint16_t kPages[] = {900, 902, 905, 907, 908, 911};
constexpr uint32_t kStartingOpAddress = 0xFF000299u;

// Animation steps: relative moves for steps 0-4, the absolute rest place at 5.
constexpr int8_t kDiskX[6] = {5, 8, 7, 6, 0, 70}, kDiskY[6] = {1, 3, 7, 8, 7, 30};
// Each cycle ends where it began: the five square steps add up to 15 downwards before step 5 puts
// it back at 0,0. The disk goes from 70,30 to 96,56 and back.
constexpr int8_t kSquareX[6] = {0, 0, 0, 0, 0, 0}, kSquareY[6] = {3, 3, 3, 3, 3, 0};

// Hides the other pages but does not show the given one. The callers do that last, once its values
// are filled in.
void show_only(uint16_t page) {
  for (uint16_t p : kPages)
    if (p != page) (void)VT_HideObject(p);
}

void text(uint16_t object, const char* s) { (void)VT_ChangeStringValue(object, s, uint16_t(strlen(s))); }

// The 7-character label in upper case.
void upper_label(const char* in, char out[OP_LABEL_SIZE + 1]) {
  // Clearing the whole buffer first ends the label with a zero at any length; a null input gives
  // an empty string. The cast below keeps characters above 127 from reaching toupper() as negative
  // values, which it does not accept.
  memset(out, 0, OP_LABEL_SIZE + 1);
  for (uint8_t i = 0; i < OP_LABEL_SIZE && in && in[i]; ++i) out[i] = char(toupper(uint8_t(in[i])));
}

// Does one animation step per call. Relative moves are sent with an offset of 127, so disk step 0
// (5,1) goes out as 132,128. The absolute move at step 5 also removes any drift left by a relative
// move that got lost.
void animate(uint16_t object, uint16_t parent, const int8_t* x, const int8_t* y) {
  const uint8_t s = DISP_OPAnimation;
  if (s < 5u)
    (void)VT_ChangeChildLocation(object, parent, uint8_t(127 + x[s]), uint8_t(127 + y[s]), 0);
  else
    (void)VT_ChangeChildPosition(object, parent, x[s], y[s], 0, 0);
  // Both animations share this counter. It must stay within 0 to 5, because it indexes the
  // six-entry tables directly.
  DISP_OPAnimation = uint8_t(s >= 5u ? 0u : s + 1u);
}

void library_version(uint16_t object, uint32_t v) {
  char s[24];
  snprintf(s, sizeof s, "%u.%u.%u.%03u", unsigned(v >> 28), unsigned((v >> 24) & 0xFu), unsigned((v >> 16) & 0xFFu),
           unsigned(v & 0x3FFu));
  text(object, s);
}

void link_version(uint16_t object, uint8_t v) {
  char s[8];
  snprintf(s, sizeof s, "%3u", unsigned(v));
  text(object, s);
}

} // namespace

// Several reason bits can be set at once, so the order of the tests is the priority. The pages are
// drawn only when first is set: if the winning reason changes, the new page needs a call with
// first set to appear.
void DISP_UpdateEmergencyMask(uint8_t first) {
  const uint16_t why = ISO_Application.VT.Properties.UseEmergencyOP;
  if (why & (EMERGENCY_OP_SLAVE_PROTOCOL | EMERGENCY_OP_SLAVE_FIRMWARE_OLDER))
    DISP_UpdateBadFirmware(first);
  else if (why & EMERGENCY_OP_DOWNLOAD_AT_START)
    DISP_UpdateDownloadManager(first);
  else if (why & EMERGENCY_OP_SAFE_STATE_AT_START)
    DISP_UpdateFailSafeState(first);
  else if (why & EMERGENCY_OP_CONFIG_SELECTION)
    DISP_UpdateSelectStoredConfig(first);
  else if (why & EMERGENCY_OP_POOL_DAMAGED)
    DISP_UpdatePoolDamaged(first);
  else if (why & (0x01u | EMERGENCY_OP_POOL_REFUSED))
    DISP_UpdatePoolNotAvailable(first);
  else if (why & 0x200u)
    DISP_UpdateSatelliteUpdating(first);
  else
    DISP_UpdateVTProperties(first);
}

void DISP_UpdateBadFirmware(uint8_t first) {
  if (!first) return;
  const ISO_Descriptor& a = ISO_Application;
  show_only(905);
  link_version(13503, a.SPIVersion[0]);
  link_version(13504, a.SPIVersion[1]);
  library_version(13507, a.LibVersion[0]);
  library_version(13508, a.LibVersion[1]);
  // The two tables are paired by index: bit 0x1000, for instance, belongs to indicator 3020. Keep
  // them in the same order and length.
  static const uint16_t kIndicators[6] = {3016, 3017, 3018, 3020, 3021, 3022};
  static const uint16_t kBits[6] = {0x100, 0x200, 0x400, 0x1000, 0x2000, 0x4000};
  uint8_t slaves = 0;
  for (uint16_t bit : kBits) slaves = uint8_t(slaves + ((a.SlavesPresent & bit) ? 1u : 0u));
  // The second pair of versions and the indicators appear only with at least two slaves.
  // SlavesPresent 0x300 counts 2 and marks 3016 and 3017, while 0x100 counts 1 and leaves this
  // part out.
  if (slaves > 1u) {
    link_version(13505, a.SPIVersion[2]);
    link_version(13506, a.SPIVersion[3]);
    library_version(13509, a.LibVersion[2]);
    library_version(13510, a.LibVersion[3]);
    for (uint8_t i = 0; i < 6u; ++i)
      if (a.SlavesPresent & kBits[i]) (void)VT_ChangeAttribute(kIndicators[i], 4, 113);
    (void)VT_ShowObject(906);
  }
  (void)VT_ShowObject(905);
}

void DISP_UpdateDownloadManager(uint8_t first) {
  if (first) {
    show_only(907);
    (void)VT_ShowObject(907);
    // The question box is left to the following refreshes, which open or close it as the
    // programming lock changes.
    return;
  }
  const bool locked = VT_KwpLockActive() != 0u;
  if (!locked && !DIAG_DlgOpened) {
    // The flag follows a successful send only, so a box that could not be sent is tried again at
    // the next refresh.
    if (VT_ShowObject(909) == VT_RESULT_SENT) DIAG_DlgOpened = 1;
  } else if (locked && DIAG_DlgOpened) {
    (void)VT_HideObject(909);
    DIAG_DlgOpened = 0;
  }
}

void DISP_UpdateFailSafeState(uint8_t first) {
  if (!first) return;
  show_only(908);
  const Fault_Instance* safe = ISO_Application.Active_SafeFault;
  // Finds the slot whose link points to the active safe-state fault; the same index then selects
  // its name and its entry. Without such a fault the page is shown with its texts unchanged.
  for (uint8_t i = 0; safe && i < NUMBER_OF_FAULT_ENTRIES; ++i) {
    if (FaultsEntryLink[i] != safe) continue;
    char s[FAULT_NAME_SIZE + 1] = {0};
    // The name is copied at its full fixed size, so the extra zeroed byte of s is what ends the
    // string.
    memcpy(s, FAULT_Name[i], FAULT_NAME_SIZE);
    text(3029, s);
    char line[24];
    snprintf(line, sizeof line, "Id   %04x", unsigned(Faults.Entries[i].ID));
    text(3028, line);
    snprintf(line, sizeof line, "Env1 %08lx", static_cast<unsigned long>(Faults.Entries[i].Env1));
    text(3030, line);
    snprintf(line, sizeof line, "Env2 %08lx", static_cast<unsigned long>(Faults.Entries[i].Env2));
    text(3031, line);
    break;
  }
  (void)VT_ShowObject(908);
}

void DISP_UpdateSelectStoredConfig(uint8_t first) {
  if (!first) return;
  show_only(911);
  if (DIAG_NumStoredConfig > 0u) {
    // The index counts from 0 but the terminal shows it from 1, so with three stored
    // configurations the page starts at 1 of 3.
    DIAG_CurStoredConfig = 0; // the most recent
    VT_DiagEmergencyStoredConfiguration(DIAG_CurStoredConfig);
    (void)VT_ChangeNumericValue(14002, DIAG_CurStoredConfig + 1u);
    (void)VT_ChangeNumericValue(14003, DIAG_NumStoredConfig);
    (void)VT_ShowObject(911);
    return;
  }
  (void)VT_ShowObject(910);
  // Bit 0 is cleared and written to non-volatile memory before the restart is requested, since a
  // change in RAM alone would not outlast it.
  BRIDGE_StartingOp = uint8_t(BRIDGE_StartingOp & ~1u);
  (void)PROM_WriteNVData(kStartingOpAddress, 1, &BRIDGE_StartingOp);
  BRIDGE_InternRestartECU(2000, 4, "No stored configuration");
}

void DISP_UpdatePoolNotAvailable(uint8_t first) {
  if (!first) {
    // Later refreshes only move the disk 915 inside 901; the labels are written once.
    animate(915, 901, kDiskX, kDiskY);
    return;
  }
  show_only(900);
  char label[OP_LABEL_SIZE + 1];
  upper_label(POOL_VERSION_LABEL, label);
  text(13501, label);
  char stored[OP_LABEL_SIZE + 1] = {0};
  memcpy(stored, OP_VersionInFlash, OP_LABEL_SIZE);
  text(13502, stored);
  (void)VT_HideObject(913);
  (void)VT_ShowObject(901);
  (void)VT_ShowObject(900);
}

// Uses page 900 like the missing-pool page, but with 916 in place of the animated 901 and a fixed
// text instead of the stored label.
void DISP_UpdatePoolDamaged(uint8_t first) {
  if (!first) return;
  show_only(900);
  char label[OP_LABEL_SIZE + 1];
  upper_label(POOL_VERSION_LABEL, label);
  text(13501, label);
  text(13502, OP_DamagedLabel);
  (void)VT_HideObject(901);
  (void)VT_HideObject(913);
  (void)VT_ShowObject(916);
  (void)VT_ShowObject(900);
}

void DISP_UpdateSatelliteUpdating(uint8_t first) {
  char label[OP_LABEL_SIZE + 1] = {0};
  // Starts outside 0 to 100, so the progress value is left alone unless the transfer information
  // supplies a valid percentage.
  uint8_t percent = 255;
  (void)VT_PoolTransferInformation(label, &percent);
  if (!first) {
    animate(1001, 914, kSquareX, kSquareY);
    if (percent <= 100u) (void)VT_ChangeNumericValue(1009, percent);
    return;
  }
  show_only(900);
  label[OP_LABEL_SIZE] = 0;
  // The labels are placed the other way round from the other uses of page 900: 13501 takes the
  // label of the pool in transfer, 13502 our own.
  text(13501, label);
  char own[OP_LABEL_SIZE + 1];
  upper_label(POOL_VERSION_LABEL, own);
  text(13502, own);
  if (percent <= 100u) (void)VT_ChangeNumericValue(1009, percent);
  (void)VT_HideObject(901);
  (void)VT_ShowObject(913);
  (void)VT_ShowObject(900);
}

void DISP_UpdateVTProperties(uint8_t first) {
  if (!first) return;
  const VT_Data& p = ISO_Application.VT.Properties;
  show_only(902);
  // The two reasons are tested independently, so both details can appear together on page 902.
  if (p.UseEmergencyOP & 0x04u) {
    (void)VT_ChangeNumericValue(14000, p.virtual_softkeys);
    (void)VT_ShowObject(903);
  }
  if (p.UseEmergencyOP & 0x02u) {
    // Translates the graphic type into a number of colours: 0 gives 2, 1 gives 16, any other value
    // 256.
    const uint32_t colours = p.graphic_type == 0u ? 2u : p.graphic_type == 1u ? 16u : 256u;
    (void)VT_ChangeNumericValue(14001, colours);
    (void)VT_ShowObject(904);
  }
  (void)VT_ShowObject(902);
}

// ------------------------------------------------------------ functionality indicators
void DISP_UpdateIsobusFunctions(void) {
  const Function_Descriptor& f = ISO_Application.ISO_Function;
  // Limits the loop to ISO_MAX_FUNCTIONALITIES even if the descriptor reports more.
  const uint32_t n = f.NumOfFunctions < ISO_MAX_FUNCTIONALITIES ? f.NumOfFunctions : ISO_MAX_FUNCTIONALITIES;
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t indicator = 0;
    switch (f.Functions[i].functionality) {
    case Func_vt_control_function:
      indicator = 63505;
      break;
    case Func_tc_basic_control_function:
      indicator = 63508;
      break;
    case Func_tc_geo_control_function:
      indicator = 63509;
      break;
    case Func_tc_section_control_control_function:
      indicator = 63510;
      break;
    case Func_tractor_ecu_basic_control_function:
      indicator = 63506;
      break;
    case Func_stop_all_impl_operations_control_function:
      indicator = 63511;
      break;
    case Func_auxiliary_type_2_functions:
      // Auxiliary functions are marked only once registered. With OP_LoadAuxOP at 2 they get their
      // own attribute values and indicator stays 0, which skips the common marking below; at 3
      // they use the common one, provided the first assignment reports 1.
      if (!DISP_RegisterAuxFct) break;
      if (OP_LoadAuxOP == 2u) {
        (void)VT_ChangeAttribute(63507, 3, 60033);
        (void)VT_ChangeAttribute(60922, 4, 60085);
      } else if (OP_LoadAuxOP == 3u && VT_AuxFirstAssignment() == 1u) {
        indicator = 63507;
      }
      break;
    default:
      break;
    }
    if (!indicator) continue;
    (void)VT_ChangeAttribute(indicator, 3, 60027);
    (void)VT_ChangeAttribute(2585, 4, 60084);
  }
}
