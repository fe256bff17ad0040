// The file-server pages (CL_FilePages.h): the entry points that open the
// import page (60006 with soft keys 60606) and the transfer page (60007)
// over the calling masks and start the client's command, the refresh the
// display task runs on them while the command runs, the buttons and soft
// keys, the error display and the busy indicator (a turning arc while a
// command runs). The files' dates and times are written as the terminal's
// language command gives its date and time formats.
//
// A page is left by the calling masks coming back: when the command ended
// without an error (transfers), with Back or with OK on an error. An error
// (FS_InError, or a wrong answer, which counts as a general error) is shown
// in the error panel and stays until the operator confirms it. A loaded
// file the configuration service refused shows why (empty, damaged, not a
// configuration file); one the operator must confirm hands the import
// page's calling masks to the diagnostic task's apply question. While
// another command runs (the sprayer's own save to the server) the list
// stands and its keys act; what needs the client (a new list, the load of
// the chosen file) shows the busy panel and is done once that command has
// ended.
//
// Concurrency: the entry points and the key handlers run in the process
// task, the refresh in the display task; the page state and the calling
// masks change under the kernel's task lock, the terminal commands go
// through the terminal services outside it.
#include "CL_FilePages.h"

#include <stdio.h>
#include <string.h>

#include "CL_AddressManager.h"
#include "CL_Bip.h"
#include "CL_DiagStored.h"
#include "CL_Display.h"
#include "CL_FileClient.h"
#include "CL_Log.h"
#include "CL_ObjectPool.h"
#include "CL_Service.h"
#include "CL_VtServices.h"
#include "cmx_kernel.h"

uint8_t BIP_ExportFile;
uint16_t FC_CallingDisplayMask = 0xFFFFu, FC_CallingSofkeyMask = 0xFFFFu;
uint16_t FC_CountUpValue, FC_CountUpValue_Old = 0xFFFFu;
uint16_t BIP_ExecutedCommand;
uint8_t BIP_NumOfFiles, BIP_FileOffset, BIP_FileOffset_old = 255, BIP_FileSelected;
uint8_t FC_InfoCounter;

