// Device description (ISO 11783-10 device descriptor object pool) and its
// transfer to a task controller or data logger. The description is built
// per server from a template container ("$IOP" container of parts, each an
// object-pool transfer body of DVC/DET/DPD/DPT/DVP objects) and a
// container of designator strings, both in serial flash and written by
// tools/device_description. The application's hooks (CL_PData.h) choose
// the parts, renumber and repeat elements and fill properties; the
// designators come from the string file of the server's language. The
// sequence per server: version, localization label, structure label; an
// equal structure label activates the pool the server holds; otherwise a
// pool of ours it holds is deleted and the parts are transferred one by
// one (request, transfer by the transport manager, answer), then the pool
// is activated. Designators a part leaves empty, and all designators of a
// pool the server holds in another language (its localization label
// differs from ours), are sent after activation one by one (Change
// Designator, answered per object); so are all designators when the
// terminal's language or units change while the pool is active.
//
// Concurrency: everything runs in the process-data task (its tick, its
// mailbox); the parts are built in a managed-memory block per server that
// the task owns while the transfer runs (the transport manager reads it
// until it reports the end). No other lock.
#include <string.h>

#include "CL_AppIdentity.h"
#include "CL_Debug.h"
#include "CL_Fault.h"
#include "CL_Memory.h"
#include "CL_Message.h"
#include "CL_ObjectPool.h"
#include "CL_PData.h"
#include "CL_Service.h"
#include "CL_TpManager.h"
#include "Faults_Def.h"
#include "ptr32.h"
#include "stm32f427.h" // CALLER_ADDRESS

PDAT_DDFile PDAT_Descriptor[PDAT_DD_FILES_MAX + 1];
uint8_t PDAT_NumOfDCMFiles;
StringHeader PDAT_StringHeader;
PDAT_DDServer device_description[PDAT_DEVICE_MAX];

namespace {

// Work block per server: the part being built, the template file read,
// the language and unit string files.
constexpr uint32_t kOutOffset = 0, kTemplateOffset = PDAT_DD_BUFFER_SIZE,
                   kLanguageOffset = kTemplateOffset + PDAT_DD_TEMPLATE_MAX,
                   kUnitOffset = kLanguageOffset + PDAT_MAX_STRING_LENGTH,
                   kMapOffset = kUnitOffset + PDAT_MAX_UNIT_LENGTH,
                   kWorkSize = kMapOffset + PDAT_DD_DESIGNATORS_MAX * sizeof(_StringHandling);
constexpr uint32_t kOutputLimit = 0x7F00u;
constexpr uint8_t kAnswerTicks = 40, kLongAnswerTicks = 120, kResendTicks = 10, kResendMax = 99;
constexpr uint8_t kDesignatorTicks = 5, kDesignatorTpTicks = 15, kDesignatorRetries = 5;
constexpr uint16_t kImperialFile = 27000;

uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

uint8_t ticks_since(const PDAT_DDServer& d) { return uint8_t(uint8_t(PDAT_TimerCounter) - d.timeout_counter); }

uint8_t* work(const PDAT_DDServer& d) { return d.handle ? MEM_GetMemoryBasePointer(d.handle) : nullptr; }
void release_work(PDAT_DDServer& d) {
  if (d.handle) (void)MEM_ReleaseMemory(d.handle);
  d.handle = 0;
}

void emit(uint8_t tc, const uint8_t (&frame)[8]) { PDAT_SendProcessDataFrame(tc, frame); }

void set_state(uint8_t tc, uint8_t state) {
  PDAT_DDState[tc] = state;
  if (state == DCM_READY || state == DCM_INIT) release_work(device_description[tc]);
}
void sent(uint8_t tc) { device_description[tc].timeout_counter = uint8_t(PDAT_TimerCounter); }

// ------------------------------------------------------------ strings
uint8_t unit_index() { return uint8_t(ISO_Application.VT.Properties.language_unit_index & 0x03u); }

// Length of the UTF-8 sequence starting at p (limit bytes), 0 when it is not one.
uint8_t utf8_length(const uint8_t* p, uint32_t limit) {
  const uint8_t c = p[0];
  const uint8_t n = c < 0x80u ? 1 : (c & 0xE0u) == 0xC0u ? 2 : (c & 0xF0u) == 0xE0u ? 3 : (c & 0xF8u) == 0xF0u ? 4 : 0;
  if (!n || n > limit) return 0;
  for (uint8_t i = 1; i < n; ++i)
    if ((p[i] & 0xC0u) != 0x80u) return 0;
  return n;
}

// Copies whole UTF-8 characters of `text` (n bytes) into out, at most `room`
// bytes; bytes that start no valid sequence are dropped. The bytes written.
uint8_t utf8_copy(uint8_t* out, uint8_t room, const uint8_t* text, uint32_t n) {
  uint8_t w = 0;
  for (uint32_t i = 0; i < n;) {
    const uint8_t l = utf8_length(text + i, n - i);
    if (!l) {
      ++i;
      continue;
    }
    if (w + l > room) break;
    memcpy(out + w, text + i, l);
    w = uint8_t(w + l);
    i += l;
  }
  return w;
}

// Finds string `id` in a string file (records: id, one byte, length, text).
bool find_string(const uint8_t* file, uint32_t size, uint16_t id, const uint8_t** text, uint32_t* n) {
  for (uint32_t at = 0; at + 5u <= size;) {
    const uint16_t rid = rd16(file + at);
    const uint16_t len = rd16(file + at + 3);
    if (at + 5u + len > size) return false;
    if (rid == id) {
      *text = file + at + 5;
      *n = len;
      return true;
    }
    at += 5u + len;
  }
  return false;
}

} // namespace

