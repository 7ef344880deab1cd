// Account folders: the scan with sizes, cache marks and the primary account's mark; the
// primary account and keep-only (primary.js), recording a folder in the account book (its
// folders go to the recycle bin), rename, and folders the account cache lacks.
import { call } from "./api.js";
import { h, setMessage, setCausedMessage, clearCause, clearMessage, rowMessage, runBusy, keepBusy, isBusy, openDialog, formatSize,
  actionMenu, nameCell } from "./ui.js";
import { state, on, changed, applyCachedFolders } from "./state.js";
import { refreshCache } from "./settings.js";
import { readBook, bookEntries } from "./accounts.js";
import { primaryFolders, setPrimary, keepOnly } from "./primary.js";
import { coverButton } from "./cover.js";

const $ = (id) => document.getElementById(id);
const COLUMNS = 4;
// Characters Windows refuses in a file name.
const BAD_NAME = /[\\/:*?"<>|]/;
let scan = null;

const textOf = (value) => (value == null ? "" : String(value));

function validateNewName(oldName) {
  return (value) => {
    if (!value) return "请输入新的文件夹名";
    if (value === "." || value === ".." || BAD_NAME.test(value)) return "文件夹名不能包含 \\ / : * ? \" < > | ，也不能是 . 或 ..";
    if (value === oldName) return "新名称与原名称相同";
    return "";
  };
}

const QUICK_LABEL = "记入账号簿并移入回收站…";

async function quickCreate(folder, row, button) {
  const localSave = state.settings.local_save_address;
  const items = [`LocalData 中的 ${folder}`];
  if (localSave) items.push(`LocalSave 中的 ${folder}（如果存在）`);
  const name = await openDialog({
    title: "记入账号簿并移入回收站",
    paragraphs: [`将在账号簿中新建一个账号，账号文件夹记为 ${folder}，然后把以下文件夹移入回收站（可以从回收站还原）：`],
    items,
    input: { label: "账号名称", value: folder },
    okText: "记入账号簿并移入回收站", danger: true,
  });
  if (name == null) return;
  await runBusy("quick:" + folder, button, "", async () => {
    const result = await call("py_quick_create_account", folder, name);
    if (!result.ok) return rowMessage(row, COLUMNS, "error", "未能记入账号簿：" + result.message);
    const data = result.data || {};
    changed("accounts");
    await runScan();
    setMessage($("folders-message"), "success",
      `已在账号簿中新建账号“${textOf(data.name) || name}”（ID ${textOf(data.id)}）。` +
      (data.localdata_removed ? `LocalData 中的 ${folder} 已移入回收站。` : "") +
      (data.local_save_removed ? `LocalSave 中的 ${folder} 已移入回收站。` : ""));
  });
}

async function rename(folder) {
  const sync = state.settings.sync_game_settings;
  await readBook();
  const entries = bookEntries().filter((entry) => entry && textOf(entry.original_file) === folder);
  const book = entries.length
    ? `账号簿中记录此文件夹的 ${entries.length} 个账号（${entries.map((entry) => `“${textOf(entry.name) || "（未命名）"}”`).join("、")}）会改为记录新名称。`
    : "账号簿中没有账号记录此文件夹。";
  // The rename runs inside the dialog: a refusal is shown there, and the name can be changed.
  const newName = await openDialog({
    title: "重命名账号文件夹",
    paragraphs: [sync
      ? `LocalSave 同步已开启：LocalSave 中的同名文件夹 ${folder} 会一起重命名。`
      : "LocalSave 同步未开启：只重命名 LocalData 中的文件夹。",
    "MOD 的备份与账号缓存会随之更新。" + book],
    input: { label: `${folder} 的新名称`, value: folder, validate: validateNewName(folder) },
    okText: "重命名",
    action: async (value) => {
      const result = await call("py_rename_file", scan.default_address, folder, value);
      return result.ok ? "" : "重命名失败：" + result.message;
    },
  });
  if (newName == null) return;
  changed("accounts");
  await runScan();
  setMessage($("folders-message"), "success", `已将 ${folder} 重命名为 ${newName}` + (sync ? "（LocalSave 已同步）" : "") +
    (entries.length ? `，账号簿中的 ${entries.length} 个账号已随之更新。` : "。"));
  rowOf(newName)?.querySelector(".act-rename")?.focus();
}

function rowOf(name) {
  return [...document.querySelectorAll("#folders-body tr[data-folder]")].find((row) => row.dataset.folder === name) || null;
}

function folderRow(entry, primaries, context) {
  const name = textOf(entry.name);
  const row = h("tr", { class: entry.is_large ? "row-large" : "", dataset: { folder: name } });
  const badges = [];
  if (primaries.has(name)) badges.push(h("span", { class: "badge badge-primary", text: "主账号" }));
  if (entry.is_cached) badges.push(h("span", { class: "badge badge-info", text: "已缓存" }));
  else badges.push(h("span", { class: "badge badge-warn", title: "不在账号缓存中：已启用的 MOD 没有覆盖到它", text: "未缓存" }));
  if (entry.is_large) badges.push(h("span", { class: "badge badge-warn", text: "≥ 10 GB" }));
  const renameButton = keepBusy(h("button", { type: "button", class: "btn btn-sm act-rename", text: "重命名…", "aria-label": `重命名 ${name}` }), "rename:" + name);
  renameButton.addEventListener("click", () => rename(name));
  const quickBlocked = entry.is_cached && !isBusy("quick:" + name);
  const menu = actionMenu(`${name} 的更多操作`, [
    { label: "设为主账号…", busyKey: "primary:" + name, onClick: (button) => setPrimary(name, row, button, context) },
    { label: QUICK_LABEL, busyKey: "quick:" + name, disabled: quickBlocked,
      note: quickBlocked ? "不可用：这是账号缓存中的当前账号文件夹" : null,
      onClick: (button) => quickCreate(name, row, button) },
    { label: "只保留此账号…", busyKey: "keep:" + name, danger: true, onClick: (button) => keepOnly(name, row, button, context) },
  ]);
  row.append(
    nameCell(name, "folder-name"),
    h("td", { class: "num", title: `${textOf(entry.size_bytes)} 字节`, text: formatSize(entry.size_bytes) }),
    h("td", { class: "col-badges" }, badges),
    h("td", { class: "col-actions" }, h("div", { class: "cell-actions" }, renameButton, menu)),
  );
  return row;
}

function render() {
  const list = scan && Array.isArray(scan.folders) ? scan.folders.filter((entry) => entry && typeof entry === "object") : [];
  const primaries = primaryFolders();
  const context = { message: $("folders-message"), after: runScan };
  $("folders-body").replaceChildren(...list.map((entry) => folderRow(entry, primaries, context)));
  const unset = !state.settings.default_address;
  $("folders-empty").hidden = list.length > 0 || unset;
  $("folders-unset").hidden = !unset;
  $("folders-scan").disabled = unset;
  $("folders-empty").textContent = scan ? "LocalData 中没有账号文件夹。" : "点击“扫描”查看 LocalData 中的账号文件夹。";
  $("folders-path").textContent = scan ? textOf(scan.default_address) : state.settings.default_address;
  const summary = $("folders-summary");
  summary.hidden = !scan;
  if (!scan) return;
  const sum = list.reduce((acc, entry) => acc + (Number(entry.size_bytes) || 0), 0);
  const cached = Array.isArray(scan.cached_folders) ? scan.cached_folders : [];
  summary.replaceChildren(
    h("span", {}, "文件夹 ", h("strong", { text: String(list.length) })),
    h("span", {}, "合计 ", h("strong", { text: formatSize(sum) })),
    h("span", {}, "账号缓存 ", h("strong", { text: String(cached.length) })),
    h("span", {}, "大文件夹 ", h("strong", { text: String(list.filter((entry) => entry.is_large).length) })),
    h("span", {}, "主账号 ", h("strong", { text: [...primaries].filter((name) => list.some((entry) => entry.name === name)).join("、") || "未设置" })),
  );
}

// The account cache may name folders that are gone (enabling mods refuses then), or lack
// folders on disk (mods do not reach them): each is said with the step that mends it.
function reportCacheProblems() {
  const message = $("cache-problems");
  const present = new Set((scan.folders || []).map((entry) => entry && entry.name));
  const cached = Array.isArray(scan.cached_folders) ? scan.cached_folders : [];
  const stale = cached.filter((name) => !present.has(name));
  const uncached = [...present].filter((name) => name && !cached.includes(name));
  if (stale.length) {
    const fix = h("button", { type: "button", class: "btn btn-sm", text: "刷新账号缓存" });
    fix.addEventListener("click", async () => {
      if (await refreshCache(fix)) await runScan();
    });
    setCausedMessage(message, "stale-cache", "warn", `账号缓存中有 ${stale.length} 个文件夹已不存在：${stale.join("、")}。启用 MOD 前请刷新账号缓存。 `, fix);
  } else if (uncached.length) {
    setCausedMessage(message, "uncovered", "warn", `${uncached.length} 个文件夹不在账号缓存中，已启用的 MOD 没有覆盖到${uncached.length > 1 ? "它们" : "它"}：${uncached.join("、")}。 `,
      coverButton($("folders-message")));
  } else {
    clearMessage(message);
  }
}

async function runScan() {
  return runBusy("scan", $("folders-scan"), "正在扫描…", async () => {
    const [result] = await Promise.all([call("py_get_quick_account_folders"), readBook()]);
    if (!result.ok) {
      setCausedMessage($("folders-message"), "scan-failed", "error", "扫描失败：" + result.message);
      return;
    }
    clearCause("scan-failed");
    scan = result.data && typeof result.data === "object" ? result.data : { folders: [] };
    state.scannedFolders = (scan.folders || []).map((entry) => textOf(entry && entry.name)).filter(Boolean);
    if (Array.isArray(scan.cached_folders)) applyCachedFolders(scan.cached_folders, state.scannedFolders);
    changed("folders");
    render();
    reportCacheProblems();
  });
}

export function init() {
  $("folders-scan").addEventListener("click", () => runScan());
  $("folders-go-settings").addEventListener("click", () => { location.hash = "settings"; });
  on("settings", () => {
    // A scan of another LocalData folder no longer shows what is there.
    if (scan && scan.default_address !== state.settings.default_address) scan = null;
    render();
  });
  on("accounts", async () => {
    await readBook();
    if (scan) render();
  });
  // Folders added to the cache elsewhere: their marks change.
  on("cache", () => {
    if (scan && !$("view-folders").hidden && !isBusy("scan")) runScan();
  });
}

// Scans on every arrival: what is shown may have changed meanwhile. The last scan stays on
// screen until the new one is in.
export function show() {
  render();
  if (state.settings.default_address) runScan();
}
