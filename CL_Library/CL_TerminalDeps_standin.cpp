// Stand-ins of what the pool upload reads of modules that come later: the
// colour tables of the auxiliary pool (none: its own colours). Weak: the
// modules' own definitions replace them. Data only; no kernel object.
#include "CL_PoolUploadDeps.h"

extern __attribute__((weak)) const uint8_t* const OP_TouchKxColors = nullptr;
extern __attribute__((weak)) const uint8_t* const OP_BTN1Colors = nullptr;
