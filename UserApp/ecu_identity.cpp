// Identity constants of the sprayer application.
#include <stdint.h>

extern const uint8_t ECU_Instance = 0;
