// Mod library: cards with preview, description, files and state; import by file
// picker or by dropping zips on the page (replace on request when the mod exists);
// enable and disable with conflicts shown by mod and file; delete after a confirmation.
import { call } from "./api.js";
import { h, setMessage, clearMessage, runBusy, keepBusy, openDialog, linkify, readAsDataUrl, followProgress } from "./ui.js";
import { on } from "./state.js";

const $ = (id) => document.getElementById(id);
let mods = [];
let loaded = false;
// Messages kept per mod so that they survive the grid being drawn again.
const notes = new Map();

const textOf = (value) => (value == null ? "" : String(value));
const displayName = (mod) => textOf(mod && mod.name) || textOf(mod && mod.id) || "（未命名）";

// The one question asked whenever a package's mod is already in the library.
export async function confirmReplace(existing, source) {
  const name = displayName(existing);
  const paragraphs = [`MOD 库中已有“${name}”（${textOf(existing && existing.id)}）。要用 ${source} 替换它吗？`];
  if (existing && existing.enabled) paragraphs.push("它目前已启用：替换前会先恢复各账号文件夹中被它覆盖的原文件，新版本导入后为未启用状态。");
  else paragraphs.push("旧版本的文件和备份将被删除，新版本导入后为未启用状态。");
  return openDialog({ title: "替换已有 MOD", paragraphs, okText: "替换", danger: true });
}

function conflictNode(conflicts) {
  return h("ul", {}, conflicts.map((conflict) => h("li", {},
    `“${textOf(conflict.name) || textOf(conflict.id)}”（${textOf(conflict.id)}）共用 ${(conflict.files || []).length} 个文件：`,
    h("ul", {}, (Array.isArray(conflict.files) ? conflict.files : []).map((file) => h("li", { class: "path", text: textOf(file) }))))));
}

// A new action on a card replaces what its last one said.
function forgetNote(id, button) {
  notes.delete(id);
  clearMessage(button.closest("article").querySelector(".msg"));
}

async function toggle(mod, enable, button) {
  const id = textOf(mod.id);
  forgetNote(id, button);
  await runBusy("toggle:" + id, button, enable ? "正在启用…" : "正在禁用…", async () => {
    const result = await call("py_toggle_mod", id, enable);
    const data = result.ok && result.data && typeof result.data === "object" ? result.data : null;
    if (!result.ok) {
      notes.set(id, { kind: "error", text: (enable ? "启用失败：" : "禁用失败：") + result.message });
    } else if (data && data.status === "conflict") {
      const conflicts = Array.isArray(data.conflicts) ? data.conflicts : [];
      notes.set(id, { kind: "error", text: "无法启用：与已启用的 MOD 有文件冲突，请先禁用它们。", extra: () => conflictNode(conflicts) });
    } else if (data && (data.status === "ok" || data.status === "no_change")) {
      replaceMod(data.mod);
      notes.set(id, { kind: "success", text: data.status === "no_change"
        ? (enable ? "已经是启用状态" : "已经是禁用状态")
        : (enable ? "已启用，文件已覆盖到每个账号文件夹" : "已禁用，原文件已恢复") });
    } else {
      notes.set(id, { kind: "error", text: "后端返回了无法识别的结果" });
    }
    render();
  });
}

async function remove(mod, button) {
  const id = textOf(mod.id);
  const name = displayName(mod);
  const paragraphs = [`确定要删除 MOD“${name}”（${id}）吗？它的存储副本和备份都会被删除。`];
  if (mod.enabled) paragraphs.push("它目前已启用：删除前会先恢复各账号文件夹中被它覆盖的原文件。");
  const confirmed = await openDialog({ title: "删除 MOD", paragraphs, okText: "删除", danger: true });
  if (!confirmed) return;
  forgetNote(id, button);
  await runBusy("delete-mod:" + id, button, "正在删除…", async () => {
    const result = await call("py_delete_mod", id);
    if (!result.ok) {
      notes.set(id, { kind: "error", text: "删除失败：" + result.message });
      render();
      return;
    }
    setMessage($("mods-message"), "success", textOf(result.data && result.data.message) || `${name} 已删除`);
    await load();
  });
}

function replaceMod(view) {
  if (!view || typeof view !== "object") return;
  const index = mods.findIndex((mod) => mod.id === view.id);
  if (index >= 0) mods[index] = view;
  else mods.push(view);
}

