// Account book: list, add (credential masked unless shown on request), edit the
// remark in place, delete after a confirmation.
import { call } from "./api.js";
import { h, setMessage, clearMessage, rowMessage, requiredText, runBusy, keepBusy, openDialog } from "./ui.js";
import { state, on } from "./state.js";

const $ = (id) => document.getElementById(id);
const MASK = "••••••••";
let accounts = [];

const textOf = (value) => (value == null ? "" : String(value));

function secretCell(key) {
  const secret = textOf(key);
  if (!secret) return h("td", {}, h("span", { class: "muted", text: "—" }));
  const value = h("span", { class: "secret", text: MASK });
  const toggle = h("button", {
    type: "button", class: "btn btn-ghost btn-sm", "aria-pressed": "false", text: "显示",
    onclick: () => {
      const showing = toggle.getAttribute("aria-pressed") === "true";
      toggle.setAttribute("aria-pressed", String(!showing));
      toggle.textContent = showing ? "显示" : "隐藏";
      value.textContent = showing ? MASK : secret;
    },
  });
  return h("td", {}, h("div", { class: "remark-cell" }, value, toggle));
}

function remarkCell(account, row) {
  const cell = h("td", { class: "wrap" });
  const showText = () => {
    const edit = h("button", { type: "button", class: "btn btn-ghost btn-sm", text: "编辑", "aria-label": `编辑 ${textOf(account.name)} 的备注`, onclick: showEditor });
    cell.replaceChildren(h("div", { class: "remark-cell" },
      h("span", { class: "remark-text" + (textOf(account.Remark) ? "" : " muted"), text: textOf(account.Remark) || "无" }), edit));
  };
  const showEditor = () => {
    const input = h("input", { type: "text", value: textOf(account.Remark), maxlength: 500, "aria-label": "备注" });
    const save = h("button", { type: "button", class: "btn btn-primary btn-sm", text: "保存" });
    const cancel = h("button", { type: "button", class: "btn btn-sm", text: "取消", onclick: showText });
    const submit = () => runBusy("remark:" + account.id, save, "", async () => {
      const result = await call("py_modify_remark", account.id, input.value);
      if (!result.ok) {
        rowMessage(row, 7, "error", "备注未保存：" + result.message);
        return;
      }
      account.Remark = input.value;
      showText();
      rowMessage(row, 7, "success", "备注已保存");
    });
    save.addEventListener("click", submit);
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") submit();
      if (event.key === "Escape") showText();
    });
    cell.replaceChildren(h("div", { class: "remark-cell" }, input, save, cancel));
    input.focus();
    input.select();
  };
  showText();
  return cell;
}

function accountRow(account) {
  const row = h("tr", { dataset: { id: textOf(account.id) } });
  const name = textOf(account.name) || "（未命名）";
  const remove = keepBusy(h("button", {
    type: "button", class: "btn btn-danger btn-sm", text: "删除", "aria-label": `删除账号 ${name}`,
  }), "delete-account:" + account.id);
  remove.addEventListener("click", async () => {
    const confirmed = await openDialog({
      title: "删除账号",
      paragraphs: [`确定要从账号簿中删除账号“${name}”（ID ${textOf(account.id)}）吗？`, "账号文件夹不会被改动。此操作无法撤销。"],
      okText: "删除", danger: true,
    });
    if (!confirmed) return;
    await runBusy("delete-account:" + account.id, remove, "", async () => {
      const result = await call("py_delete_account", account.id);
      if (!result.ok) {
        rowMessage(row, 7, "error", "删除失败：" + result.message);
        return;
      }
      setMessage($("accounts-message"), "success", `已删除账号“${name}”`);
      await load();
    });
  });
  row.append(
    h("td", { class: "col-id", text: textOf(account.id) }),
    h("td", { text: name }),
    h("td", { text: textOf(account.steam) || "—" }),
    secretCell(account.key),
    remarkCell(account, row),
    h("td", { class: "folder-name", text: textOf(account.original_file) || "—" }),
    h("td", { class: "col-actions" }, h("div", { class: "cell-actions" }, remove)),
  );
  return row;
}

function render() {
  const rows = accounts.filter((entry) => entry && typeof entry === "object").map(accountRow);
  $("accounts-body").replaceChildren(...rows);
  $("accounts-empty").hidden = rows.length > 0;
}

async function load() {
  const result = await call("py_get_accounts");
  if (!result.ok) {
    setMessage($("accounts-message"), "error", "读取账号簿失败：" + result.message);
    return;
  }
  accounts = Array.isArray(result.data) ? result.data : [];
  render();
}

function renderFolderOptions() {
  const names = [...new Set([...state.cachedFolders, ...(state.scannedFolders || [])])].sort();
  $("account-folder-options").replaceChildren(...names.map((name) => h("option", { value: name })));
}

async function addAccount(event) {
  event.preventDefault();
  const message = $("account-form-message");
  const name = requiredText($("account-name"), message, "请填写账号名称");
  if (!name) return;
  await runBusy("add-account", $("account-add"), "正在添加…", async () => {
    const result = await call("py_save_account", name, $("account-steam").value.trim(), $("account-key").value,
      $("account-remark").value.trim(), $("account-folder").value.trim());
    if (!result.ok) {
      setMessage(message, "error", "添加失败：" + result.message);
      return;
    }
    $("account-form").reset();
    setKeyVisible(false);
    setMessage(message, "success", `已添加账号“${name}”（ID ${textOf(result.data)}）`);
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
  on("accounts", load);
  on("cache", renderFolderOptions);
  on("folders", renderFolderOptions);
}

export function show(first) {
  if (first) load();
}
