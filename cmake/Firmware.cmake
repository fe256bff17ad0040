# Compile settings shared by all firmware folders and helpers to collect them.

set(FW_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
set(FW_FLAGS -fno-exceptions -fno-rtti ${FW_WARNINGS})

# Firmware include roots: the kernel API, register definitions and the
# firmware folders' own headers.
set(FW_INCLUDE_DIRS
  ${CMAKE_SOURCE_DIR}/platform/include
  ${CMAKE_SOURCE_DIR}/Lib_Interface
  ${CMAKE_SOURCE_DIR}/ECU_STM32
  ${CMAKE_SOURCE_DIR}/CMX_STM32
  ${CMAKE_SOURCE_DIR}/KWP_STM32
  ${CMAKE_SOURCE_DIR}/KWP_STM32/KWP_component
  ${CMAKE_SOURCE_DIR}/CL_Public
  ${CMAKE_SOURCE_DIR}/ISOLIB_STM32/Isolib_source
  ${CMAKE_SOURCE_DIR}/source_nlx/src/imp
  ${CMAKE_SOURCE_DIR}/Faults
  ${CMAKE_SOURCE_DIR}/Names
)
# The runtime library's rooms (docs/system.md): each room's headers stand
# beside its code, and each room is an include root, so that an include
# names a header, not its room.
set(CL_LIBRARY_ROOMS core partners bridge process hardware storage faults diagnostics terminal task_controller file_server
    address_manager bus_data aux_control kwp_link service_tools)
foreach(room ${CL_LIBRARY_ROOMS})
  list(APPEND FW_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/CL_Library/${room})
endforeach()

# The sprayer application's include roots: the shared headers below every
# room (UserApp/include) and each room's own folder, where a room's headers
# stand beside its code, so that an include names a header, not its room.
set(SPRAYER_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/UserApp/include)
foreach(room common spraying boom boom_features operator QMRIII_I DIAG_String application hooks)
  list(APPEND SPRAYER_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/UserApp/${room})
endforeach()

# fw_sources(<out-var> <folder>...): every .cpp below the given folders.
function(fw_sources out)
  set(all)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# fw_object_library(<name> SOURCES ... [INCLUDES ...] [DEFINES ...])
function(fw_object_library name)
  cmake_parse_arguments(A "" "" "SOURCES;INCLUDES;DEFINES" ${ARGN})
  add_library(${name} OBJECT ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${FW_FLAGS})
  target_include_directories(${name} PUBLIC ${FW_INCLUDE_DIRS} ${A_INCLUDES})
  # The firmware's start-up entry `main` is reached through the platform's
  # run-time entry; on the host it must not clash with the process entry.
  target_compile_definitions(${name} PRIVATE main=firmware_main ${A_DEFINES})
endfunction()

# fw_fresh_ram(<executable>): links the executable's firmware objects with
# their RAM in sections of their own (cmake/firmware_ram.ld), which the
# simulator restores at every power-on (platform/sim/fresh_ram_host.cpp).
function(fw_fresh_ram target)
  target_link_options(${target} PRIVATE -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/firmware_ram.ld)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/firmware_ram.ld)
endfunction()

# host_layout_link_options(<out-var> <flash> <ccm> <sram> <window> <arena>
# <arena-end>): the link options that place a host program's board regions
# (absolute symbols host_slot_*, read by stm32f4/memory_map.h and by the
# fibers' stack arena, platform/sim/fiber_host.cpp) in objects compiled for
# no layout in particular (HOST_SLOT_LINKED).
function(host_layout_link_options out flash ccm sram window arena arena_end)
  set(${out} -Wl,--defsym=host_slot_flash_base=${flash} -Wl,--defsym=host_slot_ccmram_base=${ccm}
      -Wl,--defsym=host_slot_sram_base=${sram} -Wl,--defsym=host_slot_window=${window}
      -Wl,--defsym=host_slot_stack_arena=${arena} -Wl,--defsym=host_slot_stack_arena_end=${arena_end}
      PARENT_SCOPE)
endfunction()
