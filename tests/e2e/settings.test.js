// Journey: set up the game folder, the LocalSave switch and the account cache.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startApp, screenshots, readJson, unexpectedProblems, programPath, REPO } = require("./harness");
const { makeGame } = require("./fixtures");

test("set the LocalData folder, see LocalSave found, flip the switch, refresh the cache", async (t) => {
  let game;
  const app = await startApp({ prepare: (work) => { game = makeGame(work, ["Alpha", "Beta"]); } });
  t.after(app.close);
  const { page } = app;
  const settingsFile = app.file("Default address.json");

  // A fresh working folder opens on the settings.
  await page.getByRole("heading", { name: "设置", level: 1 }).waitFor();
  assert.equal(await page.locator("#settings-current-localdata").textContent(), "未设置");
  // The build's version, from CMakeLists.txt, stands in the sidebar.
  const version = /project\(morvik VERSION ([0-9.]+)/.exec(fs.readFileSync(path.join(REPO, "CMakeLists.txt"), "utf8"))[1];
  assert.equal(await page.locator("#app-version").textContent(), "版本 " + version);

  // A folder that does not exist: the error stands next to the field, nothing is saved.
  const missing = path.join(app.work, "game", "NoSuchFolder");
  await page.getByLabel("LocalData 文件夹路径").fill(programPath(missing));
  await page.getByRole("button", { name: "保存", exact: true }).click();
  const message = page.locator("#settings-message");
  await page.locator("#settings-message.msg-error").waitFor();
  // In the player's words, with what to do next.
  assert.match(await message.textContent(), /找不到文件夹“.*NoSuchFolder”.*浏览…/);
  assert.equal(readJson(settingsFile)["Default address"], "");

  // The real folder: LocalSave beside it is found and both are stored.
  await page.getByLabel("LocalData 文件夹路径").fill(programPath(game.localData));
  await page.getByRole("button", { name: "保存", exact: true }).click();
  await page.locator("#settings-message.msg-success").waitFor();
  const localSave = programPath(fs.realpathSync(game.localSave));
  assert.equal(await page.locator("#settings-current-localsave").textContent(), localSave);
  assert.equal(await page.locator("#sidebar-localdata").textContent(), programPath(fs.realpathSync(game.localData)));
  assert.deepEqual(readJson(settingsFile), {
    "Default address": programPath(fs.realpathSync(game.localData)),
    "LocalSave address": localSave,
    "sync_game_settings": false,
  });

  // The switch is a real switch: it reaches the file and back.
  const sync = page.getByRole("switch");
  await sync.focus();
  await page.keyboard.press("Space");
  await page.locator("#settings-sync-message.msg-success").waitFor();
  assert.equal(await sync.isChecked(), true);
  assert.equal(readJson(settingsFile).sync_game_settings, true);
  await sync.click({ force: true });
  await page.waitForFunction(() => /已关闭/.test(document.getElementById("settings-sync-message").textContent));
  assert.equal(readJson(settingsFile).sync_game_settings, false);

  // Refreshing the account cache lists the folders and writes them down.
  await page.getByRole("button", { name: "刷新账号缓存" }).click();
  await page.locator("#settings-cache-message.msg-success").waitFor();
  assert.deepEqual(await page.locator("#settings-cache-list li").allTextContents(), ["Alpha", "Beta"]);
  assert.deepEqual(readJson(app.file("Account_name_cache.json")).folder_names.sort(), ["Alpha", "Beta"]);

  // What was saved is what a reload shows.
  await page.reload();
  await page.goto(app.url + "#settings");
  await page.waitForFunction(() => document.getElementById("settings-current-localsave").textContent !== "未设置");
  assert.equal(await page.locator("#settings-current-localsave").textContent(), localSave);
  assert.equal(await page.getByLabel("LocalData 文件夹路径").inputValue(), programPath(fs.realpathSync(game.localData)));

  await screenshots(page, "settings");

  // The sections are reachable from the keyboard alone.
  await page.getByRole("button", { name: "设置" }).focus();
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.locator("#view-accounts").isVisible(), true);
  assert.equal(await page.getByRole("button", { name: "账号簿" }).getAttribute("aria-current"), "page");
  assert.deepEqual(unexpectedProblems(app.problems), []);
});

test("a call the transport refuses shows its reason next to the control", async (t) => {
  const app = await startApp();
  t.after(app.close);
  const { page } = app;
  // The settings save is answered by a refused call: the reason is shown.
  await page.route("**/api/py_save_default_address", (route) =>
    route.fulfill({ status: 400, contentType: "text/plain; charset=utf-8", body: "参数个数不符" }));
  await page.getByLabel("LocalData 文件夹路径").fill("/tmp");
  await page.getByRole("button", { name: "保存", exact: true }).click();
  await page.locator("#settings-message.msg-error").waitFor();
  assert.match(await page.locator("#settings-message").textContent(), /请求未能送达程序后端（参数个数不符），请重试/);
  assert.equal(await page.getByRole("button", { name: "保存", exact: true }).isEnabled(), true);
});

test("the cache shows on arrival, with folders it lacks; a usual game place is offered", async (t) => {
  let game;
  // A Steam library holding another copy of the game: in the user's home, or under Wine (whose
  // home folder is the prefix's own) in a usual place on drive C:, removed afterwards.
  const wineLibrary = process.env.MORVIK_UNDER_WINE && path.join(process.env.WINEPREFIX, "drive_c", "SteamLibrary");
  if (wineLibrary) t.after(() => fs.rmSync(wineLibrary, { recursive: true, force: true }));
  const app = await startApp({
    prepare: (work) => {
      game = makeGame(work, ["Alpha", "Beta"]);
      const library = wineLibrary || path.join(work, "home", ".local", "share", "Steam");
      const found = path.join(library, "steamapps", "common", "The Game", "LocalData");
      fs.mkdirSync(path.join(found, "acc1", "0000"), { recursive: true });
      fs.mkdirSync(path.join(found, "..", "LocalSave"), { recursive: true });
    },
    env: (work) => ({ HOME: path.join(work, "home") }),
  });
  t.after(app.close);
  const { page } = app;

  // Nothing set yet: the usual places are searched by themselves and offered.
  const offer = page.locator("#settings-found");
  await offer.waitFor();
  assert.match(await offer.textContent(), /The Game.*LocalData.*1 个账号文件夹/s);
  await offer.getByRole("button", { name: /使用/ }).click();
  await page.locator("#settings-message.msg-success").waitFor();
  assert.match(readJson(app.file("Default address.json"))["Default address"], /The Game[\\/]LocalData$/);

  // Another folder, its cache written earlier: the page shows the cache on arrival, without a refresh.
  await app.api("py_save_default_address", programPath(game.localData));
  fs.writeFileSync(app.file("Account_name_cache.json"), JSON.stringify({ last_update: "", folder_names: ["Alpha", "Gone"] }));
  const before = fs.readFileSync(app.file("Account_name_cache.json"), "utf8");
  await page.reload();
  await page.locator("#settings-cache-list li").nth(1).waitFor();
  assert.deepEqual(await page.locator("#settings-cache-list li").allTextContents(), ["Alpha", "Gone（已不存在）"]);
  assert.match(await page.locator("#settings-uncached").textContent(), /1 个文件夹不在账号缓存中.*Beta/s);
  assert.equal(fs.readFileSync(app.file("Account_name_cache.json"), "utf8"), before, "showing the cache does not rewrite it");
  await screenshots(page, "settings-cache");
  assert.deepEqual(unexpectedProblems(app.problems), []);
});
