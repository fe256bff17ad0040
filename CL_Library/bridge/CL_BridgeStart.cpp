// The bridge's start of the ECU descriptor's date and time (the stored
// date read back, the sources cleared, the time counter reset) and of the
// board's manufacturer block brought in line with the application's
// identity (customer string, software versions, CAN output, display name),
// run by the bridge task at its start (CL_Bridge.cpp): the block under
// resource 14.
#include <string.h>

#include "CL_AppIdentity.h"
#include "CL_BoardIdent.h"
#include "CL_Bridge.h"
#include "CL_BridgeHooks.h"
#include "CL_Partners.h" // BUS_MODE
#include "CL_Prom.h"
#include "CL_Service.h"
#include "isobus_names.h"

void BRIDGE_InitializeDateAndTime(void) {
  DateTime* t = &ISO_Application.Time;
  uint8_t stored[DATETIME_PERSISTENT_SIZE];
  if (PROM_ReadNVData(DATETIME_NV_ADDRESS, DATETIME_PERSISTENT_SIZE, stored) >= 0)
    memcpy(t, stored, DATETIME_PERSISTENT_SIZE);
  if (t->year < DATETIME_DEFAULT_YEAR || t->year > DATETIME_MAX_YEAR) SERVICE_SetDefaultDate(t);
  t->active_source = 254;
  t->sources = 0;
  t->conflict_age = 0;
  for (int i = 0; i < 3; ++i) {
    t->address[i] = ISOBUS_ADDRESS_NULL;
    t->data_age[i] = 0;
  }
  BRIDGE_TimeCounter = 0;
}

void BRIDGE_InitializeManufacturerData(void) {
  bool written = false;
  auto write = [&](fw_type_l2 type, uint8_t* data, uint32_t size) {
    if (write_data_number(type, data, size) == 0) written = true;
  };

  // 1. Customer string: the model's first ten characters, blank-padded.
  uint8_t customer[10];
  uint8_t model[10];
  memset(model, ' ', sizeof model);
  if (ECU_MODEL) memcpy(model, ECU_MODEL, ECU_MODEL_SIZE < 10u ? ECU_MODEL_SIZE : 10u);
  if (get_data_number(CUSTOMER_STRING, customer, sizeof customer) == 10 && memcmp(customer, model, 10) != 0)
    write(CUSTOMER_STRING, model, sizeof model);

  // 2.-4. Software versions: the initial one once, the current one when it changed.
  uint8_t record[6], stored[6];
  SERVICE_SoftwareVersionRecord(SOFTWARE_VERSION, record);
  if (get_data_number(SOFTWARE_INITIAL_VERSION_NUMBER, stored, sizeof stored) == 6 &&
      ((stored[0] == 0xFFu && stored[1] == 0xFFu && stored[2] == 0xFFu) ||
       (stored[0] == 0u && stored[1] == 0u && stored[2] == 0u)))
    write(SOFTWARE_INITIAL_VERSION_NUMBER, record, sizeof record);
  if (get_data_number(SOFTWARE_VERSION_NUMBER, stored, sizeof stored) == 6 && memcmp(stored, record, 6) != 0)
    write(SOFTWARE_VERSION_NUMBER, record, sizeof record);

  // 5. CAN output setting as the application's bus mode.
  if (BUS_MODE <= CL_BUS_MODE_JOINED && get_can_out() != BUS_MODE && set_can_out(BUS_MODE) == 0) written = true;

  // 6. Display name: the software identification's first characters, then zeros.
  uint8_t name[20], wanted[20];
  memset(wanted, 0, sizeof wanted);
  if (ECU_SOFT_VERSION) {
    const size_t n = strlen(ECU_SOFT_VERSION);
    memcpy(wanted, ECU_SOFT_VERSION, n < 20u ? n : 20u);
  }
  if (get_data_number(DISPLAY_NAME, name, sizeof name) == 20 && memcmp(name, wanted, 20) != 0) {
    write(DISPLAY_NAME, wanted, sizeof wanted);
    if (get_can_aid() != 0u && set_can_aid(0) == 0) written = true;
  }

  // 7. One store for everything changed; never while a block runs on its
  // defaults (storing would make them pass for valid data a tester must
  // repair).
  if (written && get_non_valid_parameter_data() == 0) (void)write_parameterblock();
}
