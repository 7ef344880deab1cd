// The library's list as a file: export (ids, names, versions, enabled state, catalogue entries) to move a setup to
// another machine or share it; import enables what the library has and lists what it lacks,
// with the catalogue's entry where the catalogue has one.
import { call } from "./api.js";
import { h, setMessage, setSummary, runBusy, readAsText } from "./ui.js";
import { changed } from "./state.js";
import { identifier, entryName, detailLink, textOf } from "./catalogue-entry.js";
import { conflictPlan } from "./conflicts.js";
import { confirmPlan, runPlan, planSummary } from "./bulk.js";

const $ = (id) => document.getElementById(id);
// Catalogue look-ups for missing mods stop here; a longer list is named without them.
const LOOKUP_LIMIT = 30;
let library = null;

const label = (entry) => textOf(entry.name) || textOf(entry.id);

async function exportList(button) {
  await runBusy("export-list", button, "正在导出…", async () => {
    const day = new Date().toISOString().slice(0, 10);
    const chooser = await call("py_choose_path", { kind: "save", title: "导出 MOD 列表", suggested_name: `morvik-mod-list-${day}.json` });
    let path = null;
    if (chooser.ok && chooser.data && chooser.data.available) {
      if (!chooser.data.path) return;
      path = chooser.data.path;
    }
    // The window's save dialog has asked before replacing a file; without it nothing is replaced.
    const result = await call("py_export_mod_list", path, path !== null);
    if (!result.ok) return setMessage($("mods-message"), "error", "导出失败：" + result.message);
    setMessage($("mods-message"), "success",
      `已把 ${textOf(result.data.count)} 个 MOD 的列表导出到 ${textOf(result.data.path)}。\n在另一台电脑的 MOD 库中点“导入列表…”选择这个文件，即可启用相同的 MOD。`);
  });
}

// The catalogue entry a listed mod was downloaded from: its id and name, or null.
function catalogueIdentity(value) {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const identity = { id: textOf(value.id).trim(), name: textOf(value.name).trim() };
  return identity.id || identity.name ? identity : null;
}

// The library mod a listed mod stands for: the one downloaded from the same catalogue entry
// (the list's record of it, or an id the list gives that is a catalogue's), else the one with
// the list's id, else one of the same name. Identity first: another library's ids are its own.
function libraryMatch(entry) {
  const present = library.mods().filter((mod) => mod && mod.id);
  const fromEntry = (mod) => textOf((library.catalogueOf(mod.id) || {}).id);
  const entryIds = [entry.catalogue && entry.catalogue.id, entry.id].filter(Boolean);
  for (const id of entryIds) {
    const found = present.find((mod) => fromEntry(mod) === id);
    if (found) return found;
  }
  const own = present.find((mod) => mod.id === entry.id);
  if (own) return own;
  const names = [entry.catalogue && entry.catalogue.name, entry.name].filter(Boolean);
  return present.find((mod) => names.includes(textOf(mod.name).trim())
    || names.includes(textOf((library.catalogueOf(mod.id) || {}).name).trim())) || null;
}

// The entries of an exported list, or a text saying why the file is not one.
export function readList(text) {
  let document;
  try {
    document = JSON.parse(text);
  } catch {
    return { problem: "这个文件不是有效的 JSON 文件。请选择 morvik 导出的 MOD 列表（.json）。" };
  }
  const entries = Array.isArray(document) ? document : document && Array.isArray(document.mods) ? document.mods : null;
  if (!entries) return { problem: "这个文件里没有 MOD 列表。请选择 morvik 导出的 MOD 列表（.json）。" };
  const mods = entries.filter((entry) => entry && typeof entry === "object" && typeof entry.id === "string" && entry.id)
    .map((entry) => ({ id: entry.id, name: textOf(entry.name), version: entry.version == null ? "" : textOf(entry.version),
      enabled: entry.enabled === true, catalogue: catalogueIdentity(entry.catalogue) }));
  if (!mods.length) return { problem: "这个列表是空的，没有可以导入的 MOD。" };
  return { mods };
}

