#!/usr/bin/env bash
# query_online_mods through the back end (morvik_bridge, one `curl` per call to its loopback
# port) against `curl` of the same query straight to the test catalogue over HTTPS, so that
# the peer pays its own connection and TLS handshake. 60 calls in a row each (pages 1 and 2
# and a search, in turn), after one warm-up call each; best of three. Runs in a private
# network namespace where it may, so that its ports never meet another program's.
set -euo pipefail
if [ -z "${BENCH_IN_NAMESPACE:-}" ] && unshare -n true 2>/dev/null; then
  exec unshare -n env BENCH_IN_NAMESPACE=1 bash -c 'ip link set lo up && exec bash "$0"' "$0"
fi
source "$BENCH_LIB"

work="$BENCH_WORK/catalogue"
app="$work/app"
catalogue_port=18443
bridge_port=18480
calls=60
rm -rf "$app"
mkdir -p "$app/web" "$work/certs"
printf '{"catalogue_host": "127.0.0.1:%s", "catalogue_ca_bundle": "%s"}' \
  "$catalogue_port" "$work/certs/ca.pem" > "$app/deployment.json"

pids=()
stop_servers() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap stop_servers EXIT
"$MORVIK_BIN/morvik_catalogue" --port "$catalogue_port" --cert-dir "$work/certs" > "$work/catalogue.log" 2>&1 &
pids+=($!)
(cd "$app" && exec "$MORVIK_BIN/morvik_bridge" "$bridge_port") > "$work/bridge.log" 2>&1 &
pids+=($!)

query_of() {  # the query of call number $1
  case $(($1 % 3)) in
    0) echo 'page=1' ;;
    1) echo 'page=2' ;;
    2) echo 'page=1&name=a' ;;
  esac
}
arguments_of() {
  case $(($1 % 3)) in
    0) echo '[1, null, "desc"]' ;;
    1) echo '[2, null, "desc"]' ;;
    2) echo '[1, "a", "desc"]' ;;
  esac
}
through_back_end() {
  local i
  for ((i = 0; i < ${1:-$calls}; i++)); do
    curl -sf -X POST -H 'Content-Type: application/json' -d "$(arguments_of "$i")" \
      "http://127.0.0.1:$bridge_port/api/py_query_online_mods" >/dev/null
  done
}
straight_to_catalogue() {
  local i
  for ((i = 0; i < ${1:-$calls}; i++)); do
    curl -sf --cacert "$work/certs/ca.pem" \
      "https://127.0.0.1:$catalogue_port/mod/api.php?action=query&$(query_of "$i")" >/dev/null
  done
}

for _ in $(seq 1 100); do
  if curl -sf -o /dev/null --cacert "$work/certs/ca.pem" "https://127.0.0.1:$catalogue_port/mod/api.php?action=query&page=1" &&
    curl -sf -o /dev/null -X POST -d '[]' "http://127.0.0.1:$bridge_port/api/py_get_mods"; then
    break
  fi
  sleep 0.1
done
through_back_end 3
straight_to_catalogue 3
ours=$(best_of_three through_back_end)
peer=$(best_of_three straight_to_catalogue)
report catalogue_query "$ours" "$peer"
