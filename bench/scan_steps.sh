# scan_case NAME "TOPS TOPS TOPS TOPS": the scan over 4 account folders, account N
# holding TOPS x 20 folders of 50 small files, against `du -s -b` of each account folder, all
# at once. Both run warm, best of three. Sourced by bench/cases/scan*.sh.
scan_case() {
  local name=$1 tops=$2
  local work="$BENCH_WORK/$name"
  local_data="$work/game/LocalData"
  local app="$work/app"
  if [ ! -f "$work/.ready" ]; then
    rm -rf "$work"
    mkdir -p "$local_data" "$app"
    python3 - "$local_data" $tops <<'PY'
import os, sys
root = sys.argv[1]
for account, tops in enumerate((int(t) for t in sys.argv[2:]), start=1):
    for top in range(tops):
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
  local ours peer
  ours=$(best_of_three "$MORVIK_BIN/morvik_call" py_scan_account_folders)
  peer=$(best_of_three du_all_at_once)
  report "$name" "$ours" "$peer"
}

du_all_at_once() {
  for account in "$local_data"/account*; do du -s -b "$account" & done
  wait
}
