// Journey: browse, search, sort and download from the online catalogue.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startApp, startCatalogue, screenshots, readJson, unexpectedProblems } = require("./harness");
const { configuredGame, makeModZip, upload } = require("./fixtures");

const NEWEST = "Mini Map Plus";
const OLDEST = "Sky Lanterns 天灯";
const LOCAL_IMAGE = /^http:\/\/127\.0\.0\.1:5000\/online_mod_images\//;

// The page on the catalogue section, its back end pointed at a test catalogue of its own.
async function withCatalogue(t) {
  let catalogue;
  t.after(async () => {
    if (catalogue) await catalogue.stop();
  });
  const options = configuredGame(["Alpha"], {}, async (work) => {
    catalogue = await startCatalogue(work);
    fs.writeFileSync(path.join(work, "deployment.json"), catalogue.deployment());
  });
  const app = await startApp({ ...options, hash: "catalogue" });
  t.after(app.close);
  return app;
}

test("browse pages, sort both ways, search, see cached previews and download with replace", async (t) => {
  const app = await withCatalogue(t);
  const { page } = app;
  const cards = page.locator("#catalogue-grid article.mod-card");
  const titles = () => cards.locator("h3").allTextContents();
  const pageLabel = page.locator("#catalogue-page");

  // Page one, newest first.
  await cards.first().waitFor();
  assert.equal(await cards.count(), 6);
  assert.equal((await titles())[0], NEWEST);
  assert.equal(await pageLabel.textContent(), "第 1 / 2 页");
  assert.equal(await page.getByRole("button", { name: "‹ 上一页" }).isDisabled(), true);

  // Page two holds the rest and is the last; the focus stays on the pager (the button pressed is
  // disabled on the last page: the other one takes it).
  await page.getByRole("button", { name: "下一页 ›" }).focus();
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("catalogue-page").textContent === "第 2 / 2 页");
  await page.waitForFunction(() => document.activeElement?.id === "catalogue-prev");
  await page.waitForFunction(() => document.querySelectorAll("#catalogue-grid article").length === 3);
  assert.equal((await titles()).at(-1), OLDEST);
  assert.equal(await page.getByRole("button", { name: "下一页 ›" }).isDisabled(), true);

  // Ascending order starts again on page one with the oldest.
  await page.getByLabel("排序").selectOption("asc");
  await page.waitForFunction((name) => document.querySelector("#catalogue-grid h3")?.textContent === name, OLDEST);
  assert.equal(await pageLabel.textContent(), "第 1 / 2 页");

  // Search by name, one page of matches.
  await page.getByRole("searchbox", { name: "按名称搜索" }).fill("night");
  await page.getByRole("button", { name: "搜索", exact: true }).click();
  await page.waitForFunction(() => document.querySelectorAll("#catalogue-grid article").length === 1);
  assert.deepEqual(await titles(), ["Night Market 夜市"]);
  assert.equal(await pageLabel.textContent(), "第 1 / 1 页");
  await page.getByRole("searchbox", { name: "按名称搜索" }).fill("no such mod");
  await page.getByRole("button", { name: "搜索", exact: true }).click();
  await page.locator("#catalogue-empty").waitFor();
  assert.match(await page.locator("#catalogue-empty").textContent(), /no such mod/);

  // Previews are fetched in the background; a later query shows the local copies.
  await page.getByRole("searchbox", { name: "按名称搜索" }).fill("");
  const images = page.locator("#catalogue-grid img.preview");
  for (let attempt = 0; attempt < 40; attempt += 1) {
    await page.getByRole("button", { name: "搜索", exact: true }).click();
    await cards.first().waitFor();
    const sources = await images.evaluateAll((nodes) => nodes.map((node) => node.getAttribute("src")));
    if (sources.filter((source) => LOCAL_IMAGE.test(source)).length >= 4) break;
    await page.waitForTimeout(250);
  }
  const local = images.and(page.locator('[src^="http://127.0.0.1:5000/"]'));
  assert.ok(await local.count() >= 4, "cached previews come from the local image server");
  await page.waitForFunction(() => [...document.querySelectorAll('#catalogue-grid img[src^="http://127.0.0.1:5000/"]')]
    .every((image) => image.complete && image.naturalWidth > 0));
  await screenshots(page, "catalogue");

  // Download into the library; the same mod again asks before replacing.
  const card = cards.filter({ hasText: OLDEST });
  await card.getByRole("button", { name: `下载 ${OLDEST}` }).click();
  await card.locator(".msg-success").waitFor();
  const stored = readJson(app.file("mod", "mods.json")).mods;
  assert.deepEqual(stored.map((mod) => [mod.name, mod.enabled]), [[OLDEST, false]]);
  const firstUpload = stored[0].uploaded_at;

  await card.getByRole("button", { name: `重新下载 ${OLDEST}` }).click();
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /替换/);
  await dialog.getByRole("button", { name: "替换" }).click();
  await card.locator(".msg-success").waitFor();
  const replaced = readJson(app.file("mod", "mods.json")).mods;
  assert.equal(replaced.length, 1);
  assert.notEqual(replaced[0].uploaded_at, firstUpload);

  // The library shows it without a manual refresh.
  await page.getByRole("button", { name: "MOD 库" }).click();
  await page.locator("#mods-grid article.mod-card", { hasText: OLDEST }).waitFor();

  // The website link asks the local server to open the browser.
  await page.getByRole("button", { name: "在线 MOD" }).click();
  let opened = 0;
  await page.route("http://127.0.0.1:5000/open_browser", (route) => {
    const request = route.request();
    const cors = { "Access-Control-Allow-Origin": request.headers().origin || "*", "Access-Control-Allow-Headers": "X-Morvik-Page" };
    if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
    if (request.headers()["x-morvik-page"]) opened += 1;
    return route.fulfill({ status: 200, headers: cors, body: "已启动窗口" });
  });
  await page.getByRole("link", { name: /访问项目网站/ }).click();
  await page.locator("#website-message.msg-success").waitFor();
  assert.equal(opened, 1);
  // Remote previews this browser cannot verify fall back to a placeholder.
  const remaining = unexpectedProblems(app.problems).filter((text) => !/ERR_CERT_AUTHORITY_INVALID/.test(text));
  assert.deepEqual(remaining, []);
});

