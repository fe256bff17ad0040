// The sprayer's files of the diagnostic link: "WorkMode_file" (id 129, the
// work-mode image, offered only while the work modes have their ring) and
// "RowSpacing_name_file" (id 131, the five row-spacing names). Reads copy
// from the image at the offset and writes copy into it, inside its length.
// One file is open at a time. Closing after a write stores it: a written
// work-mode image is kept apart until then and becomes the active one only
// when its own CRC-16 and each work mode's CRC-16 are valid and the ring
// can be written (the PROM task drops ring writes during the diagnostic
// lock unless a configuration is being saved), once the work-mode ring has
// taken it. A file given up by a session change stores nothing. The names go through the operator
// interface's name management. Deleting and execute commands are
// not served. Runs in the KWP task.
#include <string.h>

#include "CL_Crc.h"
#include "CL_KWPLink.h"
#include "CL_Ring.h"
#include "CL_WorkMode.h"
#include "UI_RowSpacing.h"
#include "kwp_server.h"

uint8_t Application_FileId;
uint8_t Write_Flag;

namespace {

_Work_Mode_Complete_Definition g_received_modes; // a work-mode image being written

constexpr uint8_t kWorkModeFile = 129;
constexpr uint8_t kRowSpacingFile = 131;
constexpr uint8_t kNamesStored = 4; // event of the name management: take the written names

struct AppFile {
  uint8_t id;
  const char* name;
  uint8_t* image;
  uint32_t length;
};

AppFile file_of(uint8_t id) {
  if (id == kWorkModeFile)
    return {kWorkModeFile, "WorkMode_file", reinterpret_cast<uint8_t*>(&WorkMode_active), sizeof WorkMode_active};
  if (id == kRowSpacingFile)
    return {kRowSpacingFile, "RowSpacing_name_file", Row_Spacing_name, sizeof Row_Spacing_name};
  return {0, nullptr, nullptr, 0};
}
// Where writes go: the work-mode image is received apart.
uint8_t* write_image(uint8_t id) {
  return id == kWorkModeFile ? reinterpret_cast<uint8_t*>(&g_received_modes) : file_of(id).image;
}

bool offered(uint8_t id) { return id != kWorkModeFile || WorkMode_RingBuffer != RING_NO_RING; }

uint8_t id_of(uint8_t len, const uint8_t* name) {
  for (uint8_t id : {kWorkModeFile, kRowSpacingFile})
    if (offered(id) && kwp_file_name_equals(name, len, file_of(id).name)) return id;
  return 0;
}

bool inside(uint32_t offset, uint32_t size, uint32_t length) { return offset <= length && size <= length - offset; }

// The whole image's CRC-16 and every work mode's.
bool work_modes_valid() {
  const _Work_Mode_Complete_Definition& w = g_received_modes;
  const uint8_t* image = reinterpret_cast<const uint8_t*>(&w);
  if (CRC16_CalculateChecksum(image, uint16_t(sizeof w - 2u), 0) != w.Checksum_data) return false;
  for (const _Work_Mode_Definition& m : w.Mode)
    if (CRC16_CalculateChecksum(m.Definition, WORKMODE_DEFINITION_SIZE, 0) != m.Checksum) return false;
  return true;
}

} // namespace

uint8_t UI_ApplicationProcessKWPOpenFile(uint8_t len, uint8_t* name, uint8_t* id) {
  const uint8_t f = id_of(len, name);
  if (!f || !id || Application_FileId != 0) return 0;
  Application_FileId = f;
  Write_Flag = 0;
  if (f == kWorkModeFile) g_received_modes = WorkMode_active; // a partial write keeps the rest
  *id = f;
  return 1;
}

uint8_t UI_ApplicationProcessKWPGetFileLength(uint8_t len, uint8_t* name, uint32_t* length) {
  const uint8_t f = id_of(len, name);
  if (!f || !length) return 0;
  *length = file_of(f).length;
  return 1;
}

uint8_t UI_ApplicationProcessKWPReadFile(uint8_t id, uint32_t offset, uint8_t* data, uint32_t size) {
  const AppFile f = file_of(id);
  if (id != Application_FileId || !f.image || !data || !inside(offset, size, f.length)) return 0;
  memcpy(data, f.image + offset, size);
  return 1;
}

uint8_t UI_ApplicationProcessKWPWriteFile(uint8_t id, uint32_t offset, uint8_t* data, uint32_t size) {
  const AppFile f = file_of(id);
  if (id != Application_FileId || !f.image || !data || !inside(offset, size, f.length)) return 0;
  memcpy(write_image(id) + offset, data, size);
  Write_Flag = 1;
  return 1;
}

uint8_t UI_ApplicationProcessKWPCloseFile(uint8_t id) {
  if (id == 0 || id != Application_FileId) return 0;
  uint8_t r = 1;
  if (Write_Flag) {
    if (id == kWorkModeFile) {
      // The received image becomes the active one only once the ring took it.
      r = work_modes_valid() && !KWPLink_StoreWritesHeldBack() ? 1 : 0;
      if (r)
        r = RING_AppendData(WorkMode_RingBuffer, uint16_t(sizeof g_received_modes),
                            reinterpret_cast<const uint8_t*>(&g_received_modes)) == 1
                ? 1
                : 0;
      if (r) WorkMode_active = g_received_modes;
    } else
      Row_Spacing_name_management(kNamesStored);
  }
  Application_FileId = 0;
  Write_Flag = 0;
  return r;
}

void UI_ApplicationProcessKWPAbandonFile(uint8_t id) {
  if (id == 0 || id != Application_FileId) return;
  Application_FileId = 0;
  Write_Flag = 0;
}

uint8_t UI_ApplicationProcessKWPDeleteFile(uint8_t, uint8_t*) { return 0; }
uint8_t UI_ApplicationProcessExecute(uint8_t, uint8_t*, uint8_t, uint8_t*) { return 0; }
