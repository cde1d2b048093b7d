#!/usr/bin/env bash
# The picture programs on hostile pictures, under /usr/bin/time -v: a folder of the files that
# make_hostile_pictures writes (huge GIF screen and frame, JPEG headers of 65000 x 65000,
# run-length BMP bombs, a BMP missing its rows, a huge PNG header) with its special entries (a
# FIFO, a folder, links and an empty file named like pictures) and 20 good pictures. Measured:
#   - Ketra converting each hostile file and each special entry (each must fail, none may hang;
#     a hung run is stopped by timeout, exit 124);
#   - Morvane started on the folder, Pavolin started on it (each until it has gone idle, then
#     ended with SIGTERM);
#   - a legitimate 10000 x 10000 JPEG: Ketra converts it, Morvane and Pavolin start on it.
# Each Ketra run on a hostile file is the image library's refusal (Ketra loads the library alone):
# it must fail in under half a second with at most 64 MB of peak memory. Each window program's
# run must stay under HOSTILE_MAX_MB (default 300) of peak memory. The big JPEG's runs are
# reported, not capped. Prints a table (program, file, exit status, seconds, peak MB)
# and exits 1 when a check fails.
#
#   bench/hostile/hostile_memory.sh BIN_DIR WORK_DIR
# BIN_DIR holds Ketra, Morvane, Pavolin and make_hostile_pictures (HOSTILE_GENERATOR names
# another generator, e.g. to measure an older build); WORK_DIR is emptied and filled. Needs
# /usr/bin/time (package time) and vips (libvips-tools) from scripts/setup; runs the window
# programs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise. HOSTILE_TIME_LIMIT
# (default 120) is the seconds after which a run is stopped and counted as hung.
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BIN_DIR WORK_DIR" >&2
  exit 2
fi
bin=$(cd "$1" && pwd) || exit 2
work=$2
limit=${HOSTILE_TIME_LIMIT:-120}
max_mb=${HOSTILE_MAX_MB:-300}
generator=${HOSTILE_GENERATOR:-$bin/make_hostile_pictures}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for tool in /usr/bin/time vips; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (run scripts/setup)" >&2; exit 2; }
done

rm -rf "$work"
mkdir -p "$work"/{pictures,big,out,logs,home,config/Lumeret} || exit 2
work=$(cd "$work" && pwd)
folder=$work/pictures
export HOME=$work/home XDG_CONFIG_HOME=$work/config

"$generator" "$folder" --special >"$work/files.txt" || { echo "$0: the generator failed" >&2; exit 1; }
photo() { # path width height frequency
  vips sines "$work/s.v" "$2" "$3" --uchar --hfreq "$4" --vfreq 3 &&
    vips bandjoin "$work/s.v $work/s.v $work/s.v" "$work/c.v" && vips jpegsave "$work/c.v" "$1" --Q 90
  local rc=$?
  rm -f "$work/s.v" "$work/c.v"
  return $rc
}
# The good pictures sort after the hostile ones, so that every hostile file is on the first
# thumbnail page (22 slots), which both programs fill at start.
for i in $(seq 1 20); do
  photo "$folder/z-good-$(printf %02d "$i").jpg" 2000 1500 "$i" || exit 1
done
photo "$work/big/big.jpg" 10000 10000 7 && photo "$work/big/small.jpg" 800 600 2 || exit 1

failures=0
rows=()
# Runs a command under /usr/bin/time -v; sets rc, secs and mb from its report.
timed() { # log command...
  local log=$1; shift
  /usr/bin/time -v -o "$log" "$@" >"$log.out" 2>&1
  rc=$?
  report "$log"
}
report() { # log
  local kb
  kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$1")
  mb=$(( ${kb:-0} / 1024 ))
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$1")
}
# A window program from its start until it has used under 2% of a processor for two seconds
# (or until the time limit), then ended; secs is the time to that quiet.
window() { # log command...
  local log=$1; shift
  local started pid cpu polls=0 now
  local -a history=()
  started=$(date +%s.%N)
  now=$started
  /usr/bin/time -v -o "$log" "$@" >"$log.out" 2>&1 &
  local timer=$!
  for _ in $(seq 50); do pid=$(pgrep -P "$timer" | head -n1); [ -n "$pid" ] && break; sleep 0.1; done
  while [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; do
    cpu=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null) || break
    history[polls]=$cpu
    # 8 polls of a quarter second: 2 s, in which 4 clock ticks are 2% of one processor.
    if [ "$polls" -ge 8 ] && [ $((cpu - history[polls - 8])) -le 4 ]; then
      now=$(date +%s.%N); break
    fi
    polls=$((polls + 1))
    if awk -v a="$(date +%s.%N)" -v b="$started" -v l="$limit" 'BEGIN {exit !(a - b > l)}'; then now=timeout; break; fi
    sleep 0.25
  done
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null
  wait "$timer"
  report "$log"
  if [ "$now" = timeout ]; then
    secs=">$limit"; rc=hung
  else # the time to quiet, without the two quiet seconds
    secs=$(awk -v a="$now" -v b="$started" 'BEGIN {printf "%.1f", a - b - 2}'); rc=idle
  fi
}
row() { # program file verdict
  rows+=("| $1 | $2 | $rc | $secs | $mb | $3 |")
}
capped() { # true when the last run stayed under the cap
  [ "$mb" -lt "$max_mb" ]
}

