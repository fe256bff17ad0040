// Checked kernel semaphores and resources: range checks, check tables and
// the two wrappers through which drivers and the runtime take the numbered
// semaphores and resources.
#pragma once

#include <stdint.h>

#include "cmx_kernel.h"

extern uint8_t sema_check[K_SEMAPHORES_CEILING];
extern uint8_t resource_check[K_RESOURCES_CEILING];
extern uint32_t resource_wait_for[K_RESOURCES_CEILING];

void clear_sema_resource(void);
uint8_t get_wait_semaphore(uint8_t semaphore, uint16_t timeout, uint8_t mode);
uint8_t get_wait_resource(uint8_t resource, uint16_t timeout, uint8_t mode);
