# Sourced by the mod fixtures: the steps every mod benchmark shares. They read mod_work
# (the fixture's folder, holding game_template) and mod_accounts, the account folders.
[ -n "${mod_accounts+set}" ] || mod_accounts=(acc1 acc2 acc3 acc4)

# make_game_tree DEST: DEST/LocalData/<account>/0000 holding the game's files, and DEST/LocalSave.
make_game_tree() {
  rm -rf "$1"
  mkdir -p "$1/LocalData" "$1/LocalSave"
  for account in "${mod_accounts[@]}"; do
    mkdir -p "$1/LocalData/$account" "$1/LocalSave/$account"
    cp -a "$mod_work/game_template" "$1/LocalData/$account/0000"
  done
}

# prepare_case NAME: $mod_work/NAME holding a game tree, a working folder "app" whose settings
# and account cache name it, and "upload.json", the arguments of an import of the package.
# Sets work, app and local_data.
prepare_case() {
  work="$mod_work/$1"
  app="$work/app"
  local_data="$work/game/LocalData"
  [ -f "$work/.ready" ] && return 0
  rm -rf "$work"
  mkdir -p "$app"
  make_game_tree "$work/game"
  printf '["%s"]' "$local_data" > "$work/address.json"
  (cd "$app" && "$MORVIK_BIN/morvik_call" py_save_default_address "$work/address.json" >/dev/null &&
    "$MORVIK_BIN/morvik_call" py_get_folder_names_from_default_address >/dev/null)
  { printf '["bench_mod.zip", "'; cat "$mod_base64"; printf '", true]'; } > "$work/upload.json"
  touch "$work/.ready"
}

# mean_of_three CMD...: mean wall-clock seconds of three runs, each after the set-up in $before_each.
mean_of_three() { mean_of_runs 3 "$@"; }

# mean_of_runs N CMD...: mean wall-clock seconds of N runs, each after the set-up in $before_each.
mean_of_runs() {
  local runs=$1 total=0 t
  shift
  for ((run = 0; run < runs; run++)); do
    eval "$before_each"
    drop_caches
    t=$(seconds "$@")
    total=$(echo "$total + $t" | bc -l)
  done
  echo "$total / $runs" | bc -l
}

# peer_import: what an import does, by hand: `base64 -d`, `unzip`, the stored copy and a
# `cp -a --parents` of the game's own files into each account's backup. Writes $work/peer.
peer_import() {
  local temporary
  temporary=$(mktemp -d)
  base64 -d "$mod_base64" > "$temporary/bench_mod.zip"
  unzip -q "$temporary/bench_mod.zip" -d "$temporary/extracted"
  mkdir -p "$work/peer/smod"
  mv "$temporary/extracted/BenchMod" "$work/peer/smod/bench_mod"
  for account in "${mod_accounts[@]}"; do
    mkdir -p "$work/peer/nmod/bench_mod/$account/0000"
    (cd "$local_data/$account/0000" && xargs -r -a "$game_files" cp -a --parents -t "$work/peer/nmod/bench_mod/$account/0000")
  done
  rm -rf "$temporary"
}

# peer_enabled_tree: $work/peer as a game tree with the stored copy $stored laid over each account.
peer_enabled_tree() {
  make_game_tree "$work/peer"
  for account in "${mod_accounts[@]}"; do cp -a "$stored/." "$work/peer/LocalData/$account/0000/"; done
}

# peer_disable: what a disable does, by hand, in each account of $work/peer in turn: `rm` the
# mod's files, `cp -a` the backups back, remove the empty folders.
peer_disable() {
  for account in "${mod_accounts[@]}"; do
    local target="$work/peer/LocalData/$account/0000"
    (cd "$target" && xargs -a "$mod_files" rm -f)
    cp -a "$app/mod/nmod/bench_mod/$account/0000/." "$target/"
    find "$target" -mindepth 1 -depth -type d -empty -delete
  done
}

# peak_mib CMD...: the peak resident set size of a command, in MiB.
peak_mib() {
  /usr/bin/time -o "$work/peak.txt" -f '%M' "$@" >/dev/null 2>&1 || true
  echo "$(tail -n 1 "$work/peak.txt") / 1024" | bc -l
}
