#!/usr/bin/env bash
# The rooms of the firmware call one way, judged from the link: every
# symbol an object of the normal build's firmware libraries uses
# (undefined there, `nm`) is mapped to the file that defines it in the same
# image (the sprayer's application, UserApp/, and the I/O module's, WS_IO/,
# never link together), and each file to its room: a folder under
# CL_Library/ or UserApp/, or a folder the order names (WS_IO). A use from
# a room into one higher in the order is a call up; it passes only when it
# is listed, by its two rooms and its symbol: a hook (docs/system.md, "The
# rooms' order, from the link") or a known call up still to be turned into
# a hook (docs/up-calls.md). Reports every call up listed in neither,
# grouped as the lists write them, every listed one that is no longer made,
# and a room that the order does not name; files outside the rooms (the
# layers below the runtime, docs/layers.md) are left alone.
# Objects whose source the checkout no longer holds are left out.
# With --counts it prints, for each pair of rooms, the uses from the one
# into the other (distinct user file, symbol and defining file) and how
# many of them go up, then the totals.
# Usage: tools/check_layers.sh [--counts] [BUILD_DIR] [ROOT]
#        BUILD_DIR: the normal build (default build/ of ROOT); ROOT: the checkout whose docs hold the lists
set -euo pipefail
case "$0" in */*) . "${0%/*}/usage.bash" ;; *) . ./usage.bash ;; esac
usage_on_help "$@"
counts=0
words=()
for word in "$@"; do
  case "$word" in
    --counts) counts=1 ;;
    -*) usage_refuse "unknown option $word" ;;
    *) words+=("$word") ;;
  esac
done
[ ${#words[@]} -le 2 ] || usage_refuse "one BUILD_DIR and one ROOT at most: ${words[*]:2}"
root=${words[1]:-$(cd "$(dirname "$0")/.." && pwd)}
build=${words[0]:-$root/build}
objects_dir=$build/firmware_targets/CMakeFiles
lists=("$root/docs/system.md" "$root/docs/up-calls.md")
for list in "${lists[@]}"; do [ -f "$list" ] || usage_refuse "no list $list"; done
shopt -s nullglob
libraries=("$objects_dir"/fw_*.dir)
shopt -u nullglob
[ ${#libraries[@]} -gt 0 ] ||
  usage_no_build "the build folder $build (BUILD_DIR) holds no firmware objects: build it first (cmake --build $build)."
# The objects of the sources the checkout holds (a source moved or removed
# leaves its old object in a build folder).
objects=()
while IFS= read -r object; do
  source=${object#"$objects_dir"/*/}
  while [[ $source == __/* ]]; do source=${source#__/}; done
  [ -f "$root/${source%.o}" ] && objects+=("$object")
done < <(find "${libraries[@]}" -name '*.o' | LC_ALL=C sort)

# The lists: a fenced block ```rooms (the rooms from the bottom up, one a
# line) and blocks ```hooks and ```up-calls (lines "FROM > TO...: SYMBOL...",
# the symbols going on over indented lines; "#" starts a note).
# Then nm's lines, "OBJECT:ADDRESS TYPE NAME" with C++ names demangled.
symbols=$(mktemp)
trap 'rm -f "$symbols"' EXIT
nm -A -C "${objects[@]}" >"$symbols"
LC_ALL=C awk -v counts="$counts" -v objects_dir="$objects_dir/" -v symbols="$symbols" '
  function fail_list(why) { printf "check_layers: %s:%d: %s\n", FILENAME, FNR, why > "/dev/stderr"; bad_list = 1 }
  function take_symbols(text,   n, i, t, w, key) {
    n = split(text, w, /[ \t]+/)
    for (i = 1; i <= n; ++i) {
      if (w[i] == "") continue
      for (t = 1; t <= group_to_count; ++t) {
        key = group_from SUBSEP group_to[t] SUBSEP w[i]
        if (key in listed) fail_list("listed twice: " group_from " > " group_to[t] ": " w[i])
        listed[key] = block
        listed_at[key] = FILENAME
      }
    }
  }
  # The room of a source file; "" outside the rooms.
  function room_of(src,   p, n) {
    n = split(src, p, "/")
    if ((p[1] == "CL_Library" || p[1] == "UserApp") && n > 2) return p[1] "/" p[2]
    if (p[1] in rank) return p[1]
    return ""
  }
  # The images a source file is linked into: s the sprayer, m the I/O module.
  function images_of(src) {
    if (src ~ /^UserApp\//) return "s"
    if (src ~ /^WS_IO\//) return "m"
    return "sm"
  }
  FILENAME != symbols {
    if ($0 ~ /^```/) {
      if (block != "") { block = ""; next }
      block = substr($0, 4)
      if (block != "rooms" && block != "hooks" && block != "up-calls") block = "-"
      group_to_count = 0
      next
    }
    if (block == "" || block == "-" || $0 ~ /^[ \t]*(#|$)/) next
    if (block == "rooms") {
      if (NF != 1) { fail_list("one room a line: " $0); next }
      if ($1 in rank) fail_list("room listed twice: " $1)
      rank[$1] = ++rooms
      room_name[rooms] = $1
      next
    }
    if ($0 ~ /^[ \t]/) {
      if (!group_to_count) { fail_list("symbols before their rooms: " $0); next }
      take_symbols($0)
      next
    }
    if (!match($0, /^[^ >:]+ > [^:]+:/)) { fail_list("give FROM > TO: SYMBOL...: " $0); next }
    head = substr($0, 1, RLENGTH - 1)
    rest = substr($0, RLENGTH + 1)
    group_from = head
    sub(/ > .*/, "", group_from)
    sub(/^[^>]*> /, "", head)
    group_to_count = split(head, group_to, / +/)
    if (!(group_from in rank)) fail_list("no room " group_from " in the order")
    for (t = 1; t <= group_to_count; ++t) {
      if (!(group_to[t] in rank)) fail_list("no room " group_to[t] " in the order")
      else if (group_from in rank && rank[group_to[t]] <= rank[group_from])
        fail_list(group_from " > " group_to[t] " is no call up")
    }
    take_symbols(rest)
    next
  }
  {
    # nm: the object, then the address (blank when undefined), the type and the name
    colon = index($0, ".o:")
    if (!colon) next
    object = substr($0, 1, colon + 1)
    if (!match(substr($0, colon + 3), /^([0-9a-f]+| +) [A-Za-z] /)) next
    rest = substr($0, colon + 3)
    type = substr(rest, RLENGTH - 1, 1)
    name = substr(rest, RLENGTH + 1)
    if (name ~ /^[^(]+\(/ && name !~ / for /) sub(/\(.*/, "", name)
    src = substr(object, length(objects_dir) + 1)
    sub(/^[^\/]*\//, "", src)
    while (src ~ /^__\//) src = substr(src, 4)
    sub(/\.o$/, "", src)
    if (src ~ /^tests\//) next
    if (!(src in seen_file)) {
      seen_file[src] = object
      files[++file_count] = src
    } else if (seen_file[src] != object) next # the same source in a second library (the modules)
    if (type == "U") {
      if (!((src, name) in used)) { used[src, name] = 1; uses_of[src] = uses_of[src] SUBSEP name }
    } else if (type ~ /[TDBRCGSVWu]/) {
      strength = type ~ /[VW]/ ? "weak" : "strong"
      definers[name, strength] = definers[name, strength] SUBSEP src
    }
  }
  # The file that defines NAME for USER in image IMAGE (a strong definition
  # before a weak one); "" when none of the firmware does.
  function definer(name, image,   kind, strength, k, n, d) {
    for (kind = 1; kind <= 2; ++kind) {
      strength = kind == 1 ? "strong" : "weak"
      if (!((name, strength) in definers)) continue
      n = split(definers[name, strength], d, SUBSEP)
      for (k = 2; k <= n; ++k)
        if (index(images_of(d[k]), image)) return d[k]
    }
    return ""
  }
  END {
    if (bad_list) exit 1
    if (!rooms) { print "check_layers: no ```rooms block in the lists" > "/dev/stderr"; exit 1 }
    for (f = 1; f <= file_count; ++f) {
      src = files[f]
      p = split(src, part, "/")
      if ((part[1] == "CL_Library" || part[1] == "UserApp") && p > 2 && !((part[1] "/" part[2]) in rank))
        unnamed[part[1] "/" part[2]] = 1
      from = room_of(src)
      if (from == "" || !(src in uses_of)) continue
      n = split(uses_of[src], names, SUBSEP)
      for (k = 2; k <= n; ++k) {
        for (i = 1; i <= length(images_of(src)); ++i) {
          d = definer(names[k], substr(images_of(src), i, 1))
          to = room_of(d)
          if (d == "" || to == "" || to == from || (src, names[k], d) in counted) continue
          counted[src, names[k], d] = 1
          ++pair_uses[from, to]
          ++all_uses
          if (rank[to] < rank[from]) continue
          ++pair_up[from, to]
          ++all_up
          key = from SUBSEP to SUBSEP names[k]
          if (key in listed) {
            made[key] = 1
            if (listed[key] == "hooks") { ++pair_hooks[from, to]; ++all_hooks }
          } else if (!((from, to, names[k]) in new_call)) {
            new_call[from, to, names[k]] = 1
            new_group[from, to] = new_group[from, to] " " names[k]
            new_where[from, to] = new_where[from, to] "\n    " src " uses " names[k] " of " d
          }
        }
      }
    }
    if (counts) {
      printf "%-28s %-28s %6s %6s %6s\n", "from", "to", "uses", "up", "hooks"
      for (a = 1; a <= rooms; ++a)
        for (b = 1; b <= rooms; ++b)
          if ((room_name[a], room_name[b]) in pair_uses)
            printf "%-28s %-28s %6d %6d %6d\n", room_name[a], room_name[b], pair_uses[room_name[a], room_name[b]],
              pair_up[room_name[a], room_name[b]], pair_hooks[room_name[a], room_name[b]]
      printf "%d uses between rooms, %d of them up: %d through hooks, %d known calls up\n", all_uses, all_up, \
        all_hooks, all_up - all_hooks
    }
    status = 0
    for (r in unnamed) {
      printf "check_layers: room %s is not in the order (docs/system.md, ```rooms)\n", r > "/dev/stderr"
      status = 1
    }
    first = 1
    for (a = 1; a <= rooms; ++a)
      for (b = a + 1; b <= rooms; ++b)
        if ((room_name[a], room_name[b]) in new_group) {
          if (first) print "check_layers: calls up the order that are neither a hook nor a known call up (a lower room reaches a higher one only through a function or table the higher one registers with it):" > "/dev/stderr"
          first = 0
          printf "%s > %s:%s%s\n", room_name[a], room_name[b], new_group[room_name[a], room_name[b]], \
            new_where[room_name[a], room_name[b]] > "/dev/stderr"
          status = 1
        }
    first = 1
    for (key in listed)
      if (!(key in made)) {
        split(key, k3, SUBSEP)
        if (first) print "check_layers: listed calls up that are no longer made (remove them from the list):" > "/dev/stderr"
        first = 0
        printf "%s: %s > %s: %s\n", listed_at[key], k3[1], k3[2], k3[3] > "/dev/stderr"
        status = 1
      }
    if (!status)
      printf "check_layers: %d rooms, %d uses between them, %d up: %d through hooks, %d known calls up; none new\n", \
        rooms, all_uses, all_up, all_hooks, all_up - all_hooks
    exit status
  }
' "${lists[@]}" "$symbols"