// The catalogue entry of a missing mod: the entry it was downloaded from (or whose id the list
// gives) first, else the same name. Searched by the catalogue's name of it when the list has one.
async function findOnline(entry) {
  const catalogueId = entry.catalogue && entry.catalogue.id;
  const catalogueName = entry.catalogue && entry.catalogue.name;
  const result = await call("py_query_online_mods", 1, catalogueName || entry.name || entry.id, "desc");
  if (!result.ok) return { failed: true };
  const list = result.data && Array.isArray(result.data.data) ? result.data.data.filter((item) => item && typeof item === "object") : [];
  const names = [catalogueName, entry.name].filter(Boolean);
  return { found: (catalogueId && list.find((item) => identifier(item) === catalogueId))
    || list.find((item) => identifier(item) === entry.id)
    || list.find((item) => names.includes(entryName(item))) || null };
}

// Downloads a listed mod's catalogue entry; with enable (the list has it on and the player chose
// 启用), enables it as the list's other mods were, conflicts refused or switched as chosen.
async function downloadListed(found, enable, switching) {
  const result = await call("py_download_online_mod", identifier(found), entryName(found) || null, false, found);
  if (!result.ok) return { text: "下载失败：" + result.message };
  if (!result.data || result.data.status !== "ok") {
    return { text: result.data && result.data.status === "exists" ? "MOD 库中已有同名 MOD" : "程序返回了无法识别的结果，请到 MOD 库查看" };
  }
  const id = result.data.mod && result.data.mod.id;
  if (!enable || !id) {
    changed("mods");
    return { done: true, text: "已下载（未启用）" };
  }
  await library.reload();
  const outcome = await runPlan(conflictPlan(library.mods(), [id]), switching, library.toggleCall, () => {});
  await library.reload();
  if (outcome.done) return { done: true, text: "已下载并启用" + (outcome.switched ? `（为此禁用了 ${outcome.switched} 个冲突的 MOD）` : "") };
  const why = [...outcome.failed, ...outcome.skipped].map((line) => line.replace(/^“[^”]*”：/, "").replace(/，未启用$/, ""));
  return { done: true, text: "已下载，未启用：" + why.join("；") };
}

function missingRow(entry, online, choice) {
  const cells = [h("span", { class: "clip", title: `${label(entry)}（${entry.id}）`, text: `${label(entry)}（${entry.id}）` + (entry.version ? ` 版本 ${entry.version}` : "") })];
  if (online && online.found) {
    const link = detailLink(online.found);
    const enable = choice.enable && entry.enabled;
    const download = h("button", { type: "button", class: "btn btn-sm btn-primary", text: enable ? "下载并启用" : "下载到 MOD 库",
      "aria-label": `${enable ? "下载并启用" : "下载"} ${label(entry)}` });
    const note = h("span", { class: "muted" });
    download.addEventListener("click", () => runBusy("list-download:" + entry.id, download, enable ? "正在下载并启用…" : "正在下载…", async () => {
      const outcome = await downloadListed(online.found, enable, choice.switching);
      note.textContent = outcome.text;
      if (outcome.done) download.disabled = true;
    }));
    cells.push(h("span", { class: "report-actions" }, link ? h("a", { class: "link", href: link, target: "_blank", rel: "noopener noreferrer", text: "在线详情 ↗" }) : null, download, note));
  } else {
    cells.push(h("span", { class: "muted", text: online && online.failed ? "无法查询在线 MOD，请稍后重试" : online ? "在线 MOD 中没有找到" : "未查询在线 MOD" }));
  }
  return h("li", { class: "report-row" }, ...cells);
}

function showReport(title, lines, missing, online, choice) {
  const panel = $("mods-list-report");
  const close = h("button", { type: "button", class: "btn btn-sm", text: "关闭", "aria-label": "关闭导入列表的结果" });
  close.addEventListener("click", () => { panel.hidden = true; });
  panel.replaceChildren(
    h("div", { class: "report-head" }, h("h2", { text: title }), close),
    ...lines.map((text) => h("p", { text })),
    missing.length ? h("h3", { text: `MOD 库中缺少 ${missing.length} 个：` }) : null,
    missing.length ? h("ul", { class: "report-list" }, missing.map((entry, index) => missingRow(entry, online[index], choice))) : null);
  panel.hidden = false;
  panel.scrollIntoView({ block: "nearest" });
}

