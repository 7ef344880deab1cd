// Files the journeys start from: a game tree and mod packages.
"use strict";
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { programPath } = require("./harness");

// A 1 x 1 PNG, enough for a preview image.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkaPhfDwAFhQJ/l6x7XQAAAABJRU5ErkJggg==", "base64");

function write(file, content) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
}

// game/LocalData/<name>/0000/... and game/LocalSave/<name>/ for every account.
// files maps an account name to {relative path under 0000: content}.
function makeGame(root, names, files = {}) {
  const localData = path.join(root, "game", "LocalData");
  const localSave = path.join(root, "game", "LocalSave");
  for (const name of names) {
    fs.mkdirSync(path.join(localData, name, "0000"), { recursive: true });
    write(path.join(localSave, name, "settings.ini"), `[${name}]\n`);
    for (const [relative, content] of Object.entries(files[name] || {})) {
      write(path.join(localData, name, "0000", relative), content);
    }
  }
  return { localData, localSave };
}

// A mod package: descriptor mod.json, preview.png and the files under 0000/.
function makeModZip(folder, fileName, { name, txt = "", files, preview = true }) {
  const source = fs.mkdtempSync(path.join(folder, "pkg-"));
  write(path.join(source, "mod.json"), JSON.stringify({ name, txt }));
  if (preview) write(path.join(source, "preview.png"), PNG);
  for (const [relative, content] of Object.entries(files)) write(path.join(source, "0000", relative), content);
  const target = path.join(folder, fileName);
  fs.rmSync(target, { force: true });
  execFileSync("zip", ["-q", "-r", target, "."], { cwd: source });
  fs.rmSync(source, { recursive: true, force: true });
  return target;
}

// startApp options for a journey on a game whose LocalData folder is chosen and whose
// account folders are cached; more(work, game) lays out further files.
function configuredGame(names, files = {}, more = null) {
  const options = {
    game: null,
    prepare: async (work) => {
      options.game = makeGame(work, names, files);
      if (more) await more(work, options.game);
    },
    setup: async (api) => {
      await api("py_save_default_address", programPath(options.game.localData));
      await api("py_get_folder_names_from_default_address");
    },
  };
  return options;
}

// The same options with more set-up calls after their own.
function andThen(options, more) {
  const first = options.setup;
  options.setup = async (api, work) => {
    await first(api, work);
    await more(api, work);
  };
  return options;
}

// Imports a package through the back end, as the page would.
function upload(api, zip) {
  return api("py_upload_mod", path.basename(zip), fs.readFileSync(zip).toString("base64"));
}

// Two mods that replace the same file (a conflict), made in folder: [HD Sky, Night Sky].
function rivalSkies(folder) {
  return [makeModZip(folder, "hd.zip", { name: "HD Sky", files: { "sky.dds": "hd" } }),
    makeModZip(folder, "night.zip", { name: "Night Sky", files: { "sky.dds": "night" } })];
}

module.exports = { makeGame, makeModZip, configuredGame, andThen, upload, rivalSkies, write, PNG };
