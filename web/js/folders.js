// Account folders: the scan with sizes and cache marks, the primary account (with or
// without recycling the others), quick create from a folder, and rename.
import { call } from "./api.js";
import { h, setMessage, clearMessage, rowMessage, runBusy, keepBusy, isBusy, openDialog, formatSize } from "./ui.js";
import { state, on, changed, applyCachedFolders } from "./state.js";
import { refreshCache } from "./settings.js";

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

async function setPrimary(folder, row) {
  await runBusy("primary:" + folder, row.querySelector(".act-primary"), "", async () => {
    const result = await call("py_set_primary_account", folder, false);
    if (!result.ok) return rowMessage(row, COLUMNS, "error", "设置主账号失败：" + result.message);
    const data = result.data || {};
    rowMessage(row, COLUMNS, "success", data.created
      ? `已在账号簿中新建“主账号”，账号文件夹为 ${folder}`
      : `已把账号簿中的“示例账号”指向 ${folder}`);
    changed("accounts");
  });
}

async function keepOnly(folder, row) {
  const button = row.querySelector(".act-keep");
  await runBusy("keep:" + folder, button, "", async () => {
    // List afresh so that the confirmation names exactly what is on disk now.
    const fresh = await call("py_scan_account_folders");
    if (!fresh.ok) return rowMessage(row, COLUMNS, "error", "无法列出要回收的文件夹：" + fresh.message);
    const localData = textOf(fresh.data && fresh.data.default_address);
    const others = (fresh.data && Array.isArray(fresh.data.folders) ? fresh.data.folders : [])
      .map((entry) => textOf(entry && entry.name)).filter((name) => name && name !== folder);
    const localSave = state.settings.local_save_address;
    const paragraphs = [`将 ${folder} 设为主账号，并把其他账号文件夹移入回收站。`];
    paragraphs.push(others.length ? `LocalData（${localData}）中以下 ${others.length} 个文件夹将被移入回收站：` : "LocalData 中没有其他账号文件夹。");
    const notes = localSave
      ? [`LocalSave（${localSave}）中除 ${folder} 以外的所有文件夹（通常是上面各文件夹的同名文件夹）也将被移入回收站。两处的文件都不受影响。`]
      : [];
    const confirmed = await openDialog({
      title: "只保留此账号", paragraphs, items: others, notes, okText: "移入回收站", danger: true,
    });
    if (!confirmed) return;
    const result = await call("py_set_primary_account", folder, true);
    if (!result.ok) return rowMessage(row, COLUMNS, "error", "操作失败：" + result.message);
    const data = result.data || {};
    const gone = Array.isArray(data.deleted_folders) ? data.deleted_folders : [];
    const goneSave = Array.isArray(data.deleted_local_save) ? data.deleted_local_save : [];
    const missed = others.filter((name) => !gone.includes(name));
    changed("accounts");
    await runScan();
    setMessage($("folders-message"), missed.length ? "warn" : "success",
      `已将 ${folder} 设为主账号。移入回收站：LocalData ${gone.length} 个` +
      (gone.length ? `（${gone.join("、")}）` : "") + `，LocalSave ${goneSave.length} 个` +
      (goneSave.length ? `（${goneSave.join("、")}）` : "") + "。" +
      (missed.length ? `\n以下文件夹未能移入回收站（可能正被游戏占用）：${missed.join("、")}` : ""));
  });
}

async function quickCreate(folder, row) {
  const localSave = state.settings.local_save_address;
  const items = [`LocalData 中的 ${folder}`];
  if (localSave) items.push(`LocalSave 中的 ${folder}（如果存在）`);
  const name = await openDialog({
    title: "从文件夹快捷创建账号",
    paragraphs: [`将在账号簿中新建一个账号，账号文件夹记为 ${folder}，然后把以下文件夹移入回收站：`],
    items,
    input: { label: "账号名称", value: folder },
    okText: "创建并移入回收站", danger: true,
  });
  if (name == null) return;
  await runBusy("quick:" + folder, row.querySelector(".act-quick"), "", async () => {
    const result = await call("py_quick_create_account", folder, name);
    if (!result.ok) return rowMessage(row, COLUMNS, "error", "快捷创建失败：" + result.message);
    const data = result.data || {};
    changed("accounts");
    await runScan();
    setMessage($("folders-message"), "success",
      `已创建账号“${textOf(data.name) || name}”（ID ${textOf(data.id)}）。` +
      (data.localdata_removed ? `LocalData 中的 ${folder} 已移入回收站。` : "") +
      (data.local_save_removed ? `LocalSave 中的 ${folder} 已移入回收站。` : ""));
  });
}

async function rename(folder, row) {
  const sync = state.settings.sync_game_settings;
  const newName = await openDialog({
    title: "重命名账号文件夹",
    paragraphs: [sync
      ? `LocalSave 同步已开启：LocalSave 中的同名文件夹 ${folder} 会一起重命名。`
      : "LocalSave 同步未开启：只重命名 LocalData 中的文件夹。",
    "MOD 的备份与账号缓存会随之更新。"],
    input: { label: `${folder} 的新名称`, value: folder, validate: validateNewName(folder) },
    okText: "重命名",
  });
  if (newName == null) return;
  await runBusy("rename:" + folder, row.querySelector(".act-rename"), "", async () => {
    const result = await call("py_rename_file", scan.default_address, folder, newName);
    if (!result.ok) return rowMessage(row, COLUMNS, "error", "重命名失败：" + result.message);
    await runScan();
    setMessage($("folders-message"), "success", `已将 ${folder} 重命名为 ${newName}` + (sync ? "（LocalSave 已同步）" : ""));
  });
}