namespace {

// Objects of the diagnostic pool.
constexpr uint16_t kSelectMark = 60342;    // + line
constexpr uint16_t kBusyPanel = 60347;     // while a command runs
constexpr uint16_t kConfirmPanel = 60348;  // load this file?
constexpr uint16_t kConfirmName = 61660;   // its file name
constexpr uint16_t kLeftPanel = 60349;     // hidden when the page is left
constexpr uint16_t kListPanel = 60350;     // the five lines
constexpr uint16_t kErrorPanel = 60351;    // the error, with OK
constexpr uint16_t kErrorText = 60792;     // attribute 6: the error text
constexpr uint16_t kBusyIndicator = 60352; // its value in kBusyValue
constexpr uint16_t kBusyValue = 64607;
constexpr uint16_t kInvalidPanel = 60404;
constexpr uint16_t kInvalidText = 61890; // why the file was refused
constexpr uint16_t kCopyPanel = 60405;   // the copy's progress, percentage kCopyPercent
constexpr uint16_t kCopyPercent = 61896;
constexpr uint16_t kNotice = 60412;
constexpr uint16_t kPageDownMark = 60539, kPageUpMark = 60540;
constexpr uint16_t kHeading = 60770; // attribute 6: kHeadingList or kHeadingConfirm
constexpr uint16_t kHeadingList = 61316, kHeadingConfirm = 61704;
constexpr uint16_t kLineName = 61672, kLineDate = 61649, kLineTime = 61654; // + line
constexpr uint16_t kLinePointer = 62544, kLineContent = 61967;              // + line
constexpr uint16_t kConfirmPointer1 = 62549, kConfirmPointer2 = 62550, kConfirmObject1 = 60777, kConfirmObject2 = 62712;
constexpr uint16_t kAbove = 64604, kBelow = 64605; // percent of the files above and below the page
constexpr uint16_t kErrorGeneral = 61662, kErrorPath = 61701, kErrorMedia = 61748, kErrorSpace = 61749,
                   kErrorAccess = 61911;
constexpr uint8_t kVariableAttribute = 6;
constexpr uint8_t kLines = 5;
constexpr uint8_t kPressed = 1;
constexpr uint16_t kNone = 0xFFFFu;
constexpr uint16_t kOwnWorkingSet = 0xFFFFu;
constexpr uint16_t kCountUpFull = 360, kCountUpStep = 45;
constexpr uint8_t kNoticeRefreshes = 8;
constexpr uint8_t kNoPartner = 255;

bool g_error_shown; // the error panel shows the current error
bool g_list_wanted; // the import page waits for a command to end before it lists
bool g_load_wanted; // ... before it loads the selected file (Yes pressed meanwhile)

void show(uint16_t o) { (void)VT_ShowObject(o); }
void hide(uint16_t o) { (void)VT_HideObject(o); }
void text(uint16_t o, const char* t, size_t room) { (void)VT_ChangeStringValue(o, t, uint16_t(strnlen(t, room))); }

bool running() { return FC_CurrentCommand != MC_Idle; }
// The import page's own command runs (its list read, its file loaded): its
// keys wait; another command (the sprayer's own save) leaves the list as
// it stands, and what needs the client waits for it to end.
bool own_command() {
  return FC_CurrentCommand == MC_GetConfigurationFilesList || FC_CurrentCommand == MC_LoadConfigurationFile;
}
bool in_error() { return FS_InError != FS_NO_ERROR || FS_WrongResponse != 0u; }
bool server_connected() {
  return ADRMG_FSIdentifier != kNoPartner && ADRMG_IsPartnerConnected(ADRMG_FSIdentifier) == 1u;
}

// Opens a page: the calling masks remembered, its masks requested.
bool open_page(uint16_t display, uint16_t softkey, uint8_t mode, uint16_t mask, uint16_t keys) {
  if (display == kNone || softkey == kNone || OP_DiagResourceIsActive != 1u || !server_connected() ||
      !FC_IsVolumeActive())
    return false;
  K_Task_Lock();
  BIP_ExportFile = mode;
  FC_CallingDisplayMask = display;
  FC_CallingSofkeyMask = softkey;
  K_Task_Unlock();
  DISP_SetDisplayMask(mask);
  DISP_SetSoftkeyMask(keys);
  DISP_RequestSynchronousDisplayUpdate();
  return true;
}

// The listing starts: the list's objects emptied, the busy panel shown.
void listing_started() {
  K_Task_Lock();
  BIP_ExecutedCommand = MC_GetConfigurationFilesList;
  BIP_NumOfFiles = 0;
  BIP_FileOffset = 0;
  BIP_FileOffset_old = 255;
  K_Task_Unlock();
  hide(kPageUpMark);
  hide(kPageDownMark);
  hide(kListPanel);
  for (uint8_t l = 0; l < kLines; ++l) (void)VT_ChangeNumericValue(uint16_t(kLinePointer + l), kNone);
  (void)VT_ChangeNumericValue(kAbove, 0);
  (void)VT_ChangeNumericValue(kBelow, 0);
  show(kBusyPanel);
}

void leave_page() {
  hide(kBusyPanel);
  hide(kConfirmPanel);
  hide(kErrorPanel);
  hide(kLeftPanel);
  hide(kInvalidPanel);
  FC_RestoreCallingMasks();
}

// The refused file's panel with the reason the load found, under the
// page's own title (the question is answered).
void show_invalid_file() {
  (void)VT_ChangeAttribute(kHeading, kVariableAttribute, kHeadingList);
  const char* why;
  switch (FS_InvalidReason) {
  case FS_FILE_EMPTY:
    why = "The file is empty. Nothing was loaded.";
    break;
  case FS_FILE_DAMAGED:
    why = "The file is damaged (cut short or changed). Nothing was loaded.";
    break;
  default:
    why = "Not a configuration file for this sprayer. Nothing was loaded.";
    break;
  }
  text(kInvalidText, why, strlen(why));
  show(kInvalidPanel);
}

void show_error_once() {
  if (g_error_shown) return;
  g_error_shown = true;
  FC_DisplayFileServerError();
}

// A file's date and time as the terminal writes them (its language
// command): date format 0 dd/mm/yyyy, 1 dd/yyyy/mm, 2 mm/yyyy/dd,
// 3 mm/dd/yyyy, 4 yyyy/mm/dd, 5 yyyy/dd/mm (any other: the first); time
// format 0 24 hours, 1 12 hours with "am" or "pm".
void file_date(const DirEntry& e, char* out, size_t room) {
  // The fields in each format's order: 0 day, 1 month, 2 year.
  constexpr uint8_t kDateFormats = 6;
  static const uint8_t kOrder[kDateFormats][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 1, 0}, {2, 0, 1}};
  const uint8_t date_format = ISO_Application.VT.Properties.language_date_format;
  const uint8_t* order = kOrder[date_format < kDateFormats ? date_format : 0u];
  const unsigned field[3] = {e.Day % 100u, e.Month % 100u, (unsigned(e.Year) + 1980u) % 10000u};
  char part[3][5]; // at most "9999"
  for (uint8_t i = 0; i < 3u; ++i) snprintf(part[i], sizeof part[i], order[i] == 2u ? "%4u" : "%02u", field[order[i]]);
  snprintf(out, room, "%s/%s/%s", part[0], part[1], part[2]);
}
void file_time(const DirEntry& e, char* out, size_t room) {
  const unsigned h = e.Hour % 24u, min = e.Minute % 60u;
  if (ISO_Application.VT.Properties.language_time_format == 1u)
    snprintf(out, room, "%2u:%02u %s", h % 12u ? h % 12u : 12u, min, h < 12u ? "am" : "pm");
  else
    snprintf(out, room, "%2u:%02u", h, min);
}

