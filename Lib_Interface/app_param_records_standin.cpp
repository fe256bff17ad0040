// Stand-in of the application's parameter records that the start-up
// registers with the parameter blocks: the 16-byte project-data record and
// the 1536-byte ISOBUS record, word-aligned RAM areas.
#include "startup_deps.h"

alignas(4) uint8_t project_data_application_u[16];
alignas(4) uint8_t ISO_data_u[1536];
