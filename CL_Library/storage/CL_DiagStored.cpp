// The stored configuration files (CL_DiagStored.h). Every applied
// configuration that did not come from this list is appended to the
// configuration ring (BIP_SaveConfigurationMemoryFile); the search reads
// the ring in 128-byte windows for the file mark "KXBP" and takes a file
// whose header is whole (its CRC-16 right) and which lies wholly inside
// the ring's data; anything else is skipped. The list holds the files in
// ring order, oldest first; past 40 the oldest entry is dropped.
//
// The hardware configuration recovery (process task, when the function ring
// holds no valid record) takes the newest stored file, puts its hardware
// part (section 8) into the section's working memory and, when that part is
// the one whose CRC-32 was recorded at its last write, appends it to the
// function ring again.
//
// The files this firmware stores carry no stored secret (CL_Bip.cpp); a file
// an older firmware stored carries the access codes in the clear: where each
// listed file holds them is noted with the list, and every reader of the
// ring's bytes for the outside (a tester's file 0x41 and routine 0xD8, the
// copy to the file server) gets those bytes as 0.
//
// Concurrency: the list (and the places of the secrets) is built by the
// diagnostic task (at its start and after each stored file) and read by the
// process task's pages and the ring's readers; it is replaced and read
// under the task lock.
#include "CL_DiagStored.h"

#include <string.h>

#include "CL_Bip.h"
#include "CL_Crc.h"
#include "CL_Debug.h"
#include "CL_DiagSection.h"
#include "CL_Memory.h"
#include "CL_Prom.h"
#include "CL_Service.h"
#include "CL_Ring.h"
#include "CL_Secrets.h"
#include "CL_StorageHooks.h"
#include "cmx_kernel.h"

uint8_t DIAG_NumStoredConfig;
uint8_t DIAG_CurStoredConfig;
uint32_t DIAG_StoredConfigOffset[DIAG_STORED_CONFIG_MAX];
uint32_t DIAG_StoredConfigSize[DIAG_STORED_CONFIG_MAX];

namespace {

constexpr uint32_t kWindow = 128;
constexpr uint32_t kMark = 4; // "KXBP"
constexpr uint8_t kSpansPerFile = 2;

// Where a listed file holds stored secrets: ring offset and length.
struct Span {
  uint32_t at;
  uint16_t length;
};
Span g_spans[DIAG_STORED_CONFIG_MAX][kSpansPerFile];
uint8_t g_span_files;

uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t rd32(const uint8_t* p) { return uint32_t(rd16(p)) | uint32_t(rd16(p + 2)) << 16; }

// The places of the stored secrets in the file at ring offset `file`
// (`length` bytes): each present section's overlap with a stored secret's range.
void spans_of(uint32_t file, uint32_t length, Span out[kSpansPerFile]) {
  memset(out, 0, sizeof(Span) * kSpansPerFile);
  uint8_t head[BIP_PARAM_HEADER_SIZE];
  const uint32_t area = file + BIP_PARAM_AREA_OFFSET;
  if (length < BIP_PARAM_AREA_OFFSET + sizeof head ||
      RING_ReadDirectData(DIAG_ConfigFile, area, sizeof head, head) != 1u)
    return;
  const uint16_t mask = rd16(head + 2);
  uint8_t k = 0, found = 0;
  for (uint8_t i = 1; i < BIP_SECTIONS && found < kSpansPerFile; ++i) {
    if (!(mask & (1u << i))) continue;
    uint8_t entry[BIP_SECTION_ENTRY_SIZE];
    const uint32_t at = area + BIP_PARAM_HEADER_SIZE + BIP_SECTION_ENTRY_SIZE * uint32_t(k++);
    if (RING_ReadDirectData(DIAG_ConfigFile, at, sizeof entry, entry) != 1u) return;
    const uint32_t nv = ISO_Application.Config_Data.arSection[i].NVDataAddress, part = rd16(entry + 4);
    uint32_t first = 0, size = 0;
    for (uint8_t r = 0; SEC_StoredSecret(r, &first, &size) && found < kSpansPerFile; ++r) {
      const uint64_t lo = first > nv ? first : nv,
                     hi = uint64_t(first) + size < uint64_t(nv) + part ? uint64_t(first) + size : uint64_t(nv) + part;
      if (lo >= hi) continue;
      out[found++] = {uint32_t(area + rd32(entry) + (lo - nv)), uint16_t(hi - lo)};
    }
  }
}

// The file's length when a valid header starts at `at`; 0 otherwise.
uint32_t file_at(uint32_t at, uint32_t held) {
  uint8_t header[BIP_HEADER_SIZE];
  if (at + sizeof header > held || RING_ReadDirectData(DIAG_ConfigFile, at, sizeof header, header) != 1u) return 0;
  const uint32_t length = BIP_CalculateConfigurationFileLength(header);
  return length >= sizeof header && at + length <= held ? length : 0;
}

} // namespace