// The five lines from BIP_FileOffset, and the scroll values.
void draw_lines(uint8_t offset, uint8_t files, uint8_t selected) {
  for (uint8_t l = 0; l < kLines; ++l) {
    const uint8_t index = uint8_t(offset + l);
    const DirEntry* e = index < files ? FC_GetFileInformation(index) : nullptr;
    if (!e) {
      (void)VT_ChangeNumericValue(uint16_t(kLinePointer + l), kNone);
      hide(uint16_t(kSelectMark + l));
      continue;
    }
    char t[16];
    text(uint16_t(kLineName + l), e->Name, MAX_FILENAME_LENGTH);
    file_date(*e, t, sizeof t);
    text(uint16_t(kLineDate + l), t, 10);
    file_time(*e, t, sizeof t);
    text(uint16_t(kLineTime + l), t, 8);
    (void)VT_ChangeNumericValue(uint16_t(kLinePointer + l), uint16_t(kLineContent + l));
    (void)VT_HideShowObject(uint16_t(kSelectMark + l), index == selected ? 1u : 0u);
  }
  uint32_t above = 0, below = 0;
  if (files > 4u) {
    above = uint32_t(offset) * 100u / files;
    below = offset + kLines < files ? uint32_t(files - offset - kLines) * 100u / files : 0u;
  }
  (void)VT_ChangeNumericValue(kAbove, above);
  (void)VT_ChangeNumericValue(kBelow, below);
}

// The busy indicator turns while a command runs (the client shows it at a
// command's steps) and goes once the command has ended: nothing is drawn
// beside the page's title while the server does nothing.
void busy_indicator_ended() {
  K_Task_Lock();
  const bool ended = !running() && FC_CountUpValue_Old != kNone;
  if (ended) FC_CountUpValue_Old = kNone;
  K_Task_Unlock();
  if (ended) hide(kBusyIndicator);
}

void refresh_transfer(uint8_t first) {
  busy_indicator_ended();
  if (first) {
    g_error_shown = false;
    hide(kErrorPanel);
    (void)VT_ChangeActiveMask(kOwnWorkingSet, FC_TRANSFER_MASK);
    if (running()) {
      show(kBusyPanel);
      if (BIP_ExportFile == FC_PAGE_COPY) {
        text(kLineName, FC_CurFilename, MAX_FILENAME_LENGTH);
        (void)VT_ChangeNumericValue(kCopyPercent, 0);
        show(kCopyPanel);
      } else {
        hide(kCopyPanel);
      }
      return;
    }
  }
  if (running() && !in_error()) return;
  if (!in_error()) {
    FC_RestoreCallingMasks(); // done
    return;
  }
  if (!g_error_shown) {
    hide(kBusyPanel);
    hide(kCopyPanel);
  }
  show_error_once();
}

// The list again (after the confirmation was closed or refused).
void back_to_list() {
  hide(kConfirmPanel);
  (void)VT_ChangeAttribute(kHeading, kVariableAttribute, kHeadingList);
  show(kListPanel);
}

// The selected file loaded (Yes): the busy panel while it is read, the list
// again when the client refuses it.
void load_selected() {
  const DirEntry* e = FC_GetFileInformation(BIP_FileSelected);
  if (!ISO_Application.Config_Data.WritingProtection && e && FC_LoadConfigurationFile(e->Name)) {
    BIP_ExecutedCommand = MC_LoadConfigurationFile;
    show(kBusyPanel);
  } else {
    hide(kBusyPanel);
    back_to_list();
  }
}