// The designator for template object `id` with `number` appended (0: none),
// cut to 32 bytes of whole characters: unit file first for imperial or US
// units, then the language file. The length, 0 when no text is found.
uint8_t PDAT_GetReferenceString(uint8_t tc, uint16_t id, uint16_t number, uint8_t* out) {
  const PDAT_DDServer& d = device_description[tc];
  const uint8_t* w = work(d);
  if (!w) return 0;
  const uint8_t* text = nullptr;
  uint32_t n = 0;
  const uint16_t key = uint16_t(id + DCM_DESIGNATOR_OFFSET);
  const bool imperial = unit_index() == 1 || unit_index() == 2;
  if (!(imperial && find_string(w + kUnitOffset, d.unit_size, key, &text, &n)) &&
      !find_string(w + kLanguageOffset, d.language_size, key, &text, &n))
    return 0;
  char suffix[8] = {};
  uint8_t sl = 0;
  if (number) {
    suffix[sl++] = ' ';
    char digits[6];
    uint8_t nd = 0;
    for (uint16_t v = number; v; v = uint16_t(v / 10u)) digits[nd++] = char('0' + v % 10u);
    while (nd) suffix[sl++] = digits[--nd];
  }
  const uint8_t room = uint8_t(PDAT_DD_DESIGNATOR_MAX - sl);
  uint8_t l = utf8_copy(out, room, text, n);
  memcpy(out + l, suffix, sl);
  return uint8_t(l + sl);
}

// ------------------------------------------------------------ registration
__attribute__((noinline)) uint8_t PDAT_SetDCMFilesAccess(const uint8_t* container, uint32_t version) {
  const uint32_t caller = CALLER_ADDRESS();
  PDAT_NumOfDCMFiles = 0;
  uint8_t head[OP_CONTAINER_HEADER_SIZE];
  bool ok = container && OP_ReadMemory(head, container, sizeof head) == sizeof head &&
            memcmp(head + 4, "$IOP", 4) == 0 && rd32(head) == version;
  if (ok) {
    PDAT_Descriptor[0] = {container, rd32(head + 8)};
    const uint32_t total = rd32(head + 8);
    uint32_t at = OP_CONTAINER_HEADER_SIZE;
    while (at + OP_DESCRIPTOR_SIZE <= total && PDAT_NumOfDCMFiles < PDAT_DD_FILES_MAX) {
      uint8_t desc[OP_DESCRIPTOR_SIZE];
      if (OP_ReadMemory(desc, container + at, sizeof desc) != sizeof desc || desc[0] != OP_DESCRIPTOR_MAGIC) break;
      const uint32_t size = rd32(desc + 8) & 0xFFFFFFu, area = rd32(desc + 12);
      if (at + OP_DESCRIPTOR_SIZE + area > total || size > area) break;
      PDAT_Descriptor[++PDAT_NumOfDCMFiles] = {container + at + OP_DESCRIPTOR_SIZE, size};
      at += OP_DESCRIPTOR_SIZE + area;
    }
    ok = PDAT_NumOfDCMFiles > 0;
  }
  if (ok)
    Fault_ResetFault(&Fault__TC_NoProfileData);
  else
    Fault_SetFault(&Fault__TC_NoProfileData, caller, ptr_to_u32(container));
  return ok ? 1u : 0u;
}

__attribute__((noinline)) uint8_t PDAT_SetDCMStringsAccess(const uint8_t* strings, const char* magic,
                                                           uint16_t version) {
  const uint32_t caller = CALLER_ADDRESS();
  memset(&PDAT_StringHeader, 0, sizeof PDAT_StringHeader);
  uint8_t head[16];
  bool ok = strings && magic && OP_ReadMemory(head, strings, sizeof head) == sizeof head &&
            memcmp(head, magic, sizeof PDAT_StringHeader.magic) == 0 && rd16(head + 12) == version && head[14] > 0 &&
            head[14] <= STRINGS_TABLE_MAX;
  if (ok) {
    memcpy(PDAT_StringHeader.magic, head, sizeof PDAT_StringHeader.magic);
    PDAT_StringHeader.version = version;
    PDAT_StringHeader.num_of_files = head[14];
    for (uint8_t i = 0; i < head[14] && ok; ++i) {
      uint8_t e[8];
      ok = OP_ReadMemory(e, strings + 16 + 8u * i, 8) == 8;
      PDAT_StringHeader.string_file[i] = {rd16(e), rd16(e + 2), u32_to_ptr<const uint8_t>(rd32(e + 4))};
    }
  }
  if (!ok) PDAT_StringHeader.num_of_files = 0;
  if (ok)
    Fault_ResetFault(&Fault__TC_NoStringData);
  else
    Fault_SetFault(&Fault__TC_NoStringData, caller, ptr_to_u32(strings));
  return ok ? PDAT_StringHeader.num_of_files : 0u;
}

