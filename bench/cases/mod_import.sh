#!/usr/bin/env bash
# upload_mod of a zip mod package of 2,000 files (about 100 MB) sent as Base64, with backups
# for 4 account folders that hold half of its paths, against `base64 -d`, `unzip -q`, `mv`
# and `cp -a` doing the same decode, extraction, stored copy and per-account backups. Mean of
# three runs each, every run into an empty library. Then the peak resident set size of the
# import (MiB) against the size of its Base64 text (MiB), the goal being a ratio of 1.2 or
# less. For both, the same figures for a call refused at its first check show what reading the
# 100 MB of arguments costs the calling tool before the import begins.
set -euo pipefail
source "$BENCH_LIB"
source "$(dirname "$0")/../mod_fixture.sh"

prepare_case import
if [ ! -f "$work/refused.json" ]; then
  { printf '["bench_mod.rar", "'; cat "$mod_base64"; printf '", true]'; } > "$work/refused.json"
fi

cd "$app"
before_each='rm -rf "$app/mod"'
ours=$(mean_of_three "$MORVIK_BIN/morvik_call" py_upload_mod "$work/upload.json")

before_each='rm -rf "$work/peer"'
peer=$(mean_of_three peer_import)
rm -rf "$work/peer"
report mod_import "$ours" "$peer"
# The share of ours that only reads the call's arguments (a call refused at its first check).
before_each=':'
reading=$(mean_of_three "$MORVIK_BIN/morvik_call" py_upload_mod "$work/refused.json")
report mod_import_reading_arguments_only "$reading" "$peer"

text_mib=$(echo "$(stat -c %s "$mod_base64") / 1048576" | bc -l)
rm -rf "$app/mod"
report mod_import_peak_memory_mib "$(peak_mib "$MORVIK_BIN/morvik_call" py_upload_mod "$work/upload.json")" "$text_mib"
report mod_import_arguments_only_peak_memory_mib "$(peak_mib "$MORVIK_BIN/morvik_call" py_upload_mod "$work/refused.json")" "$text_mib"
