// Fault definitions of the system: every fault instance with its identifier
// and group as X-macro lists, expanded by the fault table (Faults_Def.cpp)
// and here into the instance declarations. Runtime-library faults
// 0xC002..0xC074, board faults 0xE001..0xE053, 11 groups.
#pragma once

// FAULT_GROUP(name)
#define FAULT_GROUPS(FAULT_GROUP)                                                                                      \
  FAULT_GROUP(CMX)                                                                                                     \
  FAULT_GROUP(Supply_5VEOut)                                                                                           \
  FAULT_GROUP(Supply_12VEOut)                                                                                          \
  FAULT_GROUP(Supply_12VLOut)                                                                                          \
  FAULT_GROUP(VT_Communication)                                                                                        \
  FAULT_GROUP(Bridge)                                                                                                  \
  FAULT_GROUP(CL_Msg)                                                                                                  \
  FAULT_GROUP(CMX_Mailbox)                                                                                             \
  FAULT_GROUP(CL)                                                                                                      \
  FAULT_GROUP(Supply_PowerFail)                                                                                        \
  FAULT_GROUP(Dummy)

// FAULT(name, id, group)
#define FAULT_LIST(FAULT)                                                                                              \
  FAULT(CMX_AlreadyReleasedMsg, 0xC002, CMX)                                                                           \
  FAULT(CMX_MsgNotReleased, 0xC003, CMX)                                                                               \
  FAULT(CMX_ResNotReleased, 0xC004, CMX)                                                                               \
  FAULT(CMX_MemoryBuffFull, 0xC005, CMX)                                                                               \
  FAULT(Supply_5VE1OutOfRange, 0xC006, Supply_5VEOut)                                                                  \
  FAULT(Supply_12VE1OutOfRange, 0xC007, Supply_12VEOut)                                                                \
  FAULT(Supply_12VE2OutOfRange, 0xC008, Supply_12VEOut)                                                                \
  FAULT(Supply_12VE3OutOfRange, 0xC009, Supply_12VEOut)                                                                \
  FAULT(Supply_12VE4OutOfRange, 0xC00A, Supply_12VEOut)                                                                \
  FAULT(Supply_12VL1OutOfRange, 0xC00B, Supply_12VLOut)                                                                \
  FAULT(Supply_12VL2OutOfRange, 0xC00C, Supply_12VLOut)                                                                \
  FAULT(Supply_12VL3OutOfRange, 0xC00D, Supply_12VLOut)                                                                \
  FAULT(Supply_12VL4OutOfRange, 0xC00E, Supply_12VLOut)                                                                \
  FAULT(Supply_12VL5OutOfRange, 0xC00F, Supply_12VLOut)                                                                \
  FAULT(CMX_MemoryBuffCorrupted, 0xC010, CMX)                                                                          \
  FAULT(CMX_MemoryBuffNotFound, 0xC011, CMX)                                                                           \
  FAULT(CMX_MsgBadSlot, 0xC012, CMX)                                                                                   \
  FAULT(VT_CommOff, 0xC013, VT_Communication)                                                                          \
  FAULT(OP_ItemError, 0xC014, VT_Communication)                                                                        \
  FAULT(OP_TransferError, 0xC015, VT_Communication)                                                                    \
  FAULT(CAN0_FifoFull, 0xC016, Bridge)                                                                                 \
  FAULT(BadParameterInFctCall, 0xC017, CL)                                                                             \
  FAULT(VMem_Corrupted, 0xC018, CL)                                                                                    \
  FAULT(VMem_BadRelease, 0xC019, CL)                                                                                   \
  FAULT(VMem_BadAlloc, 0xC01A, CL)                                                                                     \
  FAULT(VMem_BadBlockId, 0xC01B, CL)                                                                                   \
  FAULT(VMem_EmptyBlockAccess, 0xC01C, CL)                                                                             \
  FAULT(VMem_OutOfBoundAccess, 0xC01D, CL)                                                                             \
  FAULT(VMem_InvalidDestPointer, 0xC01E, CL)                                                                           \
  FAULT(VMem_InvalidSrcPointer, 0xC021, CL)                                                                            \
  FAULT(Ring_ServiceNotActive, 0xC022, CL)                                                                             \
  FAULT(Ring_NoFreeHandle, 0xC023, CL)                                                                                 \
  FAULT(Ring_BadSegmentSize, 0xC024, CL)                                                                               \
  FAULT(Ring_BadDefinition, 0xC025, CL)                                                                                \
  FAULT(Ring_BadId, 0xC026, CL)                                                                                        \
  FAULT(Ring_BadOperation, 0xC027, CL)                                                                                 \
  FAULT(Fifo_InitError, 0xC028, CL)                                                                                    \
  FAULT(Fifo_ServiceNotStarted, 0xC029, CL)                                                                            \
  FAULT(Fifo_BadId, 0xC02A, CL)                                                                                        \
  FAULT(Fifo_InvalidSrcPointer, 0xC02B, CL)                                                                            \
  FAULT(Fifo_InvalidDestPointer, 0xC02C, CL)                                                                           \
  FAULT(VT_InvalidAdr, 0xC02D, CL)                                                                                     \
  FAULT(Msg_AppToBridgeError, 0xC02E, CL_Msg)                                                                          \
  FAULT(Msg_AppToDisplayError, 0xC02F, CL_Msg)                                                                         \
  FAULT(Msg_AppToHardwareError, 0xC030, CL_Msg)                                                                        \
  FAULT(Msg_AppToProcessError, 0xC031, CL_Msg)                                                                         \
  FAULT(Msg_AppToPromError, 0xC032, CL_Msg)                                                                            \
  FAULT(Msg_ExtToAdrmgError, 0xC033, CL_Msg)                                                                           \
  FAULT(Msg_ExtToBridgeError, 0xC034, CL_Msg)                                                                          \
  FAULT(Msg_ExtToDiagError, 0xC035, CL_Msg)                                                                            \
  FAULT(Msg_ExtToMeasError, 0xC036, CL_Msg)                                                                            \
  FAULT(Msg_ExtToPdatError, 0xC037, CL_Msg)                                                                            \
  FAULT(VT_BadVersionCmd, 0xC038, CL)                                                                                  \
  FAULT(VT_BadParameter, 0xC039, CL)                                                                                   \
  FAULT(OP_NoDiagPool, 0xC03A, CL)                                                                                     \
  FAULT(Adrmg_TooManyPartners, 0xC03B, CL)                                                                             \
  FAULT(Adrmg_BadPartnerId, 0xC03C, CL)                                                                                \
  FAULT(Alarm_TooManyDefs, 0xC03D, CL)                                                                                 \
  FAULT(Alarm_InvalidId, 0xC03E, CL)                                                                                   \
  FAULT(Alarm_BadDisplayDef, 0xC03F, CL)                                                                               \
  FAULT(Bridge_TaskStartError, 0xC041, CL)                                                                             \
  FAULT(Diag_BadSectionId, 0xC042, CL)                                                                                 \
  FAULT(Diag_BadWorkingAdr, 0xC043, CL)                                                                                \
  FAULT(Diag_BadNVAdr, 0xC044, CL)                                                                                     \
  FAULT(Diag_NoMatchingSector, 0xC045, CL)                                                                             \
  FAULT(Diag_SaveSectionError, 0xC046, CL)                                                                             \
  FAULT(Diag_GetConfigError, 0xC047, CL)                                                                               \
  FAULT(Disp_BadGroupId, 0xC048, CL)                                                                                   \
  FAULT(Part78_TooManyContainers, 0xC049, CL)                                                                          \
  FAULT(Part78_BadContainerIndex, 0xC04A, CL)                                                                          \
  FAULT(Disp_TooManyBlocks, 0xC04B, CL)                                                                                \
  FAULT(HW_BadFunctionId, 0xC04C, CL)                                                                                  \
  FAULT(VMem_TooManyHandles, 0xC04D, CL)                                                                               \
  FAULT(Bip_NoConfigInMemory, 0xC04E, CL)                                                                              \
  FAULT(CAN1_FifoFull, 0xC04F, Bridge)                                                                                 \
  FAULT(Diag_EmptySection, 0xC050, CL)                                                                                 \
  FAULT(Diag_NoMatchingSection, 0xC051, CL)                                                                            \
  FAULT(Log_ServiceNotActive, 0xC052, CL)                                                                              \
  FAULT(Msg_ExtToProcessError, 0xC053, CL_Msg)                                                                         \
  FAULT(Msg_ExtToTpmgError, 0xC054, CL_Msg)                                                                            \
  FAULT(Msg_IntToAdrmgError, 0xC055, CL_Msg)                                                                           \
  FAULT(Msg_IntToDiagError, 0xC056, CL_Msg)                                                                            \
  FAULT(Msg_IntToPdatError, 0xC057, CL_Msg)                                                                            \
  FAULT(Msg_IntToProcessError, 0xC058, CL_Msg)                                                                         \
  FAULT(Msg_IntToTpmgError, 0xC059, CL_Msg)                                                                            \
  FAULT(Task_StartError, 0xC05A, CL)                                                                                   \
  FAULT(VT_InvalidAddress, 0xC05B, CL)                                                                                 \
  FAULT(Msg_ExtToDisplayError, 0xC05C, CL_Msg)                                                                         \
  FAULT(BadNoneVolatileAdr, 0xC05D, CL)                                                                                \
  FAULT(Prom_ReadEepromError, 0xC05E, CL)                                                                              \
  FAULT(Prom_WriteEepromError, 0xC05F, CL)                                                                             \
  FAULT(Prom_ReadFlashError, 0xC060, CL)                                                                               \
  FAULT(Prom_WriteFlashError, 0xC061, CL)                                                                              \
  FAULT(Prom_ReadFramError, 0xC062, CL)                                                                                \
  FAULT(Prom_WriteFramError, 0xC063, CL)                                                                               \
  FAULT(Fault_ServiceNotStarted, 0xC064, CL)                                                                           \
  FAULT(Diag_WriteSectionError, 0xC065, CL)                                                                            \
  FAULT(Isolib_MsgListCorrupted, 0xC066, VT_Communication)                                                             \
  FAULT(Prom_TooManyCommands, 0xC067, CL)                                                                              \
  FAULT(CMX_NoFreeMailboxSlot, 0xC068, CMX_Mailbox)                                                                    \
  FAULT(Bridge_RestartECU, 0xC069, CL)                                                                                 \
  FAULT(Diag_HwSectionError, 0xC06A, CL)                                                                               \
  FAULT(CAN2_FifoFull, 0xC06B, Bridge)                                                                                 \
  FAULT(HW_BadWSTopology, 0xC06C, CL)                                                                                  \
  FAULT(TC_NoProfileData, 0xC06D, CL)                                                                                  \
  FAULT(TC_NoStringData, 0xC06E, CL)                                                                                   \
  FAULT(Aux_BadAssignmentTable, 0xC06F, CL)                                                                            \
  FAULT(Aux_BadObjectType, 0xC070, CL)                                                                                 \
  FAULT(Aux_InputObjecTypeError, 0xC071, CL)                                                                           \
  FAULT(Isolib_BusListFull, 0xC072, CL)                                                                                \
  FAULT(Proc_MessageBlocksOut, 0xC073, CL)                                                                             \
  FAULT(OP_DamagedPool, 0xC074, VT_Communication)                                                                      \
  FAULT(BasicLibDummy, 0xE001, Dummy)                                                                                  \
  FAULT(Supply_PowerFail, 0xE002, Supply_PowerFail)                                                                    \
  FAULT(IO_WrongIO, 0xE003, Dummy)                                                                                     \
  FAULT(SpiCom_BusyError, 0xE004, Dummy)                                                                               \
  FAULT(IO_WrongIoConfiguration, 0xE005, Dummy)                                                                        \
  FAULT(IO_RemapF2xxError, 0xE006, Dummy)                                                                              \
  FAULT(StlBridgeTest, 0xE007, Dummy)                                                                                  \
  FAULT(SpiCom_WrongSpiChannel, 0xE008, Dummy)                                                                         \
  FAULT(SpiCom_DifferenceTime, 0xE009, Dummy)                                                                          \
  FAULT(SpiCom_WrongSlaveNo, 0xE00A, Dummy)                                                                            \
  FAULT(SpiCom_WrongSendParam, 0xE00B, Dummy)                                                                          \
  FAULT(SpiCom_SlaveConfigErr, 0xE00C, Dummy)                                                                          \
  FAULT(SpiCom_NoSlaveAAnswer, 0xE00D, Dummy)                                                                          \
  FAULT(SpiCom_DifferenceCounter, 0xE00E, Dummy)                                                                       \
  FAULT(SpiCom_InitErr, 0xE00F, Dummy)                                                                                 \
  FAULT(SpiCom_StructErr, 0xE010, Dummy)                                                                               \
  FAULT(AssembleFieldError, 0xE011, Dummy)                                                                             \
  FAULT(I2C_ReadError, 0xE012, Dummy)                                                                                  \
  FAULT(Supply_PvdError, 0xE013, Dummy)                                                                                \
  FAULT(PowerSupplyError, 0xE014, Dummy)                                                                               \
  FAULT(ConverterChannelErr, 0xE015, Dummy)                                                                            \
  FAULT(StlStartupIntegrity, 0xE016, Dummy)                                                                            \
  FAULT(CalibrationfieldErr, 0xE017, Dummy)                                                                            \
  FAULT(FlashReadParameter, 0xE018, Dummy)                                                                             \
  FAULT(BootLoaderDownload, 0xE019, Dummy)                                                                             \
  FAULT(BridgeConfigError, 0xE01A, Dummy)                                                                              \
  FAULT(HardFaultInterrupt, 0xE01B, Dummy)                                                                             \
  FAULT(RamtestDmaSuspendError, 0xE01C, Dummy)                                                                         \
  FAULT(RamtestDmaReleaseError, 0xE01D, Dummy)                                                                         \
  FAULT(CpuTestError, 0xE01E, Dummy)                                                                                   \
  FAULT(StackTestError, 0xE01F, Dummy)                                                                                 \
  FAULT(HeapTestError, 0xE020, Dummy)                                                                                  \
  FAULT(FlashTestError, 0xE021, Dummy)                                                                                 \
  FAULT(HeapErrorcond, 0xE022, Dummy)                                                                                  \
  FAULT(RamTestError, 0xE023, Dummy)                                                                                   \
  FAULT(HwInit_ModuleErr, 0xE024, Dummy)                                                                               \
  FAULT(HwSet_AdChannel, 0xE025, Dummy)                                                                                \
  FAULT(I2C_PortBusyError, 0xE026, Dummy)                                                                              \
  FAULT(I2C_PortDataLostError, 0xE027, Dummy)                                                                          \
  FAULT(I2C_PortResetError, 0xE028, Dummy)                                                                             \
  FAULT(TimeoutHwWdTrigger, 0xE029, Dummy)                                                                             \
  FAULT(WatchdogWrongTaskTrigger, 0xE02A, Dummy)                                                                       \
  FAULT(I2C_PortInitError, 0xE02B, Dummy)                                                                              \
  FAULT(WatchdogWrongTrigger, 0xE02C, Dummy)                                                                           \
  FAULT(WatchdogWrongTask, 0xE02D, Dummy)                                                                              \
  FAULT(HwInit_SerialFlash, 0xE02E, Dummy)                                                                             \
  FAULT(HwInit_AdChannel, 0xE02F, Dummy)                                                                               \
  FAULT(I2C_WriteError, 0xE030, Dummy)                                                                                 \
  FAULT(ParameterErr, 0xE031, Dummy)                                                                                   \
  FAULT(SlaveDownloadErr, 0xE032, Dummy)                                                                               \
  FAULT(StlRunIntegrity, 0xE033, Dummy)                                                                                \
  FAULT(Supply_PvdIrqError, 0xE034, Dummy)                                                                             \
  FAULT(Temperature, 0xE035, Dummy)                                                                                    \
  FAULT(TemperatureDiff, 0xE036, Dummy)                                                                                \
  FAULT(WatchdogInitErr, 0xE037, Dummy)                                                                                \
  FAULT(WatchdogInitTimeoutErr, 0xE038, Dummy)                                                                         \
  FAULT(FlashBlockDefaultErr, 0xE039, Dummy)                                                                           \
  FAULT(WatchdogTriggerStop, 0xE03A, Dummy)                                                                            \
  FAULT(HwInit_Watchdog, 0xE03D, Dummy)                                                                                \
  FAULT(ParameterError, 0xE044, Dummy)                                                                                 \
  FAULT(SlaveError, 0xE045, Dummy)                                                                                     \
  FAULT(HighSideSwitchCurrentError, 0xE053, Dummy)

#define FAULT_DECLARE_INSTANCE(name, id, group) extern const Fault_Instance Fault__##name;
// The list calls whichever macro it is handed, so one entry yields the declaration here and the
// definition, table row and group membership in Faults_Def.cpp. A new entry must keep the IDs
// unique and ascending and name a listed group, or the build stops. The counts asserted there must
// follow too: adding 0xE054 to Dummy raises the total from 174 to 175, Dummy from 61 to 62 and the
// dictionary from 168 to 169. Level, step and reset limit are chosen by ID, so 0xE054 would get
// set level 1, step 1, reset level 0 and unlimited resets.
FAULT_LIST(FAULT_DECLARE_INSTANCE)
#undef FAULT_DECLARE_INSTANCE
#define FAULT_DECLARE_GROUP(name) extern const Fault_Group_Instance FGroup__##name;
FAULT_GROUPS(FAULT_DECLARE_GROUP)
#undef FAULT_DECLARE_GROUP
