// The configuration indices (rows of the function table) of the hardware
// functions the sprayer application asks about, shared by every room. Filled
// by SetChannelIdentifiers (UI_Hardware.h; defined with the hardware-key
// rules, boom/UI_Hardware.cpp) in the process task at the configuration
// load, before the application tasks run; read afterwards without a lock.
// Defined in common/UI_Channels.cpp, below every room that reads them.
#pragma once

#include <stdint.h>

// Configuration indices of the functions the application asks about, filled
// by SetChannelIdentifiers (UI_Hardware.h) at configuration load; 0xFFFF
// when the function is not configured. SpeedIdx is declared in
// SPR_Speed.h.
extern uint16_t Headland_Regul_HydIdx, Headland_PressRegul_HydIdx, UserBoostPressure_HydIdx,
    Headland_TimeCtrl_RegValve_HydIdx, TimeCtrl_RegValve_SprayingFillingMode_HydIdx,
    Headland_LHa_Based_PressRegul_HydIdx, SpeedJumpStart_HydIdx, Rinsing_Exclus_HydIdx, BinStiring_HydIdx,
    _2nd_BinStiring_HydIdx, Filter_Cleaning_HydIdx, AirEmptying_HydIdx, InjectorSucking_HydIdx, FillingPumpIdx,
    Tank1FillStopValveIdx, Tank2FillStopValveIdx, SelectTank_1_2_FillingIdx, ExternalFillingSwitchIdx, Bypass_HydIdx,
    Dfm1Idx, TankFillIdx, PoleIdx, FoldingMaskAccessIdx, Direct1Idx, Direct2Idx, PendLockIdx, PumpOilAlarmIdx,
    OilPressureAlarmIdx, InjectionCleaningActivationIdx, TransportSensorIdx, RightTransportSensorIdx,
    LeftTransportSensorIdx, WideNozzleLeftIdx, WideNozzleRightIdx, ValveLeftIdx, ValveRightIdx, ValveLeft_2_Idx,
    ValveRight_2_Idx, ValveLeft_3_Idx, ValveRight_3_Idx, BrisolCompressorIdx, BrisolPressureIdx, SelectableNozzle_1_Idx,
    SelectableNozzle_2_Idx, SelectableNozzle_3_Idx, SelectableNozzle_4_Idx, _2ndVarioSet_Idx, BackflowFlowmeterIdx,
    FoamPressureIdx, BoomHeightForFoldingIdx, CriticalBoomHeightIdx, LowOilLevelIdx, DrainIdx, LP_CleanerIdx,
    HP_CleanerIdx, AirUnderpressureIdx, Filter_Overpressure_Idx, ReversedSpeedSignalIdx, BoomGyroscopeZAxisSignalIdx,
    PropTractorFaclitiesMesg_Idx, SuckFromFreshWater_HydIdx, FlowReturnToFilter_HydIdx, CleaningBinIdx, FreshWaterIdx,
    MainValveIdx, Ghost1Idx, Spraying2ndPump_Idx, LeftSideBoomIdx, RoadBoomIdx, RightSideBoomIdx, SecurityFunctionIdx,
    AutoFolding_HydIdx;

// The work mask's functions.
extern uint16_t PendUnlockIdx, PressureIdx, PumpIdx, WindIdx, FanIdx;
