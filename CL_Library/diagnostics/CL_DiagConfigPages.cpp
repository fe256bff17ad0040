// The diagnostic task's configuration pages (CL_DiagConfigPages.h).
//
// Stored configurations (60009 / 60609): the files of the configuration
// ring, newest first (list position 0 is the last entry of the ring-order
// list). A file's creator, description, writing source and dates are read
// from a copy of the file in managed memory, taken only while no
// configuration memory file exists, and each item is bounded by the copy.
// Apply (soft key 4) asks with the confirmation box unless the writing
// protection is set; OK loads the file as configuration memory file and
// hands it to the diagnostic task as a stored one (source ECU), which
// applies it or asks again on the apply page.
//
// Apply configuration (60010): the pending file's identification
// (customer and serial number, profile name and version of its section 1)
// in the confirmation box; OK applies it (the writing's progress is shown),
// Cancel drops the file and gives the calling masks back.
//
// Operating mode (60011): download mode asks whether to restart (not
// while a diagnostic programming lock holds), the safe state shows the
// fault that caused it, the restart mode shows the progress; any other
// mode gives the calling masks back.
//
// Concurrency: the pages are opened by the diagnostic, bridge and display
// tasks, drawn by the display task and operated by the process task; the
// calling masks and the list position change under the kernel's task lock,
// as does the pending-configuration flag the apply page sets. The terminal
// services may be called from any task.
#include "CL_DiagConfigPages.h"
#include "CL_Partners.h"

#include <stdio.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Bip.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Diag.h"
#include "CL_DiagPages.h"
#include "CL_DiagSection.h"
#include "CL_DiagStored.h"
#include "CL_Display.h"
#include "CL_Fault.h"
#include "CL_FaultMemory.h"
#include "CL_FaultPages.h"
#include "CL_Hard.h"
#include "CL_KWPLink.h"
#include "CL_Memory.h"
#include "CL_ObjectPool.h"
#include "CL_DiagnosticsHooks.h"
#include "CL_Ring.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "Faults_Def.h"
#include "cmx_kernel.h"

uint16_t DIAG_CallingDisplayMask = 0xFFFFu, DIAG_CallingSoftkeyMask = 0xFFFFu;
uint16_t DIAG_ConfigDisplayMask = 0xFFFFu, DIAG_ConfigSoftkeyMask = 0xFFFFu;
uint16_t DIAG_OpModeDisplayMask = 0xFFFFu, DIAG_OpModeSoftkeyMask = 0xFFFFu;

