# The programs of a run built as shared objects for the bus hub's run in
# one process (can_hub --run, platform/sim/can_hub_in_process_host.cpp):
# each image and each simulated peer linked for a slot of its own (its
# board regions and task stacks in the slot's window, stm32f4/memory_map.h)
# at the slot's base below 2 GiB, so that every firmware address still fits
# 32 bits. The executables
# run their image's shared object (firmware_targets/CMakeLists.txt);
# target run_programs builds them all. Included from firmware_targets/
# (the firmware's object libraries are defined there).

# The programs are linked from the objects every other target of the build
# links (position-independent and for no layout in particular outside a
# sanitizer build, CMakeLists.txt): the firmware's objects are shared by the
# three images and the suites, the simulator's by the images, the peers, the
# tools and the suites. A program's slot is given when its shared object is
# linked: the slot's base and its region bases (absolute symbols
# host_slot_*, read by stm32f4/memory_map.h), so a slot adds a link, not a
# compilation; only each program's main is compiled for it (renamed).

# program_slot_layout(<slot>): sets slot_base (the shared object's text,
# 0x50000000 + N * 32 MiB + (N - 1) * 148 KiB) and slot_link_options (the
# region bases of stm32f4/memory_map.h) for slot N (1..7: the texts end below
# the first window at 0x61000000).
#
# The 148 KiB (37 pages) step keeps the programs' code and static data off
# each other's cache sets and branch-predictor entries: the two I/O modules
# are the same objects linked alike, and at bases 32 MiB apart every
# function and variable of one lay at the same low address bits as its twin
# in the other, so after each hand-over between them the processor found
# its caches' sets and its branch targets taken by the twin (the pair in
# one process cost 1.5 times the two run alone). With the step, two slots'
# bases differ beyond their multiple of 32 MiB by 37 to 222 pages, never by
# a multiple of 128 KiB (32 pages: the period of the set index of a 2 MiB,
# 16-way cache, and of every smaller one). Slot 1 (the sprayer) keeps its
# base.
function(program_slot_layout slot)
  if(slot LESS 1 OR slot GREATER 7)
    message(FATAL_ERROR "slot ${slot}: seven slots (the text of an eighth would reach the slots' windows)")
  endif()
  math(EXPR n "${slot} - 1")
  math(EXPR base "0x50000000 + ${slot} * 0x02000000 + ${n} * 0x25000" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR flash "0x08000000 + ${n} * 0x00200000" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR ccm "0x10000000 + ${n} * 0x00010000" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR sram "0x20000000 + ${n} * 0x00040000" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR window "0x61000000 + ${n} * 0x04000000" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR arena "${window} + 0x02000000" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR arena_end "${window} + 0x04000000" OUTPUT_FORMAT HEXADECIMAL)
  host_layout_link_options(layout ${flash} ${ccm} ${sram} ${window} ${arena} ${arena_end})
  set(slot_base ${base} PARENT_SCOPE)
  set(slot_link_options -Wl,-Ttext-segment=${base} ${layout} PARENT_SCOPE)
endfunction()

# program_objects(<name> SOURCES ... FROM <targets whose include folders and
# definitions it takes> [INCLUDES_FROM <targets whose include folders it
# takes>] [DEFINES ...]): an object library of the programs (their mains).
function(program_objects name)
  cmake_parse_arguments(A "" "" "SOURCES;FROM;INCLUDES_FROM;DEFINES" ${ARGN})
  if(TARGET ${name})
    return()
  endif()
  add_library(${name} OBJECT ${A_SOURCES})
  set(incs)
  set(defs)
  foreach(t ${A_FROM} ${A_INCLUDES_FROM})
    # what the originals wait for (generated headers) the main waits for too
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
  target_compile_definitions(${name} PRIVATE ${defs} ${A_DEFINES})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
endfunction()

