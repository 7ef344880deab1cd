// Journey: a game that holds an account's file open keeps the mods as they are until it ends.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { spawn } = require("node:child_process");
const { startApp, screenshots, readJson, unexpectedProblems } = require("./harness");
const { configuredGame, makeModZip } = require("./fixtures");

// A Linux process ("sleep") that holds file open, as a running game holds its saves; resolves
// once the file is open.
async function holdOpen(file) {
  const child = spawn("sh", ["-c", 'exec 3<"$1"; exec sleep 600', "sh", file], { stdio: "ignore" });
  const real = fs.realpathSync(file);
  const held = () => {
    try {
      return fs.readdirSync(`/proc/${child.pid}/fd`).some((fd) => fs.readlinkSync(`/proc/${child.pid}/fd/${fd}`) === real);
    } catch {
      return false;
    }
  };
  const stop = () => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once("exit", resolve);
    child.kill("SIGTERM");
  });
  for (let i = 0; i < 200 && !held(); i++) await new Promise((resolve) => setTimeout(resolve, 25));
  // The shell has become sleep once its comm says so.
  for (let i = 0; i < 200 && fs.readFileSync(`/proc/${child.pid}/comm`, "utf8").trim() !== "sleep"; i++) {
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.equal(held(), true, "the stand-in game did not open its file");
  return stop;
}

test("enabling while the game holds an account's file open names the game and changes nothing",
  { skip: process.env.MORVIK_UNDER_WINE ? "the Windows program cannot see Linux processes" : false }, async (t) => {
    let zip;
    const options = configuredGame(["Alpha", "Beta"], { Beta: { "save.dat": "save", "sky.dds": "game sky" } }, (work) => {
      zip = makeModZip(work, "hd.zip", { name: "HD Sky", files: { "sky.dds": "hd" } });
    });
    const app = await startApp({ ...options, hash: "mods" });
    t.after(app.close);
    const { page } = app;
    const sky = () => fs.readFileSync(path.join(options.game.localData, "Beta", "0000", "sky.dds"), "utf8");
    await page.locator("#mods-file").setInputFiles(zip);
    const card = page.locator("article.mod-card", { has: page.getByRole("heading", { name: "HD Sky" }) });
    await card.waitFor();

    const stopGame = await holdOpen(path.join(options.game.localData, "Beta", "0000", "save.dat"));
    t.after(stopGame);
    await card.getByRole("button", { name: "启用 HD Sky" }).click();
    await card.locator(".msg-error").waitFor();
    assert.equal(await card.locator(".msg-error .msg-text").textContent(), "启用失败：游戏正在运行（sleep），请先退出游戏再操作");
    assert.equal(await card.locator(".msg-error .msg-text").isVisible(), true);
    assert.equal(sky(), "game sky");
    assert.equal(readJson(app.file("mod", "mods.json")).mods[0].enabled, false);
    assert.match(await card.textContent(), /未启用/);
    await screenshots(page, "running-game");

    // Once the game has ended, the same click enables the mod.
    await stopGame();
    await card.getByRole("button", { name: "启用 HD Sky" }).click();
    await card.locator(".msg-success", { hasText: "已启用" }).waitFor();
    assert.equal(sky(), "hd");
    assert.deepEqual(unexpectedProblems(app.problems), []);
  });
