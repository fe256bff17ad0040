// Parameter pages: which input fields the user password protects. An input
// is named by a 16-bit identifier, its group in the high byte and its bits
// within the group in the low byte; diag.SpecificSettingsMask_Level1_Protection
// holds, per group, the bits that stay locked until the user password is
// accepted. A group beyond the record's 22 groups protects nothing.
// Context: Password_User_OK is a byte written by the process task (password
// entry) and the display task (initialisation) and read whole; the record's
// protection bytes change only through the settings record's own saving.
#include "UI_DisplayParameters.h"

#include "UI_Diag.h"

uint8_t Password_User_OK;

uint8_t Is_InputParameters_Protected(uint16_t DataIndentifier) {
  if (Password_User_OK == 1) return 0;
  const uint8_t group = uint8_t(DataIndentifier >> 8);
  if (group >= sizeof diag.SpecificSettingsMask_Level1_Protection) return 0;
  const uint8_t locked = diag.SpecificSettingsMask_Level1_Protection[group];
  return (locked & uint8_t(DataIndentifier)) ? 1 : 0;
}
