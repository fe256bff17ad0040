// Service and application descriptors: CL_Services with the services'
// ready bits and ISO_Application, the ECU descriptor, with their start
// values (set by main before the kernel starts), the bridge's initialisers
// of the descriptor's supply diagnostics, language and terminal data, and
// the crash record read back from the RTC backup registers (the fault
// memory writes it, CL_FaultMemory.cpp; the bridge starts the date and time
// and the manufacturer block, CL_BridgeStart.cpp).
// Kernel objects: BRIDGE_SHARED_RESOURCE (shared descriptor fields). Registers: RTC
// backup registers 0x00-0x4C through read_backup_register /
// write_backup_register.
#include "CL_Service.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "CL_AppIdentity.h"
#include "CL_BoardIdent.h"
#include "backup_reg.h"
#include "cmx_checked_locks.h"
#include "cmx_kernel.h"
#include "isobus_names.h"

CL_Descriptor CL_Services;
ISO_Descriptor ISO_Application;

void SERVICE_InitializeServiceDescriptor(void) {
  const uint32_t keep = CL_Services.BasicServices.Value & (SERVICE_FAULT_READY | SERVICE_FIFOMEM_READY);
  memset(&CL_Services, 0, sizeof CL_Services);
  CL_Services.BasicServices.Value = keep;
  CL_Services.Format = 1;
  CL_Services.Length = uint8_t(sizeof CL_Services);
}

// ------------------------------------------------------------ terminal data
static void set_language_defaults(VT_Data* p) {
  p->language_code = 0x6564; // "de", first letter in the low byte
  p->language_decimal_symbol = 1;
  p->language_time_format = 0;
  p->language_date_format = 0;
  p->language_measure_units_a = 0;
  p->language_measure_units_b = 0;
  p->language_unit_index = 0;
}

void BRIDGE_InitializeLanguageData(void) {
  const uint8_t taken = get_wait_resource(BRIDGE_SHARED_RESOURCE, 0, K_WAIT);
  if (taken != K_OK && taken != K_RESOURCE_OWNED) return;
  set_language_defaults(&ISO_Application.VT.Properties);
  if (taken == K_OK) K_Resource_Release(BRIDGE_SHARED_RESOURCE);
}

void BRIDGE_InitializeVTTechnicalData(void) {
  VT_Data* p = &ISO_Application.VT.Properties;
  p->GetMemoryInfo = 0;
  p->GetNoSoftkeysInfo = 0;
  p->GetTextFontInfo = 0;
  p->GetHardwareInfo = 0;
  p->GetSupportedWideCharsInfo = 0;
  p->GetWindowMaskData = 0;
  p->GetSupportedObjects = 0;
  p->GetLanguageCommand = 0;
  p->navigation_softkeys = 255;
  p->x_dots_softkeys = 255;
  p->y_dots_softkeys = 255;
  p->virtual_softkeys = 255;
  p->physical_softkeys = 255;
  p->small_font_sizes = 255;
  p->large_font_sizes = 255;
  p->type_attribute = 255;
  p->hardware = 255;
  p->graphic_type = 255;
  p->x_pixels_mask = 255;
  p->y_pixels_mask = 255;
  p->boot_time = 255;
}

// ------------------------------------------------------------ date and time
void SERVICE_SetDefaultDate(DateTime* t) {
  t->year = DATETIME_DEFAULT_YEAR;
  t->month = 1;
  t->day = 1;
  t->hour = 0;
  t->minute = 0;
  t->second = 0;
  t->is_utc = 0;
  t->local_hour_offset = 0;
  t->local_minute_offset = 0;
  t->local_offsets_are_valid = 0;
}

// ------------------------------------------------------------ supply diagnostics
void BRIDGE_InitializeDiagnosticData(void) {
  _DiagStruct_t* d = &ISO_Application.Diagnostic_Data;
  d->PS_12VL_In = {-1, 9000, 32000};
  d->PS_12VE_In = {-1, 9000, 17800};
  d->ECU_Temp = {-10, -10, 80};
  d->ECU_5V = {-1, 4580, 5500};
  d->ECU_8V5 = {-1, 8000, 9000};
  d->ECU_VGNDL = {-1, 1000, 3000};
  d->ECU_7VL = {-1, 6500, 7500};
  d->CON_A1_12VL = {-1, 9000, 32000};
  d->CON_A29_12VL = {-1, 9000, 32000};
  d->CON_A32_12VS = {-1, 9000, 17800};
}