namespace {

constexpr uint8_t kButtonOk = 54, kButtonCancel = 55;
constexpr uint8_t kPressed = 1;
constexpr uint8_t kKeyPrevious = 1, kKeyNext = 2, kKeyApply = 4, kKeyBack = 5;
constexpr uint16_t kCreator = 61672, kDescription = 61306, kSource = 61710, kBuildDate = 61649, kWriteDate = 61650,
                   kBuildTime = 61654, kWriteTime = 61655, kPosition = 61852, kCount = 61853, kArrowUp = 60540,
                   kArrowDown = 60539;
// The runtime's emergency page: the lines of creator, description and source.
constexpr uint16_t kEmergencyCreator = 3023, kEmergencyDescription = 3024, kEmergencySource = 3025;
constexpr size_t kLine = 32; // characters of a description line
constexpr uint16_t kRestartReasonDownload = 10;
constexpr size_t kSection1Identification = 56; // bytes of section 1 the apply page reads

void show_text(uint16_t object, const char* text) { (void)VT_ChangeStringValue(object, text, uint16_t(strlen(text))); }

void return_to(uint16_t mask, uint16_t keys) {
  if (mask == 0xFFFFu) return;
  DISP_SetDisplayMask(mask);
  DISP_SetSoftkeyMask(keys);
  DISP_RequestSynchronousDisplayUpdate();
}

_ConfigStruct_t& config() { return ISO_Application.Config_Data; }

// ------------------------------------------------------------ a stored file's information
struct StoredInfo {
  char creator[BIP_CREATOR_LENGTH + 1];
  char description[BIP_DESCRIPTOR_LENGTH + 1];
  uint16_t source;
  BIP_DateTime_st built, written;
  bool has_built, has_written;
};

// A file's information and its wrapped description (in managed memory, cleared).
struct StoredText {
  StoredInfo info;
  char wrapped[BIP_DESCRIPTOR_LENGTH + BIP_DESCRIPTOR_LENGTH / kLine + 1];
};

uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Information item `id` of the file of `n` bytes at `f`, wholly inside it.
bool info_item(const uint8_t* f, uint32_t n, uint16_t id, const uint8_t** item, uint16_t* size) {
  if (n < BIP_HEADER_SIZE) return false;
  const uint16_t areas = rd16(f + 6);
  for (uint16_t a = 0; a < areas && a < BIP_DATA_AREA_NUMBER; ++a) {
    const uint8_t* d = f + 8u + 8u * a;
    if (rd16(d) != BIP_INFO_AREA) continue;
    const uint32_t at = rd16(d + 4);
    if (at + 2u > n) return false;
    const uint16_t items = rd16(f + at);
    for (uint16_t k = 0; k < items && k < BIP_INFO_SECTION_NUMBER; ++k) {
      const uint32_t e = at + 2u + 6u * k;
      if (e + 6u > n) return false;
      if (rd16(f + e) != id) continue;
      const uint32_t off = rd16(f + e + 2), len = rd16(f + e + 4);
      if (off + len > n) return false;
      *item = f + off;
      *size = uint16_t(len);
      return true;
    }
  }
  return false;
}

void text_item(const uint8_t* f, uint32_t n, uint16_t id, char* out, size_t room) {
  const uint8_t* item = nullptr;
  uint16_t size = 0;
  out[0] = 0;
  if (!info_item(f, n, id, &item, &size)) return;
  size_t i = 0;
  for (; i + 1u < room && i < size && item[i]; ++i) out[i] = char(item[i]) >= ' ' ? char(item[i]) : ' ';
  out[i] = 0;
}

bool date_item(const uint8_t* f, uint32_t n, uint16_t id, BIP_DateTime_st* out) {
  const uint8_t* item = nullptr;
  uint16_t size = 0;
  if (!info_item(f, n, id, &item, &size) || size < sizeof *out) return false;
  memcpy(out, item, sizeof *out);
  return true;
}

void parse_info(const uint8_t* f, uint32_t n, StoredInfo& s) {
  text_item(f, n, BIP_INFO_CREATOR, s.creator, sizeof s.creator);
  text_item(f, n, BIP_INFO_DESCRIPTOR, s.description, sizeof s.description);
  const uint8_t* item = nullptr;
  uint16_t size = 0;
  s.source = info_item(f, n, BIP_INFO_SOURCE, &item, &size) && size >= 2u ? rd16(item) : 0xFFFFu;
  s.has_built = date_item(f, n, BIP_INFO_BUILD_DATE, &s.built);
  s.has_written = date_item(f, n, BIP_INFO_WRITE_DATE, &s.written);
}

// The list entry (ring order, oldest first) of list position `index` (newest first).
bool stored_entry(uint8_t index, uint8_t* entry, uint32_t* offset, uint32_t* size) {
  K_Task_Lock();
  const uint8_t count = DIAG_NumStoredConfig;
  const bool ok = index < count && count <= DIAG_STORED_CONFIG_MAX;
  if (ok) {
    *entry = uint8_t(count - 1u - index);
    *offset = DIAG_StoredConfigOffset[*entry];
    *size = DIAG_StoredConfigSize[*entry];
  }
  K_Task_Unlock();
  return ok;
}

// The stored file at list position `index` read and its information taken;
// false when it is not shown (no such file, a memory file exists, no memory).
bool read_stored(uint8_t index, StoredInfo& s) {
  uint8_t entry = 0;
  uint32_t offset = 0, size = 0;
  if (!stored_entry(index, &entry, &offset, &size) || BIP_MemID != 0u || size < BIP_HEADER_SIZE || size > 0xFFFFu)
    return false;
  const uint16_t h = MEM_AllocMemory(size);
  uint8_t* p = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  const bool ok = p && RING_ReadDirectData(DIAG_ConfigFile, offset, uint16_t(size), p) == 1u;
  if (ok) parse_info(p, size, s);
  if (h) (void)MEM_ReleaseMemory(h);
  return ok;
}

const char* source_name(uint16_t source) {
  switch (source) {
  case BIP_ECU_SOURCE:
    return "ECU";
  case BIP_CAN_APP:
    return "CAN APP";
  case BIP_FILE_SERVER:
    return "FILE SERVER";
  case BIP_KWP_SOURCE:
    return "KWP";
  case BIP_KXC_SOURCE:
    return "KXC";
  default:
    return "";
  }
}

// The description cut into lines of 32 characters (a line break starts a new one).
void wrap(const char* text, char* out, size_t room) {
  size_t o = 0, col = 0;
  for (size_t i = 0; text[i] && o + 2u < room; ++i) {
    if (text[i] == '\n') {
      out[o++] = '\n';
      col = 0;
      continue;
    }
    if (col == kLine) {
      out[o++] = '\n';
      col = 0;
    }
    out[o++] = text[i];
    ++col;
  }
  out[o] = 0;
}

void show_date(uint16_t date_object, uint16_t time_object, bool has, const BIP_DateTime_st& d) {
  char t[24] = "";
  if (has) snprintf(t, sizeof t, "%02u/%02u/%4u", unsigned(d.month), unsigned(d.day), unsigned(d.year));
  show_text(date_object, t);
  t[0] = 0;
  if (has) snprintf(t, sizeof t, "%2u:%02u   ", unsigned(d.hour), unsigned(d.minute));
  show_text(time_object, t);
}

// ------------------------------------------------------------ stored-configuration page
uint8_t g_stored_drawn = 0xFFu; // list position drawn, 0xFF none
uint8_t g_stored_count;         // and the number of files then

void show_error(const char* text) {
  (void)VT_HideObject(DIAG_OBJ_CONFIRM_BOX);
  show_text(DIAG_OBJ_ERROR_TEXT, text);
  (void)VT_ShowObject(DIAG_OBJ_ERROR_BOX);
}

void close_stored_page() {
  K_Task_Lock();
  const uint16_t mask = DIAG_CallingDisplayMask, keys = DIAG_CallingSoftkeyMask;
  DIAG_CallingDisplayMask = DIAG_CallingSoftkeyMask = 0xFFFFu;
  K_Task_Unlock();
  (void)VT_HideObject(DIAG_OBJ_CONFIRM_BOX);
  (void)VT_HideObject(DIAG_OBJ_ERROR_BOX);
  return_to(mask, keys);
}

// OK in the confirmation box: the selected file becomes the configuration
// memory file, handed to the diagnostic task as a stored configuration.
void load_selected() {
  (void)VT_HideObject(DIAG_OBJ_CONFIRM_BOX);
  uint8_t entry = 0;
  uint32_t offset = 0, size = 0;
  K_Task_Lock();
  const uint8_t index = DIAG_CurStoredConfig;
  K_Task_Unlock();
  if (!stored_entry(index, &entry, &offset, &size)) return;
  if (BIP_MemID != 0u) {
    show_error("Another configuration is being written");
    return;
  }
  const uint16_t h = size && size <= 0xFFFFu ? MEM_AllocMemory(size) : 0u;
  uint8_t* p = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  if (!p) {
    if (h) (void)MEM_ReleaseMemory(h);
    Fault_SetFault(&Fault__Diag_GetConfigError, entry, size);
    return;
  }
  const bool ok = RING_ReadDirectData(DIAG_ConfigFile, offset, uint16_t(size), p) == 1u &&
                  BIP_CreateConfigurationMemoryFromFile(uint16_t(size), p) == 1u;
  (void)MEM_ReleaseMemory(h);
  if (!ok) {
    (void)BIP_DeleteConfigurationMemoryFile();
    show_error("Invalid configuration file");
    return;
  }
  DIAG_InternalConfig = 1;
  close_stored_page();
  DIAG_NewConfigurationFile(BIP_ECU_SOURCE);
}

// ------------------------------------------------------------ apply page
bool g_progress_shown;

void close_apply_page() {
  K_Task_Lock();
  const uint16_t mask = DIAG_ConfigDisplayMask, keys = DIAG_ConfigSoftkeyMask;
  DIAG_ConfigDisplayMask = DIAG_ConfigSoftkeyMask = 0xFFFFu;
  K_Task_Unlock();
  (void)VT_HideObject(DIAG_OBJ_CONFIRM_BOX);
  return_to(mask, keys);
}

// The pending file's identification: "ID1 = <customer>, ID2 = <serial>\n[<profile> Is <version>]".
void show_pending_identification() {
  uint8_t f[kSection1Identification];
  bool have = false;
  K_Task_Lock();
  const uint8_t* file = BIP_MemID ? MEM_GetMemoryBasePointer(BIP_MemID) : nullptr;
  const uint32_t at = BIP_MemOffset[1];
  if (file && BIP_MemSize[1] >= sizeof f && uint64_t(at) + sizeof f <= MEM_GetMemorySize(BIP_MemID)) {
    memcpy(f, file + at, sizeof f);
    have = true;
  }
  K_Task_Unlock();
  char t[80] = "";
  if (have) {
    const uint16_t customer = rd16(f + 16);
    const unsigned long serial =
        (unsigned long)(uint32_t(f[0]) | uint32_t(f[1]) << 8 | uint32_t(f[2]) << 16 | uint32_t(f[3]) << 24);
    char name[11];
    for (int i = 0; i < 10; ++i) name[i] = f[45 + i] >= ' ' && f[45 + i] < 0x7F ? char(f[45 + i]) : ' ';
    name[10] = 0;
    const int n =
        snprintf(t, sizeof t, "ID1 = %c%c, ID2 = %lu\n[", char(customer >> 8), char(customer & 0xFFu), serial);
    if (n > 0 && size_t(n) < sizeof t) snprintf(t + n, sizeof t - size_t(n), "%s Is %u]", name, unsigned(f[55]));
  }
  show_text(DIAG_OBJ_CONFIRM_TEXT, t);
}

// ------------------------------------------------------------ operating-mode page
uint8_t g_mode_drawn = 0xFFu;
uint8_t g_restart_question = 2; // 2: not drawn yet
uint8_t g_safe_drawn = 0xFFu;   // fault-memory entry shown for the safe state

void close_mode_page() {
  K_Task_Lock();
  const uint16_t mask = DIAG_OpModeDisplayMask, keys = DIAG_OpModeSoftkeyMask;
  DIAG_OpModeDisplayMask = DIAG_OpModeSoftkeyMask = 0xFFFFu;
  K_Task_Unlock();
  return_to(mask, keys);
}

// This ECU's fault-memory entry of the fault that caused the safe state; 0xFF none.
uint8_t safe_fault_entry() {
  const Fault_Instance* safe = ISO_Application.Active_SafeFault;
  if (!safe) return 0xFFu;
  for (uint8_t i = 0; i < NUMBER_OF_FAULT_ENTRIES; ++i)
    if (FaultsEntryLink[i] == safe && Faults.Entries[i].ID != 0u) return i;
  return 0xFFu;
}

} // namespace

