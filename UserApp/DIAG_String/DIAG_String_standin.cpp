// Function-name table of the sprayer (stand-in until the application's
// settings record and its full table of 611 rows exist): a few rows of the
// sprayer's vocabulary and the closing row 0xFFFF. The hardware layer only
// reads it (HW_GetFunctionNameByIndex); the diagnostic pages name functions
// by it.
#include "CL_Hard.h"

extern const uint16_t DiagStringMaxNumber = 611;
const FunctionString arDiagString[] = {
    {1, "BOOM_UP_MIDDLE"}, {2, "BOOM_DOWN_MIDDLE"}, {7, "BYPASS"}, {32, "LOCK"}, {38, "RINSING"}, {0xFFFF, ""},
};
uint16_t DiagStringCurrentNumber = sizeof arDiagString / sizeof arDiagString[0];
