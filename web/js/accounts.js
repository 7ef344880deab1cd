// Account book: search and sort, add (credential masked unless shown on request), copy the
// Steam account and the credential, edit every field in a dialog, delete after a confirmation.
import { call } from "./api.js";
import { h, setMessage, clearMessage, rowMessage, requiredText, runBusy, keepBusy, openDialog, copyButton, nameCell,
  middleClip, fitColumns } from "./ui.js";
import { state, on, applyCachedFolders } from "./state.js";

const $ = (id) => document.getElementById(id);
const MASK = "••••••••";
const COLUMNS = 7;
export const PRIMARY_NAME = "主账号";
// The entry that recording a primary account fills in instead of adding a "主账号".
export const EXAMPLE_NAME = "示例账号";
let accounts = [];
const view = { search: "", sort: "id" };

const textOf = (value) => (value == null ? "" : String(value));
const collator = new Intl.Collator("zh-CN", { numeric: true, sensitivity: "base" });

// The entries of the book, as last read; other sections ask before making a second "主账号".
export function bookEntries() {
  return accounts;
}

export async function readBook() {
  const result = await call("py_get_accounts");
  if (result.ok) accounts = Array.isArray(result.data) ? result.data : [];
  return result;
}

// An empty field shows the same everywhere.
const EMPTY = "—";
const emptyCell = (className = "") => h("td", { class: className }, h("span", { class: "muted", text: EMPTY }));

// Whether the folder is known to be missing from LocalData (not known: no game folder set, or not read).
function folderIsGone(folder) {
  return Boolean(folder && state.settings.default_address && state.presentFolders && !state.presentFolders.includes(folder));
}

function folderCell(folder) {
  if (!folder) return emptyCell("col-folder");
  const gone = folderIsGone(folder);
  return h("td", { class: "col-folder" + (gone ? " is-gone" : "") }, h("div", { class: "cell-clip folder-name" }, middleClip(folder),
    gone ? h("span", { class: "badge badge-warn", title: "LocalData 中没有这个文件夹：它可能已被重命名、删除或移入回收站" },
      h("span", { class: "visually-hidden", text: "账号文件夹" }), "不存在") : null));
}

function secretCell(key, name) {
  const secret = textOf(key);
  if (!secret) return emptyCell("col-secret");
  const value = h("span", { class: "secret clip", text: MASK });
  const toggle = h("button", {
    type: "button", class: "btn btn-ghost btn-sm", "aria-pressed": "false", text: "显示", "aria-label": `显示 ${name} 的密码`,
    onclick: () => {
      const showing = toggle.getAttribute("aria-pressed") === "true";
      toggle.setAttribute("aria-pressed", String(!showing));
      toggle.textContent = showing ? "显示" : "隐藏";
      value.textContent = showing ? MASK : secret;
    },
  });
  return h("td", { class: "col-secret" }, h("div", { class: "cell-clip" }, value, toggle, copyButton(secret, ` ${name} 的密码`)));
}

function folderOptions() {
  return [...new Set([...state.cachedFolders, ...(state.scannedFolders || [])])].sort();
}

