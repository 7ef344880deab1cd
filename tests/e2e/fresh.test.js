// Journeys: each section reads again what it shows on arrival; a mod's note belongs to its last
// action; warnings go when their cause does; a first start says what it looked for.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startApp, startCatalogue, screenshots, unexpectedProblems, programPath } = require("./harness");
const { makeGame, configuredGame, makeModZip, andThen, upload, rivalSkies } = require("./fixtures");

const go = (page, section) => page.locator(`.nav-item[data-view="${section}"]`).click();

// A change made behind the section's back (by another section, or straight to the back end)
// shows when the player comes back to it, without a reload.
const ARRIVALS = [
  {
    section: "settings",
    change: async (app, game) => fs.mkdirSync(path.join(game.localData, "Delta", "0000"), { recursive: true }),
    shows: (page) => page.locator("#settings-uncached", { hasText: "Delta" }).waitFor(),
  },
  {
    section: "accounts",
    change: (app) => app.api("py_save_account", "新来的", "", "", "", "Alpha"),
    shows: (page) => page.locator("#accounts-body tr[data-id]", { hasText: "新来的" }).waitFor(),
  },
  {
    section: "folders",
    change: async (app, game) => fs.mkdirSync(path.join(game.localData, "Gamma", "0000"), { recursive: true }),
    shows: (page) => page.locator("#folders-body tr[data-folder='Gamma']").waitFor(),
  },
  {
    section: "mods",
    change: (app) => upload(app.api, makeModZip(app.work, "late.zip", { name: "Late Mod", files: { "late.dds": "x" } })),
    shows: (page) => page.locator("article.mod-card", { hasText: "Late Mod" }).waitFor(),
  },
  {
    section: "catalogue",
    ready: (page) => page.locator("#catalogue-grid article").first().waitFor(),
    change: (app) => app.api("py_download_online_mod", "1009", "Mini Map Plus", false),
    shows: (page) => page.locator("#catalogue-grid article", { hasText: "Mini Map Plus" }).locator(".badge", { hasText: "已在库中" }).waitFor(),
  },
];

test("every section reads again what it shows when the player comes back to it", async (t) => {
  let catalogue;
  t.after(async () => { if (catalogue) await catalogue.stop(); });
  const options = configuredGame(["Alpha", "Beta"], {}, async (work) => {
    catalogue = await startCatalogue(work);
    fs.writeFileSync(path.join(work, "deployment.json"), catalogue.deployment());
  });
  const app = await startApp({ ...options, hash: "settings" });
  t.after(app.close);
  const { page } = app;
  await page.locator("#settings-cache-list .chip").nth(1).waitFor();
  for (const { section, ready, change, shows } of ARRIVALS) {
    await t.test(section, async () => {
      await go(page, section);
      if (ready) await ready(page);
      await page.waitForTimeout(500);
      await go(page, section === "settings" ? "accounts" : "settings");
      await change(app, options.game);
      await go(page, section);
      await shows(page);
    });
  }
  // The test catalogue's previews come from a certificate authority the browser does not know.
  assert.deepEqual(unexpectedProblems(app.problems).filter((text) => !/ERR_CERT_AUTHORITY_INVALID/.test(text)), []);
});

// A card's note speaks of its last action and goes when the mod's state changes otherwise.
async function bulkDisable(page) {
  await page.getByRole("checkbox", { name: "选择 HD Sky" }).check();
  await page.getByRole("button", { name: "禁用所选" }).click();
  await page.locator("#mods-message.msg-success").waitFor();
}

const NOTE_CASES = [
  { name: "a bulk disable in the card view", layout: "卡片", change: bulkDisable },
  { name: "a bulk disable in the compact list", layout: "列表", change: bulkDisable },
  {
    name: "the switch to the other mod of a conflict",
    layout: "卡片",
    change: async (page) => {
      await page.getByRole("button", { name: "启用 Night Sky" }).click();
      await page.getByRole("dialog").getByRole("button", { name: "禁用并启用此 MOD" }).click();
      await page.locator("[data-mod-id='night_sky'] .msg-success").waitFor();
    },
  },
];

for (const { name, layout, change } of NOTE_CASES) {
  test(`a mod's note goes when its state changes by ${name}`, async (t) => {
    const options = andThen(configuredGame(["Alpha"]), async (api, work) => {
      for (const zip of rivalSkies(work)) await upload(api, zip);
    });
    const app = await startApp({ ...options, hash: "mods" });
    t.after(app.close);
    const { page } = app;
    await page.getByRole("button", { name: layout, exact: true }).click();
    const hd = page.locator("[data-mod-id='hd_sky']");
    const note = () => page.locator("[data-mod-id='hd_sky'] .msg:not(:empty), [data-mod-id='hd_sky'] + tr.msg-row .msg:not(:empty)");
    await hd.getByRole("button", { name: "启用 HD Sky" }).click();
    await note().first().waitFor();
    assert.match(await note().first().textContent(), /已启用：文件已覆盖到 1 个账号文件夹/);
    await change(page);
    await page.locator("[data-mod-id='hd_sky']").getByRole("button", { name: "启用 HD Sky" }).waitFor();
    assert.equal(await note().count(), 0, "the old result is gone");
    assert.deepEqual(unexpectedProblems(app.problems), []);
  });
}

test("a first start says what it looked for; the game's own folder is offered its LocalData; old warnings go", async (t) => {
  let game;
  const app = await startApp({
    prepare: (work) => { game = makeGame(work, ["Alpha"]); },
    env: (work) => ({ HOME: path.join(work, "empty-home") }),
  });
  t.after(app.close);
  const { page } = app;
  const message = page.locator("#settings-message");

  // The usual places are searched by themselves, and the page says so even when nothing is found.
  await page.locator("#settings-message.msg-warn", { hasText: "已自动查找常见的 Steam 安装位置" }).waitFor();
  assert.match(await message.textContent(), /没有找到游戏的 LocalData 文件夹.*浏览…/);

  // Refreshing the cache before a folder is set: a warning that goes once the folder is set.
  await page.getByRole("button", { name: "刷新账号缓存" }).click();
  await page.locator("#settings-cache-message.msg-warn", { hasText: "尚未设置 LocalData 文件夹" }).waitFor();

  // The game's own folder, typed where LocalData belongs: the LocalData folder inside is offered.
  await page.getByLabel("LocalData 文件夹路径").fill(programPath(path.join(app.work, "game")));
  await page.getByRole("button", { name: "保存", exact: true }).click();
  await page.locator("#settings-message.msg-warn", { hasText: "不是 LocalData 文件夹" }).waitFor();
  const offer = page.locator("#settings-found");
  assert.match(await offer.textContent(), /game[\\/]LocalData.*1 个账号文件夹/s);
  await screenshots(page, "settings-first-start");
  await offer.getByRole("button", { name: /使用/ }).click();
  await page.locator("#settings-message.msg-success").waitFor();
  // Split on both separators: under Wine the saved path is a Windows one.
  const saved = JSON.parse(fs.readFileSync(app.file("Default address.json"), "utf8"))["Default address"];
  assert.equal(saved.split(/[\\/]/).pop(), "LocalData");
  assert.equal(await page.locator("#settings-cache-message").textContent(), "", "the warning about the missing folder is gone");
  assert.ok(game);
  assert.deepEqual(unexpectedProblems(app.problems), []);
});
