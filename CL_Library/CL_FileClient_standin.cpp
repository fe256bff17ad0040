// Stand-in of the file-server client's ring copy until the client exists:
// no file server is connected, every copy is refused. Weak: the client's
// own definition replaces it. No kernel objects.
#include "CL_Log.h"

__attribute__((weak)) uint8_t FC_CopyRingBufferToFileserver(char*, uint8_t, uint8_t) { return 0; }
