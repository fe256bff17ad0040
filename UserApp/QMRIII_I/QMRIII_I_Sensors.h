// The tank gauge library's sensors, tank shapes and volumes
// (UserApp/QMRIII_I/QMRIII_I_Sensors.cpp) and the adapter operations
// through which it reaches the application (UserApp/QMRIII_I/UI_QMRIII_I.cpp).
// Up to four tanks, one level sensor each: sensor k measures tank k.
#pragma once

#include <stdint.h>

#include "QMRIII_I_Diag.h"

#define QMRIII_I_SENSORS 4u

// Sensor types (`_Sensor_Def.Type`); 3 or more: none.
#define QMRIII_I_CAN_SENSOR 0u
#define QMRIII_I_ANALOG_SENSOR 1u
#define QMRIII_I_FREQ_SENSOR 2u
#define QMRIII_I_NO_SENSOR 0xFFu

// Partner ids of the library's internal sensor messages.
#define QMRIII_I_ANALOG_SENSOR_PARTNER_ID 0xF0u
#define QMRIII_I_FREQ_SENSOR_PARTNER_ID 0xF1u

#define QMRIII_I_FILTER_0_SIZE 5u
#define QMRIII_I_FILTER_1_SIZE 15u
#define QMRIII_I_FILTER_2_SIZE 25u
#define QMRIII_I_FILTER_3_SIZE 35u

#define BRIM_LOCK_I_DEF_L_HZ 2.6212 // litres per hertz of a frequency level sensor

#define QMRIII_I_NO_VALUE 9999.0f            // a missing sensor value
#define QMRIII_I_UNDEF_VOLUME 9999.0f        // tanks below 10000 L
#define QMRIII_I_UNDEF_VOLUME_LARGE 19999.0f // tanks of 10000 L or more
#define QMRIII_I_LARGE_TANK 10000.0f

#define QMRIII_I_MESSAGE_STATUS_VALID 1u
#define QMRIII_I_MESSAGE_STATUS_ERROR 2u
#define QMRIII_I_WATCHDOG_S 5u // seconds without a message before a sensor is lost
#define QMRIII_I_RECEIVED_ONCE_MAX 36u
#define QMRIII_I_ENABLE_COM_S 3u       // address-message countdown
#define QMRIII_I_START_RUNNING 0xFFu   // QMRIII_I_Start_delay once volumes are handed over
#define QMRIII_I_TANK_SENSOR_ALARM 45u // "Tank level sensor defective"

// The address message to the CAN level sensors.
#define QMRIII_I_ADDRESS_MSG_PRIORITY 7u
#define QMRIII_I_ADDRESS_MSG_PS 0x00u

#pragma pack(push, 1)
// A sensor as the application defines it (11 bytes).
typedef struct {
  uint8_t Type;    // QMRIII_I_*_SENSOR
  uint16_t Fct_Id; // hardware function (analog, frequency) or the CAN sensor's id
  uint16_t Min;    // valid raw range (0xFFFF undefined); Max is also the full scale
  uint16_t Max;
  uint16_t Param_1, Param_2; // kept, not used
} _Sensor_Def;

typedef struct {
  _Sensor_Def Sens[QMRIII_I_SENSORS];
} _Sensors_Definition;
#pragma pack(pop)
static_assert(sizeof(_Sensor_Def) == 11, "a sensor definition is 11 bytes");

// Run-time sensor.
typedef struct {
  _Sensor_Def Def;
  uint8_t Partner_Id;              // 0xF0 analog, 0xF1 frequency, CAN partner index, 0xFF none
  int16_t input_Current_Sensor[4]; // density-corrected analog samples, [0] newest
  float output_Current_Sensor[4];  // low-pass outputs, [0] newest
  uint8_t Mesure_Ok;               // 1: the last hardware read succeeded
  uint8_t Last_Tank_Undef_Sent;    // what was last handed to the application
  float Last_Tank_Sent;
  float Density;
  float input_Freq_Sensor; // last valid frequency
} _Sensors_Used;

typedef struct {
  float a, b; // volume = a x value + b
} _Linear_Coeff;

typedef struct {
  uint8_t Volume_Undef;       // 1: no valid volume
  uint8_t Ok;                 // status byte of the last message
  uint8_t Filtrage;           // 1: use the filtered value
  uint8_t Tank_Shape_Checked; // 1 after a load, 0xFF before
  uint8_t Watch_Dog_Count;    // reception watchdog, seconds
  uint8_t Received_Once;      // messages received, up to 36
  float Pos;                  // last sensor value, 9999 none
  float Volume;               // litres
  float Last_Mesure;
  float Filter_0, Filter_1, Filter_2, Filter_3;
  float Sensor_Pos_100; // value in percent of Sensor_Max
  float Hundred_L;      // sensor value at which the shape gives the pool's Offset
  float Pos_Filtred;
  float Filter_Table[QMRIII_I_FILTER_3_SIZE]; // entry 0 newest
} _Computed_Values;