// ------------------------------------------------------------ stored configurations
uint8_t DIAG_SetReturnMaskAndActiveStoredConfigurationMask(uint16_t p_DataMask, uint16_t p_SoftkeyMask) {
  if (!OP_DiagResourceIsActive || !DIAG_IsCallingMaskValid(p_DataMask) || !DIAG_IsCallingMaskValid(p_SoftkeyMask))
    return 0;
  K_Task_Lock();
  const bool open = DIAG_CallingDisplayMask != 0xFFFFu || DIAG_NumStoredConfig == 0u;
  if (!open) {
    DIAG_CallingDisplayMask = p_DataMask, DIAG_CallingSoftkeyMask = p_SoftkeyMask;
    DIAG_CurStoredConfig = 0; // the newest
  }
  K_Task_Unlock();
  if (open) return 0;
  DISP_SetDisplayMask(DIAG_STORED_CONFIG_MASK);
  DISP_SetSoftkeyMask(DIAG_STORED_CONFIG_SOFTKEY_MASK);
  DISP_RequestSynchronousDisplayUpdate();
  return 1;
}

void DIAG_GetStoredConfigurationData(uint8_t p_Index) {
  // The texts are built in managed memory: the display task's stack is small.
  const uint16_t h = MEM_AllocMemory(sizeof(StoredText));
  StoredText* t = h ? reinterpret_cast<StoredText*>(MEM_GetMemoryBasePointer(h)) : nullptr;
  if (!t) return;
  StoredInfo& s = t->info;
  if (!read_stored(p_Index, s)) s.source = 0xFFFFu; // the cleared copy: empty texts
  wrap(s.description, t->wrapped, sizeof t->wrapped);
  show_text(kCreator, s.creator);
  show_text(kDescription, t->wrapped);
  show_text(kSource, source_name(s.source));
  show_date(kBuildDate, kBuildTime, s.has_built, s.built);
  show_date(kWriteDate, kWriteTime, s.has_written, s.written);
  (void)MEM_ReleaseMemory(h);
}

