// Check tables of the kernel semaphores and resources.
#include <string.h>

#include "cmx_kernel.h"

uint8_t sema_check[K_SEMAPHORES_CEILING];
uint8_t resource_check[K_RESOURCES_CEILING];

void clear_sema_resource(void) {
  memset(sema_check, 0, MAX_SEMAPHORES <= K_SEMAPHORES_CEILING ? MAX_SEMAPHORES : K_SEMAPHORES_CEILING);
  memset(resource_check, 0, MAX_RESOURCES <= K_RESOURCES_CEILING ? MAX_RESOURCES : K_RESOURCES_CEILING);
}