namespace {

// Reads the unit file and the file of our language (the terminal's, as the
// own localization label gives it; else "de", else the first) into the
// server's work block.
void load_string_files(uint8_t tc) {
  PDAT_DDServer& d = device_description[tc];
  uint8_t* w = work(d);
  d.language_size = d.unit_size = 0;
  if (!w || !PDAT_StringHeader.num_of_files) return;
  // The pool declares our localization label: its designators are in
  // that language.
  const uint16_t lang = uint16_t(d.localization_label_ecu[0] | d.localization_label_ecu[1] << 8);
  const StringsTable* unit = nullptr;
  const StringsTable* chosen = nullptr;
  const StringsTable* german = nullptr;
  for (uint8_t i = 0; i < PDAT_StringHeader.num_of_files; ++i) {
    const StringsTable& e = PDAT_StringHeader.string_file[i];
    if (e.code == kImperialFile)
      unit = &e;
    else if (e.code == lang)
      chosen = &e;
    else if (e.code == uint16_t('d' | 'e' << 8))
      german = &e;
  }
  if (!chosen) chosen = german;
  if (!chosen) chosen = &PDAT_StringHeader.string_file[0];
  if (unit) {
    const uint32_t n = unit->size > PDAT_MAX_UNIT_LENGTH ? PDAT_MAX_UNIT_LENGTH : unit->size;
    d.unit_size = uint16_t(OP_ReadMemory(w + kUnitOffset, unit->pStrings, n));
  }
  if (chosen->code != kImperialFile) {
    const uint32_t n = chosen->size > PDAT_MAX_STRING_LENGTH ? PDAT_MAX_STRING_LENGTH : chosen->size;
    d.language_size = uint16_t(OP_ReadMemory(w + kLanguageOffset, chosen->pStrings, n));
  }
}

// Our localization label: the terminal's language, formats and units.
void localization_label_now(uint8_t (&l)[PDAT_DD_LABEL_SIZE]) {
  const VT_Data& p = ISO_Application.VT.Properties;
  l[0] = uint8_t(p.language_code);
  l[1] = uint8_t(p.language_code >> 8);
  l[2] = uint8_t((p.language_decimal_symbol & 0x03u) << 6 | (p.language_time_format & 0x03u) << 4 | 0x0Fu);
  l[3] = p.language_date_format;
  l[4] = p.language_measure_units_a;
  l[5] = p.language_measure_units_b;
  l[6] = 0xFF;
}

void own_labels(uint8_t tc) {
  PDAT_DDServer& d = device_description[tc];
  memset(d.structure_label_ecu, 0, PDAT_DD_LABEL_SIZE);
  UI_ComputeProcessDataStructureLabel(tc, d.structure_label_ecu);
  localization_label_now(d.localization_label_ecu);
}

bool ensure_work(PDAT_DDServer& d) {
  if (!d.handle) d.handle = MEM_AllocMemory(kWorkSize);
  return d.handle != 0;
}

// Object writer into the part buffer, bounded by the output limit.
struct Out {
  uint8_t* b;
  uint32_t n;
  bool full;
  void put(const void* p, uint32_t len) {
    if (n + len > kOutputLimit) {
      full = true;
      return;
    }
    memcpy(b + n, p, len);
    n += len;
  }
  void u8(uint8_t v) { put(&v, 1); }
  void u16(uint16_t v) {
    const uint8_t x[2] = {uint8_t(v), uint8_t(v >> 8)};
    put(x, 2);
  }
  void u32(uint32_t v) {
    const uint8_t x[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    put(x, 4);
  }
};

_StringHandling* designator_map(const PDAT_DDServer& d) {
  uint8_t* w = work(d);
  return w ? reinterpret_cast<_StringHandling*>(w + kMapOffset) : nullptr;
}

// Notes a designator to send after activation; false when the map is full.
bool note_designator(uint8_t tc, uint16_t template_id, uint16_t final_id, uint16_t number) {
  PDAT_DDServer& d = device_description[tc];
  _StringHandling* map = designator_map(d);
  if (!map || d.Designator_Count >= PDAT_DD_DESIGNATORS_MAX) return false;
  _StringHandling e;
  e.Ref_String_Id = uint16_t(template_id + DCM_DESIGNATOR_OFFSET);
  e.String_Id = uint16_t(final_id + DCM_DESIGNATOR_OFFSET);
  e.Section_Idx = number;
  memcpy(&map[d.Designator_Count++], &e, sizeof e);
  return true;
}

// The designator of a template object: copied, from the strings, or empty
// and noted for later (in the transfer from the strings when the map is
// full).
void designator(uint8_t tc, Out& o, uint8_t mode, uint16_t template_id, uint16_t final_id, uint16_t number,
                const uint8_t* text, uint8_t n) {
  uint8_t buf[PDAT_DD_DESIGNATOR_MAX];
  uint8_t l = 0;
  if (mode == PDAT_DD_DESIGNATOR_LATER) {
    if (note_designator(tc, template_id, final_id, number)) {
      o.u8(0);
      return;
    }
    mode = PDAT_DD_DESIGNATOR_STRINGS;
  }
  if (mode == PDAT_DD_DESIGNATOR_STRINGS) l = PDAT_GetReferenceString(tc, template_id, number, buf);
  if (!l && mode != PDAT_DD_DESIGNATOR_LATER) {
    l = utf8_copy(buf, PDAT_DD_DESIGNATOR_MAX, text, n);
    if (number && mode == PDAT_DD_DESIGNATOR_STRINGS) {
      // the template's text and the number, within 32 bytes
      char suffix[8];
      uint8_t sl = 0;
      suffix[sl++] = ' ';
      char digits[6];
      uint8_t nd = 0;
      for (uint16_t v = number; v; v = uint16_t(v / 10u)) digits[nd++] = char('0' + v % 10u);
      while (nd) suffix[sl++] = digits[--nd];
      l = utf8_copy(buf, uint8_t(PDAT_DD_DESIGNATOR_MAX - sl), text, n);
      memcpy(buf + l, suffix, sl);
      l = uint8_t(l + sl);
    }
  }
  o.u8(l);
  o.put(buf, l);
}

} // namespace

uint32_t PDAT_BuildDeviceObject(uint8_t tc) {
  PDAT_DDServer& d = device_description[tc];
  if (PDAT_NumOfDCMFiles < 1 || !ensure_work(d)) return 0;
  uint8_t* w = work(d);
  const PDAT_DDFile& f = PDAT_Descriptor[1];
  uint32_t n = f.size & 0xFFFFFFu;
  if (n < 7 || n > PDAT_DD_TEMPLATE_MAX) return 0;
  uint8_t* t = w + kTemplateOffset;
  if (OP_ReadMemory(t, f.data, n) != n || memcmp(t + 1, "DVC", 3) != 0) return 0;
  uint8_t len = t[6];
  if (7u + len > n) return 0;
  uint8_t des[PDAT_DD_DESIGNATOR_MAX];
  len = utf8_copy(des, PDAT_DD_DESIGNATOR_MAX, t + 7, len);
  UI_UpdateDeviceObject(tc, &len, des);
  Out o{w + kOutOffset, 0, false};
  o.put(t, 6); // command, "DVC", identifier
  o.u8(len);
  o.put(des, len);
  const uint8_t sl = uint8_t(strnlen(SOFTWARE_VERSION, PDAT_DD_DESIGNATOR_MAX));
  o.u8(sl);
  o.put(SOFTWARE_VERSION, sl);
  o.put(ISO_Application.ECU_Name._Array, 8);
  const uint8_t nl = uint8_t(strnlen(ISO_Application.SerialNumber, sizeof ISO_Application.SerialNumber));
  o.u8(nl);
  o.put(ISO_Application.SerialNumber, nl);
  o.put(d.structure_label_ecu, PDAT_DD_LABEL_SIZE);
  o.put(d.localization_label_ecu, PDAT_DD_LABEL_SIZE);
  return o.full ? 0 : o.n;
}

namespace {

// The walk over a variable part's template: the part's place (tc, index,
// category, how designators are written), the template t of n bytes, the
// object at `at` and its number, and the start of the group a repeat goes
// back to.
struct TemplateWalk {
  uint8_t tc, index, category, change_string;
  const uint8_t* t;
  uint32_t n, at, group;
  uint16_t object;
  bool have_group;
  bool need(uint32_t k) const { return at + k <= n; }
};

} // namespace

// The element object at the walk's place, as the application builds it
// (dropped, or the start of a group); false ends the part.
static bool copy_element(TemplateWalk& w, Out& o, uint16_t id) {
  const uint8_t* p = w.t + w.at;
  if (!w.need(7)) return false;
  const uint8_t dl = p[6];
  if (!w.need(7u + dl + 6u)) return false;
  const uint8_t* q = p + 7 + dl;
  PDAT_DETObject e{};
  e.id = id;
  e.type = p[5];
  e.element_number = rd16(q);
  e.parent = rd16(q + 2);
  const uint16_t count = rd16(q + 4);
  if (count > PDAT_DET_MAX_CHILDREN || !w.need(7u + dl + 6u + 2u * count)) return false;
  e.child_count = count;
  for (uint16_t i = 0; i < count; ++i) e.children[i] = rd16(q + 6 + 2u * i);
  const uint32_t start = w.at;
  w.at += 7u + dl + 6u + 2u * count;
  const uint8_t r = UI_BuildDETVariableDescription(w.tc, w.index, w.category, w.object, &e);
  if (r == PDAT_DD_DROP) return true;
  if (r == PDAT_DD_GROUP_START) {
    w.group = start;
    w.have_group = true;
  }
  o.put("DET", 3);
  o.u16(e.id);
  o.u8(e.type);
  designator(w.tc, o, w.change_string, id, e.id, e.number, p + 7, dl);
  o.u16(e.element_number);
  o.u16(e.parent);
  o.u16(e.child_count);
  for (uint16_t i = 0; i < e.child_count && i < PDAT_DET_MAX_CHILDREN; ++i) o.u16(e.children[i]);
  return true;
}

// The process data object at the walk's place, as the application builds
// it (or drops it); false ends the part.
static bool copy_process_data(TemplateWalk& w, Out& o, uint16_t id) {
  const uint8_t* p = w.t + w.at;
  if (!w.need(10)) return false;
  const uint8_t dl = p[9];
  if (!w.need(10u + dl + 2u)) return false;
  uint16_t nid = id, ddi = rd16(p + 5);
  uint8_t props = p[7], trig = p[8];
  if (UI_BuildDPDVariableDescription(w.tc, w.category, &nid, &ddi, &props, &trig) == PDAT_DD_DROP) {
    w.at += 10u + dl + 2u;
    return true;
  }
  o.put("DPD", 3);
  o.u16(nid);
  o.u16(ddi);
  o.u8(props);
  o.u8(trig);
  designator(w.tc, o, w.change_string, id, nid, 0, p + 10, dl);
  o.u16(rd16(p + 10 + dl));
  w.at += 10u + dl + 2u;
  return true;
}

// The property object at the walk's place, as the application builds it;
// false ends the part (also when the application ends it), a repeat goes
// back to the group's start.
static bool copy_property(TemplateWalk& w, Out& o, uint16_t id) {
  const uint8_t* p = w.t + w.at;
  if (!w.need(12)) return false;
  const uint8_t dl = p[11];
  if (!w.need(12u + dl + 2u)) return false;
  uint16_t nid = id, ddi = rd16(p + 5), number = 0;
  int32_t value = int32_t(rd32(p + 7));
  const uint8_t r = UI_BuildDPTVariableDescription(w.tc, w.category, &nid, &ddi, &value, &number);
  o.put("DPT", 3);
  o.u16(nid);
  o.u16(ddi);
  o.u32(uint32_t(value));
  designator(w.tc, o, w.change_string, id, nid, number, p + 12, dl);
  o.u16(rd16(p + 12 + dl));
  w.at += 12u + dl + 2u;
  if (r == PDAT_DD_END_PART) return false;
  if (r == PDAT_DD_REPEAT && w.have_group) w.at = w.group;
  return true;
}

uint32_t PDAT_BuidVariableDescriptionFile(uint8_t tc, uint8_t index, uint8_t category, uint8_t change_string) {
  PDAT_DDServer& d = device_description[tc];
  if (index < 1 || index > PDAT_NumOfDCMFiles || !ensure_work(d)) return 0;
  uint8_t* w = work(d);
  const PDAT_DDFile& f = PDAT_Descriptor[index];
  const uint32_t n = f.size & 0xFFFFu;
  // A template file larger than the work block is refused whole.
  if (n < 1 || n > PDAT_DD_TEMPLATE_MAX) return 0;
  const uint8_t* t = w + kTemplateOffset;
  if (OP_ReadMemory(w + kTemplateOffset, f.data, n) != n) return 0;
  Out o{w + kOutOffset, 0, false};
  o.u8(t[0]);
  TemplateWalk walk{tc, index, category, change_string, t, n, 1, 0, 0, false};
  while (walk.at < n && !o.full) {
    if (!walk.need(5)) break;
    const uint8_t* p = t + walk.at;
    const uint16_t id = rd16(p + 3);
    ++walk.object;
    bool go_on;
    if (memcmp(p, "DET", 3) == 0) {
      go_on = copy_element(walk, o, id);
    } else if (memcmp(p, "DPD", 3) == 0) {
      go_on = copy_process_data(walk, o, id);
    } else if (memcmp(p, "DPT", 3) == 0) {
      go_on = copy_property(walk, o, id);
    } else if (memcmp(p, "DVP", 3) == 0) {
      if (!walk.need(15)) break;
      const uint8_t dl = p[14];
      if (!walk.need(15u + dl)) break;
      o.put(p, 14);
      designator(tc, o, change_string, id, id, 0, p + 15, dl);
      walk.at += 15u + dl;
      go_on = true;
    } else {
      o.u8(p[0]); // an unknown object ends the part
      go_on = false;
    }
    if (!go_on) break;
  }
  return o.full ? 0 : o.n;
}

// ------------------------------------------------------------ the sequence
namespace {

void send_value(uint8_t tc, uint8_t cmd, uint32_t v) {
  const uint8_t f[8] = {cmd, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24), 0xFF, 0xFF, 0xFF};
  emit(tc, f);
  sent(tc);
}

void activate(uint8_t tc) {
  send_value(tc, DCM_ACTIVATE_POOL, 0xFFFFFFFFu);
  set_state(tc, DCM_POOL_ACTIVATE_SENT);
}

// The server holds our pool under another localization label (the terminal's
// language or units changed since it was sent): its designators are stale.
bool other_language(const PDAT_DDServer& d) {
  bool none = true;
  for (uint8_t b : d.localization_label) none &= b == 0xFF;
  return !none && memcmp(d.localization_label, d.localization_label_ecu, PDAT_DD_LABEL_SIZE - 1) != 0;
}

// Builds the parts after the device object once more, without sending them,
// to note every designator taken from the strings (bounded by the number of
// template parts).
void note_all_designators(uint8_t tc) {
  device_description[tc].Designator_Count = 0;
  uint8_t index = 1, category = PDAT_DD_CATEGORY_DEVICE, change = PDAT_DD_DESIGNATOR_COPY;
  for (uint8_t parts = 0; parts < PDAT_DD_FILES_MAX && UI_ManageNextDCMPoolToLoad(tc, &index, &category, &change);
       ++parts)
    if (change != PDAT_DD_DESIGNATOR_COPY)
      (void)PDAT_BuidVariableDescriptionFile(tc, index, category, PDAT_DD_DESIGNATOR_LATER);
}

// The terminal's language or units changed while our pool is active on a
// connected server: every designator is renamed at once in the new
// language (Change Designator, as after an activation), without waiting
// for the next connection. False when nothing changed or nothing is sent.
bool rename_on_localization_change(uint8_t tc) {
  PDAT_DDServer& d = device_description[tc];
  if (!d.pool_active || PDAT_Controller[tc].state != PDAT_DEVICE_CONNECTED || !PDAT_StringHeader.num_of_files)
    return false;
  uint8_t now[PDAT_DD_LABEL_SIZE];
  localization_label_now(now);
  if (memcmp(now, d.localization_label_ecu, PDAT_DD_LABEL_SIZE - 1) == 0) return false;
  memcpy(d.localization_label_ecu, now, sizeof now);
  if (!ensure_work(d)) return false;
  load_string_files(tc);
  note_all_designators(tc);
  Printf("\r\nTC: language changed, %u designators to update", unsigned(d.Designator_Count));
  d.designator_retry = 0;
  return PDAT_SendDesignatorUpdate(tc, 0) != 0;
}

} // namespace