void DIAG_GetEmergencyStoredConfigurationData(uint8_t p_Index) {
  const uint16_t h = MEM_AllocMemory(sizeof(StoredText));
  StoredText* t = h ? reinterpret_cast<StoredText*>(MEM_GetMemoryBasePointer(h)) : nullptr;
  if (!t) return;
  StoredInfo& s = t->info;
  if (!read_stored(p_Index, s)) s.source = 0xFFFFu;
  // Three lines of 32 characters: creator, the description's start, source.
  s.creator[kLine] = 0;
  s.description[kLine] = 0;
  show_text(kEmergencyCreator, s.creator);
  show_text(kEmergencyDescription, s.description);
  show_text(kEmergencySource, source_name(s.source));
  (void)MEM_ReleaseMemory(h);
}

void DIAG_UpdateStoredConfigurationMask(uint8_t p_First) {
  if (p_First) {
    g_stored_drawn = 0xFFu;
    (void)VT_HideObject(DIAG_OBJ_CONFIRM_BOX);
    (void)VT_HideObject(DIAG_OBJ_ERROR_BOX);
    (void)VT_HideObject(DIAG_OBJ_PROGRESS);
  }
  K_Task_Lock();
  const uint8_t index = DIAG_CurStoredConfig, count = DIAG_NumStoredConfig;
  K_Task_Unlock();
  if (index == g_stored_drawn && count == g_stored_count) return;
  g_stored_drawn = index;
  g_stored_count = count;
  DIAG_GetStoredConfigurationData(index);
  (void)VT_ChangeNumericValue(kPosition, uint32_t(index) + 1u);
  (void)VT_ChangeNumericValue(kCount, count);
  (void)VT_HideShowObject(kArrowUp, index > 0u ? 1u : 0u);
  (void)VT_HideShowObject(kArrowDown, index + 1u < count ? 1u : 0u);
}

