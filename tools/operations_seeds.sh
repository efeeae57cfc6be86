#!/usr/bin/env bash
# tools/operations_seeds.sh: writes the seed files of the operations fuzz
# target (tests/fuzz/operations_fuzz.cpp) into tests/fuzz/corpus/operations/.
# Every engine tool script tests/tools/NAME.requests becomes NAME.bin, its
# request lines as steps of the target's input, and when it runs analyses
# NAME.approved.bin, the same with the first 24 cells of each new approval
# set accepted and the set applied after each analysis. A few seeds made of the target's own steps (a made
# table, ride, knock log, operation, decisions, apply) follow. Run it again
# after a script changes; the files it writes are checked in.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

out=tests/fuzz/corpus/operations
mkdir -p "$out"

# The bytes of a hex text ("0a ff ...") on standard output.
hex() {
  local byte
  for byte in $*; do printf "\\x$byte"; done
}

# Step 0: a request line, its length in two bytes (low first) before it.
line_step() {
  local line=$1 length=${#1}
  if [ "$length" -gt 65535 ]; then
    echo "operations_seeds.sh: a request line longer than 65535 bytes" >&2
    exit 1
  fi
  hex 00 "$(printf %02x $((length & 255)))" "$(printf %02x $((length >> 8)))"
  printf '%s' "$line"
}

# Steps 5 and 6: accept the first 24 cells of the newest set, then apply it.
accept_and_apply() {
  hex 05 ff 18 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
  hex 06 ff
}

analysis='"cmd": *"(fuel\.analyze|smooth\.propose|ignition\.check|etv\.check|afr_target\.suggest|ignition\.advance)"'

for script in tests/tools/*.requests; do
  name=$(basename "$script" .requests)
  {
    hex 00
    while IFS= read -r line || [ -n "$line" ]; do line_step "$line"; done <"$script"
  } >"$out/$name.bin"
  grep -qE "$analysis" "$script" || continue
  {
    hex 00
    while IFS= read -r line || [ -n "$line" ]; do
      line_step "$line"
      if [[ "$line" =~ $analysis ]]; then accept_and_apply; fi
    done <"$script"
  } >"$out/$name.approved.bin"
done

# Made steps. A labelled 8 x 8 ignition table at 30 degrees over 1000-8000
# rpm and 0.5-90 % throttle.
ignition_table='01 02 07 07 11  05 19 19 19 19 19 19 19 19  00 40 40 40 40 40 40 40 40  a0 00
  80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80
  80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80 80'
# A 320-row ride at 20 Hz with throttle, speed, AFR, timing, knock, coolant,
# IAT and IAP: a third-gear pull, a fourth-gear pull that knocks, a cruise.
ride='02 3f 01 02 00 fe 02 00 00 80 05 00 02
  05 32 96 fa 03 4b a0 00 b4 78 c8
  03 64 c8 fa 04 46 a0 d0 b4 78 c8
  04 50 50 32 05 5a 90 00 b4 78 40'
ride_later=${ride/02 3f 01 02 00/02 3f 01 02 10}
# The knock box's log of ride 0, 0.8 s off, in milliseconds, automatic alignment.
knock='03 00 90 01 01 02 40 a0 01 01 00 00 00 00 00  00 00 00 00 00'
# A labelled 6 x 6 fuel table over 1000-11000 rpm and 0-100 kPa.
fuel_table='01 00 05 05 01  05 32 32 32 32 32 32  00 64 64 64 64 64 64  40 10
  70 72 74 76 78 7a 80 82 84 86 88 8a 90 92 94 96 98 9a a0 a2 a4 a6 a8 aa b0 b2 b4 b6 b8 ba
  c0 c2 c4 c6 c8 ca'
# Labelled ETV (gear 1) and Target AFR (TPS) tables, 5 x 6, pasted after
# the ECU variant is set to A31 (ETV tables differ by variant).
etv_table='01 03 04 05 01  00 40 40 40 40 40  00 40 40 40 40 40 40  40 08
  10 30 20 50 40 70 60 90 80 b0 a0 d0 c0 f0 e0 10 30 20 50 40 70 60 90 80 b0 a0 d0 c0 f0 e0'
afr_table='01 04 04 05 01  05 32 32 32 32 32  00 40 40 40 40 40 40  5a 10
  70 72 74 76 78 7a 80 82 84 86 88 8a 90 92 94 96 98 9a a0 a2 a4 a6 a8 aa b0 b2 b4 b6 b8 ba'

{ hex 00 $ignition_table $ride $knock 04 05 00 06 01; accept_and_apply; hex 04 05 00 06 01; } \
  >"$out/made_ignition_knock.bin"
{ hex 01 $ignition_table $ride 04 18 01 04 19 00 04 05 00 06 01; accept_and_apply; } \
  >"$out/made_ignition_format_v2.bin"
{ hex 00 $ride $ride_later 04 06 06 04 07 06 04 05 00 06 00; } >"$out/made_gears_torque.bin"
{ hex 00 $fuel_table $ride 04 00 00 00 06 06 01 43; accept_and_apply; hex 04 01 00 06; \
  accept_and_apply; } >"$out/made_fuel_smooth.bin"
{ hex 00 04 22 01 $etv_table $afr_table 04 03 00 06; accept_and_apply; hex 04 04 01 06; accept_and_apply; \
  hex 04 14 00 04 15 00 00 07 00 03; } >"$out/made_etv_afr_halvex.bin"
{ hex 00 $ignition_table 04 02 00 06; accept_and_apply; hex 04 10 07 02 00 00 04 11 00 1f 00 00 \
  00 00 00 04 12 04 13 04 14 01 00; } >"$out/made_ignition_check_spark.bin"
