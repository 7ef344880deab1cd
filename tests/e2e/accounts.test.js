// Journey: add, edit and delete an account in the account book.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { startApp, screenshots, readJson, unexpectedProblems } = require("./harness");
const { configuredGame, andThen } = require("./fixtures");

const SECRET = "s3cret-密码";

test("add an account with a masked credential, edit every field in a dialog, copy, search, delete after confirming", async (t) => {
  const app = await startApp({ hash: "accounts" });
  t.after(app.close);
  const { page } = app;
  const book = app.file("storehouse.json");
  await page.locator("#accounts-empty").waitFor();

  // A name is required; nothing is written without one.
  await page.getByRole("button", { name: "添加账号", exact: true }).click();
  await page.locator("#account-form-message.msg-error").waitFor();
  assert.deepEqual(readJson(book), []);

  // The credential is typed masked and shown only on request.
  await page.getByRole("textbox", { name: "名称", exact: true }).fill("大号");
  await page.getByRole("textbox", { name: "Steam 账号" }).fill("player_one");
  const key = page.getByLabel("密码", { exact: true });
  await key.fill(SECRET);
  assert.equal(await key.getAttribute("type"), "password");
  await page.locator("#account-key-toggle").click();
  assert.equal(await key.getAttribute("type"), "text");
  await page.locator("#account-key-toggle").click();
  assert.equal(await key.getAttribute("type"), "password");
  await page.getByRole("textbox", { name: "备注", exact: true }).fill("主力");
  await page.getByRole("combobox", { name: "账号文件夹" }).fill("Alpha");
  await page.getByRole("button", { name: "添加账号", exact: true }).click();
  await page.locator("#account-form-message.msg-success").waitFor();
  assert.equal(await key.inputValue(), "", "the form is cleared after adding");

  const row = page.locator("#accounts-body tr[data-id]").filter({ hasText: "大号" });
  await row.waitFor();
  assert.doesNotMatch(await row.textContent(), new RegExp(SECRET));
  await row.getByRole("button", { name: "显示" }).click();
  assert.match(await row.textContent(), new RegExp(SECRET));

  const stored = readJson(book);
  assert.equal(stored.length, 1);
  assert.equal(stored[0].name, "大号");
  assert.equal(stored[0].original_file, "Alpha");
  assert.ok(!fs.readFileSync(book, "utf8").includes(SECRET), "the credential is not stored in the clear");

  // Every field is edited in one dialog; only what changed is written.
  const dialog = page.getByRole("dialog");
  await row.getByRole("button", { name: "编辑账号 大号" }).click();
  await dialog.waitFor();
  assert.equal(await dialog.getByLabel("密码").inputValue(), SECRET);
  await dialog.getByLabel("备注").fill("周末再玩");
  await dialog.getByLabel("Steam 账号").fill("steam_big");
  await dialog.getByRole("button", { name: "保存" }).click();
  await page.locator("#accounts-body .msg-row .msg-success").waitFor();
  assert.match(await row.textContent(), /周末再玩/);
  assert.deepEqual([readJson(book)[0].Remark, readJson(book)[0].steam, readJson(book)[0].original_file], ["周末再玩", "steam_big", "Alpha"]);
  assert.ok(!fs.readFileSync(book, "utf8").includes(SECRET), "the credential stays protected after an edit");

  // Escape leaves the dialog without saving; a folder path is refused inside it.
  await row.getByRole("button", { name: "编辑账号 大号" }).click();
  await dialog.getByLabel("备注").fill("不要保存");
  await dialog.getByLabel("备注").press("Escape");
  assert.equal(readJson(book)[0].Remark, "周末再玩");
  await row.getByRole("button", { name: "编辑账号 大号" }).click();
  await dialog.getByLabel("账号文件夹").fill("a/b");
  await dialog.getByRole("button", { name: "保存" }).click();
  await dialog.locator(".msg-error").waitFor();
  await dialog.getByRole("button", { name: "取消" }).click();
  assert.equal(readJson(book)[0].original_file, "Alpha");

  // The Steam account and the credential are one click from the clipboard.
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  await row.getByRole("button", { name: "复制 大号 的 Steam 账号" }).click();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "steam_big");
  await row.getByRole("button", { name: "复制 大号 的密码" }).click();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), SECRET);

  await page.getByRole("textbox", { name: "名称", exact: true }).fill("小号");
  await page.getByRole("button", { name: "添加账号", exact: true }).click();
  await page.locator("#accounts-body tr[data-id]").nth(1).waitFor();
  await screenshots(page, "accounts");

  // Search and sort.
  await page.getByRole("searchbox", { name: "搜索账号" }).fill("周末");
  await page.waitForFunction(() => document.querySelectorAll("#accounts-body tr[data-id]").length === 1);
  await page.getByRole("searchbox", { name: "搜索账号" }).fill("");
  await page.locator("#accounts-sort").selectOption("name");
  assert.deepEqual(await page.locator("#accounts-body tr[data-id] td:nth-child(2)").allTextContents(), ["大号", "小号"]);

  // Deleting asks first, naming the account; cancelling keeps it.
  await row.getByRole("button", { name: "删除账号 大号" }).click();
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /大号/);
  await dialog.getByRole("button", { name: "取消" }).click();
  assert.equal(readJson(book).length, 2);

  await row.getByRole("button", { name: "删除账号 大号" }).click();
  await dialog.getByRole("button", { name: "删除" }).click();
  await page.locator("#accounts-message.msg-success").waitFor();
  await row.waitFor({ state: "detached" });
  assert.deepEqual(readJson(book).map((entry) => entry.name), ["小号"]);
  assert.deepEqual(unexpectedProblems(app.problems), []);
});

