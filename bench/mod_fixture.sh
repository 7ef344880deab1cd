# Sourced by bench/cases/mod_*.sh: builds, once, a mod package of 2,000 files (about 100 MB,
# compressible text) in a zip, its Base64 text, and a game tree of 4 account folders that
# already hold half of the mod's paths.
# Sets: mod_work, mod_zip, mod_base64, mod_files (list of the mod's paths), game_files
# (the paths the game already has), mod_accounts; defines make_game_tree, prepare_case and
# mean_of_three.
mod_work="$BENCH_WORK/mods"
mod_zip="$mod_work/bench_mod.zip"
mod_base64="$mod_work/bench_mod.b64"
mod_files="$mod_work/mod_files.txt"
game_files="$mod_work/game_files.txt"
mod_accounts=(acc1 acc2 acc3 acc4)

if [ ! -f "$mod_work/.ready" ]; then
  rm -rf "$mod_work"
  mkdir -p "$mod_work/package/BenchMod/0000" "$mod_work/parts" "$mod_work/game_template"
  printf '{"name": "Bench Mod", "txt": "2000 files"}' > "$mod_work/package/BenchMod/mod.json"
  head -c 75000000 /dev/urandom | base64 -w 0 > "$mod_work/blob"
  (cd "$mod_work/parts" && split -n 2000 -a 4 -d "$mod_work/blob" part_)
  rm "$mod_work/blob"
  : > "$mod_files"
  : > "$game_files"
  i=0
  for part in "$mod_work"/parts/part_*; do
    folder="textures/set$((i / 100))"
    mkdir -p "$mod_work/package/BenchMod/0000/$folder" "$mod_work/game_template/$folder"
    mv "$part" "$mod_work/package/BenchMod/0000/$folder/file$i.dat"
    echo "$folder/file$i.dat" >> "$mod_files"
    if ((i % 2 == 0)); then
      head -c 20000 "$mod_work/package/BenchMod/0000/$folder/file$i.dat" > "$mod_work/game_template/$folder/file$i.dat"
      echo "$folder/file$i.dat" >> "$game_files"
    fi
    i=$((i + 1))
  done
  rmdir "$mod_work/parts"
  (cd "$mod_work/package" && zip -q -r "$mod_zip" BenchMod)
  base64 -w 0 "$mod_zip" > "$mod_base64"
  touch "$mod_work/.ready"
fi

# make_game_tree DEST: DEST/LocalData/acc1..4/0000 holding the game's files, and DEST/LocalSave.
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
mean_of_three() {
  local total=0 t
  for _ in 1 2 3; do
    eval "$before_each"
    drop_caches
    t=$(seconds "$@")
    total=$(echo "$total + $t" | bc -l)
  done
  echo "$total / 3" | bc -l
}