// ------------------------------------------------------------ versions
// Shortens an application version ending in ".x" after a field of one or
// two characters: "V1.2.3" -> "V1.3", "... V01.04.06.11.1" -> "... V01.04.06.1".
void SERVICE_ShortenApplicationVersion(char* s) {
  const size_t L = strlen(s);
  if (L < 4) return;
  const char c = s[L - 1];
  if (s[L - 2] == '.' && s[L - 4] == '.') {
    s[L - 3] = c;
    s[L - 2] = '\0';
  } else if (L >= 5 && s[L - 2] == '.' && s[L - 5] == '.') {
    s[L - 4] = c;
    s[L - 3] = '\0';
  }
}

// Appends `src` to the fixed buffer, up to (not including) the last '.' of
// src when cut_last_field is set.
static void append_bounded(char* dst, size_t dst_size, const char* src, bool cut_last_field) {
  size_t n = strlen(src);
  if (cut_last_field) {
    const char* dot = strrchr(src, '.');
    if (dot) n = size_t(dot - src);
  }
  const size_t used = strlen(dst);
  if (used + 1 >= dst_size) return;
  if (n > dst_size - 1 - used) n = dst_size - 1 - used;
  memcpy(dst + used, src, n);
  dst[used + n] = '\0';
}

static void build_software_versions(void) {
  char* out = ISO_Application.SoftwareVersions;
  const size_t size = sizeof ISO_Application.SoftwareVersions;
  out[0] = '\0';
  char app[ISO_SOFTWARE_VERSIONS_SIZE];
  app[0] = '\0';
  if (ECU_SOFT_VERSION) append_bounded(app, sizeof app, ECU_SOFT_VERSION, false);
  SERVICE_ShortenApplicationVersion(app);
  append_bounded(out, size, app, false);
  append_bounded(out, size, "*CL Lib V", false);
  append_bounded(out, size, CL_LIB_VERSION, true);
  append_bounded(out, size, "*STM32 Lib V", false);
  append_bounded(out, size, STM32_LIB_VERSION, true);
  ISO_Application.ISO_J1939.SoftVersionString = out;
  ISO_Application.ISO_J1939.SoftVersionLength = uint8_t(strlen(out));
}

// "%d.%d.%d.%d%c%c" of a 6-byte version record; the 15th character is
// always a terminator.
static void format_version(char* out, const uint8_t rec[6]) {
  snprintf(out, ISO_VERSION_TEXT_SIZE, "%d.%d.%d.%d%c%c", rec[0], rec[1], rec[2], rec[3], rec[4], rec[5]);
  out[14] = '\0';
}

// Serial number "K07313" from {year letter, week, running number low, high}.
// Each position holds one decimal digit (week and running number are taken
// modulo 100 and 1000).
static void format_serial(char* out, const uint8_t b[4]) {
  const unsigned week = b[1] % 100u;
  const unsigned n = (unsigned(b[2]) + 256u * unsigned(b[3])) % 1000u;
  out[0] = char(b[0]);
  out[1] = char('0' + week / 10u);
  out[2] = char('0' + week % 10u);
  out[3] = char('0' + n / 100u);
  out[4] = char('0' + (n % 100u) / 10u);
  out[5] = char('0' + n % 10u);
  out[6] = '\0';
}

