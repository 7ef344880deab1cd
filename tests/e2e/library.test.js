// Journeys: the library at 200 mods (search, filter, sort, list view); conflicts marked before
// any click and the one-step switch; several mods at once; which folders an enable covered;
// the library's list exported to a file and imported again.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startApp, screenshots, readJson, unexpectedProblems } = require("./harness");
const { configuredGame, makeModZip, andThen, upload, rivalSkies, write } = require("./fixtures");

// A store of many mods written as the import writes it, without 200 imports.
function writeLibrary(work, count) {
  const mods = [];
  for (let index = 1; index <= count; index += 1) {
    const number = String(index).padStart(3, "0");
    const files = index <= 2 ? ["textures/shared.dds"] : [`textures/mod_${number}.dds`];
    mods.push({
      id: `mod_${number}`, name: `Mod ${number}`, description: `第 ${index} 个`, enabled: index % 10 === 0,
      files, preview: null, metadata_file: "mod.json",
      uploaded_at: `2025-01-01T00:${String(Math.floor(index / 60)).padStart(2, "0")}:${String(index % 60).padStart(2, "0")}`,
      source_filename: `mod_${number}.zip`, backups: {},
    });
  }
  // An id far longer than a card is wide.
  mods.splice(60, 0, {
    id: "a_very_long_mod_identifier_" + "that_keeps_going_".repeat(4) + "end", name: "Long Id", description: "", enabled: true,
    files: ["long.dds"], preview: null, metadata_file: "mod.json", uploaded_at: "2025-01-02T00:00:00", source_filename: "long.zip", backups: {},
  });
  mods.splice(120, 0, {
    id: "zebra_lights", name: "Zebra Lights", description: "斑马灯", enabled: false, files: ["zebra.dds"], preview: null,
    metadata_file: "mod.json", uploaded_at: "2025-01-02T00:00:00", source_filename: "zebra.zip", backups: {},
  });
  write(path.join(work, "mod", "mods.json"), JSON.stringify({ mods }, null, 4));
  for (const mod of mods) write(path.join(work, "mod", "smod", mod.id, "0000", mod.files[0]), "x".repeat(mod.id === "mod_007" ? 5000 : 10));
}

test("one mod among 200 in two keystrokes; filters, sort and the compact list", async (t) => {
  const options = configuredGame(["Alpha"], {}, (work) => writeLibrary(work, 200));
  const app = await startApp({ ...options, hash: "mods" });
  t.after(app.close);
  const { page } = app;
  const cards = page.locator("#mods-grid [data-mod-id]");
  await page.waitForFunction(() => document.querySelectorAll("#mods-grid [data-mod-id]").length === 202);
  assert.match(await page.locator("#mods-counter").textContent(), /共 202 个 · 已启用 21 · 冲突 2/);

  // "/" jumps to the search box; two letters find the one mod.
  await page.locator("body").press("/");
  await page.keyboard.type("ze");
  await page.waitForFunction(() => document.querySelectorAll("#mods-grid [data-mod-id]").length === 1);
  assert.equal(await cards.locator("h3").textContent(), "Zebra Lights");
  assert.match(await page.locator("#mods-counter").textContent(), /显示 1 \/ 共 202 个/);

  // By id too, and a search that finds nothing says so.
  await page.locator("#mods-search").fill("MOD_150");
  await page.waitForFunction(() => document.querySelectorAll("#mods-grid [data-mod-id]").length === 1);
  assert.equal(await cards.getAttribute("data-mod-id"), "mod_150");
  await page.locator("#mods-search").fill("没有这个");
  await page.locator("#mods-no-match").waitFor();
  await page.locator("#mods-search").fill("");

  // Filters: enabled, disabled, in conflict (both sides of the shared file).
  const filter = async (value, count) => {
    await page.locator("#mods-filter").selectOption(value);
    await page.waitForFunction((n) => document.querySelectorAll("#mods-grid [data-mod-id]").length === n, count);
  };
  await filter("enabled", 21);
  await filter("disabled", 181);
  await filter("conflict", 2);
  const marks = await cards.locator(".conflict-mark").allTextContents();
  assert.match(marks[0], /冲突 1.*Mod 00[12]/s);
  await filter("all", 202);

  // A long id is cut on its card; the state badge stays inside the card.
  const longCard = page.locator("article.mod-card", { has: page.getByRole("heading", { name: "Long Id" }) });
  const cardBox = await longCard.boundingBox();
  const badge = await longCard.locator(".mod-title .badge").boundingBox();
  assert.ok(badge.x >= cardBox.x && badge.x + badge.width <= cardBox.x + cardBox.width, "the badge is inside the card");

  // Sort: newest import first by default, then by name and by size.
  assert.equal(await cards.first().getAttribute("data-mod-id"), "mod_200");
  await page.locator("#mods-sort").selectOption("name");
  assert.deepEqual((await cards.locator("h3").allTextContents()).slice(0, 3), ["Long Id", "Mod 001", "Mod 002"]);
  await page.locator("#mods-sort").selectOption("size-desc");
  assert.equal(await cards.first().getAttribute("data-mod-id"), "mod_007");

  // The compact list: one short row per mod, the actions in view.
  await page.getByRole("button", { name: "列表", exact: true }).click();
  const rows = page.locator("#mods-grid tbody tr[data-mod-id]");
  await page.waitForFunction(() => document.querySelectorAll("#mods-grid tbody tr[data-mod-id]").length === 202);
  const box = await rows.first().boundingBox();
  assert.ok(box.height < 80, `a list row is ${box.height} px high`);
  const toggle = rows.first().getByRole("button", { name: /^(启用|禁用) / });
  assert.ok((await toggle.boundingBox()).x + (await toggle.boundingBox()).width <= 1300);
  await screenshots(page, "mods-list-200");
  // The choice of view survives a reload.
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll("#mods-grid tbody tr[data-mod-id]").length === 202);
  assert.deepEqual(unexpectedProblems(app.problems), []);
});

