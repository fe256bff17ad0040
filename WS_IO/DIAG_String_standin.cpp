// Function-name table of the I/O module (stand-in until its full table of
// 591 rows exists): only the closing row 0xFFFF. The hardware layer only
// reads it (HW_GetFunctionNameByIndex).
#include "CL_Hard.h"

extern const uint16_t DiagStringMaxNumber = 591;
const FunctionString arDiagString[] = {{0xFFFF, ""}};
uint16_t DiagStringCurrentNumber = 1;
