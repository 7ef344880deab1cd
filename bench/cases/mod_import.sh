#!/usr/bin/env bash
# upload_mod of a zip mod package of 2,000 files (about 100 MB) sent as Base64, with backups
# for 4 account folders that hold half of its paths, against `base64 -d`, `unzip -q` and
# `cp -a` doing the same decode, extraction, stored copy and per-account backups. Mean of
# three runs each, every run into an empty library. Then the peak resident set size of the
# import (MiB) against the size of its Base64 text (MiB), the goal being a ratio of 1.5 or
# less; and the same peak for a call refused at once, which is what reading the arguments costs.
set -euo pipefail
source "$BENCH_LIB"
source "$(dirname "$0")/../mod_fixture.sh"

work="$mod_work/import"
app="$work/app"
local_data="$work/game/LocalData"

if [ ! -f "$work/.ready" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  make_game_tree "$work/game"
  make_app "$app" "$local_data"
  { printf '["bench_mod.zip", "'; cat "$mod_base64"; printf '", true]'; } > "$work/upload.json"
  { printf '["bench_mod.rar", "'; cat "$mod_base64"; printf '", true]'; } > "$work/refused.json"
  touch "$work/.ready"
fi

cd "$app"
before_each='rm -rf "$app/mod"'
ours=$(mean_of_three "$MORVIK_BIN/morvik_call" py_upload_mod "$work/upload.json")

peer_import() {
  local temporary
  temporary=$(mktemp -d)
  base64 -d "$mod_base64" > "$temporary/bench_mod.zip"
  unzip -q "$temporary/bench_mod.zip" -d "$temporary/extracted"
  mkdir -p "$work/peer/smod"
  cp -a "$temporary/extracted/BenchMod" "$work/peer/smod/bench_mod"
  for account in "${mod_accounts[@]}"; do
    mkdir -p "$work/peer/nmod/bench_mod/$account/0000"
    (cd "$local_data/$account/0000" && xargs -a "$game_files" cp -a --parents -t "$work/peer/nmod/bench_mod/$account/0000")
  done
  rm -rf "$temporary"
}
before_each='rm -rf "$work/peer"'
peer=$(mean_of_three peer_import)
rm -rf "$work/peer"
report mod_import "$ours" "$peer"

peak_mib() {
  /usr/bin/time -o "$work/peak.txt" -f '%M' "$@" >/dev/null 2>&1 || true
  echo "$(tail -n 1 "$work/peak.txt") / 1024" | bc -l
}
text_mib=$(echo "$(stat -c %s "$mod_base64") / 1048576" | bc -l)
rm -rf "$app/mod"
report mod_import_peak_memory_mib "$(peak_mib "$MORVIK_BIN/morvik_call" py_upload_mod "$work/upload.json")" "$text_mib"
report mod_import_arguments_only_peak_memory_mib "$(peak_mib "$MORVIK_BIN/morvik_call" py_upload_mod "$work/refused.json")" "$text_mib"
