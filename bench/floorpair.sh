#!/bin/bash
# Paired rounds against the shared floor: for each round, a fresh copy of
# TREE for each command (the copy is not timed), the order swapped every
# other round; prints wall, user and sys seconds of floor, and of each
# BIN's run and its undo.
#   bench/floorpair.sh FLOOR TREE ROUNDS BIN...   (FLOOR: cc -O2 floor.c)
FLOOR=$1; T=$2; R=$3; shift 3; W=$(mktemp -d)
cmds=(floor "$@")
for r in $(seq 1 "$R"); do
  if [ $((r % 2)) = 1 ]; then order=("${cmds[@]}"); else
    order=(); for ((i = ${#cmds[@]} - 1; i >= 0; i--)); do order+=("${cmds[$i]}"); done; fi
  for c in "${order[@]}"; do
    rm -rf "$W/c"; cp -a "$T" "$W/c"; sync
    if [ "$c" = floor ]; then
      /usr/bin/time -f "%e %U %S" -o "$W/t" "$FLOOR" -l "$W/floorlog" "$W/c" 2>/dev/null
      echo "round $r floor wall,user,sys $(cat "$W/t")"
    else
      /usr/bin/time -f "%e %U %S" -o "$W/t" "$c" "$W/c" >/dev/null 2>&1
      /usr/bin/time -f "%e %U %S" -o "$W/u" "$c" --undo "$W/c" >/dev/null 2>&1
      echo "round $r $c wall,user,sys $(cat "$W/t") undo $(cat "$W/u")"
    fi
  done
  echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
done
rm -rf "$W"
