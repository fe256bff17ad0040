// The process-data task's application hooks (declared in CL_PData.h), each
// handed over to the sprayer's device description
// (spraying/SPR_DeviceDescription.cpp): the parts that follow, the device
// elements, process-data objects and properties, the structure label, the
// device designator, the version message and a task controller's version.
// UI_IsProcessDataMessageHandled takes no command of its own (0). A
// value command's check goes to the values the sprayer takes
// (spraying/SPR_PDatLimits.cpp), a refusal to the operator's notices
// (operator/UI_BusNotices.cpp). The process-data task only.
#include "CL_PData.h"
#include "SPR_DeviceDescription.h"
#include "SPR_PDatLimits.h"
#include "UI_BusNotices.h"

uint8_t UI_ManageNextDCMPoolToLoad(uint8_t, uint8_t* index, uint8_t* category, uint8_t* change_string) {
  return SPR_NextDescriptionPart(index, category, change_string);
}
uint8_t UI_BuildDETVariableDescription(uint8_t tc, uint8_t index, uint8_t category, uint16_t object,
                                       PDAT_DETObject* det) {
  return SPR_BuildDeviceElement(tc, index, category, object, det);
}
uint8_t UI_BuildDPDVariableDescription(uint8_t tc, uint8_t category, uint16_t* id, uint16_t* ddi, uint8_t* properties,
                                       uint8_t* triggers) {
  return SPR_BuildProcessDataObject(tc, category, id, ddi, properties, triggers);
}
uint8_t UI_BuildDPTVariableDescription(uint8_t, uint8_t category, uint16_t* id, uint16_t* ddi, int32_t* value,
                                       uint16_t* number) {
  return SPR_BuildDeviceProperty(category, id, ddi, value, number);
}
void UI_ComputeProcessDataStructureLabel(uint8_t tc, uint8_t* label) { SPR_StructureLabel(tc, label); }
void UI_UpdateDeviceObject(uint8_t, uint8_t* length, uint8_t* designator) { SPR_DeviceDesignator(length, designator); }
void UI_GetVersionMessageData(uint8_t, uint8_t* data2_to_8) { SPR_VersionMessageData(data2_to_8); }
void UI_ReceiveTCVersion(uint8_t tc, uint8_t version, uint8_t, uint16_t, uint8_t booms, uint8_t sections, uint8_t) {
  SPR_TaskControllerVersion(tc, version, booms, sections);
}
uint8_t UI_IsProcessDataMessageHandled(const uint8_t*) { return 0; }
uint8_t UI_ProcessDataValueCheck(uint16_t ddi, uint16_t element, int32_t wire) {
  return SPR_PDAT_ValueCheck(ddi, element, wire);
}
void UI_ProcessDataValueRefused(uint16_t ddi, uint16_t element, int32_t wire, uint8_t error) {
  UI_TcValueRefused(ddi, element, wire, error);
}
