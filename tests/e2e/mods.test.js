// Journey: import a mod, enable it, see a conflict, disable, replace, delete.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startApp, screenshots, readJson, unexpectedProblems } = require("./harness");
const { configuredGame, makeModZip, andThen, upload, rivalSkies } = require("./fixtures");

const ORIGINAL = "game's own texture";
// Markup in a package's text must show as text and never run.
const NIGHT_TEXT = '夜空 <img src=x onerror="window.injected = true">';

// Drops a file on the page the way a file manager does.
async function dropFile(page, file) {
  const transfer = await page.evaluateHandle(({ name, base64 }) => {
    const bytes = Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], name, { type: "application/zip" }));
    return data;
  }, { name: path.basename(file), base64: fs.readFileSync(file).toString("base64") });
  await page.dispatchEvent("main", "dragenter", { dataTransfer: transfer });
  assert.equal(await page.locator("#drop-overlay").isVisible(), true);
  await page.dispatchEvent("main", "drop", { dataTransfer: transfer });
}

// Each upload waits until the test calls window.releaseImport(), which is null between uploads.
function holdUploads(page) {
  return page.evaluate(() => {
    const real = window.morvik.api.py_upload_mod;
    window.releaseImport = null;
    window.morvik.api.py_upload_mod = (...args) => new Promise((resolve) => {
      window.releaseImport = () => { window.releaseImport = null; resolve(real(...args)); };
    });
  });
}

