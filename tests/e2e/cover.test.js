// Journeys: an account folder the account cache lacks is brought under the enabled mods with one
// button, wherever the page names it (backups first, then the files).
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startApp, screenshots, readJson, unexpectedProblems } = require("./harness");
const { configuredGame, makeModZip, andThen, upload } = require("./fixtures");

const COVER = "加入账号缓存并应用已启用的 MOD";
const OWN = { "textures/sky.dds": "game's sky" };

// Where the folder left out is named: the place to find the button, and where the answer goes.
const PLACES = [
  { name: "the folders section", hash: "folders", enabled: true, where: (page) => page.locator("#cache-problems"), answer: "#folders-message" },
  { name: "the settings' account cache", hash: "settings", enabled: true, where: (page) => page.locator("#settings-uncached"), answer: "#settings-cache-message" },
  {
    name: "the note of a mod just enabled", hash: "mods", enabled: false, answer: "#mods-message",
    where: async (page) => {
      await page.getByRole("button", { name: "启用 HD Sky" }).click();
      return page.locator("[data-mod-id='hd_sky'] .msg-warn", { hasText: "未覆盖 1 个" });
    },
  },
];

for (const place of PLACES) {
  test(`a folder left out of the cache is covered in one step from ${place.name}`, async (t) => {
    const options = andThen(configuredGame(["Alpha", "Beta"], { Alpha: OWN, Beta: OWN }), async (api, work) => {
      // Beta came after the cache was written.
      fs.writeFileSync(path.join(work, "Account_name_cache.json"), JSON.stringify({ last_update: "", folder_names: ["Alpha"] }));
      await upload(api, makeModZip(work, "hd.zip", { name: "HD Sky", files: { "textures/sky.dds": "hd" } }));
      if (place.enabled) await api("py_toggle_mod", "hd_sky", true);
    });
    const app = await startApp({ ...options, hash: place.hash });
    t.after(app.close);
    const { page } = app;
    const sky = (account) => fs.readFileSync(path.join(options.game.localData, account, "0000", "textures", "sky.dds"), "utf8");
    const where = await place.where(page);
    await where.waitFor();
    assert.match(await where.textContent(), /Beta/);
    assert.equal(sky("Beta"), "game's sky");
    await screenshots(page, `cover-from-${place.hash}`);

    await where.getByRole("button", { name: COVER }).click();
    const answer = page.locator(`${place.answer}.msg-success`);
    await answer.waitFor();
    assert.match(await answer.textContent(), /已把 Beta 加入账号缓存，并应用了 1 个已启用的 MOD（“HD Sky”），原文件已先备份/);
    assert.equal(sky("Beta"), "hd");
    assert.deepEqual(readJson(app.file("Account_name_cache.json")).folder_names.sort(), ["Alpha", "Beta"]);
    assert.equal(fs.readFileSync(app.file("mod", "nmod", "hd_sky", "Beta", "0000", "textures", "sky.dds"), "utf8"), "game's sky");
    await page.waitForFunction((selector) => !/Beta/.test(document.querySelector(selector)?.textContent || ""),
      place.hash === "mods" ? "[data-mod-id='hd_sky'] .msg" : place.hash === "folders" ? "#cache-problems" : "#settings-uncached");

    // Disabling puts Beta's own file back, like every other account's.
    await page.getByRole("button", { name: "MOD 库" }).click();
    await page.getByRole("button", { name: "禁用 HD Sky" }).click();
    await page.locator("[data-mod-id='hd_sky'] .msg-success", { hasText: "已禁用" }).waitFor();
    assert.equal(sky("Beta"), "game's sky");
    assert.deepEqual(unexpectedProblems(app.problems), []);
  });
}