void refresh_import(uint8_t first) {
  busy_indicator_ended();
  if (first) {
    g_error_shown = false;
    g_list_wanted = true;
    g_load_wanted = false;
    (void)VT_ChangeAttribute(kHeading, kVariableAttribute, kHeadingList);
    hide(kErrorPanel);
    hide(kConfirmPanel);
    hide(kInvalidPanel);
    (void)VT_ChangeActiveMask(kOwnWorkingSet, FC_IMPORT_MASK);
    if (running()) { // the list is read once the command has ended
      hide(kListPanel);
      show(kBusyPanel);
    }
  }
  if (g_list_wanted && !running()) {
    g_list_wanted = false;
    if (FC_RefreshDirectoryList() != 0u) {
      listing_started();
      FC_InfoCounter = 0;
    }
  } else if (in_error()) {
    g_load_wanted = false; // (the error told: nothing loaded)
    if (!g_error_shown) hide(kBusyPanel);
    show_error_once();
  } else if (g_load_wanted && !running()) {
    g_load_wanted = false;
    load_selected();
  } else if (BIP_ExecutedCommand == MC_GetConfigurationFilesList && !running()) {
    const uint8_t files = FC_GetConfigurationFileNumber();
    K_Task_Lock();
    BIP_ExecutedCommand = MC_Idle;
    BIP_NumOfFiles = files;
    const uint8_t offset = BIP_FileOffset;
    K_Task_Unlock();
    hide(kBusyPanel);
    (void)VT_ChangeAttribute(kHeading, kVariableAttribute, kHeadingList);
    show(kListPanel);
    (void)VT_HideShowObject(kPageDownMark, offset + kLines < files ? 1u : 0u);
    if (FC_InfoCounter == 0u) {
      show(kNotice);
      FC_InfoCounter = 1;
    }
  } else if (BIP_ExecutedCommand == MC_Idle && BIP_FileOffset != BIP_FileOffset_old) {
    K_Task_Lock();
    const uint8_t offset = BIP_FileOffset, files = BIP_NumOfFiles, selected = BIP_FileSelected;
    BIP_FileOffset_old = offset;
    K_Task_Unlock();
    draw_lines(offset, files, selected);
  } else if (BIP_ExecutedCommand == MC_LoadConfigurationFile && !running()) {
    BIP_ExecutedCommand = MC_Idle;
    hide(kCopyPanel);
    hide(kBusyPanel);
    if (FS_InvalidFile) show_invalid_file();
  }
  if (FC_InfoCounter >= 1u && FC_InfoCounter < kNoticeRefreshes && ++FC_InfoCounter == kNoticeRefreshes) hide(kNotice);
}

// A transfer the client refused ends at the first refresh with no error of
// an earlier command shown.
void started(uint8_t ok) {
  if (ok) return;
  K_Task_Lock();
  if (!running()) FS_InError = FS_WrongResponse = 0;
  K_Task_Unlock();
}

} // namespace

void FC_RestoreCallingMasks(void) {
  K_Task_Lock();
  const uint16_t display = FC_CallingDisplayMask, softkey = FC_CallingSofkeyMask;
  const bool set = display != kNone && softkey != kNone;
  if (set) FC_CallingDisplayMask = FC_CallingSofkeyMask = kNone;
  K_Task_Unlock();
  if (!set) return;
  FC_ReleaseFileList();
  DISP_SetDisplayMask(display);
  DISP_SetSoftkeyMask(softkey);
  DISP_RequestSynchronousDisplayUpdate();
}

uint8_t FC_ImportPageCallingMasks(uint16_t* p_DisplayMask, uint16_t* p_SoftkeyMask) {
  if (!p_DisplayMask || !p_SoftkeyMask) return 0;
  K_Task_Lock();
  const bool open = BIP_ExportFile == FC_PAGE_IMPORT && FC_CallingDisplayMask != kNone && FC_CallingSofkeyMask != kNone;
  if (open) *p_DisplayMask = FC_CallingDisplayMask, *p_SoftkeyMask = FC_CallingSofkeyMask;
  K_Task_Unlock();
  return open ? 1u : 0u;
}

void FC_LeaveImportPage(void) {
  K_Task_Lock();
  const bool open = BIP_ExportFile == FC_PAGE_IMPORT && FC_CallingDisplayMask != kNone;
  if (open) FC_CallingDisplayMask = FC_CallingSofkeyMask = kNone;
  K_Task_Unlock();
  if (open) FC_ReleaseFileList();
}