test("import, enable, conflict, disable, replace and delete mods", async (t) => {
  let zips;
  const account = { "textures/sky.dds": ORIGINAL };
  const options = configuredGame(["Alpha", "Beta"], { Alpha: account, Beta: account }, (work) => {
    const folder = path.join(work, "packages");
    fs.mkdirSync(folder);
    zips = {
      hd: makeModZip(folder, "hd.zip", { name: "HD Sky", txt: "更清晰的天空 https://example.org/hd-sky", files: { "textures/sky.dds": "hd sky", "textures/new.dds": "new" } }),
      other: makeModZip(folder, "other.zip", { name: "Night Sky", txt: NIGHT_TEXT, files: { "textures/sky.dds": "night" }, preview: false }),
      hdTwo: makeModZip(folder, "hd-v2.zip", { name: "HD Sky", txt: "第二版", files: { "textures/sky.dds": "hd sky v2" } }),
      notZip: path.join(folder, "readme.txt"),
      broken: path.join(folder, "broken.zip"),
    };
    fs.writeFileSync(zips.notZip, "not a package");
    fs.writeFileSync(zips.broken, "this is plain text, not an archive");
    // A zip of game files alone, without the descriptor that names the mod.
    const loose = path.join(folder, "loose");
    fs.mkdirSync(path.join(loose, "0000"), { recursive: true });
    fs.writeFileSync(path.join(loose, "0000", "sky.dds"), "x");
    zips.noDescriptor = path.join(folder, "textures-only.zip");
    require("node:child_process").execFileSync("zip", ["-q", "-r", zips.noDescriptor, "."], { cwd: loose });
  });
  const app = await startApp({ ...options, hash: "mods" });
  t.after(app.close);
  const { page } = app;
  const { game } = options;
  const sky = (account) => fs.readFileSync(path.join(game.localData, account, "0000", "textures", "sky.dds"), "utf8");
  const store = () => readJson(app.file("mod", "mods.json")).mods;
  const hdCard = page.locator("article.mod-card", { has: page.getByRole("heading", { name: "HD Sky" }) });
  const nightCard = page.locator("article.mod-card", { has: page.getByRole("heading", { name: "Night Sky" }) });
  await page.locator("#mods-empty").waitFor();

  // A file that is not a zip is refused with the reason.
  await page.locator("#mods-file").setInputFiles(zips.notZip);
  await page.locator("#mods-message.msg-error").waitFor();
  assert.match(await page.locator("#mods-message").textContent(), /只能导入 zip 格式的 MOD 压缩包.*请先解压后重新打包成 zip/);

  // A file named .zip that is not one: the archive reader's text is put in the player's words.
  await page.locator("#mods-file").setInputFiles(zips.broken);
  await page.locator("#mods-message.msg-error", { hasText: "broken.zip" }).waitFor();
  assert.match(await page.locator("#mods-message").textContent(), /broken\.zip：导入失败：这个文件不是有效的 zip 压缩包.*请重新下载/);
  assert.doesNotMatch(await page.locator("#mods-message").textContent(), /archive|error/i);

  // A zip that is no mod package: what one must hold, and what to do.
  await page.locator("#mods-file").setInputFiles(zips.noDescriptor);
  await page.locator("#mods-message.msg-error", { hasText: "textures-only.zip" }).waitFor();
  assert.match(await page.locator("#mods-message").textContent(),
    /没有 MOD 的描述文件.*描述文件（\.json，写明 MOD 的名称）和一个名为 0000 的文件夹.*请确认下载的是完整的 MOD 压缩包/);
  assert.doesNotMatch(await page.locator("#mods-message").textContent(), /JSON 文件/);

  // Import through the file picker: a card with preview, description, files and state.
  await page.locator("#mods-file").setInputFiles(zips.hd);
  await hdCard.waitFor();
  assert.match(await page.locator("#mods-message").textContent(), /已导入“HD Sky”/);
  assert.match(await hdCard.locator("img.preview").getAttribute("src"), /^data:image\/png;base64,/);
  assert.match(await hdCard.textContent(), /2 个文件/);
  assert.match(await hdCard.textContent(), /未启用/);
  const link = hdCard.getByRole("link", { name: "https://example.org/hd-sky" });
  assert.equal(await link.getAttribute("target"), "_blank");
  assert.deepEqual(store().map((mod) => [mod.id, mod.enabled]), [["hd_sky", false]]);

  // Enable: the mod's files land in every account folder.
  await hdCard.getByRole("button", { name: "启用 HD Sky" }).click();
  await hdCard.locator(".msg-success", { hasText: "已启用" }).waitFor();
  assert.match(await hdCard.locator(".msg-success").textContent(), /覆盖到 2 个账号文件夹（Alpha、Beta）/);
  assert.match(await hdCard.textContent(), /已启用/);
  assert.equal(sky("Alpha"), "hd sky");
  assert.equal(sky("Beta"), "hd sky");

  // Import by dropping a zip anywhere, even from another section.
  await page.getByRole("button", { name: "设置" }).click();
  await dropFile(page, zips.other);
  await nightCard.waitFor();
  assert.equal(await page.locator("#view-mods").isVisible(), true);
  assert.equal(await nightCard.locator(".mod-desc").textContent(), NIGHT_TEXT);
  assert.equal(await nightCard.locator(".mod-desc img").count(), 0);
  assert.equal(await page.evaluate(() => window.injected), undefined);
  assert.equal(await page.locator("#drop-overlay").isVisible(), false);

  // A conflict is marked before the click; enabling asks to switch, naming the other mod and the
  // shared file, and cancelling changes nothing.
  assert.match(await nightCard.locator(".conflict-mark").textContent(), /HD Sky/);
  await nightCard.getByRole("button", { name: "启用 Night Sky" }).click();
  const question = page.getByRole("dialog");
  await question.waitFor();
  assert.match(await question.textContent(), /HD Sky.*hd_sky.*textures\/sky\.dds/s);
  await question.getByRole("button", { name: "取消" }).click();
  assert.equal(sky("Alpha"), "hd sky");
  assert.equal(store().find((mod) => mod.id === "night_sky").enabled, false);
  await screenshots(page, "mods");

  // Disable: the game's own file is back and the mod's new file is gone.
  await hdCard.getByRole("button", { name: "禁用 HD Sky" }).click();
  await hdCard.locator(".msg-success", { hasText: "已禁用" }).waitFor();
  assert.equal(sky("Alpha"), ORIGINAL);
  assert.equal(fs.existsSync(path.join(game.localData, "Beta", "0000", "textures", "new.dds")), false);

  // The same mod again asks before replacing; cancelling keeps the library as it was.
  await page.locator("#mods-file").setInputFiles(zips.hdTwo);
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /HD Sky.*hd-v2\.zip/s);
  await dialog.getByRole("button", { name: "取消" }).click();
  await page.locator("#mods-message.msg-info").waitFor();
  assert.equal(store().find((mod) => mod.id === "hd_sky").description, "更清晰的天空 https://example.org/hd-sky");

  await page.locator("#mods-file").setInputFiles(zips.hdTwo);
  await dialog.getByRole("button", { name: "替换" }).click();
  await page.locator("#mods-message.msg-success").waitFor();
  assert.match(await hdCard.textContent(), /第二版/);
  assert.match(await hdCard.textContent(), /1 个文件/);
  assert.equal(fs.readFileSync(app.file("mod", "smod", "hd_sky", "0000", "textures", "sky.dds"), "utf8"), "hd sky v2");

  // Delete after a confirmation that names the mod.
  await nightCard.getByRole("button", { name: "删除 Night Sky" }).click();
  assert.match(await dialog.textContent(), /Night Sky/);
  await dialog.getByRole("button", { name: "删除" }).click();
  await nightCard.waitFor({ state: "detached" });
  assert.match(await page.locator("#mods-message").textContent(), /Night Sky 已删除/);
  assert.deepEqual(store().map((mod) => mod.id), ["hd_sky"]);
  assert.equal(fs.existsSync(app.file("mod", "smod", "night_sky")), false);
  assert.deepEqual(unexpectedProblems(app.problems), []);
});