test("conflicts are marked before enabling; switch in one step; several at once; covered folders named", async (t) => {
  let zips;
  const own = { "textures/sky.dds": "original" };
  const options = configuredGame(["Alpha", "Beta"], { Alpha: own, Beta: own }, (work, game) => {
    const folder = path.join(work, "packages");
    fs.mkdirSync(folder);
    zips = [
      makeModZip(folder, "hd.zip", { name: "HD Sky", files: { "textures/sky.dds": "hd" } }),
      makeModZip(folder, "night.zip", { name: "Night Sky", files: { "textures/sky.dds": "night" } }),
      makeModZip(folder, "extra.zip", { name: "Extra", files: { "textures/extra.dds": "extra" } }),
    ];
    // A folder the account cache does not name: enabling does not reach it.
    fs.mkdirSync(path.join(game.localData, "Delta", "0000"), { recursive: true });
  });
  const setup = options.setup;
  options.setup = async (api, work) => {
    await setup(api, work);
    fs.writeFileSync(path.join(work, "Account_name_cache.json"), JSON.stringify({ last_update: "", folder_names: ["Alpha", "Beta"] }));
    for (const zip of zips) await api("py_upload_mod", path.basename(zip), "data:application/zip;base64," + fs.readFileSync(zip).toString("base64"));
  };
  const app = await startApp({ ...options, hash: "mods" });
  t.after(app.close);
  const { page } = app;
  const { game } = options;
  const sky = (account) => fs.readFileSync(path.join(game.localData, account, "0000", "textures", "sky.dds"), "utf8");
  const card = (name) => page.locator("article.mod-card", { has: page.getByRole("heading", { name, exact: true }) });
  const enabledIds = () => readJson(app.file("mod", "mods.json")).mods.filter((mod) => mod.enabled).map((mod) => mod.id).sort();
  await card("Extra").waitFor();

  // Both sides of the shared file are marked before anything is enabled.
  assert.match(await card("HD Sky").locator(".conflict-mark").textContent(), /冲突 1.*Night Sky/s);
  assert.match(await card("Night Sky").locator(".conflict-mark").textContent(), /冲突 1.*HD Sky/s);
  assert.equal(await card("Extra").locator(".conflict-mark").count(), 0);

  // Enabling says which account folders got the files and which did not.
  await card("HD Sky").getByRole("button", { name: "启用 HD Sky" }).click();
  const note = card("HD Sky").locator(".msg-warn");
  await note.waitFor();
  assert.match(await note.textContent(), /覆盖到 2 个账号文件夹（Alpha、Beta）.*未覆盖 1 个.*Delta/s);
  assert.equal(sky("Alpha"), "hd");
  assert.equal(fs.existsSync(path.join(game.localData, "Delta", "0000", "textures", "sky.dds")), false);

  // The mark leads to the other mod.
  await card("Night Sky").getByRole("button", { name: /查看冲突的 MOD HD Sky/ }).click();
  await page.waitForFunction(() => document.activeElement?.closest("article")?.dataset.modId === "hd_sky");

  // Enabling the other one offers the switch, naming both; cancelling changes nothing.
  const dialog = page.getByRole("dialog");
  await card("Night Sky").getByRole("button", { name: "启用 Night Sky" }).click();
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /Night Sky.*HD Sky.*textures\/sky\.dds/s);
  await dialog.getByRole("button", { name: "取消" }).click();
  assert.deepEqual(enabledIds(), ["hd_sky"]);
  await card("Night Sky").getByRole("button", { name: "启用 Night Sky" }).click();
  await dialog.getByRole("button", { name: "禁用并启用此 MOD" }).click();
  await card("Night Sky").locator(".msg-warn, .msg-success").waitFor();
  assert.match(await card("Night Sky").locator(".msg").textContent(), /已禁用 “HD Sky”。已启用/);
  assert.deepEqual(enabledIds(), ["night_sky"]);
  assert.equal(sky("Alpha"), "night");
  assert.equal(sky("Beta"), "night");
  await screenshots(page, "mods-conflict-switch");

  // Several at once: each its own call, with a summary of what worked.
  await card("HD Sky").getByRole("checkbox", { name: "选择 HD Sky" }).check();
  await card("Extra").getByRole("checkbox", { name: "选择 Extra" }).check();
  assert.match(await page.locator("#mods-bulk").textContent(), /已选 2 个/);
  // The conflict is said before anything runs; without the switch that one is left out.
  await page.getByRole("button", { name: "启用所选" }).click();
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /1 个与已启用的 MOD 共用文件.*“HD Sky” 与 “Night Sky”（已启用）/s);
  assert.deepEqual(enabledIds(), ["night_sky"], "nothing runs before the answer");
  await dialog.getByRole("button", { name: "开始启用" }).click();
  const summary = page.locator("#mods-message.msg-warn");
  await summary.waitFor();
  assert.match(await summary.textContent(), /批量启用：成功 1 个，因冲突跳过 1 个/);
  await summary.getByRole("button", { name: "展开详情" }).click();
  assert.match(await summary.locator(".msg-details").textContent(), /“HD Sky”：与已启用的 “Night Sky” 共用文件，未启用/);
  assert.deepEqual(enabledIds(), ["extra", "night_sky"]);
  await page.getByRole("checkbox", { name: "选择 HD Sky" }).uncheck();
  await page.getByRole("button", { name: "禁用所选" }).click();
  await page.locator("#mods-message.msg-success").waitFor();
  assert.deepEqual(enabledIds(), ["night_sky"]);
  assert.deepEqual(unexpectedProblems(app.problems), []);
});

