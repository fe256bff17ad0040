# The programs of a run built as shared objects for the bus hub's run in
# one process (can_hub --run, platform/sim/can_hub_in_process_host.cpp):
# each image and each simulated peer linked for a slot of its own (its
# board regions and task stacks in the slot's window, stm32f4/memory_map.h)
# at the slot's base below 2 GiB, so that every firmware address still fits
# 32 bits. The executables
# run their image's shared object (firmware_targets/CMakeLists.txt);
# target run_programs builds them all. Included from firmware_targets/
# (the firmware's object libraries are defined there).

# Every object of the programs is compiled once, position-independent and
# for no slot in particular (HOST_SLOT_LINKED): the firmware's objects are
# shared by the three images, the simulator's by the images and by the
# peers. A program's slot is given when its shared object is linked: the
# slot's base and its region bases (absolute symbols host_slot_*, read by
# stm32f4/memory_map.h), so a slot adds a link, not a compilation.

# program_slot_layout(<slot>): sets slot_base (the shared object's text,
# 0x50000000 + N * 32 MiB) and slot_link_options (the region bases of
# stm32f4/memory_map.h) for slot N (1..7: the texts end below the first
# window at 0x61000000).
function(program_slot_layout slot)
  if(slot LESS 1 OR slot GREATER 7)
    message(FATAL_ERROR "slot ${slot}: seven slots (the text of an eighth would reach the slots' windows)")
  endif()
  math(EXPR n "${slot} - 1")
  math(EXPR base "0x50000000 + ${slot} * 0x02000000" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR flash "0x08000000 + ${n} * 0x00200000" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR ccm "0x10000000 + ${n} * 0x00010000" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR sram "0x20000000 + ${n} * 0x00040000" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR window "0x61000000 + ${n} * 0x04000000" OUTPUT_FORMAT HEXADECIMAL)
  set(slot_base ${base} PARENT_SCOPE)
  set(slot_link_options -Wl,-Ttext-segment=${base} -Wl,--defsym=host_slot_flash_base=${flash}
      -Wl,--defsym=host_slot_ccmram_base=${ccm} -Wl,--defsym=host_slot_sram_base=${sram}
      -Wl,--defsym=host_slot_window=${window} PARENT_SCOPE)
endfunction()

# Sources of the targets given, with absolute paths, without generator
# expressions.
function(program_target_sources out)
  set(all)
  foreach(t ${ARGN})
    get_target_property(srcs ${t} SOURCES)
    get_target_property(dir ${t} SOURCE_DIR)
    foreach(s ${srcs})
      if(s MATCHES "^\\$<")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${s})
        set(s ${dir}/${s})
      endif()
      list(APPEND all ${s})
    endforeach()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# program_objects(<name> SOURCES ... FROM <targets whose include folders and
# definitions it takes> [INCLUDES_FROM <targets whose include folders it
# takes>] [DEFINES ...] [FW]): an object library of the programs, compiled
# once. Firmware objects (FW) are named fw_* for the fresh RAM at power-on.
function(program_objects name)
  cmake_parse_arguments(A "FW" "" "SOURCES;FROM;INCLUDES_FROM;DEFINES" ${ARGN})
  if(TARGET ${name})
    return()
  endif()
  add_library(${name} OBJECT ${A_SOURCES})
  set(incs)
  set(defs)
  foreach(t ${A_FROM} ${A_INCLUDES_FROM})
    # what the originals wait for (generated headers) the twin waits for too
    get_target_property(deps ${t} MANUALLY_ADDED_DEPENDENCIES)
    if(deps)
      add_dependencies(${name} ${deps})
    endif()
  endforeach()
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
  target_compile_definitions(${name} PRIVATE ${defs} ${A_DEFINES} HOST_SLOT_LINKED)
  if(A_FW)
    target_compile_options(${name} PRIVATE ${FW_FLAGS} -fPIC -fno-semantic-interposition)
  else()
    target_compile_options(${name} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers -fPIC -fno-semantic-interposition)
  endif()
endfunction()

# program_firmware_objects(<out-var> <firmware object libraries>...): the
# position-independent twin of each (<lib>_pic), as $<TARGET_OBJECTS:...>.
function(program_firmware_objects out)
  set(objects)
  foreach(fw ${ARGN})
    program_target_sources(srcs ${fw})
    program_objects(${fw}_pic FW SOURCES ${srcs} FROM ${fw})
    list(APPEND objects $<TARGET_OBJECTS:${fw}_pic>)
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

