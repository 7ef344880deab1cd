#!/usr/bin/env bash
# The scan over 4 account folders holding 100,000 and 1,000,000 small files, spread evenly,
# against parallel `du -s -b`.
set -euo pipefail
source "$BENCH_LIB"
source "$(dirname "$0")/../scan_steps.sh"
scan_case scan_100000_files "25 25 25 25"
scan_case scan_1000000_files "250 250 250 250"
