# The tank gauge library's units (UserApp/QMRIII_I/), one a line; the
# sprayer's firmware library takes exactly these (firmware_targets/,
# cmake/target/).
set(QMRIII_I_SOURCES
  QMRIII_I_Sensors.cpp
  UI_QMRIII_I.cpp
  QMRIII_I_Hooks.cpp
  QMRIII_I_Cyclic.cpp
  QMRIII_I_Pages.cpp
  QMRIII_I_Config.cpp
  QMRIII_I_VT.cpp
  QMRIII_I_VT_Interface.cpp
  UI_QMRIII_I_VT.cpp
  QMRIII_I_Units.cpp
  QMRIII_I_Units_Tables.cpp
  QMRIII_I_Units_Page.cpp
  UI_QMRIII_I_Units.cpp
)
list(TRANSFORM QMRIII_I_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
