#!/usr/bin/env bash
# Runs the working set in the simulator: the sprayer image on the virtual
# ISOBUS with the simulated virtual terminal, the simulated tractor
# (logs/tractor.log), the simulated task controller
# (logs/task_controller.log) and the simulated file server
# (logs/file_server.log; its volume is the folder fs/ of the current folder:
# put a configuration file there, find there what the sprayer wrote), the
# two I/O-module images on the sprayer's implement
# bus (as wired on the machine), through the bus hub, for a virtual duration
# (default 60s).
# Builds what it needs first when BUILD_DIR is a CMake build folder or does
# not exist yet (default: build/ of the checkout; --no-build: never). Debug output of each image and the bus logs (pcap and candump)
# go to logs/, the non-volatile memories stay in nv/ between runs (both in
# the current folder; the sprayer's object pools are written into its serial
# flash first, and a sprayer without settings yet gets the checked-in machine
# UserApp/machines/sprayer.machine with UserApp/machines/sprayer_run.machine;
# every board gets the parameter blocks production leaves: tools/seed_image.sh).
# The terminal plays the operator of UserApp/machines/sprayer.operator
# (the pump, the main spraying key and, at the field's end, the filling
# page's keys). The terminal logs the pool upload and the masks it shows
# to logs/virtual_terminal.log and keeps the versions stored in it in
# nv/virtual_terminal/, so the next run loads them. The
# simulated sprayer (docs/plant.md) sits on the sprayer's pins, wired by the
# checked-in machine and driven over UserApp/machines/sprayer.scenario; it
# logs what really happened on the field to logs/plant.log. The tractor
# drives the same field: its speed messages report the plant's speeds (and
# the scenario's lies and faults of its sensors). When a
# process fails, the others are stopped and the script fails.
# By default every image and peer runs in the hub's own process
# (--handover one-process: each a shared object in a namespace of its own,
# the hub handing over by a fibre switch, docs/platform.md; the fastest
# way measured here). As processes of their own: --handover parallel lets
# every process that may go on run at once, --handover serial hands the
# run over one process at a time (less processor time on a busy machine).
# Every way gives the same run, log for log.
# MACHINE=air_assisted runs UserApp/machines/air_assisted.machine with its
# scenario and operator instead, MACHINE=boom the boom machine
# (UserApp/machines/boom.machine). Start each in a folder of its own: nv/
# keeps the machine a sprayer first started with, and a run of another
# MACHINE in a folder whose memories are of one (nv/NAME.machine of an
# earlier run) is refused, the folder left as it was. MACHINE=cab runs the
# README's machine with an auxiliary input unit in the cab beside the
# terminal (the terminal's --aux-unit 20); its operator
# (UserApp/machines/cab.operator) assigns the unit's buttons on the terminal
# and presses them, and exports and imports the configuration through the
# file server.
# --with-measurement adds the measurement tool (tools/meas_tool/) on the
# ISOBUS beside them: it reads the sprayer's speed, pressure and actual rate
# every 100 ms through the sprayer's measurement service and shows its
# debug text (logs/meas_tool.log); the run is then one of processes
# (parallel unless --handover serial is given).
# --with-partners adds the sprayer's small bus partners (tools/partner/), each
# a process of its own: the section switch box and the serial logger on the
# ISOBUS, CAN keypad 1 on the implement bus and the stack joystick; their
# logs are logs/partner_*.log (the serial logger's tells the format file it
# got and the lines it prints). The machine gets what configures them
# (UserApp/machines/partners_run.machine: start such a run in a folder of
# its own), the terminal's operator only looks
# (UserApp/machines/partners.operator) and the partners do the work at
# fixed times: keypad key 1 (the spraying pump's key) at 47 s and 68 s,
# the switch box's main switch on at 48 s and off at 65 s, its section 3
# off from 55 s to 60 s. The run is then one of processes (parallel
# unless --handover serial is given).
# --with-tester SCRIPT plugs a service technician's diagnostic tester
# (tools/tester/) into the tractor cab's ISOBUS (the tractor's program hosts
# it), which plays SCRIPT (a file of the current folder, or of the
# checkout, e.g. UserApp/machines/service.tester: docs/kwp.md) against the
# sprayer: KWP2000 sessions, security access, the fault memory, the
# diagnostic files and the secrets record, DM1 and DM2; its log is
# logs/tester.log, the files it reads land beside it (logs/tester_*).
# --shortcut-stop T (and --shortcut-release T) give the tractor's cab an
# ISOBUS shortcut button that joins the bus at virtual time T with a stop
# as its first message (and is released at the second time); both
# repeat (the button pressed again at each later stop); the tractor's log
# tells each.
# --request-flood FROM-TO (repeatable) gives the tractor's cab a node that
# asks the sprayer for its software identification ten times a second from
# FROM to TO (seconds) and never takes the answer; the tractor's log tells
# what it got.
# --claimant ADDRESS:NAME@T (repeatable) gives the tractor's cab a control
# function (an implement or tool of another maker) that claims ADDRESS with
# NAME (64 bits, hexadecimal) at T as ISO 11783-5 has it; the tractor's log
# tells where it ended. --other-terminal INSTANCE:ADDRESS[@T] (repeatable)
# puts a further terminal in the cab (function instance INSTANCE at
# ADDRESS, switched on at T seconds, from the start without it), a node of
# the simulated terminal's process whose lines in its log start with its
# address. --forged-source ADDRESS@FROM-TO gives the cab a faulty node
# that sends frames with ADDRESS as their source (to ADDRESS) every 200 ms
# from FROM to TO: a diagnostic request, a Request for the software
# identification and a Request for Address Claimed.
# --take-address ADDR@T (repeatable) puts another implement's ECU on the
# implement bus (hosted by the tractor's program) that claims ADDR at T with
# a NAME that wins against the sprayer's modules: a module at ADDR loses
# its address to it (the tractor's log tells the claim).
# --stalled-senders KIND:COUNT@FROM-TO (repeatable) gives the tractor's cab
# COUNT nodes that announce a long message once a second from FROM to TO
# (seconds) and never send its data: KIND tp (a request to send of 1785
# bytes to the sprayer), etp (an extended one of 7000 bytes), bam (a
# broadcast announce of 1785 bytes) or ietp (an extended one of 65535 bytes
# to the sprayer on the implement bus, where its transport manager takes
# them); the tractor's log tells what they got.
# --foreign-version LABEL has the simulated terminal hold another working
# set's pool under LABEL (a label of 7 characters, e.g. the sprayer's own);
# --terminal-ignores CODE (repeatable) has it leave the commands of that
# function code unanswered (0xDF: Get Versions).
# --claim-storm ADDRESS:NAME@FROM-TO (repeatable) gives the cab a faulty node
# that claims ADDRESS with NAME every 5 ms from FROM to TO whatever it hears
# (a weaker NAME that never gives the address up); --claim-requests
# COUNT@FROM-TO (repeatable) gives it COUNT nodes that each ask all for their
# claims ten times a second from FROM to TO; the tractor's log tells both.
# --with-second-tester SCRIPT plugs a second diagnostic tester (address
# 0xF2) into the cab beside the technician's, playing SCRIPT; its log is
# logs/second_tester.log.
# --terminal-language CODE:UNITS gives the simulated terminal its language
# and units from its start (en:metric by default; en:us, de:imperial ...):
# its Language Command, which the sprayer takes its units from (an operator
# script changes them at a time with a `language` step).
# --prescription R,R,... gives the task controller's prescription its rates
# (l/ha, one a 50 m zone of its field, repeating; 200,250,150 by default;
# max: DDI 1's largest value, 0x7FFFFFFF).
# --tc-value DDI:VALUE@T (repeatable) has the task controller send VALUE (as
# on the bus) for DDI at T to the sprayer's first element that has it
# settable; --tc-read DDI@T (repeatable) has it ask the sprayer for DDI's
# value at T; its log tells both ("value sent", "value read back").
# --plant-scenario FILE drives the simulated sprayer over FILE instead of
# the machine's scenario (the field, its speeds and faults, docs/plant.md);
# --machine-lines FILE adds FILE's lines to the run's machine (its settings
# and its plant block, e.g. plant.tank_start_l = 130).
# --operator FILE has the terminal play the operator of FILE (a script as
# peers/vt_script.h reads it) instead of the machine's.
# --unplug IMAGE:BUS@T and --plug IMAGE:BUS@T (repeatable) take a program
# of the run (an image or a peer, by its name: sprayer_app, tractor ...) off
# a bus of the hub at a virtual time and put it back (can_hub --help), e.g.
# --unplug io_module_app_1:1@45s --plug io_module_app_1:1@60s.
# --box-sections MASK@T (repeatable; MACHINE=cab) sets the cab's switch box
# switches to MASK at T in place of the run's own times (0x1F@54, 0x3F@56);
# the box is hosted by the tractor's program, so --unplug tractor:0@T takes
# it off the ISOBUS with the tractor.
# --no-build runs a prepared build as it is: no tools installed, nothing
# configured or built, nothing written into BUILD_DIR (it may be read-only);
# the run stops before it starts when a program it needs is missing there.
# The command line is checked whole (the duration, every option's value as
# the program that takes it reads it, the files it names: regular files,
# not folders or devices) before anything is built, seeded or started.
# Usage: [MACHINE=name] tools/run_working_set.sh [DURATION] [BUILD_DIR] [options]   (options in any place)
#        options: --no-build  --handover one-process|serial|parallel  --with-measurement  --with-partners
#        --with-tester SCRIPT  --shortcut-stop T [--shortcut-release T] (repeatable)  --request-flood FROM-TO (repeatable)
#        --claimant ADDRESS:NAME@T  --other-terminal INSTANCE:ADDRESS[@T] (these two repeatable)
#        --forged-source ADDRESS@FROM-TO  --take-address ADDR@T (repeatable)
#        --with-second-tester SCRIPT  --stalled-senders KIND:COUNT@FROM-TO (repeatable)
#        --claim-storm ADDRESS:NAME@FROM-TO  --claim-requests COUNT@FROM-TO (these two repeatable)
#        --foreign-version LABEL  --terminal-ignores CODE (repeatable)
#        --terminal-language CODE:UNITS  --prescription R,R,...  --plant-scenario FILE  --machine-lines FILE
#        --tc-value DDI:VALUE@T  --tc-read DDI@T (these two repeatable)
#        --operator FILE  --unplug IMAGE:BUS@T  --plug IMAGE:BUS@T (these two repeatable)
#        --box-sections MASK@T (repeatable)
set -euo pipefail
case "$0" in */*) . "${0%/*}/usage.bash" ;; *) . ./usage.bash ;; esac
usage_on_help "$@"
# What the run's preparation needs is found by the shell itself: every
# process started costs tens of milliseconds of processor time on a
# virtual machine, and the preparation counts in the run's time.
here=$PWD
case "$0" in */*) CDPATH='' cd -- "${0%/*}/.." ;; *) cd .. ;; esac
root=$PWD
cd -- "$here"
handover=
measure=false
partners=false
tester_script=
second_script=
build_first=true
tractor_args=(--log-dir logs)
terminal_args=()
tc_args=()
scenario=
operator_file=
added_lines=()
plugs=()
box_sections=()
words=()
# The values the options take, checked here before anything is built,
# seeded or started, as the programs that take them read them: virtual
# seconds (50, 50s, 2.5s), numbers (decimal, 0x hexadecimal, 0 octal).
is_seconds() { [[ $1 =~ ^([0-9]+(\.[0-9]*)?|\.[0-9]+)s?$ ]]; }
is_number() { # NUMBER MAX
  [[ $1 =~ ^(0[xX][0-9a-fA-F]{1,8}|0[0-7]{0,11}|[1-9][0-9]{0,9})$ ]] && (($1 <= $2))
}
is_span() { # FROM-TO in seconds, FROM before TO
  local from=${1%%-*} to=${1#*-} first
  [[ $1 == *-* ]] && is_seconds "$from" && is_seconds "$to" || return 1
  usage_ns_of "${from%s}" 9 1 && first=$usage_ns && usage_ns_of "${to%s}" 9 1 && ((first < usage_ns))
}
is_value_at() { # VALUE@SECONDS MAX
  [[ $1 == *@* ]] && is_number "${1%%@*}" "$2" && is_seconds "${1#*@}"
}
check_value() { # OPTION VALUE: refuses the line when VALUE is not one OPTION takes
  local v=$2 hint= m rate rates status=0
  case "$1" in
    --shortcut-stop | --shortcut-release) is_seconds "$v" || hint="give a time in seconds, e.g. 60 or 60s" ;;
    --request-flood) is_span "$v" || hint="give FROM-TO in seconds, FROM before TO" ;;
    --claimant)
      [[ $v =~ ^([^:@]+):(0[xX])?[0-9a-fA-F]{1,16}@(.*)$ ]] && m=("${BASH_REMATCH[@]}") && is_number "${m[1]}" 253 &&
        is_seconds "${m[3]}" || hint="give ADDRESS:NAME@T, ADDRESS up to 253, NAME in hexadecimal"
      ;;
    --forged-source)
      [[ $v == *@* ]] && is_number "${v%%@*}" 253 && is_span "${v#*@}" ||
        hint="give ADDRESS@FROM-TO, ADDRESS up to 253, FROM before TO in seconds"
      ;;
    --take-address) is_value_at "$v" 253 || hint="give ADDR@T, ADDR up to 253, T in seconds" ;;
    --box-sections) is_value_at "$v" 0x7FFF || hint="give MASK@T, MASK up to 0x7FFF, T in seconds" ;;
    --stalled-senders)
      [[ $v =~ ^(tp|etp|bam|ietp):([1-9][0-9]?)@(.*)$ ]] && m=("${BASH_REMATCH[@]}") && ((m[2] <= 16)) &&
        is_span "${m[3]}" || hint="give KIND:COUNT@FROM-TO (tp, etp, bam or ietp; 1 to 16 nodes; FROM before TO in seconds)"
      ;;
    --claim-storm)
      [[ $v =~ ^([^:@]+):(0[xX])?[0-9a-fA-F]{1,16}@(.*)$ ]] && m=("${BASH_REMATCH[@]}") && is_number "${m[1]}" 253 &&
        is_span "${m[3]}" || hint="give ADDRESS:NAME@FROM-TO, ADDRESS up to 253, NAME in hexadecimal, FROM before TO"
      ;;
    --claim-requests)
      [[ $v =~ ^([1-9][0-9]?)@(.*)$ ]] && m=("${BASH_REMATCH[@]}") && ((m[1] <= 16)) && is_span "${m[2]}" ||
        hint="give COUNT@FROM-TO (1 to 16 nodes; FROM before TO in seconds)"
      ;;
    --foreign-version) ((${#v} == 7)) || hint="give a label of 7 characters" ;;
    --terminal-ignores) is_number "$v" 0xFF || hint="give a function code from 0 to 0xFF" ;;
    --tc-read) is_value_at "$v" 0xFFFF || hint="give DDI@T, DDI up to 0xFFFF, T in seconds" ;;
    --tc-value)
      [[ $v =~ ^([^:@]+):(-?(0[xX][0-9a-fA-F]{1,8}|[0-9]{1,10}))@(.*)$ ]] && m=("${BASH_REMATCH[@]}") &&
        is_number "${m[1]}" 0xFFFF && ((m[2] >= -2147483648 && m[2] <= 2147483647)) && is_seconds "${m[4]}" ||
        hint="give DDI:VALUE@T, DDI up to 0xFFFF, VALUE a 32-bit signed number, T in seconds"
      ;;
    --terminal-language)
      [[ $v =~ ^[A-Za-z]{2}:(metric|us|imperial)$ ]] || hint="give two letters and the units: en:metric, de:imperial or en:us"
      ;;
    --other-terminal)
      [[ $v =~ ^([^:@]+):([^:@]+)(@(.*))?$ ]] && m=("${BASH_REMATCH[@]}") && is_number "${m[1]}" 31 &&
        is_number "${m[2]}" 253 && { [ -z "${m[3]}" ] || is_seconds "${m[4]}"; } ||
        hint="give INSTANCE:ADDRESS or INSTANCE:ADDRESS@T (INSTANCE up to 31, ADDRESS up to 253)"
      ;;
    --prescription)
      [[ $v =~ ^[^,]+(,[^,]+)*$ ]] || hint="give whole l/ha from 1 to 10000 or max, separated by commas"
      IFS=, read -ra rates <<<"$v"
      for rate in "${rates[@]}"; do
        [ "$rate" = max ] || { [[ $rate =~ ^[0-9]{1,5}$ ]] && ((10#$rate >= 1 && 10#$rate <= 10000)); } ||
          hint="give whole l/ha from 1 to 10000 or max, separated by commas"
      done
      ;;
    --unplug | --plug)
      [[ $v =~ ^([^:@]+):([0-2])@(.*)$ ]] && { usage_duration_ns "${BASH_REMATCH[3]}" || status=$?; } &&
        ((status == 0 && usage_ns <= 1000 * 3600 * 1000000000)) ||
        hint="give IMAGE:BUS@T, BUS 0, 1 or 2, T a virtual time (e.g. 40s) up to 1000h"
      ;;
  esac
  [ -z "$hint" ] || usage_refuse "$1 '$v': $hint"
}
# A file the run reads: a regular one (not a folder, not a device).
check_file() { # OPTION FILE
  [ -e "$2" ] || usage_refuse "$1 '$2': no such file"
  [ -f "$2" ] && [ -r "$2" ] || usage_refuse "$1 '$2': not a readable file (give a file, not a folder or a device)"
}
while [ $# -gt 0 ]; do
  case "$1" in
    --handover)
      handover=${2:-}
      case "$handover" in
        one-process | serial | parallel) ;;
        *) usage_refuse "--handover '$handover': give one-process, serial or parallel" ;;
      esac
      shift 2
      ;;
    --unplug | --plug)
      usage_value "$@"
      check_value "$@"
      plugs+=("$1" "$2")
      shift 2
      ;;
    --box-sections)
      usage_value "$@"
      check_value "$@"
      box_sections+=(--box-sections "$2")
      shift 2
      ;;
    --no-build)
      build_first=false
      shift
      ;;
    --with-measurement)
      measure=true
      shift
      ;;
    --with-partners)
      partners=true
      shift
      ;;
    --with-tester)
      usage_value "$@"
      tester_script=$2
      shift 2
      ;;
    --with-second-tester)
      usage_value "$@"
      second_script=$2
      shift 2
      ;;
    --terminal-language)
      usage_value "$@"
      check_value "$@"
      terminal_args+=(--language "$2")
      shift 2
      ;;
    --other-terminal | --foreign-version)
      usage_value "$@"
      check_value "$@"
      terminal_args+=("$1" "$2")
      shift 2
      ;;
    --terminal-ignores)
      usage_value "$@"
      check_value "$@"
      terminal_args+=(--ignore-command "$2")
      shift 2
      ;;
    --shortcut-stop | --shortcut-release | --request-flood | --claimant | --forged-source | --take-address | \
      --stalled-senders | --claim-storm | --claim-requests)
      usage_value "$@"
      check_value "$@"
      tractor_args+=("$1" "$2")
      shift 2
      ;;
    --prescription)
      usage_value "$@"
      check_value "$@"
      tc_args+=(--rates "$2")
      shift 2
      ;;
    --tc-value | --tc-read)
      usage_value "$@"
      check_value "$@"
      tc_args+=("--${1#--tc-}" "$2")
      shift 2
      ;;
    --plant-scenario | --machine-lines | --operator)
      usage_value "$@"
      check_file "$@"
      file=$(CDPATH='' cd -- "$(dirname -- "$2")" && pwd)/$(basename -- "$2")
      case "$1" in
        --plant-scenario) scenario=$file ;;
        --operator) operator_file=$file ;;
        *) added_lines+=("$file") ;;
      esac
      shift 2
      ;;
    -*) usage_refuse "unknown option $1" ;;
    *)
      words+=("$1")
      shift
      ;;
  esac
