#!/usr/bin/env bash
# The scan over 100,000 and 1,000,000 small files of which one account folder holds 97%,
# against parallel `du -s -b`.
set -euo pipefail
source "$BENCH_LIB"
source "$(dirname "$0")/../scan_steps.sh"
scan_case scan_one_big_folder_100000_files "97 1 1 1"
scan_case scan_one_big_folder_1000000_files "970 10 10 10"