test("the library's list goes to a file and back: enables what is here, lists what is missing", async (t) => {
  let zips;
  const options = configuredGame(["Alpha"], {}, (work) => {
    zips = [
      makeModZip(work, "hd.zip", { name: "HD Sky", files: { "sky.dds": "hd" } }),
      makeModZip(work, "extra.zip", { name: "Extra", files: { "extra.dds": "extra" } }),
    ];
  });
  const setup = options.setup;
  options.setup = async (api, work) => {
    await setup(api, work);
    for (const zip of zips) await api("py_upload_mod", path.basename(zip), "data:application/zip;base64," + fs.readFileSync(zip).toString("base64"));
    await api("py_toggle_mod", "hd_sky", true);
  };
  const app = await startApp({ ...options, hash: "mods" });
  t.after(app.close);
  const { page } = app;
  await page.locator("article.mod-card").nth(1).waitFor();

  // Export: without a window dialog the file goes to the working folder's "exports".
  await page.getByRole("button", { name: "导出列表…" }).click();
  await page.locator("#mods-message.msg-success").waitFor();
  const exported = fs.readdirSync(app.file("exports"));
  assert.equal(exported.length, 1);
  const list = readJson(app.file("exports", exported[0]));
  assert.deepEqual(list.mods, [
    { id: "hd_sky", name: "HD Sky", version: null, enabled: true },
    { id: "extra", name: "Extra", version: null, enabled: false },
  ]);
  assert.match(await page.locator("#mods-message").textContent(), new RegExp(exported[0]));

  // Another machine's list: Extra enabled there, and a mod this library lacks.
  list.mods[1].enabled = true;
  list.mods.push({ id: "far_away", name: "Far Away", version: "2.0", enabled: true });
  const other = app.file("other-list.json");
  fs.writeFileSync(other, JSON.stringify(list));
  await page.locator("#mods-list-file").setInputFiles(other);
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /已有 2 个，缺少 1 个.*Extra（extra）/s);
  await dialog.getByRole("button", { name: "启用 1 个" }).click();
  const report = page.locator("#mods-list-report");
  await report.waitFor();
  assert.match(await report.textContent(), /启用成功 1 个/);
  assert.match(await report.textContent(), /缺少 1 个.*Far Away（far_away） 版本 2\.0/s);
  assert.deepEqual(readJson(app.file("mod", "mods.json")).mods.map((mod) => [mod.id, mod.enabled]), [["hd_sky", true], ["extra", true]]);

  // A file that is not a list is refused in words, and nothing changes.
  fs.writeFileSync(app.file("broken.json"), "{ not json");
  await page.locator("#mods-list-file").setInputFiles(app.file("broken.json"));
  await page.locator("#mods-message.msg-error").waitFor();
  assert.match(await page.locator("#mods-message").textContent(), /不是有效的 JSON 文件/);
  await screenshots(page, "mods-list-import");
  assert.deepEqual(unexpectedProblems(app.problems), []);
});