int32_t DIAG_SearchStoredConfiguration(uint32_t p_Offset, uint32_t* p_pSize) {
  if (DIAG_ConfigFile == DIAG_NO_RING) return -1;
  const int32_t size = RING_GetDataSize(DIAG_ConfigFile);
  if (size <= 0) return -1;
  const uint32_t held = uint32_t(size);
  uint8_t w[kWindow];
  for (uint32_t pos = p_Offset; pos + kMark <= held; pos += kWindow - (kMark - 1u)) {
    const uint32_t n = held - pos < kWindow ? held - pos : kWindow;
    if (RING_ReadDirectData(DIAG_ConfigFile, pos, uint16_t(n), w) != 1u) return -1;
    for (uint32_t i = 0; i + kMark <= n; ++i) {
      if (memcmp(w + i, BIP_STARTUP_STRING, kMark) != 0) continue;
      const uint32_t length = file_at(pos + i, held);
      if (!length) continue;
      if (p_pSize) *p_pSize = length;
      return int32_t(pos + i);
    }
  }
  return -1;
}

uint8_t DIAG_ListStoredConfigurations(void) {
  uint32_t offsets[DIAG_STORED_CONFIG_MAX], sizes[DIAG_STORED_CONFIG_MAX];
  uint8_t count = 0;
  uint32_t at = 0, length = 0;
  for (int32_t found; (found = DIAG_SearchStoredConfiguration(at, &length)) >= 0; at = uint32_t(found) + length) {
    if (count == DIAG_STORED_CONFIG_MAX) { // the oldest goes
      memmove(offsets, offsets + 1, sizeof offsets - sizeof offsets[0]);
      memmove(sizes, sizes + 1, sizeof sizes - sizeof sizes[0]);
      --count;
    }
    offsets[count] = uint32_t(found);
    sizes[count] = length;
    ++count;
  }
  Span spans[DIAG_STORED_CONFIG_MAX][kSpansPerFile];
  for (uint8_t f = 0; f < count; ++f) spans_of(offsets[f], sizes[f], spans[f]);
  K_Task_Lock();
  memcpy(DIAG_StoredConfigOffset, offsets, count * sizeof offsets[0]);
  memcpy(DIAG_StoredConfigSize, sizes, count * sizeof sizes[0]);
  memcpy(g_spans, spans, count * sizeof spans[0]);
  g_span_files = count;
  DIAG_NumStoredConfig = count;
  if (DIAG_CurStoredConfig >= count) DIAG_CurStoredConfig = 0;
  K_Task_Unlock();
  return count;
}

void DIAG_BlankStoredSecretsOfRing(uint32_t offset, uint8_t* data, uint32_t length) {
  if (!data) return;
  const uint64_t end = uint64_t(offset) + length;
  K_Task_Lock();
  for (uint8_t f = 0; f < g_span_files; ++f)
    for (const Span& s : g_spans[f]) {
      const uint64_t lo = s.at > offset ? s.at : offset,
                     hi = uint64_t(s.at) + s.length < end ? uint64_t(s.at) + s.length : end;
      if (lo < hi) memset(data + (lo - offset), 0, size_t(hi - lo));
    }
  K_Task_Unlock();
}