void DIAG_StoredConfigurationSoftkey(uint8_t p_KeyCode, uint8_t p_Event) {
  if (p_Event != kPressed) return;
  switch (p_KeyCode) {
  case kKeyPrevious:
  case kKeyNext:
    K_Task_Lock();
    if (p_KeyCode == kKeyPrevious && DIAG_CurStoredConfig > 0u)
      --DIAG_CurStoredConfig;
    else if (p_KeyCode == kKeyNext && DIAG_CurStoredConfig + 1u < DIAG_NumStoredConfig)
      ++DIAG_CurStoredConfig;
    K_Task_Unlock();
    DISP_RequestSynchronousDisplayUpdate();
    break;
  case kKeyApply:
    if (config().WritingProtection) {
      show_error("The configuration is write-protected");
      break;
    }
    (void)VT_HideObject(DIAG_OBJ_ERROR_BOX);
    show_text(DIAG_OBJ_CONFIRM_TEXT, "Apply this configuration?");
    (void)VT_ShowObject(DIAG_OBJ_CONFIRM_BOX);
    break;
  case kKeyBack:
    close_stored_page();
    break;
  default:
    break;
  }
}

void DIAG_StoredConfigurationButton(uint8_t p_Button) {
  if (p_Button == kButtonOk)
    load_selected();
  else if (p_Button == kButtonCancel)
    (void)VT_HideObject(DIAG_OBJ_CONFIRM_BOX);
}