uint8_t PDAT_SendDesignatorUpdate(uint8_t tc, uint16_t index) {
  if (tc >= PDAT_DEVICE_MAX) return 0;
  PDAT_DDServer& d = device_description[tc];
  const _StringHandling* map = designator_map(d);
  if (!map) return 0;
  for (uint16_t i = index; i < d.Designator_Count; ++i) {
    _StringHandling e;
    memcpy(&e, &map[i], sizeof e);
    if (!e.String_Id) break; // an empty entry ends the list
    uint8_t* m = work(d) + kOutOffset;
    const uint8_t n =
        PDAT_GetReferenceString(tc, uint16_t(e.Ref_String_Id - DCM_DESIGNATOR_OFFSET), e.Section_Idx, m + 4);
    if (!n) continue;
    const uint16_t id = uint16_t(e.String_Id - DCM_DESIGNATOR_OFFSET);
    m[0] = DCM_CHANGE_DESIGNATOR;
    m[1] = uint8_t(id);
    m[2] = uint8_t(id >> 8);
    m[3] = n;
    d.designator_index = i;
    d.received &= uint8_t(~DCM_RX_DESIGNATOR);
    d.pool_state = DCM_POOL_WAITING;
    const uint32_t len = 4u + n;
    if (len <= 8u) {
      uint8_t f[8];
      memset(f, 0xFF, sizeof f);
      memcpy(f, m, len);
      emit(tc, f);
      d.designator_by_tp = 0;
    } else {
      d.designator_by_tp = 1;
      if (!TPMG_SendFile(CL_PROCESS_DATA_PGN, PDAT_GetTCAddress(tc), PDAT_GetTCBus(tc), len, m, 0, uint8_t(0x80u + tc)))
        d.pool_state = DCM_POOL_ABORTED;
    }
    sent(tc);
    return 1;
  }
  return 0;
}