test("an unreachable catalogue says so above the list", async (t) => {
  const app = await startApp({
    prepare: (work) => {
      // Nothing listens on port 9 of the loopback.
      fs.writeFileSync(path.join(work, "deployment.json"), JSON.stringify({ catalogue_host: "127.0.0.1:9" }));
    },
    hash: "catalogue",
  });
  t.after(app.close);
  const { page } = app;
  await page.locator("#catalogue-message.msg-error").waitFor();
  assert.match(await page.locator("#catalogue-message").textContent(), /暂时无法连接在线 MOD 目录。请检查网络后点“重试”/);
  assert.equal(await page.getByRole("button", { name: "搜索", exact: true }).isEnabled(), true);
});

test("a failed page leaves the shown page in place with a retry; page box; library marks", async (t) => {
  const app = await withCatalogue(t);
  const { page } = app;
  const cards = page.locator("#catalogue-grid article.mod-card");
  const pageLabel = page.locator("#catalogue-page");
  await cards.first().waitFor();
  const firstPage = await cards.locator("h3").allTextContents();

  // The next page fails once: page one stays, the pager says so, and a retry is offered.
  let failures = 1;
  await page.route("**/api/py_query_online_mods", (route) => {
    if (failures-- > 0) return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ status: "error", message: "无法连接在线MOD接口，请稍后重试" }) });
    return route.continue();
  });
  await page.getByRole("button", { name: "下一页 ›" }).click();
  const message = page.locator("#catalogue-message.msg-error");
  await message.waitFor();
  assert.match(await message.textContent(), /加载第 2 页失败：暂时无法连接在线 MOD 目录/);
  assert.equal(await pageLabel.textContent(), "第 1 / 2 页");
  assert.deepEqual(await cards.locator("h3").allTextContents(), firstPage);
  assert.equal(await page.getByRole("button", { name: "下一页 ›" }).isEnabled(), true);
  await screenshots(page, "catalogue-failed-page");
  await message.getByRole("button", { name: "重试" }).click();
  await page.waitForFunction(() => document.getElementById("catalogue-page").textContent === "第 2 / 2 页");
  assert.equal(await message.count(), 0);

  // Straight to a page by its number.
  await page.getByLabel("跳转到第几页").fill("1");
  await page.getByRole("button", { name: "跳转" }).click();
  await page.waitForFunction(() => document.getElementById("catalogue-page").textContent === "第 1 / 2 页");

  // After a download the entry says it is in the library, the focus stays on its button, it can
  // be enabled from here, and downloading again asks first.
  const entry = cards.filter({ hasText: NEWEST });
  await entry.getByRole("button", { name: `下载 ${NEWEST}` }).focus();
  await page.keyboard.press("Enter");
  await entry.locator(".msg-success").waitFor();
  await entry.locator(".badge", { hasText: "已在库中" }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), `重新下载 ${NEWEST}`);
  await entry.getByRole("button", { name: `启用 ${NEWEST}` }).click();
  await entry.locator(".msg-success", { hasText: "已启用" }).waitFor();
  assert.equal(await entry.getByRole("button", { name: `启用 ${NEWEST}` }).count(), 0);
  await entry.locator(".badge-on", { hasText: "已启用" }).waitFor();
  await screenshots(page, "catalogue-enabled-here");
  assert.ok(readJson(app.file("mod", "mods.json")).mods.some((mod) => mod.name === NEWEST && mod.enabled));
  let downloads = 0;
  await page.route("**/api/py_download_online_mod", (route) => {
    downloads += 1;
    return route.continue();
  });
  await entry.getByRole("button", { name: `重新下载 ${NEWEST}` }).click();
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  assert.equal(downloads, 0, "asked before anything is downloaded");
  await dialog.getByRole("button", { name: "取消" }).click();
  assert.equal(downloads, 0);
  assert.match(await entry.locator(".msg-info").textContent(), /保持不变/);
});