// ------------------------------------------------------------ entry points
uint8_t FC_SetReturnMaskAndActiveImportMask(uint16_t p_DisplayMask, uint16_t p_SoftkeyMask) {
  return open_page(p_DisplayMask, p_SoftkeyMask, FC_PAGE_IMPORT, FC_IMPORT_MASK, FC_IMPORT_SOFTKEY_MASK) ? 1u : 0u;
}

uint8_t FC_SetReturnMaskAndActiveExportMask(uint16_t p_DisplayMask, uint16_t p_SoftkeyMask) {
  if (!open_page(p_DisplayMask, p_SoftkeyMask, FC_PAGE_EXPORT, FC_TRANSFER_MASK, kNone)) return 0;
  started(FC_SaveConfigurationFile(FC_STANDARD, nullptr)); // refused: the refresh gives the calling masks back
  return 1;
}

uint8_t FC_SetReturnMaskAndActiveCopyFaultsMask(uint16_t p_DisplayMask, uint16_t p_SoftkeyMask) {
  if (!open_page(p_DisplayMask, p_SoftkeyMask, FC_PAGE_COPY, FC_TRANSFER_MASK, kNone)) return 0;
  started(FC_CopyFaultsToFileserver(nullptr));
  return 1;
}

uint8_t FC_SetReturnMaskAndActiveCopyLogMask(uint16_t p_DisplayMask, uint16_t p_SoftkeyMask) {
  if (!open_page(p_DisplayMask, p_SoftkeyMask, FC_PAGE_COPY, FC_TRANSFER_MASK, kNone)) return 0;
  started(LOG_CopyFileToServer());
  return 1;
}

uint8_t FC_SetReturnMaskAndActiveCopyStoredConfigurationMask(uint16_t p_DisplayMask, uint16_t p_SoftkeyMask) {
  if (!open_page(p_DisplayMask, p_SoftkeyMask, FC_PAGE_COPY, FC_TRANSFER_MASK, kNone)) return 0;
  const DateTime& t = ISO_Application.Time;
  char full[64]; // the name as far as 31 characters allow
  snprintf(full, sizeof full, "%.31s_%02u%02u%02u_%02u%02u.cfg", BIP_GetCurrentIdentifierString(),
           unsigned(t.year % 100u), unsigned(t.month % 100u), unsigned(t.day % 100u), unsigned(t.hour % 100u),
           unsigned(t.minute % 100u));
  char name[MAX_FILENAME_LENGTH + 1] = {};
  memcpy(name, full, strnlen(full, MAX_FILENAME_LENGTH));
  started(DIAG_CopyStoredConfigurationToFileServer(name));
  return 1;
}

// ------------------------------------------------------------ events
void FC_UpdateConfigurationFileMask(uint8_t p_FirstUpdate) {
  if (BIP_ExportFile != FC_PAGE_IMPORT)
    refresh_transfer(p_FirstUpdate);
  else
    refresh_import(p_FirstUpdate);
}

uint8_t FC_ProcessConfigurationFileButtonEvent(uint8_t p_Code, uint8_t p_Event) {
  const bool known = (p_Code >= BIP_SKCode_SelectFile1 && p_Code <= BIP_SKCode_SelectFile5) ||
                     p_Code == BIP_SKCode_Load_Yes || p_Code == BIP_SKCode_Load_No;
  if (!known) return 0;
  if (p_Event != kPressed) return 1;
  if (p_Code <= BIP_SKCode_SelectFile5) {
    K_Task_Lock();
    BIP_FileSelected = uint8_t(BIP_FileOffset + (p_Code - BIP_SKCode_SelectFile1));
    K_Task_Unlock();
    for (uint8_t l = 0; l < kLines; ++l)
      (void)VT_HideShowObject(uint16_t(kSelectMark + l), l == p_Code - BIP_SKCode_SelectFile1 ? 1u : 0u);
    return 1;
  }
  if (p_Code == BIP_SKCode_Load_No) {
    back_to_list();
    return 1;
  }
  // OK: leaves the page after an error, else loads the selected file.
  if (in_error() || FS_InvalidFile == 1u) {
    leave_page();
    return 1;
  }
  hide(kConfirmPanel);
  if (running()) { // loaded once the command running now (the sprayer's own save) has ended
    g_load_wanted = true;
    show(kBusyPanel);
    return 1;
  }
  load_selected();
  return 1;
}