# program_shared_object(<name> <slot> MAIN <source> OBJECTS <object libraries>...
#                       [PLATFORM_OBJECTS <objects>] [FROM ...] [INCLUDES_FROM ...]
#                       [DEFINES ...] [LIBS ...]):
# lib<name>.so for slot <slot>, its main compiled as the program's entry
# (main renamed; program_entry, platform/sim/program_entry_host.cpp, is in
# the objects).
function(program_shared_object name slot)
  cmake_parse_arguments(A "" "MAIN" "OBJECTS;PLATFORM_OBJECTS;FROM;INCLUDES_FROM;DEFINES;LIBS" ${ARGN})
  program_objects(program_${name}_main SOURCES ${A_MAIN} FROM ${A_FROM} INCLUDES_FROM ${A_INCLUDES_FROM}
                  DEFINES ${A_DEFINES} main=program_main_body)
  set(objects)
  foreach(o ${A_OBJECTS})
    list(APPEND objects $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(${name}_program SHARED ${objects} ${A_PLATFORM_OBJECTS} $<TARGET_OBJECTS:program_${name}_main>)
  set_target_properties(${name}_program PROPERTIES OUTPUT_NAME ${name} LINK_OPTIONS "")
  program_slot_layout(${slot})
  target_link_options(${name}_program PRIVATE ${slot_link_options} ${SANITIZER_LINK_OPTIONS} -Wl,-Bsymbolic -Wl,-z,defs)
  target_link_libraries(${name}_program PRIVATE ${A_LIBS})
  fw_fresh_ram(${name}_program)
endfunction()

# The README's run: the three images and the three simulated peers, each in
# a slot of its own (in the sanitizer configuration too, whose programs the
# hub loads with dlopen; not in the fuzzing one).
if(NOT FUZZ)
  # The program's entry (the exported sim_program_main), in every program.
  add_library(program_entry OBJECT ${CMAKE_SOURCE_DIR}/platform/sim/program_entry_host.cpp)
  target_include_directories(program_entry PRIVATE $<TARGET_PROPERTY:platform_sim,INCLUDE_DIRECTORIES>)
  target_compile_options(program_entry PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
  # The images' simulator, plant and machine tools, shared by the three.
  set(IMAGE_HOST_TARGETS platform_sim platform_plant machine_tools image_file)
  set(IMAGE_MAIN ${CMAKE_SOURCE_DIR}/platform/sim/image_main_host.cpp)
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
    program_shared_object(${image} ${slot} MAIN ${IMAGE_MAIN}
                          OBJECTS ${fw_libs} ${PLATFORM_SIM_LIBRARIES} platform_plant program_entry LIBS machine_tools image_file
                          FROM ${IMAGE_HOST_TARGETS} INCLUDES_FROM ${fw_libs} DEFINES IMAGE_NAME="${image}")
  endforeach()
  # What a peer program takes of the simulator (the files the peer
  # processes of tools/CMakeLists.txt take), its process set-up and the test
  # peers (the library: each program takes the peers it uses).
  platform_objects(peer_platform_objects
    "/(sim/(sim|clock|fiber_host|can_hub_client_host|can_hub_shm_host|command_line_host|fresh_ram_host|address_layout_host)|mcu/(core_model|bus|rcc_model|regions_host|crc_model)|board/(can_bus|can_frame|nv_store_host))\\.cpp\\.o$")
  set(PEER_TARGETS peer_process peers)
  foreach(peer virtual_terminal tractor task_controller file_server)
    if(peer STREQUAL "virtual_terminal")
      set(main terminal/virtual_terminal_main.cpp)
      set(slot 4)
    elseif(peer STREQUAL "tractor")
      set(main tractor/tractor_main.cpp)
      set(slot 5)
    elseif(peer STREQUAL "task_controller")
      set(main task_controller/task_controller_main.cpp)
      set(slot 6)
    else()
      set(main file_server/file_server_main.cpp)
      set(slot 7)
    endif()
    # The tractor's cab hosts the technician's tester (tools/tester/).
    # Its speeds follow the simulated sprayer's field (tools/tractor/tractor_field.h).
    set(peer_includes)
    set(peer_libs peers)
    set(peer_objects)
    if(peer STREQUAL "tractor")
      set(peer_includes INCLUDES_FROM tester_tools machine_tools tractor_field)
      set(peer_libs tester_tools peers)
      set(peer_objects tractor_field)
    endif()
    program_shared_object(${peer} ${slot} MAIN ${CMAKE_SOURCE_DIR}/tools/${main} OBJECTS peer_process program_entry
                          ${peer_objects} PLATFORM_OBJECTS ${peer_platform_objects} FROM ${peer} ${PEER_TARGETS}
                          ${peer_includes} LIBS ${peer_libs})
  endforeach()
  add_custom_target(run_programs DEPENDS sprayer_app_program io_module_app_1_program io_module_app_3_program
                                         virtual_terminal_program tractor_program task_controller_program
                                         file_server_program)
  # The measurement tool runs as a process of its own (tools/run_working_set.sh
  # --with-measurement): the seven slots are taken.
endif()
