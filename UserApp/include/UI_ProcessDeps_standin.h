// Observation point of the section-registration stand-in
// (UI_ProcessDeps_standin.cpp): the registrations in their order.
#pragma once

#include <stdint.h>

typedef struct {
  uint8_t id;
  void* work;
  uint32_t nv;
  uint16_t length, reserved;
  uint8_t internal;
} UI_SectionRegistration;
#define UI_SECTION_REGISTRATIONS 16u
extern UI_SectionRegistration UI_SectionRegistrations[UI_SECTION_REGISTRATIONS];
extern uint8_t UI_SectionRegistrationCount;