function folderRow(entry) {
  const name = textOf(entry.name);
  const row = h("tr", { class: entry.is_large ? "row-large" : "", dataset: { folder: name } });
  const badges = [];
  if (entry.is_cached) badges.push(h("span", { class: "badge badge-info", text: "已缓存" }));
  if (entry.is_large) badges.push(h("span", { class: "badge badge-warn", text: "≥ 10 GB" }));
  if (!badges.length) badges.push(h("span", { class: "muted", text: "—" }));
  const button = (cls, label, key, aria, handler) => {
    const node = keepBusy(h("button", { type: "button", class: "btn btn-sm " + cls, text: label, "aria-label": aria }), key + ":" + name);
    node.addEventListener("click", () => handler(name, row));
    return node;
  };
  const quick = button("act-quick", "快捷创建…", "quick", `从 ${name} 快捷创建账号`, quickCreate);
  if (entry.is_cached && !isBusy("quick:" + name)) {
    quick.disabled = true;
    quick.title = "此文件夹在账号缓存中（当前账号文件夹），不能快捷创建";
  }
  row.append(
    h("td", { class: "folder-name", text: name }),
    h("td", { class: "num", title: `${textOf(entry.size_bytes)} 字节` , text: formatSize(entry.size_bytes) }),
    h("td", {}, badges),
    h("td", { class: "col-actions" }, h("div", { class: "cell-actions" },
      button("act-primary", "设为主账号", "primary", `将 ${name} 设为主账号`, setPrimary),
      button("btn-danger act-keep", "只保留此账号…", "keep", `只保留 ${name}，回收其他账号文件夹`, keepOnly),
      quick,
      button("act-rename", "重命名…", "rename", `重命名 ${name}`, rename))),
  );
  return row;
}

function render() {
  const list = scan && Array.isArray(scan.folders) ? scan.folders.filter((entry) => entry && typeof entry === "object") : [];
  $("folders-body").replaceChildren(...list.map(folderRow));
  $("folders-empty").hidden = list.length > 0;
  $("folders-empty").textContent = scan ? "LocalData 中没有账号文件夹。" : "点击“扫描”查看 LocalData 中的账号文件夹。";
  $("folders-path").textContent = scan ? textOf(scan.default_address) : state.settings.default_address;
  const summary = $("folders-summary");
  summary.hidden = !scan;
  if (!scan) return;
  const total = list.reduce((sum, entry) => sum + (Number(entry.size_bytes) || 0), 0);
  const cached = Array.isArray(scan.cached_folders) ? scan.cached_folders : [];
  summary.replaceChildren(
    h("span", {}, "文件夹 ", h("strong", { text: String(list.length) })),
    h("span", {}, "合计 ", h("strong", { text: formatSize(total) })),
    h("span", {}, "账号缓存 ", h("strong", { text: String(cached.length) })),
    h("span", {}, "大文件夹 ", h("strong", { text: String(list.filter((entry) => entry.is_large).length) })),
  );
}

// The account cache may name folders that are gone; enabling mods refuses then.
function reportStaleCache() {
  const present = new Set((scan.folders || []).map((entry) => entry && entry.name));
  const stale = (scan.cached_folders || []).filter((name) => !present.has(name));
  if (!stale.length) return;
  const fix = h("button", { type: "button", class: "btn btn-sm", text: "刷新账号缓存" });
  fix.addEventListener("click", async () => {
    if (await refreshCache(fix)) await runScan();
  });
  setMessage($("folders-message"), "warn", `账号缓存中有 ${stale.length} 个文件夹已不存在：${stale.join("、")}。启用 MOD 前请刷新账号缓存。 `, fix);
}

async function runScan() {
  return runBusy("scan", $("folders-scan"), "正在扫描…", async () => {
    clearMessage($("folders-message"));
    const result = await call("py_get_quick_account_folders");
    if (!result.ok) {
      setMessage($("folders-message"), "error", "扫描失败：" + result.message);
      return;
    }
    scan = result.data && typeof result.data === "object" ? result.data : { folders: [] };
    state.scannedFolders = (scan.folders || []).map((entry) => textOf(entry && entry.name)).filter(Boolean);
    if (Array.isArray(scan.cached_folders)) applyCachedFolders(scan.cached_folders);
    changed("folders");
    render();
    reportStaleCache();
  });
}

export function init() {
  $("folders-scan").addEventListener("click", () => runScan());
  on("settings", () => {
    // A scan of another LocalData folder no longer shows what is there.
    if (scan && scan.default_address !== state.settings.default_address) scan = null;
    render();
  });
}

// Scans on arrival when there is no scan of the current LocalData folder yet.
export function show() {
  if (!scan && state.settings.default_address) runScan();
}
