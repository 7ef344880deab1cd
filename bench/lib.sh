# Helpers for bench/cases/*.sh.
# seconds CMD...: wall-clock seconds of one run of a command.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
# report NAME OURS PEER: the line every benchmark prints.
report() {
  printf '%s ours=%.3f peer=%.3f ratio=%.2f\n' "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)"
}
# drop_caches: best effort, so that ours and the peer start alike: their data cold, their
# programs and libraries read back in (the window's back end is running already when the
# player acts, and the peer tools are small while ours loads some 40 libraries).
drop_caches() {
  sync
  echo 3 > /proc/sys/vm/drop_caches 2>/dev/null || true
  warm_programs
}
program_files=()
warm_programs() {
  local program
  if ((${#program_files[@]} == 0)); then
    for program in "$MORVIK_BIN/morvik_call" base64 unzip cp mv rm mkdir find xargs du; do
      program=$(command -v "$program") || continue
      program_files+=("$program" $(ldd "$program" 2>/dev/null | grep -o '/[^ ]*'))
    done
  fi
  cat "${program_files[@]}" >/dev/null 2>&1 || true
}
# best_of_three CMD...: the least wall-clock seconds of three runs.
best_of_three() {
  local best_time="" t
  for _ in 1 2 3; do
    t=$(seconds "$@")
    if [ -z "$best_time" ] || (($(echo "$t < $best_time" | bc -l))); then best_time=$t; fi
  done
  echo "$best_time"
}
