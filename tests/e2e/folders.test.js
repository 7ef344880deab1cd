// Journeys: scan and set the primary account; quick create; rename.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { startApp, screenshots, readJson, unexpectedProblems, programPath } = require("./harness");
const { makeGame, configuredGame, andThen, write } = require("./fixtures");

const TEN_GIB = 10 * 1024 ** 3;
const list = (folder) => fs.readdirSync(folder).sort();

test("scan shows sizes and marks, then keep one account and recycle the others after confirming", async (t) => {
  const options = configuredGame(["beta", "Alpha", "Gamma"], { Alpha: { "save.dat": "x".repeat(3000) } }, (work, game) => {
    // A sparse file: ten gibibytes by size, nothing on disk.
    const big = path.join(game.localData, "Gamma", "0000", "big.pak");
    write(big, "");
    fs.truncateSync(big, TEN_GIB);
  });
  const app = await startApp({ ...options, hash: "folders" });
  t.after(app.close);
  const { page } = app;
  const { game } = options;
  const rows = page.locator("#folders-body tr[data-folder]");

  // The first visit scans by itself; the order ignores letter case.
  await rows.nth(2).waitFor();
  assert.deepEqual(await rows.locator("td.folder-name").allTextContents(), ["Alpha", "beta", "Gamma"]);
  const gamma = rows.filter({ hasText: "Gamma" });
  assert.match(await gamma.textContent(), /10\.0 GB/);
  assert.match(await gamma.textContent(), /≥ 10 GB/);
  assert.doesNotMatch(await rows.filter({ hasText: "Alpha" }).textContent(), /≥ 10 GB/);
  assert.match(await rows.filter({ hasText: "Alpha" }).textContent(), /2\.93 KB/);
  assert.equal(await rows.locator(".badge-info").count(), 3, "every folder is in the account cache");
  await screenshots(page, "folders");

  // Primary account without recycling: confirmed, then only the account book changes.
  const alpha = rows.filter({ hasText: "Alpha" });
  const dialog = page.getByRole("dialog");
  const menuAction = async (row, folder, item) => {
    await row.getByRole("button", { name: `${folder} 的更多操作` }).click();
    await row.getByRole("menuitem", { name: item }).click();
  };
  await menuAction(alpha, "Alpha", "设为主账号…");
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /新建一个名为“主账号”的账号，账号文件夹为 Alpha/);
  await dialog.getByRole("button", { name: "设为主账号" }).click();
  await page.locator("#folders-message.msg-success").waitFor();
  assert.deepEqual(readJson(app.file("storehouse.json")).map((entry) => [entry.name, entry.original_file]), [["主账号", "Alpha"]]);
  assert.deepEqual(list(game.localData), ["Alpha", "Gamma", "beta"]);
  await alpha.locator(".badge-primary").waitFor();

  // A second primary account is warned about before it is made.
  await menuAction(rows.filter({ hasText: "beta" }), "beta", "设为主账号…");
  assert.match(await dialog.textContent(), /已有 1 个“主账号”（账号文件夹 Alpha）/);
  await dialog.getByRole("button", { name: "取消" }).click();
  assert.equal(readJson(app.file("storehouse.json")).length, 1);

  // Keeping only Alpha names every folder that goes, in both places, with sizes and the big one
  // marked; cancelling recycles nothing.
  await menuAction(alpha, "Alpha", "只保留此账号…");
  await dialog.waitFor();
  assert.deepEqual(await dialog.locator(".size-list .clip").allTextContents(), ["beta", "Gamma", "beta", "Gamma"]);
  assert.match(await dialog.locator(".size-list li.is-large").first().textContent(), /Gamma.*10\.0 GB.*≥ 10 GB/);
  assert.match(await dialog.textContent(), /LocalSave（.*）：2 个/);
  await dialog.getByRole("button", { name: "取消" }).click();
  assert.deepEqual(list(game.localData), ["Alpha", "Gamma", "beta"]);

  await menuAction(alpha, "Alpha", "只保留此账号…");
  await dialog.getByRole("button", { name: /移入回收站/ }).click();
  await page.locator("#folders-message.msg-success", { hasText: "移入回收站" }).waitFor();
  assert.match(await page.locator("#folders-message").textContent(), /LocalData 2 个.*LocalSave 2 个/s);
  assert.deepEqual(list(game.localData), ["Alpha"]);
  assert.deepEqual(list(game.localSave), ["Alpha"]);
  await page.waitForFunction(() => document.querySelectorAll("#folders-body tr[data-folder]").length === 1);
  assert.deepEqual(readJson(app.file("Account_name_cache.json")).folder_names, ["Alpha"]);
  assert.ok(readJson(app.file("storehouse.json")).every((entry) => entry.original_file === "Alpha"));
  assert.deepEqual(unexpectedProblems(app.problems), []);
});