void PDAT_SendPoolTransferRequest(uint8_t tc, uint8_t index, uint8_t category, uint8_t change_string) {
  PDAT_DDServer& d = device_description[tc];
  if (!PDAT_NumOfDCMFiles) {
    set_state(tc, DCM_READY);
    return;
  }
  if (index == 1) d.Designator_Count = 0; // a new description: its map starts empty
  d.pool_index = index;
  d.pool_category = category;
  d.pool_changeString = change_string;
  d.pool_size =
      index == 1 ? PDAT_BuildDeviceObject(tc) : PDAT_BuidVariableDescriptionFile(tc, index, category, change_string);
  if (!d.pool_size) {
    Printf("\r\nTC: part %u not built", unsigned(index));
    set_state(tc, DCM_READY);
    return;
  }
  d.received &= uint8_t(~DCM_RX_TRANSFER_REQUEST);
  send_value(tc, DCM_REQUEST_TRANSFER, d.pool_size - 1u); // the pool bytes, without the command
  set_state(tc, DCM_POOL_TRANSFER_REQUEST_SENT);
}

void PDAT_LoadDCMPool(uint8_t tc, uint8_t, uint32_t size) {
  PDAT_DDServer& d = device_description[tc];
  uint8_t* w = work(d);
  sent(tc);
  if (!w || !TPMG_SendFile(CL_PROCESS_DATA_PGN, PDAT_GetTCAddress(tc), PDAT_GetTCBus(tc), size, w + kOutOffset, 0,
                           uint8_t(0x80u + tc)))
    d.pool_state = DCM_POOL_ABORTED;
}

