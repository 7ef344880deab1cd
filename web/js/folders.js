// Account folders: the scan with sizes, cache marks and the primary account's mark; the
// primary account (confirmed, saying what the account book gets), keep only one (every folder
// that goes, in both places, with sizes), quick create from a folder, and rename.
import { call } from "./api.js";
import { h, setMessage, clearMessage, rowMessage, runBusy, keepBusy, isBusy, openDialog, formatSize, actionMenu, nameCell } from "./ui.js";
import { state, on, changed, applyCachedFolders } from "./state.js";
import { refreshCache } from "./settings.js";
import { readBook, bookEntries, PRIMARY_NAME } from "./accounts.js";

const $ = (id) => document.getElementById(id);
const COLUMNS = 4;
const EXAMPLE_NAME = "示例账号";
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

// The book entries that mark a primary account: "主账号" entries and the example record.
function primaryEntries() {
  return bookEntries().filter((entry) => entry && (entry.name === PRIMARY_NAME || entry.name === EXAMPLE_NAME));
}

function primaryFolders() {
  return new Set(primaryEntries().map((entry) => textOf(entry.original_file)).filter(Boolean));
}

// What setting folder as the primary account writes into the account book, in words.
async function primaryWriteNotes(folder) {
  await readBook();
  const example = bookEntries().find((entry) => entry && entry.name === EXAMPLE_NAME);
  if (example) {
    return { notes: [`账号簿中的“${EXAMPLE_NAME}”（ID ${textOf(example.id)}）的账号文件夹将改为 ${folder}` +
      (textOf(example.original_file) ? `（原为 ${textOf(example.original_file)}）。` : "。")], second: false };
  }
  const existing = bookEntries().filter((entry) => entry && entry.name === PRIMARY_NAME);
  if (!existing.length) return { notes: [`账号簿中将新建一个名为“${PRIMARY_NAME}”的账号，账号文件夹为 ${folder}。`], second: false };
  return {
    notes: [`注意：账号簿中已有 ${existing.length} 个“${PRIMARY_NAME}”（账号文件夹 ${existing.map((entry) => textOf(entry.original_file) || "未填").join("、")}）。继续会再新建一个“${PRIMARY_NAME}”，账号文件夹为 ${folder}。`,
      `如果只想更换主账号的文件夹，请取消，然后在“账号簿”中编辑已有的“${PRIMARY_NAME}”。`],
    second: true,
  };
}

async function setPrimary(folder, row, button) {
  const { notes, second } = await primaryWriteNotes(folder);
  const confirmed = await openDialog({
    title: "设为主账号",
    paragraphs: [`将 ${folder} 设为主账号。账号文件夹本身不会被改动。`],
    notes,
    okText: second ? "仍然新建" : "设为主账号",
  });
  if (!confirmed) return;
  await runBusy("primary:" + folder, button, "", async () => {
    const result = await call("py_set_primary_account", folder, false);
    if (!result.ok) return rowMessage(row, COLUMNS, "error", "设置主账号失败：" + result.message);
    const data = result.data || {};
    changed("accounts");
    await readBook();
    render();
    const fresh = rowOf(folder);
    setMessage($("folders-message"), "success", data.created
      ? `已设为主账号：账号簿中新建了“${PRIMARY_NAME}”，账号文件夹为 ${folder}`
      : `已设为主账号：账号簿中的“${EXAMPLE_NAME}”现在指向 ${folder}`);
    if (fresh) fresh.querySelector(".badge-primary")?.scrollIntoView({ block: "nearest" });
  });
}

function sizeList(entries) {
  return h("ul", { class: "size-list" }, entries.map((entry) => h("li", { class: entry.is_large ? "is-large" : "" },
    h("span", { class: "clip", title: textOf(entry.name), text: textOf(entry.name) }),
    h("span", { class: "size", text: formatSize(entry.size_bytes) }),
    entry.is_large ? h("span", { class: "badge badge-warn", text: "≥ 10 GB" }) : null)));
}

function total(entries) {
  return entries.reduce((sum, entry) => sum + (Number(entry.size_bytes) || 0), 0);
}