test("quick create an account from a folder, and rename a folder with its LocalSave twin", async (t) => {
  let game;
  const app = await startApp({
    prepare: (work) => { game = makeGame(work, ["Alpha", "Beta", "Delta"]); },
    setup: async (api, work) => {
      await api("py_save_default_address", programPath(game.localData));
      await api("py_set_sync_game_settings", true);
      // Only Alpha is the game's current account folder.
      fs.writeFileSync(path.join(work, "Account_name_cache.json"), JSON.stringify({ last_update: "", folder_names: ["Alpha"] }));
    },
    hash: "folders",
  });
  t.after(app.close);
  const { page } = app;
  const rows = page.locator("#folders-body tr[data-folder]");
  await rows.nth(2).waitFor();
  const dialog = page.getByRole("dialog");

  // A cached folder cannot be turned into an entry.
  await rows.filter({ hasText: "Alpha" }).getByRole("button", { name: "Alpha 的更多操作" }).click();
  assert.equal(await rows.filter({ hasText: "Alpha" }).getByRole("menuitem", { name: /记入账号簿/ }).isDisabled(), true);
  await page.keyboard.press("Escape");

  // Quick create names what goes to the recycle bin and asks for the account's name.
  await rows.filter({ hasText: "Beta" }).getByRole("button", { name: "Beta 的更多操作" }).click();
  await rows.filter({ hasText: "Beta" }).getByRole("menuitem", { name: "记入账号簿并移入回收站…" }).click();
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /LocalData 中的 Beta.*LocalSave 中的 Beta/s);
  await dialog.getByLabel("账号名称").fill("二号");
  await dialog.getByRole("button", { name: "记入账号簿并移入回收站" }).click();
  await page.locator("#folders-message.msg-success").waitFor();
  assert.match(await page.locator("#folders-message").textContent(), /二号/);
  const book = readJson(app.file("storehouse.json"));
  assert.deepEqual(book.map((entry) => [entry.name, entry.original_file, entry.key]), [["二号", "Beta", ""]]);
  assert.deepEqual(list(game.localData), ["Alpha", "Delta"]);
  assert.deepEqual(list(game.localSave), ["Alpha", "Delta"]);

  // Rename: a name Windows refuses is caught in the dialog; a good one renames both twins.
  await rows.filter({ hasText: "Delta" }).getByRole("button", { name: "重命名 Delta" }).click();
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /LocalSave 同步已开启/);
  await dialog.getByLabel("Delta 的新名称").fill("a/b");
  await dialog.getByRole("button", { name: "重命名" }).click();
  await dialog.locator(".msg-error").waitFor();
  assert.deepEqual(list(game.localData), ["Alpha", "Delta"]);
  await dialog.getByLabel("Delta 的新名称").fill("Echo");
  await dialog.getByRole("button", { name: "重命名" }).click();
  // The earlier success message may still stand: the renamed row is the reply's sign.
  await rows.filter({ hasText: "Echo" }).waitFor();
  await page.locator("#folders-message.msg-success").waitFor();
  assert.deepEqual(list(game.localData), ["Alpha", "Echo"]);
  assert.deepEqual(list(game.localSave), ["Alpha", "Echo"]);

  // A rename onto an existing folder is refused inside the dialog, in the player's words, and
  // another name can be tried at once.
  await rows.filter({ hasText: "Alpha" }).getByRole("button", { name: "重命名 Alpha" }).click();
  await dialog.getByLabel("Alpha 的新名称").fill("Echo");
  await dialog.getByRole("button", { name: "重命名" }).click();
  const error = dialog.locator(".msg-error");
  await error.waitFor();
  assert.match(await error.textContent(), /已经有名为“Echo”的文件夹。请换一个名称/);
  assert.doesNotMatch(await error.textContent(), /\//, "no full path");
  assert.deepEqual(list(game.localData), ["Alpha", "Echo"]);
  await dialog.getByRole("button", { name: "取消" }).click();
  assert.deepEqual(unexpectedProblems(app.problems), []);
});

test("with no game folder set the section says so and leads to the settings", async (t) => {
  const app = await startApp({ hash: "folders" });
  t.after(app.close);
  const { page } = app;
  await page.locator("#folders-unset").waitFor();
  assert.equal(await page.locator("#folders-empty").isVisible(), false);
  assert.equal(await page.getByRole("button", { name: "扫描" }).isDisabled(), true);
  await page.getByRole("button", { name: "去设置" }).click();
  await page.locator("#view-settings").waitFor();
});

