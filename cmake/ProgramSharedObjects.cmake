# The programs of a run built as shared objects for the bus hub's run in
# one process (can_hub --run, platform/sim/can_hub_in_process_host.cpp):
# each image and each simulated peer compiled position-independent for a
# slot of its own (HOST_IMAGE_SLOT: its board regions and task stacks in the
# slot's window, stm32f4/memory_map.h) and linked at the slot's base below
# 2 GiB, so that every firmware address still fits 32 bits. The executables
# run their image's shared object (firmware_targets/CMakeLists.txt);
# target run_programs builds them all. Included from firmware_targets/
# (the firmware's object libraries are defined there).

# Base of slot N's shared object: 0x50000000 + N * 32 MiB (slots 1..6).
function(program_slot_base out slot)
  math(EXPR base "0x50000000 + ${slot} * 0x02000000" OUTPUT_FORMAT HEXADECIMAL)
  set(${out} ${base} PARENT_SCOPE)
endfunction()

# Sources of target t with absolute paths, without generator expressions.
function(program_target_sources out t)
  get_target_property(srcs ${t} SOURCES)
  get_target_property(dir ${t} SOURCE_DIR)
  set(all)
  foreach(s ${srcs})
    if(s MATCHES "^\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${s})
      set(s ${dir}/${s})
    endif()
    list(APPEND all ${s})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# program_objects(<name> <slot> SOURCES ... FROM <targets whose include
# folders and definitions it takes> [INCLUDES_FROM <targets whose include
# folders it takes>] [DEFINES ...] [FW])
function(program_objects name slot)
  cmake_parse_arguments(A "FW" "" "SOURCES;FROM;INCLUDES_FROM;DEFINES" ${ARGN})
  if(TARGET ${name})
    return()
  endif()
  add_library(${name} OBJECT ${A_SOURCES})
  set(incs)
  set(defs)
  foreach(t ${A_FROM})
    get_target_property(i ${t} INCLUDE_DIRECTORIES)
    get_target_property(d ${t} COMPILE_DEFINITIONS)
    if(i)
      list(APPEND incs ${i})
    endif()
    if(d)
      list(APPEND defs ${d})
    endif()
  endforeach()
  foreach(t ${A_INCLUDES_FROM})
    get_target_property(i ${t} INCLUDE_DIRECTORIES)
    if(i)
      list(APPEND incs ${i})
    endif()
  endforeach()
  target_include_directories(${name} PRIVATE ${incs})
  target_compile_definitions(${name} PRIVATE ${defs} ${A_DEFINES} HOST_IMAGE_SLOT=${slot})
  if(A_FW)
    target_compile_options(${name} PRIVATE ${FW_FLAGS} -fPIC)
  else()
    target_compile_options(${name} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers -fPIC)
  endif()
endfunction()

# program_shared_object(<name> <slot> MAIN <source> [FW_LIBS ...] [HOST_TARGETS ...] [SOURCES ...]
#                       [DEFINES ...] [LIBS ...]): lib<name>.so, its main compiled as the
# program's entry (platform/sim/program_entry_host.cpp).
function(program_shared_object name slot)
  cmake_parse_arguments(A "" "MAIN" "FW_LIBS;HOST_TARGETS;SOURCES;DEFINES;LIBS" ${ARGN})
  set(objects)
  foreach(fw ${A_FW_LIBS}) # firmware objects: named fw_* for the fresh RAM at power-on
    program_target_sources(srcs ${fw})
    program_objects(${fw}_slot${slot} ${slot} FW SOURCES ${srcs} FROM ${fw})
    list(APPEND objects $<TARGET_OBJECTS:${fw}_slot${slot}>)
  endforeach()
  set(host_srcs ${A_SOURCES})
  foreach(t ${A_HOST_TARGETS})
    program_target_sources(srcs ${t})
    list(APPEND host_srcs ${srcs})
  endforeach()
  list(REMOVE_DUPLICATES host_srcs)
  list(REMOVE_ITEM host_srcs ${A_MAIN})
  program_objects(program_${name} ${slot} SOURCES ${host_srcs} ${CMAKE_SOURCE_DIR}/platform/sim/program_entry_host.cpp
                  FROM ${A_HOST_TARGETS} INCLUDES_FROM ${A_FW_LIBS} DEFINES ${A_DEFINES})
  program_objects(program_${name}_main ${slot} SOURCES ${A_MAIN} FROM ${A_HOST_TARGETS} INCLUDES_FROM ${A_FW_LIBS}
                  DEFINES ${A_DEFINES} main=program_main_body)
  add_library(${name}_program SHARED ${objects} $<TARGET_OBJECTS:program_${name}>
                                     $<TARGET_OBJECTS:program_${name}_main>)
  set_target_properties(${name}_program PROPERTIES OUTPUT_NAME ${name} LINK_OPTIONS "")
  program_slot_base(base ${slot})
  target_link_options(${name}_program PRIVATE -Wl,-Ttext-segment=${base} -Wl,-Bsymbolic -Wl,-z,defs)
  target_link_libraries(${name}_program PRIVATE ${A_LIBS})
  fw_fresh_ram(${name}_program)
endfunction()

# The README's run: the three images and the three simulated peers, each in
# a slot of its own. The sanitizers do not follow programs into dlmopen
# namespaces: a sanitizer build keeps the run as processes.
if(NOT SANITIZE)
  set(IMAGE_HOST_TARGETS platform_sim platform_plant machine_tools)
  set(IMAGE_MAIN ${CMAKE_SOURCE_DIR}/platform/sim/image_main_host.cpp)
  program_shared_object(sprayer_app 1 MAIN ${IMAGE_MAIN} FW_LIBS fw_base fw_sprayer_base fw_sprayer
                        HOST_TARGETS ${IMAGE_HOST_TARGETS} DEFINES IMAGE_NAME="sprayer_app")
  program_shared_object(io_module_app_1 2 MAIN ${IMAGE_MAIN} FW_LIBS fw_base fw_io_module_1
                        HOST_TARGETS ${IMAGE_HOST_TARGETS} DEFINES IMAGE_NAME="io_module_app_1")
  program_shared_object(io_module_app_3 3 MAIN ${IMAGE_MAIN} FW_LIBS fw_base fw_io_module_3
                        HOST_TARGETS ${IMAGE_HOST_TARGETS} DEFINES IMAGE_NAME="io_module_app_3")
  # What a peer process takes of the simulator (tools/CMakeLists.txt takes
  # the same files from platform_sim's objects for the executables).
  set(PEER_PLATFORM_SOURCES)
  foreach(f sim/sim sim/clock sim/fiber_host sim/can_hub_client_host sim/can_hub_shm_host sim/command_line_host
            sim/fresh_ram_host sim/address_layout_host mcu/core_model mcu/bus mcu/rcc_model mcu/regions_host
            board/can_bus board/can_frame board/nv_store_host)
    list(APPEND PEER_PLATFORM_SOURCES ${CMAKE_SOURCE_DIR}/platform/${f}.cpp)
  endforeach()
  find_package(PNG REQUIRED)
  program_shared_object(virtual_terminal 4 MAIN ${CMAKE_SOURCE_DIR}/tools/terminal/virtual_terminal_main.cpp
                        SOURCES ${PEER_PLATFORM_SOURCES} HOST_TARGETS peer_process virtual_terminal terminal_model test_peers
                        LIBS PNG::PNG DEFINES HOST_BOARD_WITHOUT_FIRMWARE)
  program_shared_object(tractor 5 MAIN ${CMAKE_SOURCE_DIR}/tools/tractor/tractor_main.cpp
                        SOURCES ${PEER_PLATFORM_SOURCES} HOST_TARGETS peer_process tractor test_peers
                        DEFINES HOST_BOARD_WITHOUT_FIRMWARE)
  program_shared_object(task_controller 6 MAIN ${CMAKE_SOURCE_DIR}/tools/task_controller/task_controller_main.cpp
                        SOURCES ${PEER_PLATFORM_SOURCES} HOST_TARGETS peer_process task_controller test_peers
                        DEFINES HOST_BOARD_WITHOUT_FIRMWARE)
  add_custom_target(run_programs DEPENDS sprayer_app_program io_module_app_1_program io_module_app_3_program
                                         virtual_terminal_program tractor_program task_controller_program)
endif()
