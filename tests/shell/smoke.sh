#!/usr/bin/env bash
# Runs the real program under a virtual display in a fresh working folder.
#   smoke.sh page  PROGRAM SOURCE_DIR OUT_DIR   the shipped page: first call, picture, clean end, first-start files
#   smoke.sh rules PROGRAM SOURCE_DIR OUT_DIR   a probe page: policy, navigation and refused calls
# The browser is replaced by a recorder, so nothing leaves the machine.
set -euo pipefail

kind=$1 program=$2 source_dir=$3 out_dir=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/morvik_smoke_XXXXXX")
pid=
display_pid=
cleanup() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  if [[ -n $display_pid ]]; then kill "$display_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A virtual display of our own on a free number, ended by its id whatever happens.
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.txt" &
display_pid=$!
for _ in $(seq 1 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || { cat "$work/xvfb.txt" >&2; echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
log_has() { grep -qF -- "$1" "$work/stdout.txt"; }
count_in_log() { grep -cF -- "$1" "$work/stdout.txt" || true; }

# Waits up to $2 seconds for a fragment of the log; false when the program ended first.
wait_for_log() {
  local deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do
    log_has "$1" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

show_output() {
  echo "---- standard output" >&2
  cat "$work/stdout.txt" >&2 || true
  echo "---- standard error (last 40 lines)" >&2
  tail -n 40 "$work/stderr.txt" >&2 || true
}

mkdir -p "$work/folder" "$work/fakebin"
if [[ $kind == page ]]; then
  cp -r "$source_dir/web" "$work/folder/web"
else
  cp -r "$source_dir/tests/shell/probe" "$work/folder/web"
  # A game folder for the probe's import.
  mkdir -p "$work/game/LocalData/10001/0000"
  printf '{"Default address": "%s", "LocalSave address": "", "sync_game_settings": false}' \
    "$work/game/LocalData" >"$work/folder/Default address.json"
  printf '{"last_update": "", "folder_names": ["10001"]}' >"$work/folder/Account_name_cache.json"
fi
cat >"$work/fakebin/xdg-open" <<'EOF'
#!/bin/sh
printf '%s|%s\n' "$#" "$1" >>"$MORVIK_SMOKE_OPENED"
EOF
chmod +x "$work/fakebin/xdg-open"
: >"$work/opened.txt"

cd "$work/folder"
unset WAYLAND_DISPLAY
# Sanitizer leak reports are for the unit tests; the toolkit keeps memory until exit on purpose.
PATH="$work/fakebin:$PATH" MORVIK_SMOKE_OPENED="$work/opened.txt" GDK_BACKEND=x11 NO_AT_BRIDGE=1 \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$program" >"$work/stdout.txt" 2>"$work/stderr.txt" &
pid=$!

if [[ $kind == page ]]; then
  if ! wait_for_log "INFO - 通过py_" 90 && ! log_has "INFO - 接收到"; then
    show_output
    echo "FAIL: the page made no call" >&2
    exit 1
  fi
  sleep 3  # let the answer reach the page and the page draw it
  geometry=$(xwininfo -root -tree | grep -F '"morvik"' | grep -oE '[0-9]+x[0-9]+\+[0-9]+\+[0-9]+' | head -n 1 || true)
  [[ $geometry == "1300x700+100+100" ]] || fail "window geometry is '$geometry', not 1300x700+100+100"
  shot="$out_dir/window_smoke.png"
  import -window root "$shot"
  colours=$(convert "$shot" -crop 1300x700+100+100 +repage -format %k info:)
  ((colours >= 16)) || fail "the window shows only $colours colours: the page did not draw ($shot)"
  echo "screenshot: $shot ($colours colours in the window)"
else
  if ! wait_for_log "probe:done" 90; then
    show_output
    echo "FAIL: the probe page did not finish" >&2
    exit 1
  fi
fi

# A second start on the same folder says so and ends, leaving the first alone. Without a display
# its message box cannot show, so the words go to standard error.
second=0
DISPLAY= ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" timeout 30 "$program" \
  >"$work/second.txt" 2>&1 || second=$?
((second == 3)) || fail "a second start on the same folder ended with status $second, not 3"
grep -qF "morvik 已经打开了这个数据文件夹" "$work/second.txt" || fail "a second start did not say morvik is open: $(cat "$work/second.txt")"
kill -0 "$pid" 2>/dev/null || fail "the first program ended when a second one started"

kill -TERM "$pid"
status=0
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  fail "the program did not end within 30 s of SIGTERM"
else
  wait "$pid" || status=$?
  pid=
  ((status == 0)) || fail "exit status $status after SIGTERM"
fi

# Start-up as every run shows it.
(($(count_in_log "WARNING - Edge 浏览器不可用，尝试使用默认模式: ") == 1)) || fail "not exactly one WARNING for the edge start"
log_has "INFO - 已使用前端目录 'web' 初始化窗口外壳" || fail "no INFO line for the shell's initialisation"
log_has "INFO - ===== 应用启动 =====" || fail "no start line"
log_has "INFO - 已复制客户端脚本到 web 目录" || fail "the client script was not copied"
log_has " - CRITICAL - " && fail "a CRITICAL line"
# The build writes the version into the client script beside the program; that copy ships.
cmp -s "$(dirname "$program")/shell/morvik_shell.js" "$work/folder/web/morvik_shell.js" ||
  fail "web/morvik_shell.js is not the shipped client script"
grep -q "@PROJECT_VERSION@" "$work/folder/web/morvik_shell.js" && fail "the client script has no version filled in"

if [[ $kind == page ]]; then
  expect_file() {
    local actual
    actual=$(cat "$work/folder/$1" 2>/dev/null || echo "(missing)")
    [[ $actual == "$2" ]] || fail "$1 holds '$actual'"
  }
  for folder in mod mod/smod mod/nmod; do [[ -d $work/folder/$folder ]] || fail "no folder $folder"; done
  expect_file "mod/mods.json" $'{\n    "mods": []\n}'
  expect_file "storehouse.json" "[]"
  expect_file "Default address.json" $'{\n    "Default address": "",\n    "LocalSave address": "",\n    "sync_game_settings": false\n}'
  expect_file "Account_name_cache.json" $'{\n    "last_update": "",\n    "folder_names": []\n}'
  for line in "初始化空的storehouse.json" "初始化空的Default address.json" "初始化空的Account_name_cache.json"; do
    log_has "INFO - $line" || fail "no INFO line '$line'"
  done
  [[ -e $work/folder/cache ]] && fail "the first start created cache/"
else
  log_has "probe:answered:success" || fail "the first call was not answered"
  log_has "probe:mismatch-refused:py_save_default_address 缺少必需的参数: default_address" ||
    fail "a call without its required argument was not refused with the reason"
  log_has "通过py_save_default_address接口" && fail "a refused call reached its operation"
  log_has "probe:large-answered:error:仅支持上传zip格式的mod文件" || fail "a call with a 64 MiB argument was not answered"
  log_has "probe:progress:success:ok:import:probe.zip:2/2" || fail "an import did not report its progress to the page"
  log_has "probe:inline-script-ran" && fail "an inline script ran despite the page's policy"
  log_has "probe:still-here:morvik://app/index.html" || fail "the page did not stay after the navigations"
  log_has "WARNING - 已阻止页面打开: morvik://other/index.html" || fail "a look-alike of the app's origin was not refused"
  log_has "probe:website:200" || fail "the page's own request to open the website was not served"
  expected='1|https://example.invalid/navigated?a=1&b=%22x%22'
  [[ $(grep -vcF "$expected" "$work/opened.txt") == 1 && $(grep -cF "$expected" "$work/opened.txt") == 1 ]] ||
    fail "the default browser got '$(cat "$work/opened.txt")' instead of the website and one call '$expected' (frames and file: never go there)"
fi

if ((failures)); then
  show_output
  exit 1
fi
echo "ok: $kind"