test("a rename carries the account book along, says so first, and a book entry whose folder is gone is marked", async (t) => {
  const options = andThen(configuredGame(["Alpha", "Beta"]), async (api) => {
    await api("py_save_account", "大号", "", "", "", "Alpha");
    await api("py_save_account", "旧号", "", "", "", "76561198000099999");
  });
  const app = await startApp({ ...options, hash: "accounts" });
  t.after(app.close);
  const { page } = app;
  const bookRow = (name) => page.locator("#accounts-body tr[data-id]", { hasText: name });

  // An entry whose folder is not in LocalData says so.
  await bookRow("旧号").locator(".badge", { hasText: "文件夹不存在" }).waitFor();
  assert.equal(await bookRow("大号").locator(".badge", { hasText: "文件夹不存在" }).count(), 0);

  await page.getByRole("button", { name: "账号文件夹" }).click();
  const rows = page.locator("#folders-body tr[data-folder]");
  await rows.nth(1).waitFor();
  const dialog = page.getByRole("dialog");
  await rows.filter({ hasText: "Alpha" }).getByRole("button", { name: "重命名 Alpha" }).click();
  await dialog.waitFor();
  assert.match(await dialog.textContent(), /账号簿中记录此文件夹的 1 个账号（“大号”）会改为记录新名称/);
  await screenshots(page, "folders-rename-with-book");
  // A refusal leaves the dialog's own button as it was.
  await dialog.getByLabel("Alpha 的新名称").fill("Beta");
  await dialog.getByRole("button", { name: "重命名" }).click();
  await dialog.locator(".msg-error").waitFor();
  assert.equal(await page.locator("#dialog-ok").textContent(), "重命名");
  await dialog.getByLabel("Alpha 的新名称").fill("Alpha2");
  await dialog.getByRole("button", { name: "重命名" }).click();
  await page.locator("#folders-message.msg-success", { hasText: "账号簿中的 1 个账号已随之更新" }).waitFor();
  assert.deepEqual(readJson(app.file("storehouse.json")).map((entry) => entry.original_file), ["Alpha2", "76561198000099999"]);

  // Both other sections show the new name at once, without a reload.
  await page.getByRole("button", { name: "账号簿" }).click();
  await bookRow("大号").getByText("Alpha2").waitFor();
  assert.equal(await bookRow("大号").locator(".badge", { hasText: "文件夹不存在" }).count(), 0);
  await page.getByRole("button", { name: "设置" }).click();
  await page.locator("#settings-cache-list .chip", { hasText: "Alpha2" }).waitFor();
  assert.equal(await page.locator("#settings-cache-list .chip-missing").count(), 0);
  assert.equal(await page.locator("#settings-uncached").isVisible(), false);
  assert.deepEqual(unexpectedProblems(app.problems), []);
});

test("a folder the book already records keeps that entry: no second primary account", async (t) => {
  const options = andThen(configuredGame(["main", "B", "C"]), async (api) => {
    await api("py_save_account", "主账号", "", "", "", "main");
    await api("py_save_account", "二号", "", "", "", "B");
  });
  const app = await startApp({ ...options, hash: "folders" });
  t.after(app.close);
  const { page } = app;
  const { game } = options;
  const rows = page.locator("#folders-body tr[data-folder]");
  await rows.nth(2).waitFor();
  const dialog = page.getByRole("dialog");
  const book = () => readJson(app.file("storehouse.json")).map((entry) => [entry.name, entry.original_file]);
  const menuAction = async (folder, item) => {
    const row = rows.filter({ has: page.locator(`[title="${folder}"]`) });
    await row.getByRole("button", { name: `${folder} 的更多操作` }).click();
    await row.getByRole("menuitem", { name: item }).click();
    await dialog.waitFor();
  };

  // Already the primary account: said, and nothing is offered that would make a second one.
  await menuAction("main", "设为主账号…");
  assert.match(await dialog.textContent(), /main 已经是主账号：账号簿中的“主账号”（ID 1）记录了它/);
  assert.equal(await dialog.getByRole("button", { name: "取消" }).isVisible(), false);
  await dialog.getByRole("button", { name: "好" }).click();

  // Recorded by another entry: keeping that one is offered first.
  await menuAction("B", "设为主账号…");
  assert.match(await dialog.textContent(), /账号簿中的“二号”（ID 2）已经记录了这个文件夹/);
  await dialog.getByRole("button", { name: "保留“二号”（ID 2），不新建" }).click();
  await page.locator("#folders-message.msg-info", { hasText: "账号簿没有改动" }).waitFor();
  assert.deepEqual(book(), [["主账号", "main"], ["二号", "B"]]);

  // Keeping only the primary folder keeps its entry, and the others go.
  await menuAction("main", "只保留此账号…");
  assert.match(await dialog.textContent(), /账号簿不变：“主账号”（ID 1）已经记录了 main，不会再新建账号/);
  await dialog.getByRole("button", { name: /移入回收站/ }).click();
  await page.locator("#folders-message.msg-success", { hasText: "已只保留 main" }).waitFor();
  assert.deepEqual(fs.readdirSync(game.localData), ["main"]);
  assert.deepEqual(book(), [["主账号", "main"], ["二号", "B"]]);
  assert.deepEqual(unexpectedProblems(app.problems), []);
});
