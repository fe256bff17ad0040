// The maker's CAN keypads and the stack joystick as soft keys of the
// terminal (UserApp/operator/UI_ProcessKeyPad.cpp). PROCESS task; the keypad tables
// under resource 24 (KEYPAD_RESOURCE).
#pragma once

#include <stdint.h>

#define KEYPAD_RESOURCE 24u
#define KEYPADS 4u
#define KEYPAD_KEYS 12u
#define KEYPAD_FUNCTIONS 24u // entries of diag.CAN_Remote_Control_Function
// Lamp commands of the keypad frame.
#define KEYPAD_LAMP_NO_FUNCTION 0u
#define KEYPAD_LAMP_ON 1u
#define KEYPAD_LAMP_OFF 4u
#define KEYPAD_LAMP_INACTIVE 7u

struct _KeyPad_description {
  uint8_t KeyPad_Active;
  uint8_t KeyPad_SourceAddress; // keypad number 33..36
  uint8_t KeyPad_ConfigIndex;   // entry of diag.CAN_Remote_Control, 255 none
  uint8_t KeyPad_KeyNumber;
  uint8_t KeyPad_KeyConfigStart; // first entry of diag.CAN_Remote_Control_Function
  uint8_t KeyPad_KeyEffectiveNumber;
  uint8_t KeyPad_State;             // 1 connected, 255 not
  uint8_t KeyPad_ConnectionTimeout; // 100 ms steps
  uint16_t KeyPad_ActivationTimer;
};
struct KeyPad_State_struct {
  uint8_t KeyPad_Key_State, KeyPad_Key_State_old; // 0 released, 1 pressed, 255 unknown
  uint8_t KeyPad_Key_IconState, KeyPad_Key_IconState_old;
  uint8_t KeyPad_Key_Icon_TableId;   // block group, 255 none
  uint16_t KeyPad_Key_Icon_TableIdx; // block index, 0xFFFF none
};
struct _NLX_softkey {
  uint16_t softkey_ID; // soft key mask, 0xFFFF none
  uint8_t softkey_code_ID;
};

extern _KeyPad_description KeyPad_devices[KEYPADS];
extern KeyPad_State_struct KeyPad_State_s[KEYPADS][KEYPAD_KEYS];
extern uint8_t CAN_KeyPad_critical_Control_active, CAN_KeyPad_critical_Control_forbidden;
extern _NLX_softkey NLX_softkey_assignation[12][3];
extern const _NLX_softkey NLX_Joystick_reallocation[6][6];

void KeyPad_variable_init(void);
void KeyPad_variable_state_init(uint8_t keypad);                // 255: all
void KeyPad_check_connection_management(void);                  // every 100 ms
void KeyPad_emulate_softkey(uint8_t cyclic);                    // 1 every 200 ms
void KeyPad_refresh_KeyLED(void);                               // every 500 ms
void emit_KeyPad_HeartbeatRequest_PropMessage_on_the_bus(void); // every 500 ms
void emit_KeyPad_LED_PropMessage_on_the_bus(uint8_t keypad, uint8_t key, uint8_t lamp);
void KeyPad_drive_KeyLED(uint8_t group, uint8_t index, uint16_t object, uint8_t state);
uint16_t Get_KeyPad_AssociatedIcon_Index(uint8_t group, uint16_t object);
uint8_t KeyPad_lockingFor_Index(uint8_t partner);
// A proprietary A global frame of a keypad partner (key, announcement) or
// of the stack joystick (taken once the PTool sent a layout).
void KeyPad_ProcessFrame(uint8_t partner, const uint8_t* data);
void KeyPad_ProcessJoystickFrame(uint8_t partner, const uint8_t* data);
void Receive_JoystickConfiguration_from_PTool(uint8_t* block);
void NLX_Joystick_Interpretation(uint8_t event, uint8_t byte, uint8_t button, uint8_t position);
// The keypads', joystick's and parameter tool's state.
extern uint8_t PTool_State;
extern uint8_t ButtonPosition[6][6], ButtonSwitch[6][6], ButtonSelector[6][6];
extern uint8_t NLX_Joystick_SelectorPos;
extern uint8_t NLX_switch_state[4], NLX_switch_state_old[4];
