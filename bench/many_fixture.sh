# Sourced by bench/cases/*_many.sh: builds, once per COUNT, a mod package of COUNT small
# files (about 1 KB each, 50 to a folder, two folder levels) in a zip, its Base64 text, and a
# game template holding every other one of the mod's paths.
# many_fixture COUNT: sets mod_work, mod_zip, mod_base64, mod_files, game_files; defines the
# same make_game_tree and prepare_case as mod_fixture.sh (accounts in mod_accounts).
many_fixture() {
  local count=$1
  mod_work="$BENCH_WORK/many/$count"
  mod_zip="$mod_work/bench_mod.zip"
  mod_base64="$mod_work/bench_mod.b64"
  mod_files="$mod_work/mod_files.txt"
  game_files="$mod_work/game_files.txt"
  [ -f "$mod_work/.ready" ] && return 0
  rm -rf "$mod_work"
  mkdir -p "$mod_work/package/BenchMod/0000" "$mod_work/game_template"
  printf '{"name": "Bench Mod", "txt": "%s small files"}' "$count" > "$mod_work/package/BenchMod/mod.json"
  python3 - "$mod_work" "$count" <<'PY'
import os, random, sys
work, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(count)
mod_root = os.path.join(work, "package", "BenchMod", "0000")
game_root = os.path.join(work, "game_template")
with open(os.path.join(work, "mod_files.txt"), "w") as mod_list, \
     open(os.path.join(work, "game_files.txt"), "w") as game_list:
    for i in range(count):
        relative = f"data/g{i // 2500}/f{i // 50}/file{i}.txt"
        body = "".join(rng.choice("abcdefghij ") for _ in range(rng.randint(600, 1400))).encode()
        path = os.path.join(mod_root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(body)
        mod_list.write(relative + "\n")
        if i % 2 == 0:
            path = os.path.join(game_root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(body[: len(body) // 2])
            game_list.write(relative + "\n")
PY
  (cd "$mod_work/package" && zip -q -r "$mod_zip" BenchMod)
  base64 -w 0 "$mod_zip" > "$mod_base64"
  touch "$mod_work/.ready"
}
source "$(dirname "${BASH_SOURCE[0]}")/mod_steps.sh"
