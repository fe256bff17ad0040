// Resets and the boot-loader hand-off: a plain software reset, the prepared
// shutdown before it, and the hand-off that asks the boot loader (backup
// register offset 4, bit 0) to stay for a firmware update.
#pragma once

[[noreturn]] void switch2boot(void);
[[noreturn]] void softreset_func(void);
void prepare_shutdown_func(void);
