# Sourced by bench/cases/mod_*.sh: builds, once, a mod package of 2,000 files (about 100 MB,
# compressible text) in a zip, its Base64 text, and a game tree of 4 account folders that
# already hold half of the mod's paths.
# Sets: mod_work, mod_zip, mod_base64, mod_files (list of the mod's paths), game_files
# (the paths the game already has); mod_steps.sh gives make_game_tree, prepare_case and
# mean_of_three.
mod_work="$BENCH_WORK/mods"
mod_zip="$mod_work/bench_mod.zip"
mod_base64="$mod_work/bench_mod.b64"
mod_files="$mod_work/mod_files.txt"
game_files="$mod_work/game_files.txt"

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
source "$(dirname "${BASH_SOURCE[0]}")/mod_steps.sh"
