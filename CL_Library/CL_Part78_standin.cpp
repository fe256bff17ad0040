// Least behaviour of the tractor data service's data model until the
// service is built (CL_Part78.h): no container tracked, every age "none",
// no source; the look-ups find nothing. Weak, so the service replaces it.
#include "CL_Part78.h"

__attribute__((weak)) PART78_Data PART78_Container[PART78_CONTAINERS];
__attribute__((weak)) PART78_DetailedAge PART78_DataAge = {255, 255, 255, 255, 255, 255, 255, 255};
__attribute__((weak)) PART78_SpeedStatus PART78_SpeedData;
__attribute__((weak)) PART78_DirectionStatus PART78_DirectionData;

__attribute__((weak)) uint8_t* PART78_GetDataPointerByPGN(uint32_t) { return nullptr; }
__attribute__((weak)) uint8_t* PART78_GetReference_WheelBasedSpeedAndDistance(void) {
  return PART78_GetDataPointerByPGN(PART78_PGN_WHEEL_SPEED);
}
__attribute__((weak)) uint8_t* PART78_GetReference_GroundBasedSpeedAndDistance(void) {
  return PART78_GetDataPointerByPGN(PART78_PGN_GROUND_SPEED);
}
__attribute__((weak)) uint16_t PART78_GetDataAgeByPGN(uint32_t) { return 0xFFFFu; }
