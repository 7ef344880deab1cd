#!/usr/bin/env bash
# The program's failures before the window: each ends it with status 1 and says why.
#   failed_start.sh PROGRAM
set -euo pipefail
program=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/morvik_failed_start_XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs the program in folder $1 without any display; sets status, out, err.
run_without_display() {
  status=0
  (cd "$1" && env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 "$program" >"$work/out.txt" 2>"$work/err.txt") ||
    status=$?
  out=$(cat "$work/out.txt")
  err=$(cat "$work/err.txt")
}

# No display: the shell cannot be initialised; nothing of the start-up sequence runs.
mkdir "$work/no_display"
run_without_display "$work/no_display"
((status == 1)) || fail "no display: exit status $status"
grep -q " - ERROR - 窗口外壳初始化失败: 无法连接到图形显示" <<<"$out" || fail "no display: no ERROR line"
grep -qF "应用启动" <<<"$out" && fail "no display: the start-up sequence ran"
[[ -e $work/no_display/storehouse.json ]] && fail "no display: runtime files were written"
grep -qF "ShellError" <<<"$err" || fail "no display: no trace on standard error"

# A file where the mod folder must be: the load phase fails before any line of the program's own.
mkdir "$work/blocked"
printf 'keep me' >"$work/blocked/mod"
run_without_display "$work/blocked"
((status == 1)) || fail "mod blocked: exit status $status"
[[ -z $out ]] || fail "mod blocked: the log has lines: $out"
[[ -n $err ]] || fail "mod blocked: nothing on standard error"
[[ $(cat "$work/blocked/mod") == "keep me" ]] || fail "mod blocked: the file in the way was changed"

if ((failures)); then
  printf -- '---- last standard output\n%s\n---- last standard error\n%s\n' "$out" "$err" >&2
  exit 1
fi
echo "ok"
