// The Windows program where the WebView2 runtime is missing (as under Wine, which has no
// Edge or Chrome either): the page is served on loopback behind a secret of this start, its
// address goes to standard output, and a browser that opens it gets the whole page.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");
const { REPO } = require("../harness");

const FOLDER = process.env.MORVIK_PROGRAM_FOLDER;
const CHROMIUM = process.env.MORVIK_CHROMIUM || "/usr/bin/chromium";

// A portable copy: the program, its shell client and the page, and the file "portable".
function portableCopy() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "morvik-portable-"));
  fs.copyFileSync(path.join(FOLDER, "morvik.exe"), path.join(home, "morvik.exe"));
  fs.cpSync(path.join(FOLDER, "shell"), path.join(home, "shell"), { recursive: true });
  fs.cpSync(path.join(REPO, "web"), path.join(home, "web"), {
    recursive: true,
    filter: (source) => path.basename(source) !== "morvik_shell.js",
  });
  fs.writeFileSync(path.join(home, "portable"), "");
  return home;
}

function waitForAddress(child, output, timeoutMs) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => finish(new Error(`no page address after ${timeoutMs} ms:\n${output.text}`)), timeoutMs);
    const check = () => {
      const found = /页面地址: (http:\/\/127\.0\.0\.1:\d+\/\?key=([0-9a-f]{64}))/.exec(output.text);
      if (found) finish(null, { address: found[1], secret: found[2] });
    };
    const onExit = (code) => finish(new Error(`the program exited with ${code}:\n${output.text}`));
    function finish(error, value) {
      clearTimeout(timer);
      child.stdout.off("data", check);
      child.off("exit", onExit);
      if (error) reject(error); else resolve(value);
    }
    child.stdout.on("data", check);
    child.on("exit", onExit);
  });
}

test("without WebView2 the page opens in a browser with the secret and nowhere without it",
  { skip: !FOLDER && "needs the Windows program (scripts/test-windows)" }, async (t) => {
    const home = portableCopy();
    // Started from another folder: a portable copy still keeps its data beside itself.
    const elsewhere = fs.mkdtempSync(path.join(os.tmpdir(), "morvik-elsewhere-"));
    const output = { text: "" };
    const program = spawn("wine", [path.join(home, "morvik.exe")], { cwd: elsewhere, stdio: ["ignore", "pipe", "pipe"] });
    program.stdout.on("data", (chunk) => { output.text += chunk; });
    program.stderr.on("data", (chunk) => { output.text += chunk; });
    t.after(async () => {
      if (program.exitCode === null && program.signalCode === null) {
        const exited = new Promise((resolve) => program.once("exit", resolve));
        program.kill("SIGTERM");
        await exited;
      }
      // Wine's helpers may hold the pipes open after the program is gone.
      program.stdout.destroy();
      program.stderr.destroy();
      fs.rmSync(home, { recursive: true, force: true });
      fs.rmSync(elsewhere, { recursive: true, force: true });
    });

    const { address, secret } = await waitForAddress(program, output, 90000);
    const base = new URL(address).origin + "/";

    // Without the secret nothing is served and no call runs.
    assert.equal((await fetch(base + "index.html")).status, 403);
    const call = await fetch(base + "api/py_get_mods", { method: "POST", body: "[]" });
    assert.equal(call.status, 403);
    const wrongKey = await fetch(base + "?key=" + "0".repeat(64));
    assert.equal(wrongKey.status, 403);

    // The secret reaches standard output once, on the address line, never a log line.
    const lines = output.text.split(/\r?\n/).filter((line) => line.includes(secret));
    assert.deepEqual(lines.map((line) => line.startsWith("页面地址: ")), [true]);

    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "morvik-chromium-"));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM, headless: true, args: ["--headless", "--no-sandbox", "--disable-gpu"],
      viewport: { width: 1300, height: 700 }, locale: "zh-CN",
    });
    t.after(async () => {
      await context.close().catch(() => {});
      fs.rmSync(profile, { recursive: true, force: true });
    });
    const page = context.pages()[0] || await context.newPage();
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.goto(address);
    // A fresh working folder opens on the settings, filled in by a call to the back end.
    await page.getByRole("heading", { name: "设置", level: 1 }).waitFor({ timeout: 30000 });
    await page.waitForFunction(() => document.querySelector("#settings-current-localdata")?.textContent === "未设置");
    assert.deepEqual(problems, []);

    // The working folder is the program's own folder, not the one it was started from.
    assert.ok(fs.existsSync(path.join(home, "storehouse.json")));
    assert.ok(!fs.existsSync(path.join(elsewhere, "storehouse.json")));
  });