function card(mod) {
  const id = textOf(mod.id);
  const enabled = mod.enabled === true;
  const files = Array.isArray(mod.files) ? mod.files : [];
  const preview = typeof mod.preview_data === "string" && mod.preview_data.startsWith("data:image/")
    ? h("img", { class: "preview", src: mod.preview_data, alt: `${displayName(mod)} 的预览图` })
    : h("img", { class: "placeholder-img", src: "images/placeholder.svg", alt: "" });
  const toggleButton = keepBusy(h("button", {
    type: "button", class: "btn btn-sm " + (enabled ? "" : "btn-primary"),
    text: enabled ? "禁用" : "启用", "aria-label": `${enabled ? "禁用" : "启用"} ${displayName(mod)}`,
  }), "toggle:" + id, enabled ? "正在禁用…" : "正在启用…");
  toggleButton.addEventListener("click", () => toggle(mod, !enabled, toggleButton));
  const deleteButton = keepBusy(h("button", {
    type: "button", class: "btn btn-sm btn-danger", text: "删除", "aria-label": `删除 ${displayName(mod)}`,
  }), "delete-mod:" + id, "正在删除…");
  deleteButton.addEventListener("click", () => remove(mod, deleteButton));
  const message = h("div", { class: "msg" });
  const note = notes.get(id);
  if (note) setMessage(message, note.kind, note.text, ...(note.extra ? [note.extra()] : []));
  return h("article", { class: "mod-card" + (enabled ? " is-enabled" : ""), dataset: { modId: id }, "aria-label": displayName(mod) },
    h("div", { class: "mod-thumb" }, preview),
    h("div", { class: "mod-body" },
      h("div", { class: "mod-title" },
        h("div", {}, h("h3", { text: displayName(mod) }), h("div", { class: "mod-id", text: id })),
        h("span", { class: "badge " + (enabled ? "badge-on" : ""), text: enabled ? "已启用" : "未启用" })),
      textOf(mod.description) ? h("p", { class: "mod-desc", title: textOf(mod.description) }, linkify(mod.description)) : null,
      h("details", { class: "mod-files" },
        h("summary", { text: `${files.length} 个文件` }),
        h("ul", {}, files.map((file) => h("li", { text: textOf(file) }))))),
    message,
    h("div", { class: "mod-foot" }, toggleButton, deleteButton));
}

function render() {
  const list = mods.filter((mod) => mod && typeof mod === "object");
  $("mods-grid").replaceChildren(...list.map(card));
  $("mods-empty").hidden = !loaded || list.length > 0;
  const enabled = list.filter((mod) => mod.enabled === true).length;
  $("mods-counter").textContent = loaded ? `已启用 ${enabled} / 共 ${list.length}` : "";
}

async function load() {
  const result = await call("py_get_mods");
  if (!result.ok) {
    setMessage($("mods-message"), "error", "读取 MOD 库失败：" + result.message);
    return;
  }
  mods = result.data && Array.isArray(result.data.mods) ? result.data.mods : [];
  loaded = true;
  render();
  // What the start-up recovery did after an unexpected exit; the first listing carries it.
  const notices = result.data && Array.isArray(result.data.recovery_notices) ? result.data.recovery_notices : [];
  if (notices.length > 0) setMessage($("mods-message"), "info", notices.map(String).join("；"));
}

// Imports one package; answers a line for the message under the toolbar.
async function importOne(file) {
  let content;
  try {
    content = await readAsDataUrl(file);
  } catch (error) {
    return { kind: "error", text: `${file.name}：无法读取文件（${error.message || error}）` };
  }
  let result = await call("py_upload_mod", file.name, content, false);
  if (result.ok && result.data && result.data.status === "exists") {
    if (!(await confirmReplace(result.data.mod, file.name))) {
      return { kind: "info", text: `${file.name}：已取消，MOD 库中的版本保持不变` };
    }
    result = await call("py_upload_mod", file.name, content, true);
  }
  if (!result.ok) return { kind: "error", text: `${file.name}：导入失败：${result.message}` };
  if (!result.data || result.data.status !== "ok") return { kind: "error", text: `${file.name}：后端返回了无法识别的结果` };
  return { kind: "success", text: `${file.name}：已导入“${displayName(result.data.mod)}”（未启用）` };
}

const queue = [];

async function enqueue(files) {
  if (!files.length) return;
  queue.push(...files);
  const button = $("mods-import");
  // A running import picks up what was added to the queue.
  await runBusy("import", button, "正在导入…", async () => {
    const lines = [];
    clearMessage($("mods-message"));
    while (queue.length) {
      const file = queue.shift();
      button.textContent = `正在导入 ${file.name}…`;
      const stop = followProgress("import", file.name, "import", `正在导入 ${file.name}…`);
      try {
        lines.push(await importOne(file));
      } finally {
        stop();
      }
      await load();
    }
    const worst = lines.some((line) => line.kind === "error") ? "error" : lines.every((line) => line.kind === "info") ? "info" : "success";
    setMessage($("mods-message"), worst, lines.map((line) => line.text).join("\n"));
  });
}

export function installPageDrop(showLibrary) {
  const overlay = $("drop-overlay");
  let depth = 0;
  const hasFiles = (event) => event.dataTransfer && [...event.dataTransfer.types].includes("Files");
  window.addEventListener("dragenter", (event) => {
    if (!hasFiles(event)) return;
    depth += 1;
    overlay.hidden = false;
  });
  window.addEventListener("dragleave", () => {
    depth = Math.max(0, depth - 1);
    if (!depth) overlay.hidden = true;
  });
  window.addEventListener("drop", (event) => {
    depth = 0;
    overlay.hidden = true;
    if (!hasFiles(event)) return;
    const files = [...event.dataTransfer.files];
    if (!files.length) return;
    showLibrary();
    enqueue(files);
  });
}

export function init() {
  $("mods-import").addEventListener("click", () => $("mods-file").click());
  $("mods-file").addEventListener("change", (event) => {
    const files = [...event.target.files];
    event.target.value = "";
    enqueue(files);
  });
  $("mods-reload").addEventListener("click", (event) => runBusy("mods-reload", event.currentTarget, "", async () => {
    clearMessage($("mods-message"));
    await load();
  }));
  on("mods", load);
}

export function show(first) {
  if (first) load();
}