# program_shared_object(<name> <slot> MAIN <source> OBJECTS <object libraries>...
#                       [FROM ...] [INCLUDES_FROM ...] [DEFINES ...] [LIBS ...]):
# lib<name>.so for slot <slot>, its main compiled as the program's entry
# (main renamed; platform/sim/program_entry_host.cpp is in the objects).
function(program_shared_object name slot)
  cmake_parse_arguments(A "" "MAIN" "OBJECTS;FROM;INCLUDES_FROM;DEFINES;LIBS" ${ARGN})
  program_objects(program_${name}_main SOURCES ${A_MAIN} FROM ${A_FROM} INCLUDES_FROM ${A_INCLUDES_FROM}
                  DEFINES ${A_DEFINES} main=program_main_body)
  set(objects)
  foreach(o ${A_OBJECTS})
    list(APPEND objects $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(${name}_program SHARED ${objects} $<TARGET_OBJECTS:program_${name}_main>)
  set_target_properties(${name}_program PROPERTIES OUTPUT_NAME ${name} LINK_OPTIONS "")
  program_slot_layout(${slot})
  target_link_options(${name}_program PRIVATE ${slot_link_options} -Wl,-Bsymbolic -Wl,-z,defs)
  target_link_libraries(${name}_program PRIVATE ${A_LIBS})
  fw_fresh_ram(${name}_program)
endfunction()

# The README's run: the three images and the three simulated peers, each in
# a slot of its own. The sanitizers do not follow programs into dlmopen
# namespaces: a sanitizer build keeps the run as processes.
if(NOT SANITIZE)
  set(PROGRAM_ENTRY ${CMAKE_SOURCE_DIR}/platform/sim/program_entry_host.cpp)
  # The images' simulator, plant and machine tools, shared by the three.
  set(IMAGE_HOST_TARGETS platform_sim platform_plant machine_tools image_file)
  program_target_sources(image_host_srcs ${IMAGE_HOST_TARGETS})
  program_objects(program_image_host SOURCES ${image_host_srcs} ${PROGRAM_ENTRY} FROM ${IMAGE_HOST_TARGETS}
                  INCLUDES_FROM fw_base)
  set(IMAGE_MAIN ${CMAKE_SOURCE_DIR}/platform/sim/image_main_host.cpp)
  program_firmware_objects(sprayer_fw fw_base fw_sprayer_base fw_sprayer)
  program_firmware_objects(io_module_1_fw fw_base fw_io_module_1)
  program_firmware_objects(io_module_3_fw fw_base fw_io_module_3)
  foreach(image sprayer_app io_module_app_1 io_module_app_3)
    if(image STREQUAL "sprayer_app")
      set(fw_libs fw_base fw_sprayer_base fw_sprayer)
      set(slot 1)
    elseif(image STREQUAL "io_module_app_1")
      set(fw_libs fw_base fw_io_module_1)
      set(slot 2)
    else()
      set(fw_libs fw_base fw_io_module_3)
      set(slot 3)
    endif()
    set(fw_objects ${fw_libs})
    list(TRANSFORM fw_objects APPEND _pic)
    program_shared_object(${image} ${slot} MAIN ${IMAGE_MAIN} OBJECTS ${fw_objects} program_image_host
                          FROM ${IMAGE_HOST_TARGETS} INCLUDES_FROM ${fw_libs} DEFINES IMAGE_NAME="${image}")
  endforeach()
  # What a peer process takes of the simulator (tools/CMakeLists.txt takes
  # the same files from platform_sim's objects for the executables), its
  # process set-up and the test peers, shared by the three peers.
  set(PEER_PLATFORM_SOURCES)
  foreach(f sim/sim sim/clock sim/fiber_host sim/can_hub_client_host sim/can_hub_shm_host sim/command_line_host
            sim/fresh_ram_host sim/address_layout_host mcu/core_model mcu/bus mcu/rcc_model mcu/regions_host mcu/crc_model
            board/can_bus board/can_frame board/nv_store_host)
    list(APPEND PEER_PLATFORM_SOURCES ${CMAKE_SOURCE_DIR}/platform/${f}.cpp)
  endforeach()
  # The peers' sources (peers/) but the simulated terminal's are in every
  # peer program; the terminal's (vt_*) in its own.
  set(PEER_TARGETS peer_process peers)
  program_target_sources(peer_host_srcs ${PEER_TARGETS})
  set(terminal_srcs ${peer_host_srcs})
  list(FILTER terminal_srcs INCLUDE REGEX "/vt_[a-z]+\\.cpp$")
  list(FILTER peer_host_srcs EXCLUDE REGEX "/vt_[a-z]+\\.cpp$")
  program_objects(program_peer_host SOURCES ${PEER_PLATFORM_SOURCES} ${peer_host_srcs} ${PROGRAM_ENTRY}
                  FROM ${PEER_TARGETS} DEFINES HOST_BOARD_WITHOUT_FIRMWARE)
  program_objects(program_terminal_model SOURCES ${terminal_srcs} FROM peers DEFINES HOST_BOARD_WITHOUT_FIRMWARE)
  find_package(PNG REQUIRED)
  program_shared_object(virtual_terminal 4 MAIN ${CMAKE_SOURCE_DIR}/tools/terminal/virtual_terminal_main.cpp
                        OBJECTS program_peer_host program_terminal_model FROM virtual_terminal ${PEER_TARGETS}
                        LIBS PNG::PNG DEFINES HOST_BOARD_WITHOUT_FIRMWARE)
  program_shared_object(tractor 5 MAIN ${CMAKE_SOURCE_DIR}/tools/tractor/tractor_main.cpp
                        OBJECTS program_peer_host FROM tractor ${PEER_TARGETS} DEFINES HOST_BOARD_WITHOUT_FIRMWARE)
  program_shared_object(task_controller 6 MAIN ${CMAKE_SOURCE_DIR}/tools/task_controller/task_controller_main.cpp
                        OBJECTS program_peer_host FROM task_controller ${PEER_TARGETS}
                        DEFINES HOST_BOARD_WITHOUT_FIRMWARE)
  program_shared_object(file_server 7 MAIN ${CMAKE_SOURCE_DIR}/tools/file_server/file_server_main.cpp
                        OBJECTS program_peer_host FROM file_server ${PEER_TARGETS}
                        DEFINES HOST_BOARD_WITHOUT_FIRMWARE)
  add_custom_target(run_programs DEPENDS sprayer_app_program io_module_app_1_program io_module_app_3_program
                                         virtual_terminal_program tractor_program task_controller_program
                                         file_server_program)
  # The measurement tool runs as a process of its own (tools/run_working_set.sh
  # --with-measurement): the seven slots are taken.
endif()