test("a mod sharing a file with many names a few, the rest on request; a selection never holds hidden mods", async (t) => {
  // One mod shares its file with 22 others; 24 mods in all, none enabled.
  const options = configuredGame(["Alpha"], {}, (work) => {
    const mods = [];
    for (let index = 0; index < 24; index += 1) {
      const id = `m_${String(index).padStart(2, "0")}`;
      mods.push({ id, name: `M ${index}`, description: "", enabled: false, files: [index < 23 ? "shared.dds" : "own.dds"], preview: null,
        metadata_file: "mod.json", uploaded_at: `2025-01-01T00:00:${String(index).padStart(2, "0")}`, source_filename: `${id}.zip`, backups: {} });
    }
    write(path.join(work, "mod", "mods.json"), JSON.stringify({ mods }, null, 4));
    for (const mod of mods) write(path.join(work, "mod", "smod", mod.id, "0000", mod.files[0]), mod.id);
  });
  const app = await startApp({ ...options, hash: "mods" });
  t.after(app.close);
  const { page } = app;
  const first = page.locator("[data-mod-id='m_00']");
  await first.waitFor();
  const mark = first.locator(".conflict-mark");
  assert.match(await mark.textContent(), /冲突 22/);
  assert.match(await mark.textContent(), /等 22 个 共用文件/);
  assert.equal(await mark.locator(".link-button:not(.conflict-more)").count(), 3);
  await mark.getByRole("button", { name: "查看全部" }).click();
  assert.equal(await first.locator(".conflict-mark .link-button:not(.conflict-more)").count(), 22);
  await first.getByRole("button", { name: "收起" }).click();
  // In the compact list the row stays short.
  await page.getByRole("button", { name: "列表", exact: true }).click();
  const height = await page.locator("tr[data-mod-id='m_00']").evaluate((row) => row.getBoundingClientRect().height);
  assert.ok(height < 80, `the row is ${height} px high`);
  await page.getByRole("button", { name: "卡片", exact: true }).click();

  // Select all not enabled, enable: the conflicts are said first, with the switch offered.
  await page.locator("#mods-filter").selectOption("disabled");
  await page.locator("#mods-select-all").check();
  assert.match(await page.locator("#mods-bulk").textContent(), /已选 24 个/);
  await page.getByRole("button", { name: "启用所选" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /22 个与要启用的其他 MOD 共用文件，不会启用/);
  assert.match(await dialog.textContent(), /以及另外 16 个/);
  await screenshots(page, "mods-bulk-conflicts");
  await dialog.getByRole("button", { name: "开始启用" }).click();
  await page.locator("#mods-message.msg-warn", { hasText: "成功 2 个，因冲突跳过 22 个" }).waitFor();
  // The two enabled ones left the filter, and the selection: the toolbar says so.
  await page.waitForFunction(() => document.querySelectorAll("#mods-grid [data-mod-id]").length === 22);
  assert.match(await page.locator("#mods-selection-note").textContent(), /2 个已选的 MOD 不再显示，已取消选择/);
  assert.match(await page.locator("#mods-bulk").textContent(), /已选 22 个/);
  const message = await page.locator("#mods-message").boundingBox();
  assert.ok(message.height < 80, `the summary is ${message.height} px high`);
  assert.deepEqual(unexpectedProblems(app.problems), []);
});

test("a list whose mods conflict says so before enabling, and the switch disables the other first", async (t) => {
  const options = andThen(configuredGame(["Alpha"]), async (api, work) => {
    for (const zip of rivalSkies(work)) await upload(api, zip);
    await api("py_toggle_mod", "hd_sky", true);
  });
  const app = await startApp({ ...options, hash: "mods" });
  t.after(app.close);
  const { page } = app;
  await page.locator("article.mod-card").nth(1).waitFor();
  const list = app.file("list.json");
  fs.writeFileSync(list, JSON.stringify({ format: "morvik-mod-list", mods: [{ id: "night_sky", name: "Night Sky", enabled: true }] }));
  await page.locator("#mods-list-file").setInputFiles(list);
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /1 个与已启用的 MOD 共用文件.*“Night Sky” 与 “HD Sky”（已启用）/s);
  await dialog.getByRole("checkbox", { name: /先禁用这些已启用的 MOD/ }).check();
  await dialog.getByRole("button", { name: "启用 1 个" }).click();
  await page.locator("#mods-message.msg-success").waitFor();
  assert.match(await page.locator("#mods-message").textContent(), /启用成功 1 个，为此禁用了 1 个冲突的 MOD/);
  assert.deepEqual(readJson(app.file("mod", "mods.json")).mods.map((mod) => [mod.id, mod.enabled]), [["hd_sky", false], ["night_sky", true]]);
  assert.deepEqual(unexpectedProblems(app.problems), []);
});

