// Journeys: long names in the tables at 1024 px keep every action in view; narrow windows fold
// the sidebar and wrap the forms; screenshots of each section at 1300 x 700 and 1024 x 640.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startApp, startCatalogue, screenshots, unexpectedProblems } = require("./harness");
const { configuredGame, andThen, makeModZip, rivalSkies, upload } = require("./fixtures");

const LONG_FOLDER = "account_" + "very_long_folder_name_".repeat(6) + "end";
const LONG_NAME = "一个名字非常非常长的游戏账号".repeat(4);
const LONG_REMARK = "这是一段很长的备注，".repeat(20);

// Every action button of the rows lies inside the window and inside its table.
async function actionsInView(page, rowSelector) {
  return page.evaluate((selector) => {
    const problems = [];
    for (const row of document.querySelectorAll(selector)) {
      const table = row.closest("table").getBoundingClientRect();
      // The buttons on show; a closed menu's items are not.
      for (const button of row.querySelectorAll(".col-actions button:not(.menu-item)")) {
        const box = button.getBoundingClientRect();
        if (box.right > window.innerWidth || box.right > table.right + 1 || box.width === 0) problems.push(button.textContent + " " + box.right);
      }
    }
    return problems;
  }, rowSelector);
}

test("long names are cut with an ellipsis and every action stays in view at 1024 px", async (t) => {
  const options = configuredGame(["Alpha", LONG_FOLDER, "Gamma"]);
  const setup = options.setup;
  options.setup = async (api, work) => {
    await setup(api, work);
    await api("py_save_account", LONG_NAME, "steam_" + "x".repeat(60), "secret", LONG_REMARK, LONG_FOLDER);
    await api("py_set_primary_account", "Alpha", false);
  };
  const app = await startApp({ ...options, hash: "folders" });
  t.after(app.close);
  const { page } = app;
  await page.setViewportSize({ width: 1024, height: 640 });

  const rows = "#folders-body tr[data-folder]";
  await page.locator(rows).nth(2).waitFor();
  assert.equal(await page.locator("body").evaluate((body) => body.classList.contains("sidebar-folded")), true);
  assert.deepEqual(await actionsInView(page, rows), []);
  const long = page.locator(rows).filter({ hasText: "very_long" });
  // Cut on screen, whole in the hover text and to screen readers.
  const clip = long.locator(".clip");
  assert.equal(await clip.getAttribute("title"), LONG_FOLDER);
  assert.equal(await clip.textContent(), LONG_FOLDER);
  assert.ok(await clip.evaluate((node) => node.scrollWidth > node.clientWidth), "the long name is cut");
  // The primary account's folder is marked; the row menu holds the rarer actions.
  assert.match(await page.locator(rows).filter({ hasText: "Alpha" }).textContent(), /主账号/);
  await long.getByRole("button", { name: `${LONG_FOLDER} 的更多操作` }).click();
  const menu = long.getByRole("menu");
  await menu.waitFor();
  assert.deepEqual(await menu.locator(".menu-label").allTextContents(), ["设为主账号…", "记入账号簿并移入回收站…", "只保留此账号…"]);
  // Why the cached folder cannot be recorded stands in text, not only in a tooltip.
  assert.match(await menu.getByRole("menuitem", { name: /记入账号簿/ }).textContent(), /不可用：这是账号缓存中的当前账号文件夹/);
  const menuBox = await menu.boundingBox();
  assert.ok(menuBox.x >= 0 && menuBox.x + menuBox.width <= 1024, "the menu opens inside the window");
  await page.keyboard.press("Escape");
  assert.equal(await menu.isVisible(), false);
  await screenshots(page, "folders-1024");

  await page.getByRole("button", { name: "账号簿" }).click();
  const accountRows = "#accounts-body tr[data-id]";
  await page.locator(accountRows).first().waitFor();
  assert.deepEqual(await actionsInView(page, accountRows), []);
  const height = await page.locator(accountRows).first().evaluate((row) => row.getBoundingClientRect().height);
  assert.ok(height < 60, `a row with a long remark is ${height} px high`);
  assert.equal(await page.locator(accountRows).first().locator(".col-remark .clip").getAttribute("title"), LONG_REMARK);
  // No horizontal scroll bar: the table fits its card.
  const overflow = await page.locator("#accounts-table").evaluate((table) => table.scrollWidth - table.parentElement.clientWidth);
  assert.ok(overflow <= 1, `the table overflows by ${overflow} px`);
  await screenshots(page, "accounts-1024");
  assert.deepEqual(unexpectedProblems(app.problems), []);
});

