#!/usr/bin/env bash
# The scan over 4 account folders of 25,000 small files each, against parallel `du -s -b`.
set -euo pipefail
source "$BENCH_LIB"
source "$(dirname "$0")/../scan_steps.sh"
scan_case scan_localdata_folders "25 25 25 25"