// Run-time tank.
typedef struct {
  _Tanks_Pool Tank_Pool; // copy of the pool the sensor uses
  _Linear_Coeff Point_Coef[QMRIII_I_TANK_POINTS];
  _Computed_Values C_Val;
  float Sensor_Max, Sensor_Min, Sensor_Offset;
  uint16_t Errors;
  uint8_t Filter, Step, Invert;
  uint16_t Last_Index;
  float Offset_Limit; // largest offset the 100 L calibration may set
} _Sensor_Tank;

extern _Sensors_Used QMRIII_I_Sensors[QMRIII_I_SENSORS];
extern _Sensor_Tank QMRIII_I_Sensors_tank[QMRIII_I_SENSORS];
extern _Sensor_Tank QMRIII_I_Tank_Undef;  // no tank: handed over during the start delay
extern _QMRIII_I_diag* QMRIII_I_diag;     // main record (null: the library does nothing)
extern _QMRIII_I_diag* QMRIII_I_diag_Ext; // extension record or null
extern uint8_t QMRIII_I_Can_Sensor_Partner_Id;
extern uint8_t QMRIII_I_Sensors_Com;        // bit k: tank k loaded
extern uint8_t QMRIII_I_Sensors_Enable_Com; // address-message countdown, seconds
// 1 while the address message of a connected CAN sensor waits for our own
// address claim (the cycle sends it once claimed).
extern uint8_t QMRIII_I_Address_Message_Due;
extern uint8_t QMRIII_I_Start_delay; // seconds before volumes are handed over; 0xFF running

void QMRIII_I_Sensors_Init(void);
void QMRIII_I_Sensors_Load_Tank(uint8_t tank);
void QMRIII_I_Sensors_Compute_Tank_Shape(_Sensor_Tank* tank);
void QMRIII_I_Sensors_Compute_Volume(void);
uint8_t QMRIII_I_Sensors_Process_Proprietary_Message(uint8_t partner, uint8_t function, uint8_t* block);
void QMRIII_I_Save_Tank_In_Diag(uint8_t tank, const _Tanks_Pool* pool);
void QMRIII_I_Sensors_Erase_Tank_Shape(void);
void QMRIII_I_Change_density_factor(uint8_t sensor_mask, float density);
void QMRIII_I_Send_Address_Message(uint8_t own_address, uint8_t partner);
void QMRIII_I_Event_ProcessPartnerConnectionEvent(uint8_t partner, uint8_t connected, uint8_t address, uint8_t bus);

// The cyclic steps the library's clock runs: analog and frequency sampling
// (every 200 ms), one internal message per analog or frequency sensor
// (every 400 ms).
void QMRIII_I_Sensors_Sample_Inputs(void);
void QMRIII_I_Sensors_Send_Internal_Messages(void);
// Resets sensor k to no sensor, then takes `def` when its type is below 3.
void QMRIII_I_Sensors_Define(uint8_t sensor, const _Sensor_Def* def);
// Writes the reset values into a record (main or extension) and saves it whole.
void QMRIII_I_Reset_Diag(_QMRIII_I_diag* record, uint8_t extension);

// Adapter (application side).
uint8_t QMRIII_UI_Get_Analog_Input(int16_t* value, uint16_t fct_id);
uint8_t QMRIII_UI_GetFrequency(float* value, uint16_t fct_id);
// Before the library starts: a main record never written (its marker not
// valid) takes the library's reset values with the capacities the operator
// stored for the tanks, so that the gauge's tanks are the machine's.
void QMRIII_UI_Prepare_Record(void);

// ---- what the library needs of the spraying control, as a table the
// spraying room registers at the application's start (QMRIII_I_Hooks.cpp).
// A table registered fills every row. The pointer is written once before
// the application's tasks run and only read after: no guard.
struct QMR_SprayingHooks {
  // A tank's capacity from its gauge (the tank tables follow). Absent: nothing.
  void (*new_tank_max)(uint8_t tank, float capacity);
  // A tank's volume from its gauge (or none), with the level-sensor alarm.
  // Absent: nothing.
  void (*new_tank_volume)(uint8_t tank, const _Sensor_Tank* values);
  // Whether the tank's level is at rest for a calibration that samples it
  // (neither sprayed nor filled); 0 also tells the operator the calibration
  // was refused (`why` logged). Absent: 0.
  uint8_t (*level_at_rest)(const char* why);
};
void QMR_RegisterSprayingHooks(const QMR_SprayingHooks* hooks);
// The registered table (the absent rows until one is registered).
const QMR_SprayingHooks& QMR_Spraying(void);

// State of the calibration (kept by the library's cyclic operations) read
// and reset here.
extern uint8_t QMRIII_I_In_Calibrataion_Auto;
extern uint8_t QMRIII_I_Sensors_Tank_Auto_Step;
extern uint32_t QMRIII_I_Sensors_Tank_Buffer_Index;
extern _Tanks_Pool QMRIII_I_Sensors_Tank_In_Edit;
#define QMRIII_I_AUTO_STEP_UNDEF 0xFFu
