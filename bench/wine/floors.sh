#!/bin/sh
# Times the floor programs and discmix under Wine against the native build on
# fresh copies of one tree, RUNS times each, and prints every time and the
# median of each command (seconds, /usr/bin/time's elapsed).
#
#   bench/wine/floors.sh TREE [RUNS]
#
# With OLD=path/to/another/discmix.exe in the environment that build is timed
# too (wine-dry-old, wine-full-old), in the same rounds; EXE names the
# discmix.exe to time (the Windows build's by default), so that a copy of it
# can be timed while the build goes on. TREE is never changed: every command that moves files gets a copy of it in
# /tmp (sparse files: a copy costs time, not disk). Wants the native and the
# Windows builds (cmake --build --preset native / windows).
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
tree=$1
runs=${2:-3}
out=${TMPDIR:-/tmp}/discmix-floors
mkdir -p "$out"
x86_64-w64-mingw32-g++ -O2 -municode -static -o "$out/floor.exe" "$here/bench/wine/floor.cpp"
native=$here/build/native/discmix
exe=${EXE:-$here/build/windows/discmix.exe}
wine="$here/tools/wine-run"
copy=$out/tree

fresh() {
  rm -rf "$copy"
  cp -a "$tree" "$copy"
}

# One timed run of "$@"; the time is appended to $out/$label.times.
timed() {
  label=$1
  shift
  /usr/bin/time -f '%e' -a -o "$out/$label.times" "$@" >/dev/null 2>&1 || true
}

rm -f "$out"/*.times
winpath="Z:$(printf '%s' "$copy" | tr / '\\')"
fresh
for i in $(seq "$runs"); do
  timed floor-walk "$wine" "$out/floor.exe" walk "$winpath"
  timed floor-open "$wine" "$out/floor.exe" open "$winpath"
  timed floor-openlink "$wine" "$out/floor.exe" openlink "$winpath"
  timed native-dry "$native" -n "$copy"
  timed wine-dry "$wine" "$exe" -n "$winpath"
  if [ -n "${OLD:-}" ]; then timed wine-dry-old "$wine" "$OLD" -n "$winpath"; fi
done
for i in $(seq "$runs"); do
  fresh
  timed floor-move "$wine" "$out/floor.exe" move "$winpath"
  fresh
  timed floor-movelink "$wine" "$out/floor.exe" movelink "$winpath"
  fresh
  timed native-full "$native" "$copy"
  fresh
  timed wine-full "$wine" "$exe" "$winpath"
  if [ -n "${OLD:-}" ]; then
    fresh
    timed wine-full-old "$wine" "$OLD" "$winpath"
  fi
done
rm -rf "$copy"
for f in "$out"/*.times; do
  printf '%-12s %s   median %s s\n' "$(basename "$f" .times)" "$(tr '\n' ' ' <"$f")" \
    "$(sort -n "$f" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
done
