// The sprayer's persistent settings record `diag` (layout and sections in
// UI_Diag.h). Zero until the configuration sections are loaded. Guard:
// kernel resource 20 for writers; readers take single fields.
#include "UI_Diag.h"

_diag diag;

_SideSpraying_area* UI_SideSprayingArea(uint8_t side, uint8_t area) {
  if (side >= SIDE_SPRAYING_SIDES || area >= SIDE_SPRAYING_AREAS) return nullptr;
  return &diag.Side_spraying_description[area][side];
}