namespace {

// The newest stored file: its ring offset and length; false when none.
bool newest_stored(uint32_t* offset, uint32_t* length) {
  bool found = false;
  uint32_t at = 0, size = 0;
  for (int32_t f; (f = DIAG_SearchStoredConfiguration(at, &size)) >= 0; at = uint32_t(f) + size) {
    *offset = uint32_t(f);
    *length = size;
    found = true;
  }
  return found;
}

// The stored file at `offset` read into the configuration memory file.
bool load_memory_file(uint32_t offset, uint32_t length) {
  if (length == 0u || length > 0xFFFFu) return false;
  const uint16_t h = MEM_AllocMemory(length);
  uint8_t* p = h ? MEM_GetMemoryBasePointer(h) : nullptr;
  bool ok = p && RING_ReadDirectData(DIAG_ConfigFile, offset, uint16_t(length), p) == 1u &&
            BIP_CreateConfigurationMemoryFromFile(uint16_t(length), p) == 1u;
  if (h) (void)MEM_ReleaseMemory(h);
  return ok;
}

} // namespace

uint8_t DIAG_CopyLastHardwareConfigurationFileToMemory(void) {
  uint32_t offset = 0, length = 0;
  if (DIAG_ConfigFile == DIAG_NO_RING || BIP_MemID || !newest_stored(&offset, &length) ||
      !load_memory_file(offset, length))
    return 0;
  uint8_t rebuilt = 0;
  _DiagSection_t& s = ISO_Application.Config_Data.arSection[DIAG_HW_SECTION];
  const uint8_t* file = MEM_GetMemoryBasePointer(BIP_MemID);
  const uint16_t part = BIP_MemSize[DIAG_HW_SECTION];
  const uint16_t record = s.MaxLength > s.Length ? s.MaxLength : s.Length;
  if (file && part && s.Length && s.pWorkingMemory &&
      uint64_t(BIP_MemOffset[DIAG_HW_SECTION]) + part <= MEM_GetMemorySize(BIP_MemID)) {
    Printf("\r\n*** Apply hardware configuration file ***");
    const uint16_t n = part < s.Length ? part : s.Length;
    uint8_t* working = static_cast<uint8_t*>(s.pWorkingMemory);
    memset(working, 0, s.Length);
    memcpy(working, file + BIP_MemOffset[DIAG_HW_SECTION], n);
    uint8_t ref[4];
    const uint32_t crc = CRC32_CalculateChecksum(working, s.Length, 0);
    const bool recorded =
        PROM_ReadNVData(DIAG_HW_SECTION_CRC_ADDRESS, sizeof ref, ref) == 0 &&
        (uint32_t(ref[0]) | uint32_t(ref[1]) << 8 | uint32_t(ref[2]) << 16 | uint32_t(ref[3]) << 24) == crc;
    // Only the configuration the reference names goes back into the ring.
    if (recorded && DIAG_FunctionRingBuffer != DIAG_NO_RING) {
      const uint16_t h = MEM_AllocMemory(record);
      uint8_t* image = h ? MEM_GetMemoryBasePointer(h) : nullptr;
      if (image) {
        memset(image, 0, record);
        memcpy(image, working, s.Length);
        rebuilt = RING_AppendData(DIAG_FunctionRingBuffer, record, image) == 1u ? 1u : 0u;
      }
      if (h) (void)MEM_ReleaseMemory(h);
    }
  }
  (void)BIP_DeleteConfigurationMemoryFile();
  return rebuilt;
}

uint8_t DIAG_CopyStoredConfigurationToFileServer(char* p_pFilename) {
  return STORAGE_FileServer().copy_ring(p_pFilename, 0, DIAG_ConfigFile);
}
