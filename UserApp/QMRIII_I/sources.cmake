# The tank gauge library's units (UserApp/QMRIII_I/), one a line; the
# sprayer's firmware library takes exactly these (firmware_targets/,
# cmake/target/).
set(QMRIII_I_SOURCES
  QMRIII_I_Sensors.cpp
  UI_QMRIII_I.cpp
  QMRIII_I_Deps_standin.cpp
)
list(TRANSFORM QMRIII_I_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