// The server's structure label, or none in time: a pool of ours it holds
// is activated (its designators noted when held in another language), an
// older one deleted, else the device object's transfer asked for.
static void after_structure_label(uint8_t tc, uint8_t t) {
  PDAT_DDServer& d = device_description[tc];
  if (d.received & DCM_RX_STRUCTURE) {
    if (memcmp(d.structure_label, d.structure_label_ecu, PDAT_DD_LABEL_SIZE) == 0) {
      Printf("\r\nTC: structure label matches, pool activated");
      d.Designator_Count = 0;
      if (other_language(d) && ensure_work(d)) {
        load_string_files(tc);
        note_all_designators(tc);
        Printf("\r\nTC: pool held in another language, %u designators to update", unsigned(d.Designator_Count));
      }
      activate(tc);
      return;
    }
    if (!ensure_work(d)) {
      set_state(tc, DCM_READY);
      return;
    }
    load_string_files(tc);
    bool none = true;
    for (uint8_t b : d.structure_label) none &= b == 0xFF;
    if (!none) { // the server holds an older pool of ours: deleted first
      send_value(tc, DCM_DELETE_POOL, 0xFFFFFFFFu);
      set_state(tc, DCM_POOL_DELETE_SENT);
      return;
    }
    PDAT_SendPoolTransferRequest(tc, 1, PDAT_DD_CATEGORY_DEVICE, PDAT_DD_DESIGNATOR_COPY);
  } else if (t > kAnswerTicks) {
    if (ensure_work(d)) load_string_files(tc);
    PDAT_SendPoolTransferRequest(tc, 1, PDAT_DD_CATEGORY_DEVICE, PDAT_DD_DESIGNATOR_COPY);
  }
}

// The server's answer to a transfer request: the part sent, the sequence
// ended when refused, a time-out when none comes.
static void after_transfer_request(uint8_t tc, uint8_t state, uint8_t t) {
  PDAT_DDServer& d = device_description[tc];
  if (d.received & DCM_RX_TRANSFER_REQUEST) {
    if (d.transfer_request_status != 0) {
      Printf("\r\nTC: transfer refused 0x%x", unsigned(d.transfer_request_status));
      set_state(tc, DCM_READY);
      return;
    }
    d.pool_state = DCM_POOL_WAITING;
    d.FTP_repeat = 0;
    d.FTP_repeat_timeout = 0;
    PDAT_LoadDCMPool(tc, d.pool_index, d.pool_size);
    set_state(tc, DCM_POOL_TRANSFER_ACTIV);
  } else if (t > kLongAnswerTicks) {
    set_state(tc, uint8_t(state | DCM_TIMEOUT));
  }
}

// A part under way: refused ends the sequence, aborted is sent again (a
// bounded number of times), taken goes on with the next part the
// application names, or the activation after the last.
static void during_part_transfer(uint8_t tc) {
  PDAT_DDServer& d = device_description[tc];
  if (d.pool_state == DCM_POOL_ANSWER_ERROR) {
    Printf("\r\nTC: part %u refused", unsigned(d.pool_index));
    set_state(tc, DCM_READY);
  } else if (d.pool_state == DCM_POOL_ABORTED) {
    if (++d.FTP_repeat_timeout >= kResendTicks) {
      d.FTP_repeat_timeout = 0;
      if (++d.FTP_repeat > kResendMax) {
        set_state(tc, DCM_READY);
        return;
      }
      PDAT_LoadDCMPool(tc, d.pool_index, d.pool_size);
    }
  } else if (d.pool_state == DCM_POOL_ANSWER_OK) {
    uint8_t index = d.pool_index, category = d.pool_category, change = d.pool_changeString;
    if (UI_ManageNextDCMPoolToLoad(tc, &index, &category, &change))
      PDAT_SendPoolTransferRequest(tc, index, category, change);
    else
      activate(tc);
  }
}

