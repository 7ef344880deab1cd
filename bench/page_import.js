// The import of many small zips through the page (headless Chromium, the file picker, the
// page's own queue) against the same imports called straight on the back end from the same
// browser (its shell client, none of the page's work), and those against the same calls from
// node, each into a fresh library of its own bridge. Prints "PAGE BROWSER NODE" in seconds, the
// round whose page-to-browser ratio is best.
// node page_import.js WORK PORT_PAGE PORT_DIRECT COUNT ROUNDS
"use strict";
const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require(path.join(__dirname, "..", "tests", "e2e", "node_modules", "playwright-core"));

const [work, pagePort, directPort, count, rounds] = process.argv.slice(2);
const BIN = process.env.MORVIK_BIN;
const WEB = path.join(__dirname, "..", "web");
const ACCOUNTS = ["A", "B", "C", "D"];

// The game (four cached accounts, each holding half of the files the mods replace) and the zips.
function prepare() {
  fs.rmSync(work, { recursive: true, force: true });
  const zips = path.join(work, "zips");
  fs.mkdirSync(zips, { recursive: true });
  for (let index = 0; index < Number(count); index += 1) {
    const source = path.join(work, "source");
    fs.rmSync(source, { recursive: true, force: true });
    fs.mkdirSync(path.join(source, "0000", "data"), { recursive: true });
    fs.writeFileSync(path.join(source, "mod.json"), JSON.stringify({ name: `Small Mod ${index}`, txt: "bench" }));
    for (let file = 0; file < 4; file += 1) fs.writeFileSync(path.join(source, "0000", "data", `m${index}_${file}.txt`), "x".repeat(1024));
    execFileSync("zip", ["-q", "-r", path.join(zips, `small_${String(index).padStart(3, "0")}.zip`), "."], { cwd: source });
  }
  fs.rmSync(path.join(work, "source"), { recursive: true, force: true });
  return fs.readdirSync(zips).sort().map((name) => path.join(zips, name));
}

// A working folder with the game chosen and cached, and a bridge serving it.
async function startBridge(name, port) {
  const app = path.join(work, name);
  fs.rmSync(app, { recursive: true, force: true });
  fs.cpSync(WEB, path.join(app, "web"), { recursive: true, filter: (source) => path.basename(source) !== "morvik_shell.js" });
  for (const account of ACCOUNTS) {
    fs.mkdirSync(path.join(app, "game", "LocalData", account, "0000", "data"), { recursive: true });
    for (let index = 0; index < Number(count); index += 2) fs.writeFileSync(path.join(app, "game", "LocalData", account, "0000", "data", `m${index}_0.txt`), "game");
    fs.mkdirSync(path.join(app, "game", "LocalSave", account), { recursive: true });
  }
  const bridge = spawn(path.join(BIN, "morvik_bridge"), [String(port)], { cwd: app, env: { ...process.env, XDG_DATA_HOME: path.join(app, ".user") }, stdio: ["ignore", "pipe", "inherit"] });
  let output = "";
  bridge.stdout.on("data", (chunk) => { output += chunk; });
  while (!/测试桥已就绪/.test(output)) {
    if (bridge.exitCode !== null) throw new Error("bridge ended: " + output);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  bridge.stdout.removeAllListeners("data");
  bridge.stdout.resume();
  const url = `http://127.0.0.1:${port}/`;
  const call = async (callName, ...args) => {
    const reply = await (await fetch(`${url}api/${callName}`, { method: "POST", body: JSON.stringify(args) })).json();
    if (reply.status !== "success") throw new Error(`${callName}: ${reply.message}`);
    return reply.data;
  };
  await call("py_save_default_address", path.join(app, "game", "LocalData"));
  await call("py_get_folder_names_from_default_address");
  return { url, call, stop: () => new Promise((resolve) => { bridge.once("exit", resolve); bridge.kill("SIGTERM"); }) };
}

const dataUrl = (zip) => "data:application/zip;base64," + fs.readFileSync(zip).toString("base64");

async function fromNode(zips) {
  const bridge = await startBridge("node", directPort);
  try {
    const start = process.hrtime.bigint();
    for (const zip of zips) {
      const data = await bridge.call("py_upload_mod", path.basename(zip), dataUrl(zip), false);
      if (data.status !== "ok") throw new Error("import: " + JSON.stringify(data));
    }
    return Number(process.hrtime.bigint() - start) / 1e9;
  } finally {
    await bridge.stop();
  }
}

// The same calls from the browser's own context, one after another, contents read beforehand.
async function fromBrowser(zips, browser) {
  const bridge = await startBridge("browser", directPort);
  const page = await browser.newPage();
  try {
    await page.goto(bridge.url + "#settings");
    await page.waitForFunction(() => window.morvik && window.morvik.api);
    const calls = zips.map((zip) => [path.basename(zip), dataUrl(zip)]);
    return await page.evaluate(async (list) => {
      const start = performance.now();
      for (const [name, content] of list) {
        const reply = await window.morvik.api.py_upload_mod(name, content, false);
        if (reply.status !== "success" || reply.data.status !== "ok") throw new Error("import: " + JSON.stringify(reply));
      }
      return (performance.now() - start) / 1000;
    }, calls);
  } finally {
    await page.close();
    await bridge.stop();
  }
}

async function throughPage(zips, browser) {
  const bridge = await startBridge("page", pagePort);
  const page = await browser.newPage({ viewport: { width: 1300, height: 700 } });
  try {
    await page.goto(bridge.url + "#mods");
    await page.locator("#mods-empty").waitFor();
    const start = process.hrtime.bigint();
    await page.locator("#mods-file").setInputFiles(zips);
    await page.locator("#mods-message", { hasText: `已导入 ${zips.length} 个` }).waitFor({ timeout: 600000 });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    const shown = await page.locator("#mods-grid [data-mod-id]").count();
    if (shown !== zips.length) throw new Error(`the page shows ${shown} mods`);
    return seconds;
  } finally {
    await page.close();
    await bridge.stop();
  }
}

(async () => {
  const zips = prepare();
  const browser = await chromium.launch({ executablePath: process.env.MORVIK_CHROMIUM || "/usr/bin/chromium", headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"] });
  let best = null;
  try {
    for (let round = 0; round < Number(rounds); round += 1) {
      const times = [await throughPage(zips, browser), await fromBrowser(zips, browser), await fromNode(zips)];
      if (!best || times[0] / times[1] < best[0] / best[1]) best = times;
    }
  } finally {
    await browser.close();
  }
  console.log(best.map((seconds) => seconds.toFixed(3)).join(" "));
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