// ------------------------------------------------------------ ECU descriptor
namespace {
void init_states_and_addresses(ISO_Descriptor* a) {
  a->Global_State = GLOBAL_STATE_START;
  a->SA_Value = ISOBUS_ADDRESS_NULL;
  a->SA_StoredValue = ISOBUS_ADDRESS_NULL;
  a->SA_PreviousValue = 254;
}

void init_terminal(_DisplayStruct_t* vt) {
  vt->CommState = 2;
  vt->ActiveMask = 0xFFFF;
  vt->ActiveSoftkey = 0xFFFF;
  vt->ActiveWorkingSet = 255;
  vt->BusyCodes = 255;
  vt->FunctionCode = 255;
  vt->IsConnected = 0;
  vt->NotFirstDetection = 0;
  vt->Address = ISOBUS_ADDRESS_NULL;
  vt->State = 0;
  set_language_defaults(&vt->Properties);
  BRIDGE_InitializeVTTechnicalData();
}

void init_number_placeholders(ISO_Descriptor* a) {
  memset(a->PartNumber, ' ', ISO_PART_NUMBER_LENGTH);
  a->PartNumber[ISO_PART_NUMBER_LENGTH] = '\0';
  memset(a->SerialNumber, ' ', ISO_SERIAL_NUMBER_LENGTH);
  a->SerialNumber[ISO_SERIAL_NUMBER_LENGTH] = '\0';
}

// The sections' places and sizes (those not listed: none), no function
// table and no alarm parameters yet.
void init_configuration_sections(ISO_Descriptor* a) {
  _ConfigStruct_t* cfg = &a->Config_Data;
  memset(&cfg->CyclicPID, 0, sizeof cfg->CyclicPID);
  for (unsigned i = 0; i < DIAG_SECTION_COUNT; ++i) {
    cfg->arSection[i].pWorkingMemory = nullptr;
    cfg->arSection[i].NVDataAddress = 0;
    cfg->arSection[i].Length = 0;
    cfg->arSection[i].MaxLength = 0;
  }
  cfg->arSection[1].NVDataAddress = SECTION_1_NV_ADDRESS;
  cfg->arSection[1].MaxLength = 256;
  cfg->arSection[2].NVDataAddress = SECTION_2_NV_ADDRESS;
  cfg->arSection[2].MaxLength = 1024;
  cfg->arSection[3].NVDataAddress = SECTION_3_NV_ADDRESS;
  cfg->arSection[3].MaxLength = 2048;
  cfg->arSection[7].NVDataAddress = SECTION_7_NV_ADDRESS;
  cfg->arSection[7].MaxLength = 2048;
  cfg->arSection[8].NVDataAddress = SECTION_8_NV_ADDRESS;
  cfg->arSection[8].MaxLength = 4096;
  cfg->NewConfiguration = 0;
  cfg->ConfigurationFreezed = 0;
  a->ISO_Function.NumOfFunctions = 0;
  a->Alarm_Parameters = nullptr;
}

// The NAME: the identity number from the board's ISO identifier, the rest
// from the application's identity.
void init_name(ISO_Descriptor* a) {
  uint8_t iso_id[6] = {0};
  get_data_number(ISO_ID, iso_id, sizeof iso_id);
  const uint32_t identity =
      uint32_t(iso_id[0]) | uint32_t(iso_id[1]) << 8 | uint32_t(iso_id[2]) << 16 | uint32_t(iso_id[3]) << 24;
  _NAMEFields* n = &a->ECU_Name._All_Fields;
  n->IdentityNumber = identity & 0x1FFFFFu;
  n->ManufacturerCode = ECU_ManufacturerCode & 0x7FFu;
  n->ECU_instance = ECU_Instance & 0x7u;
  n->FunctionInstance = ECU_FunctionInstance & 0x1Fu;
  n->Function = ECU_Function;
  n->reserved_1 = 0;
  n->DeviceClass = ECU_DeviceClass & 0x7Fu;
  n->DeviceClassInstance = ECU_DeviceClassInstance & 0xFu;
  n->IndustryGroup = ECU_IndustryGroup & 0x7u;
  n->SelfConfAddress = ECU_SelfConfAddress & 0x1u;
}

// Part number, hardware and software versions and serial number from the
// board's manufacturer data.
void init_manufacturer_identification(ISO_Descriptor* a) {
  J1939_Descriptor* id = &a->ISO_J1939;
  id->MakeString = nullptr;
  uint8_t article[ISO_PART_NUMBER_LENGTH] = {0};
  get_data_number(ARTICLE_NUMBER, article, sizeof article);
  memcpy(a->PartNumber, article, ISO_PART_NUMBER_LENGTH);
  a->PartNumber[ISO_PART_NUMBER_LENGTH] = '\0';
  id->PartNumberString = a->PartNumber;
  id->PartNumberLength = ISO_PART_NUMBER_LENGTH;
  uint8_t rec[6] = {0};
  get_data_number(HARDWARE_VERSION_NUMBER, rec, sizeof rec);
  format_version(a->HardwareVersion, rec);
  memset(rec, 0, sizeof rec);
  get_data_number(SOFTWARE_VERSION_NUMBER, rec, sizeof rec);
  format_version(a->SoftwareVersion, rec);
  uint8_t serial[4] = {0};
  get_data_number(SERIAL_NUMBER, serial, sizeof serial);
  format_serial(a->SerialNumber, serial);
  id->SerialString = a->SerialNumber;
  id->SerialLength = ISO_SERIAL_NUMBER_LENGTH;
}

void init_application_texts(J1939_Descriptor* id) {
  id->LocationString = ECU_LOCATION_STRING;
  id->TypeString = ECU_TYPE_STRING;
  id->ManufacturerString = ECU_MANUFACTURER;
  id->ModelString = ECU_MODEL;
  id->HardwareIdString = HARDWARE_ID;
  id->UnitString = ECU_UNIT_NUMBER;
  id->LocationLength = ECU_LOCATION_SIZE;
  id->TypeLength = ECU_TYPE_SIZE;
  id->ManufacturerLength = ECU_MANUFACTURER_SIZE;
  id->ModelLength = ECU_MODEL_SIZE;
  id->HardwareIdLength = HARDWARE_ID_SIZE;
  id->UnitLength = ECU_UNIT_NUMBER_SIZE;
}

void init_compliance(ISOBUSCompliance_data* c) {
  c->protocol_publication_year = 22;
  c->lsb_test_protocol_revision = 2;
  c->bit3_test_protocol_revision = 0;
  c->msb_test_protocol_revision = 0;
  c->certification_laboratory_type = 1;
  c->lsb_certification_lab_id = 507u & 0x7u;
  c->msb_certification_lab_id = uint8_t(507u >> 3);
  c->certification_type_1 = 0;
  c->certification_type_2 = 0;
  c->certification_type_3 = 0;
  c->certification_message_revision = 1;
  c->certification_reference_number = ISO_CERTIFICATION_REFERENCE_NUMBER;
}
} // namespace

