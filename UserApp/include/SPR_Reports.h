// Serial report and spraying bus messages. Stand-in bodies in
// UserApp/SPR_CycleDeps_standin.cpp until built.
#pragma once

void Emit_SerialReport(void);
void emit_SprayingState_on_the_bus(void);
void emit_SprayingStatus_to_InjectionSystem(void);
void emit_SprayingStatusPropSpeed_to_InjectionSystem(void);
void emit_boom_diagnostic_frames(void);
void emit_regulation_diagnostic_frames(void);