# Ketra on every hostile file and special entry: a failure (exit 1), in under half a second,
# with at most 64 MB.
while IFS=$'\t' read -r name _; do
  timed "$work/logs/ketra-$name" timeout -k 5 "$limit" "$bin/Ketra" "$folder/$name*$work/out/$name.jpg*800*600*90"
  verdict=ok
  if [ "$rc" != 1 ]; then verdict="FAILED: exit $rc, not a refusal"; failures=$((failures + 1))
  elif [ "$mb" -gt 64 ]; then verdict="FAILED: over 64 MB"; failures=$((failures + 1))
  elif awk -v s="$secs" 'BEGIN {exit !(s >= 0.5)}'; then verdict="FAILED: not under 0.5 s"; failures=$((failures + 1)); fi
  row Ketra "$name" "$verdict"
done <"$work/files.txt"

# The window programs on the whole folder.
printf '[sourcedir]\r\ndrive=/\r\npath=%s\r\n' "$folder" >"$work/config/Lumeret/Lumeret.ini"
check_window() { # program
  verdict=ok
  if [ "$rc" = hung ]; then verdict="FAILED: still busy after $limit s"; failures=$((failures + 1))
  elif ! capped; then verdict="FAILED: over $max_mb MB"; failures=$((failures + 1)); fi
  row "$1" "folder: $(wc -l <"$work/files.txt") hostile + 20 good" "$verdict"
}
find "$folder" -name '*.ptn' -delete
window "$work/logs/morvane" "$bin/Morvane"
check_window Morvane
thumbs=$(find "$folder" -name 'z-good-*.ptn' | wc -l)
if [ "$thumbs" -eq 0 ]; then
  rows+=("| Morvane | thumbnails of the good pictures on its first page | | | | FAILED: none made |")
  failures=$((failures + 1))
else
  rows+=("| Morvane | thumbnails of the good pictures on its first page | | | | $thumbs made |")
fi
window "$work/logs/pavolin" env LUMERET_PROGRAM_FOLDER="$folder" "$bin/Pavolin"
check_window Pavolin

# The legitimate big picture: converted, and both window programs start on its folder.
timed "$work/logs/ketra-big" timeout -k 5 "$limit" "$bin/Ketra" "$work/big/big.jpg*$work/out/big.jpg*800*600*90"
size=$(vipsheader -f width "$work/out/big.jpg" 2>/dev/null)x$(vipsheader -f height "$work/out/big.jpg" 2>/dev/null)
verdict=ok
if [ "$rc" != 0 ] || [ "$size" != 600x800 ]; then verdict="FAILED: output $size"; failures=$((failures + 1)); fi
row Ketra "big.jpg 10000 x 10000" "$verdict"
printf '[sourcedir]\r\ndrive=/\r\npath=%s\r\n' "$work/big" >"$work/config/Lumeret/Lumeret.ini"
window "$work/logs/morvane-big" "$bin/Morvane"
verdict=ok
[ -f "$work/big/big.jpg.ptn" ] || { verdict="FAILED: no thumbnail made"; failures=$((failures + 1)); }
row Morvane "folder: big.jpg 10000 x 10000 + 1" "$verdict"
window "$work/logs/pavolin-big" env LUMERET_PROGRAM_FOLDER="$work/big" "$bin/Pavolin"
row Pavolin "folder: big.jpg 10000 x 10000 + 1" "reported"

echo "| program | file | exit | seconds | peak MB | verdict |"
echo "|---|---|---:|---:|---:|---|"
printf '%s\n' "${rows[@]}"
echo
echo "$failures failed"
[ "$failures" -eq 0 ]