test("each section at 1300 x 700 and 1024 x 640, and the account form at 800 px", async (t) => {
  // Every section with something in it: a book, a large folder and one the cache lacks, mods
  // that conflict (one enabled), and the test catalogue.
  let catalogue;
  t.after(async () => {
    if (catalogue) await catalogue.stop();
  });
  const options = andThen(configuredGame(["76561198000000001", "76561198000000002", "Beta"], {}, async (work, game) => {
    rivalSkies(work);
    makeModZip(work, "ui.zip", { name: "Clear UI", txt: "更清爽的界面字体与布局。", files: { "ui/font.ttf": "f" } });
    const big = path.join(game.localData, "76561198000000002", "0000", "big.pak");
    fs.writeFileSync(big, "");
    fs.truncateSync(big, 12 * 1024 ** 3);
    catalogue = await startCatalogue(work);
    fs.writeFileSync(path.join(work, "deployment.json"), catalogue.deployment());
  }), async (api, work) => {
    await api("py_save_account", "主账号", "main_steam", "secret", "", "76561198000000001");
    await api("py_save_account", "小号", "alt_steam", "", "周末用", "76561198000000002");
    await api("py_save_account", "旧号", "", "", "", "76561198000099999");
    const [hd] = await Promise.all(["hd.zip", "night.zip", "ui.zip"].map((zip) => upload(api, path.join(work, zip))));
    await api("py_toggle_mod", hd.mod.id, true);
    fs.mkdirSync(path.join(options.game.localData, "Gamma", "0000"), { recursive: true });
  });
  const app = await startApp({ ...options, hash: "settings" });
  t.after(app.close);
  const { page } = app;
  await page.locator("#settings-cache-list .chip").nth(2).waitFor();
  const ready = {
    settings: "#settings-uncached:not([hidden])",
    accounts: "#accounts-body tr[data-id] >> nth=2",
    folders: "#folders-body tr[data-folder] >> nth=3",
    mods: "#mods-grid [data-mod-id] >> nth=2",
    catalogue: "#catalogue-grid article >> nth=5",
  };
  for (const [width, height] of [[1300, 700], [1024, 640]]) {
    await page.setViewportSize({ width, height });
    for (const section of Object.keys(ready)) {
      await page.locator(`.nav-item[data-view="${section}"]`).click();
      await page.locator(ready[section]).waitFor();
      await page.waitForTimeout(300);
      await screenshots(page, `section-${section}-${width}`);
    }
  }
  // At 800 px the credential field keeps a usable width and the sidebar shows icons.
  await page.setViewportSize({ width: 800, height: 600 });
  await page.locator('.nav-item[data-view="accounts"]').click();
  const field = await page.locator("#account-key").boundingBox();
  assert.ok(field.width >= 120, `the credential field is ${field.width} px wide`);
  const sidebar = await page.locator(".sidebar").boundingBox();
  assert.ok(sidebar.width <= 64, `the folded sidebar is ${sidebar.width} px wide`);
  // The fold is the player's to undo.
  await page.getByRole("button", { name: "展开侧边栏" }).click();
  assert.ok((await page.locator(".sidebar").boundingBox()).width > 150);
  // Previews not yet cached come from the catalogue itself, whose authority the browser lacks.
  assert.deepEqual(unexpectedProblems(app.problems).filter((text) => !/net::ERR_CERT_AUTHORITY_INVALID/.test(text)), []);
});