// The server's answer to the activation: the pool active and its
// designators updated, or the sequence ended; a time-out when none comes.
static void after_activation(uint8_t tc, uint8_t state, uint8_t t) {
  PDAT_DDServer& d = device_description[tc];
  if (d.received & DCM_RX_ACTIVATE) {
    if (d.activate_pool_response[0] == 0) {
      Printf("\r\nTC: pool active");
      d.pool_active = 1;
      d.designator_retry = 0;
      if (PDAT_SendDesignatorUpdate(tc, 0)) {
        set_state(tc, DCM_POOL_UPDATE_STRING);
        return;
      }
    } else {
      Printf("\r\nTC: activation refused 0x%x", unsigned(d.activate_pool_response[0]));
    }
    set_state(tc, DCM_READY);
  } else if (t > kLongAnswerTicks) {
    set_state(tc, uint8_t(state | DCM_TIMEOUT));
  }
}

// A designator under way: the answer, or a time-out, goes on with the
// next designator; a transport abort sends the same one again, at most
// five times.
static void during_designator_update(uint8_t tc, uint8_t t) {
  PDAT_DDServer& d = device_description[tc];
  bool next = (d.received & DCM_RX_DESIGNATOR) != 0;
  if (!next && d.pool_state == DCM_POOL_ABORTED) {
    if (++d.designator_retry <= kDesignatorRetries) {
      if (!PDAT_SendDesignatorUpdate(tc, d.designator_index)) set_state(tc, DCM_READY);
      return;
    }
    next = true;
  }
  if (!next && t > (d.designator_by_tp ? kDesignatorTpTicks : kDesignatorTicks)) next = true;
  if (next) {
    d.designator_retry = 0;
    if (!PDAT_SendDesignatorUpdate(tc, uint16_t(d.designator_index + 1u))) {
      Printf("\r\nTC: designators sent");
      set_state(tc, DCM_READY);
    }
  }
}

void PDAT_ManageDeviceDescriptionEmission(uint8_t tc) {
  if (tc >= PDAT_DEVICE_MAX) return;
  PDAT_DDServer& d = device_description[tc];
  const uint8_t state = PDAT_DDState[tc];
  if (state & DCM_TIMEOUT && state != DCM_READY) return;
  const uint8_t t = ticks_since(d);
  switch (state) {
  case DCM_MASTER_MEMBER_MESSAGES_SENT:
    d.received = 0;
    send_value(tc, 0x00, 0xFFFFFFFFu); // version request
    set_state(tc, DCM_VERSION_REQUEST_SENT);
    break;
  case DCM_VERSION_REQUEST_SENT:
    if ((d.received & DCM_RX_VERSION) || t > kAnswerTicks) {
      send_value(tc, DCM_REQUEST_LOCALIZATION_LABEL, 0xFFFFFFFFu);
      set_state(tc, DCM_LOCALIZATION_LABEL_REQUEST_SENT);
    }
    break;
  case DCM_LOCALIZATION_LABEL_REQUEST_SENT:
    if ((d.received & DCM_RX_LOCALIZATION) || t > kAnswerTicks) {
      own_labels(tc);
      send_value(tc, DCM_REQUEST_STRUCTURE_LABEL, 0xFFFFFFFFu);
      set_state(tc, DCM_STRUCTURE_LABEL_REQUEST_SENT);
    }
    break;
  case DCM_STRUCTURE_LABEL_REQUEST_SENT:
    after_structure_label(tc, t);
    break;
  case DCM_POOL_DELETE_SENT:
    if ((d.received & DCM_RX_DELETE) || t > kAnswerTicks)
      PDAT_SendPoolTransferRequest(tc, 1, PDAT_DD_CATEGORY_DEVICE, PDAT_DD_DESIGNATOR_COPY);
    break;
  case DCM_POOL_TRANSFER_REQUEST_SENT:
    after_transfer_request(tc, state, t);
    break;
  case DCM_POOL_TRANSFER_ACTIV:
    during_part_transfer(tc);
    break;
  case DCM_POOL_ACTIVATE_SENT:
    after_activation(tc, state, t);
    break;
  case DCM_POOL_UPDATE_STRING:
    during_designator_update(tc, t);
    break;
  case DCM_READY:
    if (rename_on_localization_change(tc))
      set_state(tc, DCM_POOL_UPDATE_STRING);
    else if (d.handle)
      release_work(d);
    break;
  default:
    break;
  }
}

