#!/usr/bin/env bash
# 200 small zips (four 1 KB files each, half of them replacing a game file of each of four
# cached accounts) imported through the page: headless Chromium picks them in the file picker
# and the page's own queue imports them one by one, until its summary. The peer: the same 200
# imports called straight on the back end (the test bridge) in a row from the same browser, so
# that the ratio is the page's own cost. A second line compares those calls from the browser
# with the same calls from node: the cost of the browser's HTTP on this machine, which the
# program's window does not pay (its calls take the web-view's message channel). Each into a
# fresh library; the better of two rounds. Runs in a private network namespace where it may.
set -euo pipefail
if [ -z "${BENCH_IN_NAMESPACE:-}" ] && unshare -n true 2>/dev/null; then
  exec unshare -n env BENCH_IN_NAMESPACE=1 bash -c 'ip link set lo up && exec bash "$0"' "$0"
fi
source "$BENCH_LIB"
here=$(cd "$(dirname "$0")/.." && pwd)
read -r page browser node_direct < <(node "$here/page_import.js" "$BENCH_WORK/page_import" 18581 18582 "${BENCH_PAGE_IMPORTS:-200}" 2)
report page_import_200 "$page" "$browser"
report page_import_200_browser_calls_against_node "$browser" "$node_direct"
