#!/usr/bin/env bash
# toggle_mod false for mods of 5,000 and 50,000 small files over 4 account folders that held
# half of the paths before the enable, and for 2,000 files over 16 account folders, against
# doing it by hand in each account in turn: `rm` the mod's files, `cp -a` the backups back,
# remove the empty folders. Mean of three runs (one at 50,000); every run starts enabled.
# Then the growth from 5,000 to 50,000 files (the goal being 12 or less: linear).
set -euo pipefail
source "$BENCH_LIB"
source "$(dirname "$0")/../many_fixture.sh"

# disable_case NAME COUNT RUNS: prints the report line; sets ours.
disable_case() {
  local name=$1 count=$2 runs=$3
  many_fixture "$count"
  prepare_case "disable_${#mod_accounts[@]}"
  stored="$app/mod/smod/bench_mod/0000"
  printf '["bench_mod", true]' > "$work/enable.json"
  printf '["bench_mod", false]' > "$work/disable.json"
  cd "$app"
  [ -d "$stored" ] || "$MORVIK_BIN/morvik_call" py_upload_mod "$work/upload.json" >/dev/null
  "$MORVIK_BIN/morvik_call" py_toggle_mod "$work/disable.json" >/dev/null
  before_each='"$MORVIK_BIN/morvik_call" py_toggle_mod "$work/enable.json" >/dev/null'
  ours=$(mean_of_runs "$runs" "$MORVIK_BIN/morvik_call" py_toggle_mod "$work/disable.json")

  before_each='peer_enabled_tree'
  local peer
  peer=$(mean_of_runs "$runs" peer_disable)
  rm -rf "$work/peer"
  report "$name" "$ours" "$peer"
}

disable_case mod_disable_5000_files 5000 3
small=$ours
disable_case mod_disable_50000_files 50000 1
printf 'mod_disable_growth_5000_to_50000 ours_5000=%.3f ours_50000=%.3f factor=%.2f\n' \
  "$small" "$ours" "$(echo "$ours / $small" | bc -l)"
mod_accounts=()
for n in $(seq 1 16); do mod_accounts+=("acc$n"); done
disable_case mod_disable_16_accounts 2000 3
