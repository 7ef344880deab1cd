// Journey: the game updates its files around a mod; enabling and disabling never undoes that,
// and the page says which files it left.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startApp, screenshots, unexpectedProblems } = require("./harness");
const { configuredGame, makeModZip, write } = require("./fixtures");

test("a game update is kept over a mod, and the page says so", async (t) => {
  let zip;
  const account = { "textures/sky.dds": "sky 1.0", "textures/moon.dds": "moon 1.0" };
  const options = configuredGame(["Alpha"], { Alpha: account }, (work) => {
    zip = makeModZip(work, "hd.zip", { name: "HD Sky", files: { "textures/sky.dds": "hd sky", "textures/moon.dds": "hd moon" } });
  });
  const app = await startApp({ ...options, hash: "mods" });
  t.after(app.close);
  const { page } = app;
  const file = (name) => path.join(options.game.localData, "Alpha", "0000", "textures", name);
  const card = page.locator("article.mod-card", { has: page.getByRole("heading", { name: "HD Sky" }) });

  await page.locator("#mods-file").setInputFiles(zip);
  // The details arrive with the library's reading after the import.
  await card.locator(".mod-meta", { hasText: "备份更新于" }).waitFor();
  assert.match(await card.locator(".mod-meta").textContent(), /备份更新于 \d{4}-\d\d-\d\d \d\d:\d\d/);

  // The game updates a file after the import: the enable takes the new one into the backup.
  write(file("sky.dds"), "sky 1.1");
  await card.getByRole("button", { name: "启用 HD Sky" }).click();
  await card.locator(".msg", { hasText: "已启用" }).waitFor();
  assert.match(await card.locator(".msg").textContent(), /游戏更新过的 1 个文件已存为新的备份/);
  assert.equal(fs.readFileSync(file("sky.dds"), "utf8"), "hd sky");

  // The game updates a file the mod lies over: the disable leaves it and says so.
  write(file("moon.dds"), "moon 1.2");
  await card.getByRole("button", { name: "禁用 HD Sky" }).click();
  const note = card.locator(".msg-warn", { hasText: "已禁用" });
  await note.waitFor();
  assert.match(await note.textContent(), /游戏更新过的 1 个文件已保留，未用旧备份覆盖/);
  await note.getByRole("button", { name: "查看文件" }).click();
  assert.equal(await note.locator(".msg-details li").allTextContents().then((lines) => lines.join("|")),
    "已保留 Alpha：textures/moon.dds");
  await screenshots(page, "game-updates");
  assert.equal(fs.readFileSync(file("sky.dds"), "utf8"), "sky 1.1");
  assert.equal(fs.readFileSync(file("moon.dds"), "utf8"), "moon 1.2");
  assert.match(app.log(), /INFO - 账号文件夹 Alpha 的 textures\/moon\.dds 在启用后被游戏或玩家改过/);
  assert.deepEqual(unexpectedProblems(app.problems), []);
});