test("a download is known by its catalogue entry; a list import with 启用 enables what it downloads", async (t) => {
  const app = await withCatalogue(t);
  const { page } = app;
  const cards = page.locator("#catalogue-grid article.mod-card");
  const stored = () => readJson(app.file("mod", "mods.json")).mods;
  await cards.first().waitFor();

  // The catalogue renamed this entry after its package was made: the library calls it "Snow Patrol".
  const renamed = cards.filter({ hasText: "Snow Patrol Textures" });
  await renamed.getByRole("button", { name: "下载 Snow Patrol Textures" }).click();
  await renamed.locator(".msg-success").waitFor();
  await renamed.locator(".badge", { hasText: "已在库中" }).waitFor();
  assert.deepEqual(stored().map((mod) => [mod.name, mod.catalogue.id, mod.catalogue.name, mod.catalogue.version]),
    [["Snow Patrol", "1004", "Snow Patrol Textures", "1.4.0"]]);

  // A mod of the entry's name imported by hand is not taken for it: the entry's 启用 enables the download.
  await upload(app.api, makeModZip(app.work, "own.zip", { name: "Snow Patrol Textures", files: { "own.txt": "mine" } }));
  await page.reload();
  await renamed.getByRole("button", { name: "启用 Snow Patrol Textures" }).click();
  await renamed.locator(".msg-success", { hasText: "已启用" }).waitFor();
  assert.deepEqual(stored().map((mod) => [mod.id, mod.enabled]), [["snow_patrol", true], ["snow_patrol_textures", false]]);

  // The library card says where the mod came from.
  await app.api("py_toggle_mod", "snow_patrol", false);
  await page.getByRole("button", { name: "MOD 库" }).click();
  const card = page.locator('#view-mods article.mod-card[aria-label="Snow Patrol"]');
  await card.getByText(/在线 MOD ID 1004（版本 1\.4\.0，2025-01-04 10:00 更新）/).waitFor();

  // Another machine's list: its library named Quiet Harbour otherwise, and the list's "1004" is the
  // catalogue's id of what this library calls "Snow Patrol". Every sample package holds the same
  // files, so the second download to enable meets the first and is refused, as in a bulk enable.
  const list = app.file("shared-list.json");
  fs.writeFileSync(list, JSON.stringify({ format: "morvik-mod-list", mods: [
    { id: "harbour", name: "Harbour", enabled: true, catalogue: { id: "1002", name: "Quiet Harbour" } },
    { id: "1004", name: "Snow Patrol Textures", enabled: false },
    { id: "mini_map_plus", name: "Mini Map Plus", enabled: true },
    { id: "sky_lanterns", name: "Sky Lanterns 天灯", enabled: false },
  ] }));
  await page.locator("#mods-list-file").setInputFiles(list);
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /已有 1 个，缺少 3 个.*启用、MOD 库中缺少的 2 个/s);
  await dialog.getByRole("button", { name: "启用", exact: true }).click();
  const report = page.locator("#mods-list-report");
  await report.getByRole("button", { name: "下载并启用 Harbour" }).click();
  await report.getByText("已下载并启用").waitFor();
  await report.getByRole("button", { name: "下载并启用 Mini Map Plus" }).click();
  await report.getByText(/已下载，未启用：与已启用的 “Quiet Harbour” 共用文件/).waitFor();
  await report.getByRole("button", { name: "下载 Sky Lanterns 天灯" }).click();
  await report.getByText("已下载（未启用）").waitFor();
  await screenshots(page, "mods-list-download-enable");
  assert.deepEqual(stored().map((mod) => [mod.id, mod.enabled, mod.catalogue ? mod.catalogue.id : null]), [
    ["snow_patrol", false, "1004"], ["snow_patrol_textures", false, null], ["quiet_harbour", true, "1002"],
    ["mini_map_plus", false, "1009"], ["sky_lanterns", false, "1001"]]);
  // Previews not yet cached come from the test catalogue, whose authority the browser does not know.
  assert.deepEqual(unexpectedProblems(app.problems).filter((text) => !/ERR_CERT_AUTHORITY_INVALID/.test(text)), []);
});