test("enabling while an account folder is gone shows why, next to the mod", async (t) => {
  let zip;
  const options = configuredGame(["Alpha"], {}, (work) => {
    zip = makeModZip(work, "hd.zip", { name: "HD Sky", files: { "sky.dds": "hd" } });
  });
  const app = await startApp({ ...options, hash: "mods" });
  t.after(app.close);
  const { page } = app;
  const { game } = options;
  await page.locator("#mods-file").setInputFiles(zip);
  const card = page.locator("article.mod-card");
  await card.waitFor();
  // The account folder went away after the cache was written.
  fs.rmSync(path.join(game.localData, "Alpha"), { recursive: true });
  await card.getByRole("button", { name: "启用 HD Sky" }).click();
  await card.locator(".msg-error").waitFor();
  assert.match(await card.locator(".msg-error").textContent(), /启用失败：账号文件夹不存在/);
  assert.equal(await card.getByRole("button", { name: "启用 HD Sky" }).isEnabled(), true);
});

test("a conflict the page did not know of is said next to the mod, and the next click offers the switch", async (t) => {
  const options = andThen(configuredGame(["Alpha"]), async (api, work) => {
    for (const zip of rivalSkies(work)) await upload(api, zip);
  });
  const app = await startApp({ ...options, hash: "mods" });
  t.after(app.close);
  const { page } = app;
  const night = page.locator("[data-mod-id='night_sky']");
  await night.waitFor();
  // Enabled behind the page's back: the page still shows HD Sky off.
  await app.api("py_toggle_mod", "hd_sky", true);
  await night.getByRole("button", { name: "启用 Night Sky" }).click();
  await night.locator(".msg-error").waitFor();
  assert.match(await night.locator(".msg-error").textContent(), /无法启用：与已启用的 “HD Sky” 有文件冲突。再点“启用”/);
  await page.locator("[data-mod-id='hd_sky']").getByRole("button", { name: "禁用 HD Sky" }).waitFor();
  await night.getByRole("button", { name: "启用 Night Sky" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("button", { name: "禁用并启用此 MOD" }).click();
  await night.locator(".msg-success", { hasText: "已禁用 “HD Sky”" }).waitFor();
  assert.deepEqual(readJson(app.file("mod", "mods.json")).mods.map((mod) => [mod.id, mod.enabled]), [["hd_sky", false], ["night_sky", true]]);
  assert.deepEqual(unexpectedProblems(app.problems), []);
});

test("the import button shows the progress the window reports, then its own label again", async (t) => {
  let zip;
  const options = configuredGame(["Alpha"], {}, (work) => {
    zip = makeModZip(work, "big.zip", { name: "Big Sky", files: { "sky.dds": "big" } });
  });
  const app = await startApp({ ...options, hash: "mods" });
  t.after(app.close);
  const { page } = app;
  const button = page.locator("#mods-import");
  // The bridge sends no progress: hold the import and play the window's events.
  await holdUploads(page);
  await page.locator("#mods-file").setInputFiles(zip);
  await page.waitForFunction(() => window.releaseImport !== null);
  assert.equal(await button.textContent(), "正在导入 big.zip…");
  const emit = (event) => page.evaluate((payload) => window.morvik._emit("progress", payload), event);
  await emit({ task: "import", subject: "big.zip", done: 1, total: 4, unit: "files" });
  assert.equal(await button.textContent(), "正在导入 big.zip… 25%");
  await emit({ task: "import", subject: "other.zip", done: 4, total: 4, unit: "files" });
  await emit({ task: "download", subject: "big.zip", done: 9, total: 10, unit: "bytes" });
  assert.equal(await button.textContent(), "正在导入 big.zip… 25%", "events of other work are not shown here");
  await emit({ task: "import", subject: "big.zip", done: 4, total: 4, unit: "files" });
  assert.equal(await button.textContent(), "正在导入 big.zip… 100%");
  await screenshots(page, "mods-import-progress");
  await page.evaluate(() => window.releaseImport());
  await page.locator("article.mod-card", { has: page.getByRole("heading", { name: "Big Sky" }) }).waitFor();
  assert.equal(await button.textContent(), "导入 MOD…");
  assert.equal(await button.isEnabled(), true);
  // A late event after the work has ended changes nothing.
  await emit({ task: "import", subject: "big.zip", done: 2, total: 4, unit: "files" });
  assert.equal(await button.textContent(), "导入 MOD…");
  assert.deepEqual(unexpectedProblems(app.problems), []);
});

test("several files at once show their count while they go, and a summary after", async (t) => {
  let zips;
  const options = configuredGame(["Alpha"], {}, (work) => {
    zips = [
      makeModZip(work, "one.zip", { name: "One", files: { "one.dds": "1" } }),
      makeModZip(work, "two.zip", { name: "Two", files: { "two.dds": "2" } }),
    ];
  });
  const app = await startApp({ ...options, hash: "mods" });
  t.after(app.close);
  const { page } = app;
  const button = page.locator("#mods-import");
  await holdUploads(page);
  await page.locator("#mods-file").setInputFiles(zips);
  await page.waitForFunction(() => window.releaseImport !== null);
  assert.equal(await button.textContent(), "正在导入 1/2：one.zip…");
  assert.match(await page.locator("#mods-message").textContent(), /第 1 个，共 2 个/);
  await page.evaluate(() => window.releaseImport());
  await page.waitForFunction(() => window.releaseImport !== null);
  assert.equal(await button.textContent(), "正在导入 2/2：two.zip…");
  await page.evaluate(() => window.releaseImport());
  // One line, the files behind "展开详情".
  const summary = page.locator("#mods-message.msg-success", { hasText: "已导入 2 个" });
  await summary.waitFor();
  assert.equal(await summary.locator(".msg-details").isVisible(), false);
  await summary.getByRole("button", { name: "展开详情" }).click();
  assert.deepEqual(await summary.locator(".msg-details li").allTextContents(),
    ["one.zip：已导入“One”（未启用）", "two.zip：已导入“Two”（未启用）"]);
  assert.equal(await button.textContent(), "导入 MOD…");
});