uint8_t FC_ProcessConfigurationFileSoftkeyEvent(uint8_t p_Code, uint8_t p_Activation) {
  if (p_Activation != kPressed || own_command()) return 0;
  if (g_load_wanted && p_Code != BIP_SKCode_Backward) return 0; // (Back gives the waiting load up)
  K_Task_Lock();
  const uint8_t files = BIP_NumOfFiles;
  uint8_t offset = BIP_FileOffset;
  K_Task_Unlock();
  switch (p_Code) {
  case BIP_SKCode_Page_Up:
    if (offset < kLines) return 0;
    offset = uint8_t(offset - kLines);
    BIP_FileOffset = offset;
    (void)VT_HideShowObject(kPageUpMark, offset >= kLines ? 1u : 0u);
    (void)VT_HideShowObject(kPageDownMark, offset + kLines < files ? 1u : 0u);
    return 1;
  case BIP_SKCode_Page_Down:
    if (offset + kLines >= files) return 0;
    offset = uint8_t(offset + kLines);
    BIP_FileOffset = offset;
    (void)VT_HideShowObject(kPageDownMark, offset + kLines < files ? 1u : 0u);
    (void)VT_HideShowObject(kPageUpMark, offset >= kLines ? 1u : 0u);
    return 1;
  case BIP_SKCode_Import_Config: {
    if (BIP_FileSelected >= files) {
      BIP_FileSelected = 0;
      return 0;
    }
    if (ISO_Application.Config_Data.WritingProtection) return 0;
    const DirEntry* e = FC_GetFileInformation(BIP_FileSelected);
    if (!e) return 0;
    (void)VT_ChangeAttribute(kHeading, kVariableAttribute, kHeadingConfirm);
    hide(kListPanel);
    (void)VT_ChangeNumericValue(kConfirmPointer2, kConfirmObject2);
    (void)VT_ChangeNumericValue(kConfirmPointer1, kConfirmObject1);
    text(kConfirmName, e->Name, MAX_FILENAME_LENGTH);
    show(kConfirmPanel);
    return 0;
  }
  case BIP_SKCode_Backward:
    g_load_wanted = false;
    hide(kBusyPanel);
    hide(kConfirmPanel);
    hide(kErrorPanel);
    hide(kLeftPanel);
    FC_RestoreCallingMasks();
    return 1;
  case BIP_SKCode_Refresh:
    if (running()) { // listed once the command running now has ended
      g_list_wanted = true;
      hide(kListPanel);
      show(kBusyPanel);
    } else if (FC_RefreshDirectoryList() != 0u) {
      listing_started();
    }
    return 0;
  default:
    return 0;
  }
}

void FC_DisplayFileServerError(void) {
  if (FS_WrongResponse && FS_InError == FS_NO_ERROR) FS_InError = FS_GENERAL_ERROR;
  uint16_t t = kErrorGeneral;
  switch (FS_InError) {
  case FS_PATH_NOT_FOUND_ERROR:
    t = kErrorPath;
    break;
  case FS_MEDIA_NOT_PRESENT_ERROR:
    t = kErrorMedia;
    break;
  case FS_OUT_OF_FREE_SPACE_ERROR:
    t = kErrorSpace;
    break;
  case FS_INVALID_ACCESS_ERROR:
    t = kErrorAccess;
    break;
  default:
    break;
  }
  (void)VT_ChangeAttribute(kErrorText, kVariableAttribute, t);
  show(kErrorPanel);
}

// ------------------------------------------------------------ busy indicator
void FC_ReloadBlueCountUp(void) {
  FC_CountUpValue = kCountUpFull;
  FC_CountUpValue_Old = kNone;
}

void FC_IncreaseBlueCountUp(void) {
  if (FC_CountUpValue > kCountUpStep)
    FC_CountUpValue = uint16_t(FC_CountUpValue - kCountUpStep);
  else if (FC_CountUpValue == kCountUpStep)
    FC_CountUpValue = 1;
  else
    FC_CountUpValue = kCountUpFull;
}

void FC_DisplayBlueCountUp(void) {
  const uint16_t value = FC_CountUpValue, old = FC_CountUpValue_Old;
  if (value == old) return;
  if (OP_DiagResourceIsActive == 1u) {
    (void)VT_ChangeNumericValue(kBusyValue, value);
    if (value >= 1u && value <= kCountUpFull && old == kNone)
      show(kBusyIndicator);
    else if (value == 0u)
      hide(kBusyIndicator);
  }
  FC_CountUpValue_Old = value;
}