test("an account that is already gone shows the back end's reason in its row", async (t) => {
  const app = await startApp({ hash: "accounts" });
  t.after(app.close);
  const { page } = app;
  await app.api("py_save_account", "旧号", "", "", "", "");
  await page.getByRole("button", { name: "刷新" }).click();
  const row = page.locator("#accounts-body tr[data-id]").filter({ hasText: "旧号" });
  await row.waitFor();
  // Someone else removed it meanwhile: the delete is refused and says why.
  fs.writeFileSync(app.file("storehouse.json"), "[]");
  await row.getByRole("button", { name: "删除账号 旧号" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "删除" }).click();
  await page.locator("#accounts-body .msg-row .msg-error").waitFor();
  assert.match(await page.locator("#accounts-body .msg-row").textContent(), /未找到ID为 1 的账号/);
});

test("folder ids keep their tail, columns take the width their content needs, and a folder LocalData lacks is said", async (t) => {
  const options = andThen(configuredGame(["76561198000012345", "76561198000067890"]), async (api) => {
    await api("py_save_account", "一个名字比较长的账号", "steam_main", "pw", "", "76561198000012345");
    await api("py_save_account", "二号", "", "", "", "76561198000067890");
  });
  const app = await startApp({ ...options, hash: "accounts" });
  t.after(app.close);
  const { page } = app;
  await page.setViewportSize({ width: 1024, height: 640 });
  const rows = page.locator("#accounts-body tr[data-id]");
  await rows.nth(1).waitFor();
  await page.waitForTimeout(200);
  // The two ids differ only at the end: both ends show.
  for (const [index, tail] of [[0, "012345"], [1, "067890"]]) {
    const cell = rows.nth(index).locator(".col-folder");
    assert.equal(await cell.locator(".clip-tail").textContent(), tail);
    const [tailBox, cellBox] = [await cell.locator(".clip-tail").boundingBox(), await cell.boundingBox()];
    assert.ok(tailBox.x + tailBox.width <= cellBox.x + cellBox.width, "the tail is inside the cell");
    assert.equal(await cell.locator(".clip-middle").getAttribute("title"), index ? "76561198000067890" : "76561198000012345");
  }
  // The name fits whole while the table fits the window.
  const name = rows.first().locator("td:nth-child(2) .clip");
  assert.ok(await name.evaluate((node) => node.scrollWidth <= node.clientWidth + 1), "the name is not cut");
  const overflow = await page.locator("#accounts-table").evaluate((table) => table.scrollWidth - table.parentElement.clientWidth);
  assert.ok(overflow <= 1, `the table overflows by ${overflow} px`);
  // Empty fields show the same mark.
  assert.deepEqual(await rows.nth(1).locator(".muted").allTextContents(), ["—", "—", "—"]);

  // A folder LocalData lacks: said while typing, and the entry is added with a warning.
  await page.getByRole("textbox", { name: "名称", exact: true }).fill("三号");
  await page.getByRole("combobox", { name: "账号文件夹" }).fill("7656119800001234");
  await page.locator("#account-form-message.msg-info", { hasText: "LocalData 中没有名为“7656119800001234”的文件夹" }).waitFor();
  await page.getByRole("button", { name: "添加账号", exact: true }).click();
  await page.locator("#account-form-message.msg-warn", { hasText: "请检查文件夹名是否写对" }).waitFor();
  await rows.filter({ hasText: "三号" }).locator(".badge", { hasText: "文件夹不存在" }).waitFor();

  // The example record, once it records a folder, is marked as the primary account; "主账号"
  // says so by its name alone.
  await app.api("py_save_account", "示例账号", "", "", "", "76561198000012345");
  await app.api("py_save_account", "主账号", "", "", "", "76561198000067890");
  await page.locator("#accounts-reload").click();
  await rows.filter({ hasText: "示例账号" }).locator(".cell-name .badge", { hasText: "主账号" }).waitFor();
  assert.equal(await rows.filter({ hasText: "主账号" }).filter({ hasNotText: "示例账号" }).locator(".cell-name .badge").count(), 0);
  assert.deepEqual(unexpectedProblems(app.problems), []);
});