// ------------------------------------------------------------ apply configuration
uint8_t DIAG_SetReturnMaskAndActiveApplyConfigurationMask(uint16_t p_DataMask, uint16_t p_SoftkeyMask) {
  if (!OP_DiagResourceIsActive || !DIAG_IsCallingMaskValid(p_DataMask) || !DIAG_IsCallingMaskValid(p_SoftkeyMask))
    return 0;
  K_Task_Lock();
  const bool open = DIAG_ConfigDisplayMask != 0xFFFFu;
  if (!open) DIAG_ConfigDisplayMask = p_DataMask, DIAG_ConfigSoftkeyMask = p_SoftkeyMask;
  K_Task_Unlock();
  if (open) return 0;
  DISP_SetDisplayMask(DIAG_APPLY_CONFIG_MASK);
  DISP_SetSoftkeyMask(0xFFFFu);
  DISP_RequestSynchronousDisplayUpdate();
  return 1;
}

void DIAG_UpdateApplyConfigurationMask(uint8_t p_First) {
  const bool writing = DIAG_IsApplyingConfiguration() != 0u || config().NewConfiguration != 0u;
  if (p_First) {
    g_progress_shown = false;
    show_pending_identification();
    (void)VT_HideObject(DIAG_OBJ_PROGRESS);
    (void)VT_ShowObject(DIAG_OBJ_CONFIRM_BOX);
  }
  if (writing && !g_progress_shown) {
    g_progress_shown = true;
    (void)VT_HideObject(DIAG_OBJ_CONFIRM_BOX);
    (void)VT_ShowObject(DIAG_OBJ_PROGRESS);
  }
}

void DIAG_ApplyConfigurationButton(uint8_t p_Button) {
  if (p_Button == kButtonOk) {
    K_Task_Lock();
    const bool file = BIP_MemID != 0u && !DIAG_ConfigSetting;
    if (file) config().NewConfiguration = 1;
    K_Task_Unlock();
    if (!file) {
      close_apply_page();
      return;
    }
    (void)VT_HideObject(DIAG_OBJ_CONFIRM_BOX);
    (void)VT_ShowObject(DIAG_OBJ_PROGRESS);
    g_progress_shown = true;
  } else if (p_Button == kButtonCancel) {
    (void)BIP_DeleteConfigurationMemoryFile();
    DIAG_InternalConfig = 0;
    close_apply_page();
  }
}

