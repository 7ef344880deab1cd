#!/usr/bin/env bash
# toggle_mod true for a mod of 2,000 files (about 100 MB) over 4 account folders that hold
# half of its paths already, against `cp -a` of the stored "0000" tree into each account
# folder in turn, and against one such `cp -a` per account all at once. Mean of three runs
# each; every run starts from the game's own files.
set -euo pipefail
source "$BENCH_LIB"
source "$(dirname "$0")/../mod_fixture.sh"

prepare_case enable
stored="$app/mod/smod/bench_mod/0000"
printf '["bench_mod", true]' > "$work/enable.json"
printf '["bench_mod", false]' > "$work/disable.json"

cd "$app"
[ -d "$stored" ] || "$MORVIK_BIN/morvik_call" py_upload_mod "$work/upload.json" >/dev/null
"$MORVIK_BIN/morvik_call" py_toggle_mod "$work/disable.json" >/dev/null

before_each='"$MORVIK_BIN/morvik_call" py_toggle_mod "$work/disable.json" >/dev/null'
ours=$(mean_of_three "$MORVIK_BIN/morvik_call" py_toggle_mod "$work/enable.json")
"$MORVIK_BIN/morvik_call" py_toggle_mod "$work/disable.json" >/dev/null

peer_enable() {
  for account in "${mod_accounts[@]}"; do
    cp -a "$stored/." "$work/peer/LocalData/$account/0000/"
  done
}
before_each='make_game_tree "$work/peer"'
peer=$(mean_of_three peer_enable)

# The stronger peer: one `cp -a` per account, all at once.
peer_enable_at_once() {
  for account in "${mod_accounts[@]}"; do
    cp -a "$stored/." "$work/peer/LocalData/$account/0000/" &
  done
  wait
}
parallel_peer=$(mean_of_three peer_enable_at_once)
rm -rf "$work/peer"

report mod_enable "$ours" "$peer"
report mod_enable_against_parallel_copies "$ours" "$parallel_peer"
