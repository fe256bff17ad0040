// libFuzzer target: the intake of a binary parameter file ("KXBP": header,
// information area, parameter area with its table of sections), as a file
// received from a tool is taken over (BIP_CreateConfigurationMemoryFromFile),
// then read as the diagnostic services and the apply do: the information
// items, the section mask and count, the identification check, the sections'
// data fields and the file read back piece by piece. The sprayer's eight
// sections are registered over its settings record, so that a bare
// parameter area is taken with the sprayer's mask.
//
// Input: a mode byte, then the file. Mode bit 0: the harness first renews
// the file's CRCs (header, both areas, the sections) where its layout lets
// it, so that the fuzzer reaches what lies behind the checks; without it
// the bytes go in as they are.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "CL_Bip.h"
#include "CL_DiagSection.h"
#include "CL_Memory.h"
#include "UI_Diag.h"
#include "sim/sim.h"

namespace {

constexpr size_t kMaxFile = 0xFFFF; // the intake's length is 16 bits

uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Renews the CRCs of `f` with the module's own protection updates, when the
// information area's descriptor lies inside the file (the update does not
// check it: it is meant for files this computer builds).
void renew_crcs(std::vector<uint8_t>& f) {
  if (f.size() < BIP_HEADER_SIZE || std::memcmp(f.data(), BIP_STARTUP_STRING, 4) != 0) return;
  const uint8_t* info = f.data() + 8;
  if (uint32_t(rd16(info + 4)) + rd16(info + 6) > f.size()) return;
  BIP_MemID = MEM_AllocMemory(uint32_t(f.size()));
  uint8_t* p = BIP_MemID ? MEM_GetMemoryBasePointer(BIP_MemID) : nullptr;
  if (!p) {
    BIP_DeleteConfigurationMemoryFile();
    return;
  }
  std::memcpy(p, f.data(), f.size());
  BIP_MemOffset[0] = uint32_t(f.size());
  (void)BIP_UpdateFileIntegrity();
  std::memcpy(f.data(), p, f.size());
  BIP_DeleteConfigurationMemoryFile();
}

void read_the_file() {
  char text[BIP_DESCRIPTOR_LENGTH + 1];
  (void)BIP_GetCreatorIdentifier(text, sizeof text);
  (void)BIP_GetFileDescriptor(text, sizeof text);
  DateTime t{};
  (void)BIP_GetBuildingDateAndTime(&t);
  (void)BIP_GetWritingDateAndTime(&t);
  (void)BIP_GetWritingSource();
  const uint16_t mask = BIP_GetBinaryMaskOfParameterSections();
  (void)BIP_GetNumberOfParameterSections(mask);
  for (uint16_t id = 0; id <= BIP_INFO_SECTION_NUMBER + 1; ++id) (void)BIP_GetDataField(BIP_INFO_AREA, id);
  for (uint16_t id = 0; id < BIP_SECTIONS; ++id) (void)BIP_GetDataField(BIP_PARAM_AREA, id);
  (void)DIAG_IsFileAndEcuDataMatching();
  (void)BIP_GetCurrentFileIdentifierString();
  (void)BIP_CalculateConfigurationFileLength(BIP_GetFilePointer());
  // What the apply reads of each section.
  for (uint8_t i = 1; i < BIP_SECTIONS; ++i) {
    const uint8_t* f = BIP_GetFilePointer();
    if (!f || BIP_MemSize[i] == 0u || uint64_t(BIP_MemOffset[i]) + BIP_MemSize[i] > BIP_MemOffset[0]) continue;
    volatile uint8_t sum = 0;
    for (uint32_t k = 0; k < BIP_MemSize[i]; ++k) sum = uint8_t(sum + f[BIP_MemOffset[i] + k]);
  }
  // And the file read back as the diagnostic read does, in pieces (the
  // file goes with its last byte).
  const uint32_t n = BIP_MemOffset[0];
  uint8_t piece[256];
  BIP_KwpTransfer = 1;
  for (uint32_t at = 0; at < n + sizeof piece && BIP_MemID; at += sizeof piece)
    (void)BIP_ProcessKWPReadFile(at, piece, at + sizeof piece <= n ? sizeof piece : n - at);
  BIP_KwpTransfer = 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  sim::fixed_address_layout(*argv);
  sim::BoardConfig cfg;
  cfg.hang_timeout_s = 0;
  sim::power_on(cfg); // the memory regions; the image is never started
  MEM_InitializeMemory(BRIDGE_Buffer, BRIDGE_BAT, BRIDGE_Descriptor, BRIDGE_BUFFER_BLOCKS, BRIDGE_BUFFER_BLOCK_SIZE,
                       BRIDGE_BUFFER_HANDLES);
  for (const UI_DiagSection& s : UI_DiagSectionTable) {
    _DiagSection_t& e = ISO_Application.Config_Data.arSection[s.id];
    e.pWorkingMemory = reinterpret_cast<uint8_t*>(&diag) + s.first;
    e.NVDataAddress = s.nv_address;
    e.Length = s.length;
    e.MaxLength = s.reserved;
  }
  BIP_SetBinaryDataIdentifications(0x4E42, 1, "SPRAYER", 1, "JC-SPR-001");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size - 1 > kMaxFile) return -1; // not kept in the corpus
  std::vector<uint8_t> file(data + 1, data + size);
  if (data[0] & 1u) renew_crcs(file);
  BIP_DeleteConfigurationMemoryFile();
  if (!file.empty() && BIP_CreateConfigurationMemoryFromFile(uint16_t(file.size()), file.data()) == 1u) read_the_file();
  BIP_DeleteConfigurationMemoryFile();
  return 0;
}
