#!/usr/bin/env bash
# upload_mod of a package holding one file of 1 GiB (random bytes, stored) sent as Base64,
# against the same peer as mod_import; one run each. Then the peak resident set size of the
# import against the size of its Base64 text, both in MiB.
set -euo pipefail
source "$BENCH_LIB"
mod_work="$BENCH_WORK/large"
mod_zip="$mod_work/bench_mod.zip"
mod_base64="$mod_work/bench_mod.b64"
game_files="$mod_work/game_files.txt"
if [ ! -f "$mod_work/.ready" ]; then
  rm -rf "$mod_work"
  mkdir -p "$mod_work/package/BenchMod/0000/data" "$mod_work/game_template"
  printf '{"name": "Bench Mod", "txt": "one large file"}' > "$mod_work/package/BenchMod/mod.json"
  head -c 1073741824 /dev/urandom > "$mod_work/package/BenchMod/0000/data/large.bin"
  : > "$game_files"  # the game has no such file: nothing to back up
  (cd "$mod_work/package" && zip -q -0 -r "$mod_zip" BenchMod)
  rm -rf "$mod_work/package"
  base64 -w 0 "$mod_zip" > "$mod_base64"
  touch "$mod_work/.ready"
fi
source "$(dirname "$0")/../mod_steps.sh"
prepare_case import
rm -f "$mod_zip"

cd "$app"
before_each='rm -rf "$app/mod"'
ours=$(mean_of_runs 1 "$MORVIK_BIN/morvik_call" py_upload_mod "$work/upload.json")
before_each='rm -rf "$work/peer"'
peer=$(mean_of_runs 1 peer_import)
rm -rf "$work/peer"
report mod_import_1gib_file "$ours" "$peer"
text_mib=$(echo "$(stat -c %s "$mod_base64") / 1048576" | bc -l)
rm -rf "$app/mod"
report mod_import_1gib_file_peak_memory_mib "$(peak_mib "$MORVIK_BIN/morvik_call" py_upload_mod "$work/upload.json")" "$text_mib"
rm -rf "$app/mod"