done
[ ${#words[@]} -le 2 ] || usage_refuse "one DURATION and one BUILD_DIR at most: ${words[*]:2}"
duration=${words[0]:-60s}
usage_duration DURATION "$duration"
build=${words[1]:-$root/build}
images=(sprayer_app io_module_app_1 io_module_app_3)
name=${MACHINE:-sprayer}
if [[ ! $name =~ ^[A-Za-z0-9_]+$ ]] || [ ! -f "$root/UserApp/machines/$name.machine" ]; then
  echo "run_working_set: MACHINE=$name: no UserApp/machines/$name.machine" >&2
  exit 2
fi
[[ " ${tractor_args[*]} " != *" --shortcut-release "* || " ${tractor_args[*]} " == *" --shortcut-stop "* ]] ||
  usage_refuse "--shortcut-release needs --shortcut-stop"
[ ${#box_sections[@]} -eq 0 ] || [ "$name" = cab ] ||
  usage_refuse "--box-sections is for the cab's switch box (MACHINE=cab)"
# The programs of the run, by the names --unplug and --plug take.
members=("${images[@]}" virtual_terminal tractor task_controller file_server)
$measure && members+=(meas_tool)
$partners && members+=(partner_switch_box partner_keypad partner_serial_logger partner_joystick)
for ((i = 1; i < ${#plugs[@]}; i += 2)); do
  [[ " ${members[*]} " == *" ${plugs[i]%%:*} "* ]] ||
    usage_refuse "${plugs[i - 1]} ${plugs[i]}: no program named ${plugs[i]%%:*} in the run (${members[*]})"
done
# The memories of nv/ hold the settings of the machine the sprayer first
# started as (tools/seed_image.sh keeps them), and nv/NAME.machine is
# that machine's file as the last run wrote it: a run of another machine
# would wire the plant by one machine and run the firmware of the other.
# Such a run is refused; nothing of the folder is touched.
shopt -s nullglob
stored=(nv/sprayer_app/*)
earlier=(nv/*.machine)
shopt -u nullglob
if [ ${#stored[@]} -gt 0 ] && [ ${#earlier[@]} -gt 0 ] && [ ! -f "nv/$name.machine" ]; then
  others=("${earlier[@]#nv/}")
  others=("${others[@]%.machine}")
  echo "run_working_set: the memories in nv/ are those of MACHINE=${others[*]}, not of MACHINE=$name:" \
    "run MACHINE=$name in a folder of its own, or remove nv/ (the sprayer's stored settings and counters," \
    "the terminal's stored pools) to start it afresh here" >&2
  exit 2
fi
if [ -n "$tester_script" ]; then
  # A script of the current folder, else of the checkout.
  [ -f "$tester_script" ] || [ ! -f "$root/$tester_script" ] || tester_script=$root/$tester_script
  [ -f "$tester_script" ] || usage_refuse "--with-tester $tester_script: no such script"
  tractor_args+=(--tester "$tester_script")
fi
if [ -n "$second_script" ]; then
  [ -f "$second_script" ] || [ ! -f "$root/$second_script" ] || second_script=$root/$second_script
  [ -f "$second_script" ] || usage_refuse "--with-second-tester $second_script: no such script"
  tractor_args+=(--second-tester "$second_script")
fi
# A prepared build folder without a configuration (the tests' linked
# builds) says what it holds: without the shared objects, processes only.
no_programs=false
if [ ! -f "$build/CMakeCache.txt" ] && [ -d "$build" ] && [ ! -e "$build/firmware_targets/libsprayer_app.so" ]; then
  no_programs=true
fi
if [ -z "$handover" ]; then
  handover=one-process
  # the hub's process has no slot left for the measurement tool
  { $no_programs || $measure || $partners; } && handover=parallel
fi
if [ "$handover" = one-process ] && $no_programs; then
  echo "run_working_set: $build holds no programs for the run in one process (--handover serial or parallel)" >&2
  exit 2
fi
if [ "$handover" = one-process ] && $measure; then
  echo "run_working_set: the measurement tool runs as a process (--handover serial or parallel)" >&2
  exit 2
fi
if [ "$handover" = one-process ] && $partners; then
  echo "run_working_set: the partners run as processes (--handover serial or parallel)" >&2
  exit 2
fi
programs=()
[ "$handover" = one-process ] && programs=(run_programs)
peers=4
$measure && peers=$((peers + 1))
$partners && peers=$((peers + 4))

# A folder that is neither a CMake build folder nor missing is a prepared
# build (the tests' linked builds): it is run as it is, as with --no-build.
if ! $build_first || { [ -e "$build" ] && [ ! -f "$build/CMakeCache.txt" ]; }; then
  [ -d "$build" ] ||
    usage_no_build "the build folder $build (BUILD_DIR) does not exist: leave --no-build out to have it built there, or give the build folder as BUILD_DIR."
  # What the run and the seeding read from the build folder.
  needed=(platform/can_hub tools/machine_generator tools/iop_builder tools/dd_builder pools/parts)
  if [ "$handover" = one-process ]; then
    for program in virtual_terminal tractor task_controller file_server "${images[@]}"; do
      needed+=("firmware_targets/lib$program.so")
    done
  else
    needed+=(tools/virtual_terminal tools/tractor tools/task_controller tools/file_server)
    $measure && needed+=(tools/meas_tool)
    $partners && needed+=(tools/partner)
    for image in "${images[@]}"; do needed+=("firmware_targets/$image"); done
  fi
  missing=()
  for path in "${needed[@]}"; do [ -e "$build/$path" ] || missing+=("$path"); done
  if [ ${#missing[@]} -gt 0 ]; then
    usage_no_build "the build folder $build (BUILD_DIR, run as it is) lacks ${missing[*]}: build them there first, or give a CMake build folder (or none) to have them built."
  fi
else
  "$root/tools/install_build_tools.sh"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "run_working_set: configuring the build folder $build" >&2
    generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    cmake -S "$root" -B "$build" "${generator[@]}" >/dev/null
  fi
  # The build's own progress is shown (on a terminal ninja keeps it to one
  # line): a first build takes several minutes.
  echo "run_working_set: building the bus hub, the three images, the simulated terminal, the simulated tractor," \
    "the object pools and the machine generator in $build" >&2
  # A Ninja build folder is checked by ninja itself (what cmake --build
  # runs, without its own start: a fifth of a second of every run).
  build_tool=(cmake --build "$build" --target)
  [ -f "$build/build.ninja" ] && command -v ninja >/dev/null 2>&1 && build_tool=(ninja -C "$build")
  # As many jobs as processors this process may run on (nproc's count).
  job_count=0
  while read -r key list; do [ "$key" = Cpus_allowed_list: ] && break; done </proc/self/status
  IFS=, read -ra ranges <<<"$list"
  for range in "${ranges[@]}"; do job_count=$((job_count + ${range#*-} - ${range%-*} + 1)); done
  [ "$job_count" -gt 0 ] || job_count=1
  "${build_tool[@]}" can_hub "${images[@]}" virtual_terminal tractor task_controller meas_tool file_server partner iop_builder dd_builder pool_images machine_generator \
    "${programs[@]}" -j "$job_count" >&2
fi

[ -d logs ] && [ -d fs ] && [ -d nv/sprayer_app ] && [ -d nv/io_module_app_1 ] && [ -d nv/io_module_app_3 ] ||
  mkdir -p logs fs nv/sprayer_app nv/io_module_app_1 nv/io_module_app_3
# Memories started afresh: the machine files of earlier runs name them no more.
[ ${#stored[@]} -gt 0 ] || [ ${#earlier[@]} -eq 0 ] || rm -f -- "${earlier[@]}"
# The run's machine: the checked-in one with what the run adds to it
# (UserApp/machines/sprayer_run.machine: the tank's level sensor).
machine=nv/$name.machine
run_lines=()
outputs="$root/UserApp/machines/$name.machine"
vt_extra=()
[ "$name" = sprayer ] && run_lines=("$root/UserApp/machines/sprayer_run.machine")
if [ "$name" = cab ]; then
  # The README's machine as it stands, with an auxiliary input unit in the
  # cab beside the terminal (powered up at 20 s, during the sprayer's pool
  # upload).
  run_lines=("$root/UserApp/machines/sprayer.machine" "$root/UserApp/machines/sprayer_run.machine")
  outputs="$machine"
  vt_extra=(--aux-unit 20)
  # The cab's stack joystick with the PTool that lays its buttons out (its
  # main spraying key stops and starts spraying) and the section switch box
  # in its basic form (six switches; section 6 off for 2 s), both hosted by
  # the tractor's program (tools/tractor).
  [ ${#box_sections[@]} -gt 0 ] || box_sections=(--box-sections 0x1F@54 --box-sections 0x3F@56)
  tractor_args+=(--joystick-press 1@58 --joystick-press 1@59.5 --switch-box 6 "${box_sections[@]}")
fi
$partners && run_lines+=("$root/UserApp/machines/partners_run.machine")
# A vineyard takes a vineyard's rates (its task controller's prescription).
[ "$name" = vineyard ] && [ ${#tc_args[@]} -eq 0 ] && tc_args=(--rates 400,500,300)
run_lines+=("${added_lines[@]}")
cat "$root/UserApp/machines/$name.machine" "${run_lines[@]}" >"$machine"
operator=$root/UserApp/machines/$name.operator
$partners && operator=$root/UserApp/machines/partners.operator
[ -n "$operator_file" ] && operator=$operator_file
# Each image as a produced machine has it (tools/seed_image.sh): a sprayer
# whose memories hold no settings yet starts as that machine (later runs
# keep what the sprayer stored), its serial flash holds the rig's object
# pools and the device description's template and strings (the rest of the
# flash stays as the last run left it), and every board its parameter
# blocks.
"$root/tools/seed_image.sh" sprayer_app nv/sprayer_app --machine "$machine" "$build"
for module in io_module_app_1 io_module_app_3; do
  "$root/tools/seed_image.sh" "$module" "nv/$module" "$build"
done

plant=(--plant "$machine" --plant-scenario "${scenario:-$root/UserApp/machines/$name.scenario}")
# The tractor drives the same field: its speed messages report the plant's
# speeds, as its own sensors read them (their lies and faults too).
tractor_args+=(--plant-scenario "${scenario:-$root/UserApp/machines/$name.scenario}")
# The measurement tool names the sprayer's variables by the symbols of the
# program that holds its firmware (the shared object, or the executable of
# a prepared build without one).
sprayer_elf="$build/firmware_targets/libsprayer_app.so"
$no_programs && sprayer_elf="$build/firmware_targets/sprayer_app"
measure_args=(--elf "$sprayer_elf" --var speed_f:f32 --var pressure_f:f32 --var facevalue_l_ha_f:f32 --period 100
  --log-dir logs)
# Wired as on the machine: the modules' CAN0 on the sprayer's implement bus
# (bus 1); the simulated sprayer sits on the sprayer's pins and on the
# modules' outputs the machine places on them.

# What the run left in logs/, on one line.
show_logs() {
  local shown=() listing=
  shopt -s nullglob
  shown=(logs/*)
  shopt -u nullglob
  [ ${#shown[@]} -gt 0 ] && printf -v listing '%s ' "${shown[@]#logs/}"
  echo "logs: $listing"
}

if [ "$handover" = one-process ]; then
  run=()
  run+=(--run "$build/firmware_targets/libvirtual_terminal.so" --hub one-process --nv-dir nv/virtual_terminal --log-dir logs
    --script "$operator" "${vt_extra[@]}" "${terminal_args[@]}")
  run+=(--run "$build/firmware_targets/libtractor.so" --hub one-process "${tractor_args[@]}")
  run+=(--run "$build/firmware_targets/libtask_controller.so" --hub one-process --log-dir logs "${tc_args[@]}")
  run+=(--run "$build/firmware_targets/libfile_server.so" --hub one-process --dir fs --log-dir logs)
  for image in "${images[@]}"; do
    extra=(--wiring 1 --plant-outputs "$outputs")
    [ "$image" = sprayer_app ] && extra=("${plant[@]}")
    run+=(--run "$build/firmware_targets/lib$image.so" --hub one-process --nv-dir "nv/$image" --log-dir logs "${extra[@]}")
  done
  status=0
  "$build/platform/can_hub" --duration "$duration" --can-log logs/isobus "${plugs[@]}" "${run[@]}" || status=1
  [ $status = 0 ] || echo "run_working_set: the run failed" >&2
  show_logs
  exit $status
fi

sock=$(mktemp -u /tmp/working_set.XXXXXX.sock)
pids=()
stop_all() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -f "$sock"
}
trap stop_all EXIT

"$build/platform/can_hub" --socket "$sock" --images $((${#images[@]} + peers)) --duration "$duration" "${plugs[@]}" \
  --can-log logs/isobus --handover "$handover" &
pids+=($!)
"$build/tools/virtual_terminal" --hub "$sock" --nv-dir nv/virtual_terminal --log-dir logs \
  --script "$operator" "${vt_extra[@]}" "${terminal_args[@]}" &
pids+=($!)
"$build/tools/tractor" --hub "$sock" "${tractor_args[@]}" &
pids+=($!)
"$build/tools/task_controller" --hub "$sock" --log-dir logs "${tc_args[@]}" &
pids+=($!)
"$build/tools/file_server" --hub "$sock" --dir fs --log-dir logs &
pids+=($!)
if $measure; then
  "$build/tools/meas_tool" --hub "$sock" "${measure_args[@]}" &
  pids+=($!)
fi
if $partners; then
  "$build/tools/partner" --hub "$sock" --kind switch-box --log-dir logs \
    --main-on 48 --sections 0x3FFFB@55 --sections 0x3FFFF@60 --plus 62 --main-off 65 &
  pids+=($!)
  "$build/tools/partner" --hub "$sock" --kind keypad --log-dir logs --press 1@47 --press 1@68 &
  pids+=($!)
  for kind in serial-logger joystick; do
    "$build/tools/partner" --hub "$sock" --kind "$kind" --log-dir logs &
    pids+=($!)
  done
fi
for image in "${images[@]}"; do
  extra=(--wiring 1 --plant-outputs "$outputs")
  [ "$image" = sprayer_app ] && extra=("${plant[@]}")
  "$build/firmware_targets/$image" --hub "$sock" --nv-dir "nv/$image" --log-dir logs "${extra[@]}" &
  pids+=($!)
done

# Wait for all; the first failure ends the run.
status=0
for _ in "${pids[@]}"; do
  if ! wait -n; then
    status=1
    echo "run_working_set: a process of the run failed; stopping the others" >&2
    break
  fi
done
show_logs
exit $status