test("a damaged mod store is set aside, told, and the library rebuilt from its stored copies", async (t) => {
  const options = andThen(configuredGame(["Alpha"]), async (api, work) => {
    for (const zip of rivalSkies(work)) await upload(api, zip);
    await api("py_toggle_mod", "hd_sky", true);
    // Lost with no earlier version to come back from.
    fs.rmSync(path.join(work, "mod", "mods.json.bak"), { force: true });
    fs.writeFileSync(path.join(work, "mod", "mods.json"), '{"mods": [');
  });
  const app = await startApp({ ...options, hash: "mods" });
  t.after(app.close);
  const { page } = app;
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("button", { name: "修复 MOD 库" }).waitFor();
  assert.match(await dialog.textContent(), /“mod\/mods\.json”已损坏，原文件已原样保存为“mod\/mods\.json\.damaged-\d{8}_\d{6}”/);
  await screenshots(page, "damaged-store-notice");
  await dialog.getByRole("button", { name: "修复 MOD 库" }).click();
  await dialog.getByText("MOD 库已修复").waitFor();
  assert.match(await dialog.textContent(), /找回 2 个 MOD.*HD Sky（已启用）.*Night Sky/s);
  await screenshots(page, "damaged-store-repaired");
  await dialog.getByRole("button", { name: "确定" }).click();
  await page.locator("article.mod-card").nth(1).waitFor();
  assert.deepEqual(readJson(app.file("mod", "mods.json")).mods.map((mod) => [mod.id, mod.enabled]), [["hd_sky", true], ["night_sky", false]]);
  const aside = fs.readdirSync(app.file("mod")).filter((name) => name.startsWith("mods.json.damaged-"));
  assert.equal(aside.length, 1);
  assert.equal(fs.readFileSync(app.file("mod", aside[0]), "utf8"), '{"mods": [');
  assert.deepEqual(unexpectedProblems(app.problems), []);
});
