// The configuration indices of the hardware functions the sprayer
// application asks about (UI_Channels.h), shared by every room: 0xFFFF until
// SetChannelIdentifiers (boom/UI_Hardware.cpp) fills them at the
// configuration load, in the process task before the application tasks run;
// read afterwards without a lock.
#include "UI_Channels.h"

namespace {
// Marks a function that has no configuration index. Zero can't serve, as 0 may be a usable index.
// Being a compile-time constant, it is in place in the variables below before the first
// constructor or task runs, so an early reader finds 0xFFFF and not a stray number.
constexpr uint16_t kNone = 0xFFFF;
} // namespace

// Each name needs its own "= kNone": in a declaration list an initializer covers just the name it
// follows, and a global left without one starts at 0, which looks like a configured index. Compare
// with 0xFFFF before using a value as a subscript.
uint16_t Headland_Regul_HydIdx = kNone, Headland_PressRegul_HydIdx = kNone, UserBoostPressure_HydIdx = kNone,
         Headland_TimeCtrl_RegValve_HydIdx = kNone, TimeCtrl_RegValve_SprayingFillingMode_HydIdx = kNone,
         Headland_LHa_Based_PressRegul_HydIdx = kNone, SpeedJumpStart_HydIdx = kNone, Rinsing_Exclus_HydIdx = kNone,
         BinStiring_HydIdx = kNone, _2nd_BinStiring_HydIdx = kNone, Filter_Cleaning_HydIdx = kNone,
         AirEmptying_HydIdx = kNone, InjectorSucking_HydIdx = kNone, FillingPumpIdx = kNone,
         Tank1FillStopValveIdx = kNone, Tank2FillStopValveIdx = kNone, SelectTank_1_2_FillingIdx = kNone,
         ExternalFillingSwitchIdx = kNone, Bypass_HydIdx = kNone, Dfm1Idx = kNone, TankFillIdx = kNone, PoleIdx = kNone,
         FoldingMaskAccessIdx = kNone, Direct1Idx = kNone, Direct2Idx = kNone, PendLockIdx = kNone,
         PumpOilAlarmIdx = kNone, OilPressureAlarmIdx = kNone, InjectionCleaningActivationIdx = kNone,
         TransportSensorIdx = kNone, RightTransportSensorIdx = kNone, LeftTransportSensorIdx = kNone,
         WideNozzleLeftIdx = kNone, WideNozzleRightIdx = kNone, ValveLeftIdx = kNone, ValveRightIdx = kNone,
         ValveLeft_2_Idx = kNone, ValveRight_2_Idx = kNone, ValveLeft_3_Idx = kNone, ValveRight_3_Idx = kNone,
         BrisolCompressorIdx = kNone, BrisolPressureIdx = kNone, SelectableNozzle_1_Idx = kNone,
         SelectableNozzle_2_Idx = kNone, SelectableNozzle_3_Idx = kNone, SelectableNozzle_4_Idx = kNone,
         _2ndVarioSet_Idx = kNone, BackflowFlowmeterIdx = kNone, FoamPressureIdx = kNone,
         BoomHeightForFoldingIdx = kNone, CriticalBoomHeightIdx = kNone, LowOilLevelIdx = kNone, DrainIdx = kNone,
         LP_CleanerIdx = kNone, HP_CleanerIdx = kNone, AirUnderpressureIdx = kNone, Filter_Overpressure_Idx = kNone,
         ReversedSpeedSignalIdx = kNone, BoomGyroscopeZAxisSignalIdx = kNone, PropTractorFaclitiesMesg_Idx = kNone,
         SuckFromFreshWater_HydIdx = kNone, FlowReturnToFilter_HydIdx = kNone, CleaningBinIdx = kNone,
         FreshWaterIdx = kNone, MainValveIdx = kNone, Ghost1Idx = kNone, Spraying2ndPump_Idx = kNone,
         LeftSideBoomIdx = kNone, RoadBoomIdx = kNone, RightSideBoomIdx = kNone, SecurityFunctionIdx = kNone,
         AutoFolding_HydIdx = kNone;
// These start and are used like the group above. They are plain 16-bit variables, neither atomic
// nor locked, so reading them freely depends on the fill being finished before the readers start;
// a refill while tasks run would need a guard.
uint16_t PumpIdx = kNone, FanIdx = kNone, WindIdx = kNone, PressureIdx = kNone, PendUnlockIdx = kNone;