// ------------------------------------------------------------ operating mode
uint8_t DIAG_SetReturnMaskAndActiveOperatingModeMask(uint16_t p_DataMask, uint16_t p_SoftkeyMask) {
  if (!OP_DiagResourceIsActive || !DIAG_IsCallingMaskValid(p_DataMask)) return 0;
  K_Task_Lock();
  const bool open = DIAG_OpModeDisplayMask != 0xFFFFu;
  if (!open) DIAG_OpModeDisplayMask = p_DataMask, DIAG_OpModeSoftkeyMask = p_SoftkeyMask;
  K_Task_Unlock();
  if (open) return 0;
  DISP_SetDisplayMask(DIAG_OPERATING_MODE_MASK);
  DISP_SetSoftkeyMask(0xFFFFu);
  DISP_RequestSynchronousDisplayUpdate();
  return 1;
}

void DIAG_UpdateOperatingModeMask(uint8_t p_First) {
  const uint8_t mode = ISO_Application.Active_OpMode;
  if (p_First || mode != g_mode_drawn) {
    g_mode_drawn = mode;
    g_restart_question = 2;
    (void)VT_HideObject(DIAG_OBJ_RESTART_BOX);
    (void)VT_HideObject(DIAG_OBJ_SAFE_FAULT_BOX);
    (void)VT_HideObject(DIAG_OBJ_PROGRESS);
    switch (mode) {
    case OP_MODE_DOWNLOAD:
      break; // the question below
    case OP_MODE_SAFE_STATE:
      g_safe_drawn = 0xFFu;
      break; // the fault below
    case OP_MODE_RESTART:
      (void)VT_ShowObject(DIAG_OBJ_PROGRESS);
      return;
    default:
      g_mode_drawn = 0xFFu;
      close_mode_page();
      return;
    }
  }
  if (mode == OP_MODE_SAFE_STATE) {
    // The fault's entry, once the fault memory holds it.
    const uint8_t entry = safe_fault_entry();
    if (entry == 0xFFu || entry == g_safe_drawn) return;
    g_safe_drawn = entry;
    FAULT_DisplayEntryInFirstRow(entry);
    (void)VT_ShowObject(DIAG_OBJ_SAFE_FAULT_BOX);
    return;
  }
  if (mode != OP_MODE_DOWNLOAD) return;
  // The restart question only while no diagnostic programming lock holds.
  const uint8_t ask = KWPLink_KWPLockActive() == 0u ? 1u : 0u;
  if (ask == g_restart_question) return;
  g_restart_question = ask;
  (void)VT_HideShowObject(DIAG_OBJ_RESTART_BOX, ask);
}

void DIAG_OperatingModeButton(uint8_t p_Button) {
  if (p_Button != kButtonOk || ISO_Application.Active_OpMode != OP_MODE_DOWNLOAD || KWPLink_KWPLockActive()) return;
  (void)VT_HideObject(DIAG_OBJ_RESTART_BOX);
  BRIDGE_InternRestartECU(2000, kRestartReasonDownload, "Restart after DM2 stop session");
  if (MASTER_ECU == 1u) BRIDGE_RestartWSMemberECUs(HW_ConfigId);
}

void DIAG_CloseApplyPageForTransfer(void) {
  if (DISP_GetDisplayMask() != DIAG_APPLY_CONFIG_MASK || DIAG_ConfigSetting) return;
  DISP_SetDisplayMask(DIAG_ConfigDisplayMask);
  DISP_SetSoftkeyMask(DIAG_ConfigSoftkeyMask);
  DIAG_ConfigDisplayMask = 0xFFFFu;
  DIAG_ConfigSoftkeyMask = 0xFFFFu;
  VT_HideObject(DIAG_APPLY_CONFIG_BOX);
  BIP_DeleteConfigurationMemoryFile();
  DISP_RequestSynchronousDisplayUpdate();
}
