#!/usr/bin/env bash
# scan_localdata_folders over 4 account folders of 25,000 small files each in nested
# folders, against `du -s -b` of each account folder, all at once. Both run warm, best of
# three.
set -euo pipefail
source "$BENCH_LIB"

work="$BENCH_WORK/scan"
local_data="$work/game/LocalData"
app="$work/app"

if [ ! -f "$work/.ready" ]; then
  rm -rf "$work"
  mkdir -p "$local_data" "$app"
  python3 - "$local_data" <<'PY'
import os, sys
root = sys.argv[1]
for account in range(1, 5):
    for top in range(25):
        for sub in range(20):
            folder = os.path.join(root, f"account{account}", "0000", f"d{top}", f"s{sub}")
            os.makedirs(folder)
            for n in range(50):
                with open(os.path.join(folder, f"f{n}.dat"), "wb") as f:
                    f.write(b"x" * (n * 7 + 1))
PY
  printf '{"Default address": "%s", "LocalSave address": "", "sync_game_settings": false}' \
    "$local_data" > "$app/Default address.json"
  touch "$work/.ready"
fi


cd "$app"
"$MORVIK_BIN/morvik_call" py_scan_account_folders >/dev/null  # warm the caches
du -s -b "$local_data"/account* >/dev/null
ours=$(best_of_three "$MORVIK_BIN/morvik_call" py_scan_account_folders)
du_all_at_once() {
  for account in "$local_data"/account*; do du -s -b "$account" & done
  wait
}
peer=$(best_of_three du_all_at_once)
report scan_localdata_folders "$ours" "$peer"
