// Page-test harness: a fresh working folder with a copy of web/, morvik_bridge
// started in it, and headless Chromium (Debian's) at 1300 x 700 on the page.
"use strict";
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const REPO = path.resolve(__dirname, "..", "..");
const BRIDGE = process.env.MORVIK_BRIDGE || path.join(REPO, "build", "debug", "bin", "morvik_bridge");
const CATALOGUE = process.env.MORVIK_CATALOGUE || path.join(REPO, "build", "debug", "bin", "morvik_catalogue");
const CHROMIUM = process.env.MORVIK_CHROMIUM || "/usr/bin/chromium";
const SCREENSHOTS = path.join(__dirname, "screenshots");
const CHROMIUM_FLAGS = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

// A path of this machine as the program names it: the same under Linux; under Wine (the
// Windows program's tests) the Z: drive with backslashes.
function programPath(unixPath) {
  return process.env.MORVIK_UNDER_WINE ? "Z:" + unixPath.replace(/\//g, "\\") : unixPath;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Stops a child process with SIGTERM and waits for it, once.
function stopper(child) {
  return async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    await exited;
  };
}

function waitForLine(child, output, pattern, timeoutMs) {
  const name = path.basename(child.spawnfile);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => done(new Error(`${name} not ready after ${timeoutMs} ms:\n${output.text}`)), timeoutMs);
    const check = () => { if (pattern.test(output.text)) done(); };
    const onExit = (code) => done(new Error(`${name} exited with ${code}:\n${output.text}`));
    function done(error) {
      clearTimeout(timer);
      child.stdout.off("data", check);
      child.off("exit", onExit);
      if (error) reject(error); else resolve();
    }
    child.stdout.on("data", check);
    child.on("exit", onExit);
    check();
  });
}

// Starts the test catalogue (HTTPS, its own certificate authority) on a free port.
// deployment() gives the deployment.json that points the back end at it.
async function startCatalogue(folder, fault = "none") {
  const certificates = path.join(folder, "catalogue-certs");
  const made = require("node:child_process").execFileSync(CATALOGUE, ["--make-certs", certificates], { encoding: "utf8" });
  const authority = /authority: (.*)/.exec(made)[1].trim();
  const port = await freePort();
  const output = { text: "" };
  const server = spawn(CATALOGUE, ["--port", String(port), "--cert-dir", certificates, "--fault", fault],
    { stdio: ["ignore", "pipe", "pipe"] });
  server.stdout.on("data", (chunk) => { output.text += chunk; });
  server.stderr.on("data", (chunk) => { output.text += chunk; });
  const stop = stopper(server);
  try {
    await waitForLine(server, output, /catalogue ready/, 20000);
  } catch (error) {
    await stop();
    throw error;
  }
  return {
    port,
    stop,
    deployment: () => JSON.stringify({ catalogue_host: `127.0.0.1:${port}`, catalogue_ca_bundle: authority }),
  };
}

// Starts the bridge in a fresh working folder and opens the page.
// prepare(work) lays out files before the bridge starts; setup(api, work) makes calls
// before the page opens.
// env(work) adds to the bridge's environment (a home folder of the test's own).
async function startApp({ prepare, setup, colorScheme = "light", hash = "", env: moreEnv = null } = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "morvik-page-"));
  fs.cpSync(path.join(REPO, "web"), path.join(work, "web"), {
    recursive: true,
    filter: (source) => path.basename(source) !== "morvik_shell.js",
  });
  if (prepare) await prepare(work);

  const port = await freePort();
  const output = { text: "" };
  // The credential key file goes to the test's own folder, never the user's.
  const env = { ...process.env, XDG_DATA_HOME: path.join(work, ".user-data"), ...(moreEnv ? moreEnv(work) : {}) };
  // Wine's recycle bin lives there and is missing when the folder is: Wine then asks before
  // deleting for good, which a journey cannot answer.
  fs.mkdirSync(env.XDG_DATA_HOME, { recursive: true });
  const bridge = spawn(BRIDGE, [String(port)], { cwd: work, env, stdio: ["ignore", "pipe", "pipe"] });
  bridge.stdout.on("data", (chunk) => { output.text += chunk; });
  bridge.stderr.on("data", (chunk) => { output.text += chunk; });
  const stopBridge = stopper(bridge);
  try {
    return await openPage({ work, port, bridge, output, setup, colorScheme, hash, stopBridge });
  } catch (error) {
    await stopBridge();
    fs.rmSync(work, { recursive: true, force: true });
    throw error;
  }
}

async function openPage({ work, port, bridge, output, setup, colorScheme, hash, stopBridge }) {
  await waitForLine(bridge, output, /测试桥已就绪/, 20000);

  const url = `http://127.0.0.1:${port}/`;
  // Calls the back end directly, for setting up a journey's starting point.
  async function api(name, ...args) {
    const response = await fetch(`${url}api/${name}`, { method: "POST", body: JSON.stringify(args) });
    const result = await response.json();
    if (result.status !== "success") throw new Error(`${name} failed: ${result.message}`);
    return result.data;
  }
  if (setup) await setup(api, work);

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "morvik-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1300, height: 700 },
    colorScheme,
    locale: "zh-CN",
    acceptDownloads: false,
  });
  const page = context.pages()[0] || await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push("page error: " + error.message));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push("console: " + message.text());
  });
  await page.goto(url + (hash ? "#" + hash : ""));

  async function close() {
    await context.close().catch(() => {});
    await stopBridge();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(work, { recursive: true, force: true });
  }

  return { page, work, url, api, close, problems, log: () => output.text, file: (...parts) => path.join(work, ...parts) };
}

// Screenshots of what the page shows now, in both themes, for people to look at.
async function screenshots(page, name) {
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  for (const colorScheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme });
    await page.screenshot({ path: path.join(SCREENSHOTS, `${name}-${colorScheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: "light" });
}

function readJson(file) {
  return JSON.parse(fs.readFileSync(file, "utf8"));
}

// Problems the page reported other than the expected failures of refused calls.
function unexpectedProblems(problems) {
  return problems.filter((text) => !/Failed to load resource: the server responded with a status of (400|404)/.test(text));
}

module.exports = { startApp, startCatalogue, screenshots, readJson, unexpectedProblems, programPath, REPO };
