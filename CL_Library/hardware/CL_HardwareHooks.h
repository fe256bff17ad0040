// What the hardware layer needs of the rooms above it, as tables of
// functions those rooms register at start (CL_RegisterRoomHooks, before the
// kernel and any task run: each pointer is written once and only read
// after, so no guard is needed): the diagnostic link's access level and the
// diagnostic service's profile identifier and message box. A table not
// registered (a test linking the layer alone) reads as absent: no level 5,
// no profile (0), no message box. Also the application's hooks on the
// configuration and the distance sensors (the application implements them).
#pragma once

#include <stdint.h>

// ---- the diagnostic link (registered by the KWP link)
struct HW_KwpLinkHooks {
  // 1 while the tester holds level 5 or above in mode 0x84 or 0x86.
  uint8_t (*level5_active)(void);
};
void HW_RegisterKwpLinkHooks(const HW_KwpLinkHooks* hooks);

// ---- the diagnostic service (registered by the diagnostics room)
struct HW_DiagnosticsHooks {
  // The identifier of the configuration in use (FRAM), 0 when unreadable.
  uint32_t (*profile_identifier)(void);
  // Opens the message box over the current masks (a box of another type
  // replaces the one shown).
  void (*display_message_box)(uint8_t type, uint32_t data);
};
void HW_RegisterDiagnosticsHooks(const HW_DiagnosticsHooks* hooks);

// The rows above as the layer calls them (absent: 0, nothing shown).
uint8_t HW_KwpLevel5Active(void);
uint32_t HW_DiagProfileIdentifier(void);
void HW_DiagDisplayMessageBox(uint8_t type, uint32_t data);

// ---- application hooks (the application implements them)
void UI_ProcessConfigurationLoadedAndHardwareNotInitializedEvent(void);
void UI_ProcessConfigurationLoadedEvent(void);
// A distance sensor's new value (mm or a negative measurement result).
void UI_ProcessDistanceControlData(uint8_t channel, int32_t value);
