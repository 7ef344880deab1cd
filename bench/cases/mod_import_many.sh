#!/usr/bin/env bash
# upload_mod of packages of 500, 5,000 and 50,000 small files (about 1 KB each) sent as
# Base64, with backups for 4 account folders that hold half of the paths, against the same
# peer as mod_import (`base64 -d`, `unzip`, `mv`, `cp -a --parents`). Mean of three runs (one
# at 50,000), every run into an empty library; then the peak resident set size of the import
# against the size of its Base64 text, both in MiB, as measured, less the peak of a call
# that reads nothing large (the program's own size, which small packages cannot amortise), and
# less the peak of importing a package of one file (also the code and threads of the import
# itself: what is left grows with the package).
set -euo pipefail
source "$BENCH_LIB"
source "$(dirname "$0")/../many_fixture.sh"

many_fixture 1
prepare_case import
one_file_upload="$work/upload.json"

for count in ${BENCH_IMPORT_COUNTS:-500 5000 50000}; do
  runs=3
  ((count < 50000)) || runs=1
  many_fixture "$count"
  prepare_case import
  cd "$app"
  before_each='rm -rf "$app/mod"'
  ours=$(mean_of_runs "$runs" "$MORVIK_BIN/morvik_call" py_upload_mod "$work/upload.json")
  before_each='rm -rf "$work/peer"'
  peer=$(mean_of_runs "$runs" peer_import)
  rm -rf "$work/peer"
  report "mod_import_${count}_files" "$ours" "$peer"
  text_mib=$(echo "$(stat -c %s "$mod_base64") / 1048576" | bc -l)
  rm -rf "$app/mod"
  peak=$(peak_mib "$MORVIK_BIN/morvik_call" py_upload_mod "$work/upload.json")
  report "mod_import_${count}_files_peak_memory_mib" "$peak" "$text_mib"
  # What the import holds beyond the program itself: a call that reads nothing large, over an
  # empty library (the imported mod's list would count otherwise).
  rm -rf "$app/mod"
  idle=$(peak_mib "$MORVIK_BIN/morvik_call" py_get_mods)
  report "mod_import_${count}_files_peak_memory_above_idle_mib" "$(echo "$peak - $idle" | bc -l)" "$text_mib"
  base=$(peak_mib "$MORVIK_BIN/morvik_call" py_upload_mod "$one_file_upload")
  rm -rf "$app/mod"
  report "mod_import_${count}_files_peak_memory_above_one_file_import_mib" "$(echo "$peak - $base" | bc -l)" "$text_mib"
done
