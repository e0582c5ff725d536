#!/bin/sh
# A compiler launcher that records each compile's processor time, for scripts/build_times.py --cpu:
#
#   cmake -S . -B build/cold -G Ninja ... -DCMAKE_CXX_COMPILER_LAUNCHER=$PWD/scripts/timed_compile.sh \
#         -DCMAKE_C_COMPILER_LAUNCHER=$PWD/scripts/timed_compile.sh
#   VISTREL_COMPILE_TIMES=$PWD/build/cold-times.log ninja -C build/cold
#
# Each step appends one line, "user-seconds system-seconds wall-seconds max-resident-KB output", to
# $VISTREL_COMPILE_TIMES. It calls the compiler itself (no compile cache), so a build through it is cold.
# On a shared machine a step's wall time grows with the load; its processor time much less.
set -eu
: "${VISTREL_COMPILE_TIMES:?names the file the compile times are appended to}"
out=
prev=
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done
exec /usr/bin/time -a -o "$VISTREL_COMPILE_TIMES" -f "%U %S %e %M ${out:-?}" "$@"
