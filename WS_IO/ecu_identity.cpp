// Identity constants of the I/O-module application, per built instance.
#include <stdint.h>

#ifndef IO_MODULE_INSTANCE
#error "IO_MODULE_INSTANCE must be defined (1 or 3)"
#endif

extern const uint8_t ECU_Instance = IO_MODULE_INSTANCE;