async function importList(file, button) {
  await runBusy("import-list", button, "正在读取列表…", async () => {
    let parsed;
    try {
      parsed = readList(await readAsText(file));
    } catch (error) {
      console.warn("读取列表失败:", error);
      parsed = { problem: "无法读取这个文件，请确认它没有被移动或占用后重试。" };
    }
    if (parsed.problem) return setMessage($("mods-message"), "error", `${file.name}：${parsed.problem}`);
    const matched = new Map(parsed.mods.map((entry) => [entry, libraryMatch(entry)]));
    const present = parsed.mods.filter((entry) => matched.get(entry));
    const missing = parsed.mods.filter((entry) => !matched.get(entry));
    const wanted = present.filter((entry) => entry.enabled && matched.get(entry).enabled !== true)
      .map((entry) => matched.get(entry));
    const toEnable = wanted.filter((mod, index) => wanted.indexOf(mod) === index);
    const missingOn = missing.filter((entry) => entry.enabled);
    // Conflicts are known from the library's file lists: said here, before anything runs.
    const plan = conflictPlan(library.mods(), toEnable.map((mod) => mod.id));
    let answer = { switching: false };
    if (toEnable.length || missingOn.length) {
      answer = await confirmPlan(plan, {
        title: "导入 MOD 列表",
        paragraphs: [`列表“${file.name}”中有 ${parsed.mods.length} 个 MOD：MOD 库中已有 ${present.length} 个，缺少 ${missing.length} 个。`,
          toEnable.length ? `列表中要启用的 ${toEnable.length} 个 MOD（已启用的其他 MOD 保持不变，除非下面选择先禁用冲突的）：` : "",
          missingOn.length ? `列表中启用、MOD 库中缺少的 ${missingOn.length} 个：在结果中从在线 MOD 下载后一并启用。` : ""].filter(Boolean),
        items: toEnable.map((mod) => `${label(mod)}（${mod.id}）`),
        okText: toEnable.length ? `启用 ${plan.accepted.length + plan.blocked.length} 个` : "启用", always: true,
      });
      if (!answer) return setMessage($("mods-message"), "info", "已取消导入列表，MOD 库保持不变");
    }
    const choice = { enable: Boolean(toEnable.length || missingOn.length), switching: answer.switching };
    const outcome = await runPlan(plan, answer.switching, library.toggleCall,
      (index, total) => { button.textContent = `正在启用 ${index}/${total}…`; });
    await library.reload();
    const { text, lines: details } = planSummary(outcome);
    const lines = [`列表中 ${parsed.mods.length} 个 MOD：库中已有 ${present.length} 个` + (toEnable.length ? `，启用${text}` : "，没有需要启用的") + "。"];
    if (outcome.done) {
      const note = library.coverageNote(true, await library.coverage());
      if (note.kind === "warn") lines.push(note.text.replace(/^已启用[：，]?/, "").trim());
    }
    button.textContent = "正在查询在线 MOD…";
    const online = [];
    for (const entry of missing.slice(0, LOOKUP_LIMIT)) online.push(await findOnline(entry));
    showReport(`导入列表“${file.name}”的结果`, [...lines, ...details], missing, online, choice);
    setSummary($("mods-message"), outcome.failed.length ? "error" : outcome.skipped.length ? "warn" : "success", lines[0], details);
  });
}

export function init(libraryAccess) {
  library = libraryAccess;
  $("mods-export-list").addEventListener("click", (event) => exportList(event.currentTarget));
  $("mods-import-list").addEventListener("click", () => $("mods-list-file").click());
  $("mods-list-file").addEventListener("change", (event) => {
    const [file] = event.target.files;
    event.target.value = "";
    if (file) importList(file, $("mods-import-list"));
  });
}