void PDAT_DeviceDescriptionMessage(uint8_t tc, const uint8_t* block) {
  if (tc >= PDAT_DEVICE_MAX || !block) return;
  const uint8_t* b = reinterpret_cast<const CL_Message*>(block)->ISO_msg._data;
  PDAT_DDServer& d = device_description[tc];
  const uint8_t state = PDAT_DDState[tc];
  switch (b[0]) {
  case PDAT_VERSION_RESPONSE:
    if (state == DCM_VERSION_REQUEST_SENT) {
      d.controller_version = b[1];
      d.received |= DCM_RX_VERSION;
    }
    break;
  case DCM_STRUCTURE_LABEL:
    if (state == DCM_STRUCTURE_LABEL_REQUEST_SENT) {
      memcpy(d.structure_label, b + 1, PDAT_DD_LABEL_SIZE);
      d.received |= DCM_RX_STRUCTURE;
    }
    break;
  case DCM_LOCALIZATION_LABEL:
    if (state == DCM_LOCALIZATION_LABEL_REQUEST_SENT) {
      memcpy(d.localization_label, b + 1, PDAT_DD_LABEL_SIZE);
      for (uint8_t i = 0; i < 2; ++i)
        if (d.localization_label[i] >= 'A' && d.localization_label[i] <= 'Z') d.localization_label[i] |= 0x20u;
      d.received |= DCM_RX_LOCALIZATION;
    }
    break;
  case DCM_TRANSFER_REQUEST_ANSWER:
    if (state == DCM_POOL_TRANSFER_REQUEST_SENT) {
      d.transfer_request_status = b[1];
      d.received |= DCM_RX_TRANSFER_REQUEST;
    }
    break;
  case DCM_TRANSFER_ANSWER:
    if (state == DCM_POOL_TRANSFER_ACTIV) d.pool_state = b[1] == 0 ? DCM_POOL_ANSWER_OK : DCM_POOL_ANSWER_ERROR;
    break;
  case DCM_DELETE_ANSWER:
    if (state == DCM_POOL_DELETE_SENT) d.received |= DCM_RX_DELETE;
    break;
  case DCM_CHANGE_DESIGNATOR_ANSWER: {
    // The answer for the designator being sent (other objects' answers are
    // stale): an error is noted and the next one follows all the same.
    const _StringHandling* map = designator_map(d);
    if (state != DCM_POOL_UPDATE_STRING || !map || d.designator_index >= d.Designator_Count) break;
    _StringHandling e;
    memcpy(&e, &map[d.designator_index], sizeof e);
    if (uint16_t(rd16(b + 1) + DCM_DESIGNATOR_OFFSET) != e.String_Id) break;
    if (b[3]) Printf("\r\nTC: designator of object %u refused 0x%x", unsigned(rd16(b + 1)), unsigned(b[3]));
    d.received |= DCM_RX_DESIGNATOR;
    PDAT_ManageDeviceDescriptionEmission(tc);
    break;
  }
  case DCM_ACTIVATE_ANSWER:
    if (state == DCM_POOL_ACTIVATE_SENT) {
      memcpy(d.activate_pool_response, b + 1, PDAT_DD_LABEL_SIZE);
      d.received |= DCM_RX_ACTIVATE;
      // Active from this answer on: the server's first commands may follow
      // at once, before the next step of the sequence.
      if (b[1] == 0) d.pool_active = 1;
    } else if (state == DCM_POOL_DEACTIVATE_SENT) {
      set_state(tc, DCM_INIT);
      PDAT_ServerDeactivated(tc);
    }
    break;
  default:
    break;
  }
}

void PDAT_DeviceDescriptionStep(uint8_t tc) { PDAT_ManageDeviceDescriptionEmission(tc); }

void PDAT_SendPoolDeactivate(uint8_t tc) {
  if (tc >= PDAT_DEVICE_MAX) return;
  emit(tc, {DCM_ACTIVATE_POOL, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  device_description[tc].pool_active = 0;
  set_state(tc, DCM_POOL_DEACTIVATE_SENT);
  sent(tc);
}

void PDAT_DeviceDescriptionReset(uint8_t tc) {
  if (tc >= PDAT_DEVICE_MAX) return;
  PDAT_DDServer& d = device_description[tc];
  release_work(d);
  const uint8_t keep_state = PDAT_DDState[tc];
  memset(&d, 0, sizeof d);
  d.controller_version = 0xFF;
  (void)keep_state;
}

void PDAT_DeviceDescriptionFailed(uint8_t tc) {
  if (tc < PDAT_DEVICE_MAX) device_description[tc].pool_state = DCM_POOL_ABORTED;
}

// An image without a device description (the I/O modules) builds none,
// handles no further command and announces version 3 with 18 sections.
__attribute__((weak)) void UI_ComputeProcessDataStructureLabel(uint8_t, uint8_t*) {}
__attribute__((weak)) void UI_UpdateDeviceObject(uint8_t, uint8_t*, uint8_t*) {}
__attribute__((weak)) uint8_t UI_ManageNextDCMPoolToLoad(uint8_t, uint8_t*, uint8_t*, uint8_t*) { return 0; }
__attribute__((weak)) uint8_t UI_BuildDETVariableDescription(uint8_t, uint8_t, uint8_t, uint16_t, PDAT_DETObject*) {
  return PDAT_DD_KEEP;
}
__attribute__((weak)) uint8_t UI_BuildDPDVariableDescription(uint8_t, uint8_t, uint16_t*, uint16_t*, uint8_t*,
                                                             uint8_t*) {
  return PDAT_DD_KEEP;
}
__attribute__((weak)) uint8_t UI_BuildDPTVariableDescription(uint8_t, uint8_t, uint16_t*, uint16_t*, int32_t*,
                                                             uint16_t*) {
  return PDAT_DD_CONTINUE;
}
__attribute__((weak)) uint8_t UI_IsProcessDataMessageHandled(const uint8_t*) { return 0; }
__attribute__((weak)) void UI_GetVersionMessageData(uint8_t, uint8_t* d) {
  const uint8_t v[7] = {3, 0xFF, 0x15, 0x00, 1, 18, 1};
  memcpy(d, v, 7);
}
__attribute__((weak)) void UI_ReceiveTCVersion(uint8_t tc, uint8_t version, uint8_t, uint16_t, uint8_t booms,
                                               uint8_t sections, uint8_t) {
  Printf("\r\n TC=%u, Ver=%u, Booms=%u, Sections=%u", unsigned(tc), unsigned(version), unsigned(booms),
         unsigned(sections));
}
