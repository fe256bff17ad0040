// Interrupt dispatch: the callback table of the peripheral vectors, interrupt
// configuration, the crash record and the safe state of the outputs.
#pragma once

#include <stdint.h>

#define IRQ_CALLBACK_ENTRIES 89

typedef void (*irq_callback_t)(uint32_t irq_number);

int32_t register_irq_callback(uint32_t irq_number, irq_callback_t fcn, uint8_t force);
int32_t init_interrupt(uint32_t channel, uint8_t priority, uint8_t subpriority, uint8_t command);
int32_t config_external_interrupt(uint32_t port_pin, uint8_t edge);
void set_interrupt_priority_group(void);
void deinit_all_interrupt(void);
[[noreturn]] void deactivate_ecu(void);
void deactivate_all_functions(void);
