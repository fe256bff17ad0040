// Debug output: formats a line and writes it to the trace port (ITM stimulus
// port 0) when a trace probe has enabled it.
#include "CL_Debug.h"

#include <stdarg.h>
#include <stdio.h>

#include "stm32f427.h"

void Printf(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (n >= int(sizeof buf)) n = int(sizeof buf) - 1;
  if (!(ITM->TCR & ITM_TCR_ITMENA) || !(ITM->TER & 1u)) return;
  for (int i = 0; i < n; ++i) ITM->PORT[0] = uint8_t(buf[i]);
}