void SERVICE_InitializeISOApplicationDescriptor(void) {
  ISO_Descriptor* a = &ISO_Application;
  memset(a, 0, sizeof *a);
  init_states_and_addresses(a);
  init_terminal(&a->VT);
  SERVICE_SetDefaultDate(&a->Time);
  init_number_placeholders(a);
  init_configuration_sections(a);
  init_name(a);
  init_manufacturer_identification(a);
  init_application_texts(&a->ISO_J1939);
  build_software_versions();
  init_compliance(&a->ISO_Compliance);
}

// ------------------------------------------------------------ crash record
static uint32_t bkp(uint8_t offset) { return uint32_t(read_backup_register(offset)); }

void SERVICE_ReadLastContext(void) {
  CPU_Context* c = &ISO_Application.Context;
  const uint32_t irq_tcb = bkp(BKP_CTX_IRQ_TCB);
  c->irq_src = int16_t(irq_tcb & 0xFFFFu);
  c->tcb_id = uint8_t(irq_tcb >> 16);
  c->boot_mask = bkp(BKP_CTX_BOOT_MASK);
  c->boot_reason = bkp(BKP_CTX_BOOT_REASON);
  c->ticks = bkp(BKP_CTX_TICKS);
  c->hardfault_status = bkp(BKP_CTX_HARDFAULT_STATUS);
  c->conf_status = bkp(BKP_CTX_CONF_STATUS);
  c->memfault_addr = bkp(BKP_CTX_MEMFAULT_ADDR);
  c->busfault_addr = bkp(BKP_CTX_BUSFAULT_ADDR);
  c->ret_addr = bkp(BKP_CTX_RET_ADDR);
  c->reg_lr = bkp(BKP_CTX_REG_LR);
  c->reg_pc = bkp(BKP_CTX_REG_PC);
  const uint32_t tcb = bkp(BKP_CTX_TCB_STATE);
  c->tcb_state = uint16_t(tcb & 0xFFFFu);
  c->tcb_trig = uint8_t(tcb >> 16);
  c->tcb_priority = uint8_t(tcb >> 24);
  c->tcb_task_addr = bkp(BKP_CTX_TCB_TASK_ADDR);
  const uint32_t ev = bkp(BKP_CTX_TCB_EVENTS);
  c->tcb_e_flag = uint16_t(ev & 0xFFFFu);
  c->tcb_e_match = uint16_t(ev >> 16);
  c->time = bkp(BKP_CTX_TIME);
  c->app_counter = bkp(BKP_CTX_APP_COUNTER);
  c->app_crc = bkp(BKP_CTX_APP_CRC);
}

// ------------------------------------------------------------ manufacturer data
void SERVICE_SoftwareVersionRecord(const char* text, uint8_t record[6]) {
  // Tokens: the first ends at '.', the others at any of " ,.-"; at most 5
  // tokens of at most 4 characters (longer ones are cut).
  char tokens[5][5] = {};
  uint8_t count = 0;
  const char* p = text ? text : "";
  while (*p && count < 5) {
    const char* seps = count == 0 ? "." : " ,.-";
    size_t n = strcspn(p, seps);
    if (n > 0 || count == 0) {
      memcpy(tokens[count], p, n < 4 ? n : 4);
      ++count;
    }
    p += n;
    if (*p) ++p;
  }
  auto number = [&](uint8_t i) { return i < count ? uint8_t(strtoul(tokens[i], nullptr, 10)) : uint8_t(0); };
  if (strlen(tokens[0]) == 3 && count < 3) { // the old form "12a"
    const char* t = tokens[0];
    record[0] = uint8_t(t[0] - '0');
    record[1] = uint8_t(t[1] - '0');
    record[2] = uint8_t(t[2] >= 'a' ? t[2] - 'a' : t[2] - '0');
    record[3] = number(1);
  } else {
    for (uint8_t i = 0; i < 4; ++i) record[i] = number(i);
  }
  record[4] = ' ';
  record[5] = ' ';
}
