#!/usr/bin/env bash
# toggle_mod false for a mod of 5,000 small files over 4 account folders after the game updated
# one file in ten of the mod's paths while the mod was on (those are left in place), against
# the same peer as mod_disable: `rm` the mod's files, `cp -a` the backups back, remove the
# empty folders, in each account in turn. Mean of three runs; every run starts enabled, then
# patched.
set -euo pipefail
source "$BENCH_LIB"
source "$(dirname "$0")/../many_fixture.sh"

many_fixture 5000
prepare_case disable_after_patch
stored="$app/mod/smod/bench_mod/0000"
printf '["bench_mod", true]' > "$work/enable.json"
printf '["bench_mod", false]' > "$work/disable.json"
awk 'NR % 10 == 1' "$mod_files" > "$work/patched_files.txt"
cd "$app"
[ -d "$stored" ] || "$MORVIK_BIN/morvik_call" py_upload_mod "$work/upload.json" >/dev/null
"$MORVIK_BIN/morvik_call" py_toggle_mod "$work/disable.json" >/dev/null

run=0
enable_and_patch() {
  "$MORVIK_BIN/morvik_call" py_toggle_mod "$work/enable.json" >/dev/null
  run=$((run + 1))
  for account in "${mod_accounts[@]}"; do
    while read -r file; do
      printf 'patch %s of %s\n' "$run" "$file" > "$local_data/$account/0000/$file"
    done < "$work/patched_files.txt"
  done
}
before_each='enable_and_patch'
ours=$(mean_of_three "$MORVIK_BIN/morvik_call" py_toggle_mod "$work/disable.json")

before_each='peer_enabled_tree'
peer=$(mean_of_three peer_disable)
rm -rf "$work/peer"
report mod_disable_after_patch "$ours" "$peer"