const BAD_FOLDER = /[\\/:*?"<>|]/;

function validateFolder(value) {
  if (value && (value === "." || value === ".." || BAD_FOLDER.test(value))) return "账号文件夹只填文件夹名，不能包含 \\ / : * ? \" < > | ，也不能是 . 或 ..";
  return "";
}

// A second entry named "主账号" makes two of them; asked before it happens.
export async function confirmSecondPrimary(action) {
  const existing = accounts.filter((entry) => entry && entry.name === PRIMARY_NAME);
  if (!existing.length) return true;
  return openDialog({
    title: "已有主账号",
    paragraphs: [`账号簿中已经有 ${existing.length} 个名为“${PRIMARY_NAME}”的账号（ID ${existing.map((entry) => textOf(entry.id)).join("、")}，账号文件夹 ${existing.map((entry) => textOf(entry.original_file) || "未填").join("、")}）。`,
      `${action}会再多出一个“${PRIMARY_NAME}”，以后不容易分清。确定继续吗？`],
    okText: "仍然继续",
  });
}

async function edit(account, row) {
  const name = textOf(account.name) || "（未命名）";
  const fields = [
    { name: "name", label: "名称", value: textOf(account.name), maxlength: 200, validate: (value) => (value ? "" : "请填写账号名称") },
    { name: "steam", label: "Steam 账号", value: textOf(account.steam), maxlength: 200 },
    { name: "key", label: "密码", value: textOf(account.key), type: "password", maxlength: 500 },
    { name: "remark", label: "备注", value: textOf(account.Remark), maxlength: 500 },
    { name: "original_file", label: "账号文件夹", value: textOf(account.original_file), list: "account-folder-options", validate: validateFolder },
  ];
  const before = Object.fromEntries(fields.map((field) => [field.name, field.value]));
  const saved = await openDialog({
    title: `编辑账号“${name}”`,
    fields,
    okText: "保存",
    action: async (values) => {
      const changes = Object.fromEntries(Object.entries(values).filter(([key, value]) => value !== before[key]));
      if (!Object.keys(changes).length) return "";
      if (changes.name === PRIMARY_NAME && !(await confirmSecondPrimary("改名后"))) return "已取消：名称没有改动";
      const result = await call("py_edit_account", account.id, changes);
      return result.ok ? "" : "未保存：" + result.message;
    },
  });
  if (!saved) return;
  await load();
  const fresh = [...document.querySelectorAll("#accounts-body tr")].find((node) => node.dataset.id === textOf(account.id));
  if (fresh) rowMessage(fresh, COLUMNS, "success", "已保存");
  else if (row) setMessage($("accounts-message"), "success", `已保存账号“${name}”`);
}

async function remove(account, row, button) {
  const name = textOf(account.name) || "（未命名）";
  const confirmed = await openDialog({
    title: "删除账号",
    paragraphs: [`确定要从账号簿中删除账号“${name}”（ID ${textOf(account.id)}）吗？`, "账号文件夹不会被改动。此操作无法撤销。"],
    okText: "删除", danger: true,
  });
  if (!confirmed) return;
  await runBusy("delete-account:" + account.id, button, "", async () => {
    const result = await call("py_delete_account", account.id);
    if (!result.ok) {
      rowMessage(row, COLUMNS, "error", "删除失败：" + result.message);
      return;
    }
    setMessage($("accounts-message"), "success", `已删除账号“${name}”`);
    await load();
  });
}

function accountRow(account) {
  const row = h("tr", { dataset: { id: textOf(account.id) } });
  const name = textOf(account.name) || "（未命名）";
  const steam = textOf(account.steam);
  const remark = textOf(account.Remark);
  const editButton = h("button", { type: "button", class: "btn btn-sm", text: "编辑…", "aria-label": `编辑账号 ${name}` });
  editButton.addEventListener("click", () => edit(account, row));
  const removeButton = keepBusy(h("button", {
    type: "button", class: "btn btn-danger btn-sm", text: "删除", "aria-label": `删除账号 ${name}`,
  }), "delete-account:" + account.id);
  removeButton.addEventListener("click", () => remove(account, row, removeButton));
  row.append(
    h("td", { class: "col-id", text: textOf(account.id) }),
    // "主账号" says it by its name; the example record, once it records a folder, is the primary account too.
    nameCell(name, "", account.name === EXAMPLE_NAME && textOf(account.original_file)
      ? h("span", { class: "badge badge-info", title: "设为主账号时记录主账号文件夹的账号", text: "主账号" }) : null),
    steam ? nameCell(steam, "", copyButton(steam, ` ${name} 的 Steam 账号`)) : emptyCell(),
    secretCell(account.key, name),
    remark ? nameCell(remark, "col-remark") : emptyCell("col-remark"),
    folderCell(textOf(account.original_file)),
    h("td", { class: "col-actions" }, h("div", { class: "cell-actions" }, editButton, removeButton)),
  );
  return row;
}

function visibleAccounts() {
  const needle = view.search.trim().toLowerCase();
  const list = accounts.filter((entry) => entry && typeof entry === "object").filter((entry) => !needle ||
    ["id", "name", "steam", "Remark", "original_file"].some((key) => textOf(entry[key]).toLowerCase().includes(needle)));
  const by = {
    id: (a, b) => (Number(a.id) || 0) - (Number(b.id) || 0),
    name: (a, b) => collator.compare(textOf(a.name), textOf(b.name)),
    folder: (a, b) => collator.compare(textOf(a.original_file), textOf(b.original_file)),
    remark: (a, b) => collator.compare(textOf(a.Remark), textOf(b.Remark)),
  }[view.sort];
  return by ? [...list].sort(by) : list;
}

function render() {
  const all = accounts.filter((entry) => entry && typeof entry === "object");
  const rows = visibleAccounts().map(accountRow);
  $("accounts-body").replaceChildren(...rows);
  $("accounts-empty").hidden = all.length > 0;
  $("accounts-no-match").hidden = !all.length || rows.length > 0;
  const gone = all.filter((entry) => folderIsGone(textOf(entry.original_file))).length;
  $("accounts-count").textContent = all.length ? (rows.length !== all.length ? `显示 ${rows.length} / ` : "") + `共 ${all.length} 个账号` +
    (gone ? `，${gone} 个的账号文件夹不存在` : "") : "";
  fitTable();
}

// ID, name, Steam account, credential, remark, folder, actions: each as wide as its content
// asks, within bounds; when the window is narrow the remark and the Steam account give first,
// then the name; the credential's controls and the folder id last.
const ACCOUNT_COLUMNS = [{ fixed: 56 }, { min: 90, max: 260, gives: 1 }, { min: 110, max: 240, gives: 0 },
  { min: 120, max: 220, gives: 2 }, { min: 64, max: 420, gives: 0 }, { min: 120, max: 320, gives: 2 }, { fixed: 148 }];

function fitTable() {
  if (!$("view-accounts").hidden) fitColumns($("accounts-table"), ACCOUNT_COLUMNS);
}

// The book, and the folders on disk to mark entries whose folder is gone.
async function load() {
  const [result, overview] = await Promise.all([readBook(), call("py_get_account_overview")]);
  if (overview.ok && overview.data) applyCachedFolders(overview.data.cached || [], overview.data.present || []);
  if (!result.ok) {
    setMessage($("accounts-message"), "error", "读取账号簿失败：" + result.message);
    return;
  }
  render();
}

function renderFolderOptions() {
  $("account-folder-options").replaceChildren(...folderOptions().map((name) => h("option", { value: name })));
}

async function addAccount(event) {
  event.preventDefault();
  const message = $("account-form-message");
  const name = requiredText($("account-name"), message, "请填写账号名称");
  if (!name) return;
  const folderProblem = validateFolder($("account-folder").value.trim());
  if (folderProblem) return setMessage(message, "error", folderProblem);
  if (name === PRIMARY_NAME && !(await confirmSecondPrimary("添加后"))) return;
  await runBusy("add-account", $("account-add"), "正在添加…", async () => {
    const result = await call("py_save_account", name, $("account-steam").value.trim(), $("account-key").value,
      $("account-remark").value.trim(), $("account-folder").value.trim());
    if (!result.ok) {
      setMessage(message, "error", "添加失败：" + result.message);
      return;
    }
    const folder = $("account-folder").value.trim();
    $("account-form").reset();
    setKeyVisible(false);
    if (folderIsGone(folder)) {
      setMessage(message, "warn", `已添加账号“${name}”（ID ${textOf(result.data)}），但 LocalData 中没有名为“${folder}”的文件夹。` +
        "请检查文件夹名是否写对，可以点该账号的“编辑…”修改。");
    } else {
      setMessage(message, "success", `已添加账号“${name}”（ID ${textOf(result.data)}）`);
    }
    clearMessage($("accounts-message"));
    await load();
  });
}

function setKeyVisible(visible) {
  $("account-key").type = visible ? "text" : "password";
  $("account-key-toggle").setAttribute("aria-pressed", String(visible));
  $("account-key-toggle").textContent = visible ? "隐藏" : "显示";
}

export function init() {
  $("account-form").addEventListener("submit", addAccount);
  $("account-key-toggle").addEventListener("click", () => setKeyVisible($("account-key").type === "password"));
  $("accounts-reload").addEventListener("click", (event) => runBusy("accounts-reload", event.currentTarget, "", async () => {
    clearMessage($("accounts-message"));
    await load();
  }));
  $("accounts-search").addEventListener("input", (event) => {
    view.search = event.target.value;
    render();
  });
  $("accounts-sort").addEventListener("change", (event) => {
    view.sort = event.target.value;
    render();
  });
  $("account-folder").addEventListener("input", folderHint);
  on("accounts", load);
  on("cache", () => {
    renderFolderOptions();
    if (!$("view-accounts").hidden) render();
  });
  on("folders", renderFolderOptions);
  // The card's width moves with the window and with the content's scroll bar.
  new ResizeObserver(() => fitTable()).observe($("accounts-table").parentElement);
}

// A folder that LocalData does not have is said as it is typed: the entry may still be added.
function folderHint() {
  const folder = $("account-folder").value.trim();
  const message = $("account-form-message");
  if (folderIsGone(folder) && !validateFolder(folder)) {
    setMessage(message, "info", `LocalData 中没有名为“${folder}”的文件夹。仍可添加，但请确认文件夹名没有写错。`);
  } else if (message.classList.contains("msg-info")) {
    clearMessage(message);
  }
}

// Read again on each arrival: a rename or a primary account elsewhere changes the book.
export function show() {
  load();
}