async function keepOnly(folder, row, button) {
  let preview;
  await runBusy("keep:" + folder, button, "", async () => {
    // Measured afresh so that the confirmation names exactly what is on disk now.
    preview = await call("py_preview_keep_only", folder);
  });
  if (!preview || !preview.ok) return rowMessage(row, COLUMNS, "error", "无法列出要回收的文件夹：" + (preview ? preview.message : ""));
  const data = preview.data || {};
  const fromData = Array.isArray(data.local_data_folders) ? data.local_data_folders : [];
  const fromSave = Array.isArray(data.local_save_folders) ? data.local_save_folders : [];
  const large = [...fromData, ...fromSave].filter((entry) => entry.is_large).length;
  const { notes } = await primaryWriteNotes(folder);
  const content = [
    h("h3", { class: "dialog-sub", text: `LocalData（${textOf(data.local_data)}）：${fromData.length} 个，共 ${formatSize(total(fromData))}` }),
    fromData.length ? sizeList(fromData) : h("p", { class: "muted", text: "没有其他文件夹。" }),
    h("h3", { class: "dialog-sub", text: data.local_save ? `LocalSave（${textOf(data.local_save)}）：${fromSave.length} 个，共 ${formatSize(total(fromSave))}` : "LocalSave：未找到，不会改动" }),
    data.local_save ? (fromSave.length ? sizeList(fromSave) : h("p", { class: "muted", text: "没有其他文件夹。" })) : null,
  ].filter(Boolean);
  const confirmed = await openDialog({
    title: "只保留此账号",
    paragraphs: [`将 ${folder} 设为主账号，并把下面列出的文件夹移入回收站（可以从回收站还原）。${folder} 本身在两处都保留。`],
    content,
    notes: [...(large ? [`其中 ${large} 个文件夹超过 10 GB，请确认不再需要。`] : []), ...notes],
    okText: `移入回收站（${fromData.length + fromSave.length} 个）`, danger: true, wide: true,
  });
  if (!confirmed) return;
  await runBusy("keep:" + folder, button, "", async () => {
    const result = await call("py_set_primary_account", folder, true);
    if (!result.ok) return rowMessage(row, COLUMNS, "error", "操作失败：" + result.message);
    const answer = result.data || {};
    const gone = Array.isArray(answer.deleted_folders) ? answer.deleted_folders : [];
    const goneSave = Array.isArray(answer.deleted_local_save) ? answer.deleted_local_save : [];
    const missed = fromData.map((entry) => entry.name).filter((name) => !gone.includes(name));
    changed("accounts");
    await runScan();
    setMessage($("folders-message"), missed.length ? "warn" : "success",
      `已将 ${folder} 设为主账号。移入回收站：LocalData ${gone.length} 个` +
      (gone.length ? `（${gone.join("、")}）` : "") + `，LocalSave ${goneSave.length} 个` +
      (goneSave.length ? `（${goneSave.join("、")}）` : "") + "。" +
      (missed.length ? `\n以下文件夹未能移入回收站（可能正被游戏占用，请关闭游戏后重试）：${missed.join("、")}` : ""));
  });
}

async function quickCreate(folder, row, button) {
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
  await runBusy("quick:" + folder, button, "", async () => {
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

async function rename(folder) {
  const sync = state.settings.sync_game_settings;
  // The rename runs inside the dialog: a refusal is shown there, and the name can be changed.
  const newName = await openDialog({
    title: "重命名账号文件夹",
    paragraphs: [sync
      ? `LocalSave 同步已开启：LocalSave 中的同名文件夹 ${folder} 会一起重命名。`
      : "LocalSave 同步未开启：只重命名 LocalData 中的文件夹。",
    "MOD 的备份与账号缓存会随之更新。"],
    input: { label: `${folder} 的新名称`, value: folder, validate: validateNewName(folder) },
    okText: "重命名",
    action: async (value) => {
      const result = await call("py_rename_file", scan.default_address, folder, value);
      return result.ok ? "" : "重命名失败：" + result.message;
    },
  });
  if (newName == null) return;
  await runScan();
  setMessage($("folders-message"), "success", `已将 ${folder} 重命名为 ${newName}` + (sync ? "（LocalSave 已同步）" : ""));
}

function rowOf(name) {
  return [...document.querySelectorAll("#folders-body tr[data-folder]")].find((row) => row.dataset.folder === name) || null;
}

function folderRow(entry, primaries) {
  const name = textOf(entry.name);
  const row = h("tr", { class: entry.is_large ? "row-large" : "", dataset: { folder: name } });
  const badges = [];
  if (primaries.has(name)) badges.push(h("span", { class: "badge badge-primary", text: "主账号" }));
  if (entry.is_cached) badges.push(h("span", { class: "badge badge-info", text: "已缓存" }));
  if (entry.is_large) badges.push(h("span", { class: "badge badge-warn", text: "≥ 10 GB" }));
  if (!badges.length) badges.push(h("span", { class: "muted", text: "—" }));
  const renameButton = keepBusy(h("button", { type: "button", class: "btn btn-sm act-rename", text: "重命名…", "aria-label": `重命名 ${name}` }), "rename:" + name);
  renameButton.addEventListener("click", () => rename(name));
  const quickBlocked = entry.is_cached && !isBusy("quick:" + name);
  const menu = actionMenu(`${name} 的更多操作`, [
    { label: "设为主账号…", busyKey: "primary:" + name, onClick: (button) => setPrimary(name, row, button) },
    { label: "快捷创建账号…", busyKey: "quick:" + name, disabled: quickBlocked,
      title: quickBlocked ? "此文件夹在账号缓存中（当前账号文件夹），不能快捷创建" : null,
      onClick: (button) => quickCreate(name, row, button) },
    { label: "只保留此账号…", busyKey: "keep:" + name, danger: true, onClick: (button) => keepOnly(name, row, button) },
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
  $("folders-body").replaceChildren(...list.map((entry) => folderRow(entry, primaries)));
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
    const [result] = await Promise.all([call("py_get_quick_account_folders"), readBook()]);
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
}

// Scans on arrival when there is no scan of the current LocalData folder yet.
export function show() {
  render();
  if (!scan && state.settings.default_address) runScan();
}
