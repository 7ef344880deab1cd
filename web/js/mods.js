// Mod library: search, filter, sort, cards or a compact list, several selected at once;
// conflicts marked on both mods before any click, with a one-step switch; the new cards of an
// import (mod-import.js) as they come; enable and disable saying which account folders were
// covered; delete after a confirmation.
import { call } from "./api.js";
import { h, setMessage, setSummary, clearMessage, runBusy, isBusy, keepBusy, openDialog, linkify, formatSize } from "./ui.js";
import { on, changed } from "./state.js";
import { findConflicts, conflictPlan } from "./conflicts.js";
import { confirmPlan, runPlan, planSummary } from "./bulk.js";
import { coverButton } from "./cover.js";
import { gameChangesNote, gameChangesDetails } from "./game-changes.js";
import * as modList from "./mod-list.js";
import { displayName, importFiles, watchDrops } from "./mod-import.js";

const $ = (id) => document.getElementById(id);
let mods = [];
let details = new Map();
let conflicts = new Map();
let loaded = false;
// Messages kept per mod so that they survive the list being drawn again; success ones expire,
// and every one goes when the mod's state is no longer the one it speaks of.
const notes = new Map();
const NOTE_LIFETIME_MS = 8000;
const selected = new Set();
const VIEW_KEY = "morvik.mods.view";
const view = { search: "", filter: "all", sort: "time-desc", layout: "cards", ...readSavedView() };

const textOf = (value) => (value == null ? "" : String(value));
const collator = new Intl.Collator("zh-CN", { numeric: true, sensitivity: "base" });

function readSavedView() {
  try {
    const saved = JSON.parse(localStorage.getItem(VIEW_KEY) || "{}");
    return { sort: saved.sort || "time-desc", layout: saved.layout === "list" ? "list" : "cards" };
  } catch {
    return {};
  }
}

function saveView() {
  try {
    localStorage.setItem(VIEW_KEY, JSON.stringify({ sort: view.sort, layout: view.layout }));
  } catch {
    // A page without storage keeps the choice for this visit only.
  }
}

// The catalogue entry a library mod was downloaded from ({id, name, updated_at, version,
// downloaded_at}, each when the catalogue gave it), or null.
function catalogueOf(id) {
  const identity = (details.get(id) || {}).catalogue;
  return identity && typeof identity === "object" && !Array.isArray(identity) ? identity : null;
}

// The library as the catalogue sees it: the mod downloaded from the entry with this id, else the
// mod whose own id it is, else one of this name that came from no other entry (a catalogue's id is
// its own; the library names a mod by its package's name, which may differ from the entry's).
export function libraryMod(id, name = "") {
  const wanted = textOf(name).trim();
  const present = mods.filter((mod) => mod && typeof mod === "object");
  const fromEntry = (mod) => textOf((catalogueOf(mod.id) || {}).id);
  const byId = id != null && textOf(id) !== "";
  if (byId) {
    const found = present.find((mod) => fromEntry(mod) === textOf(id)) || present.find((mod) => mod.id === id);
    if (found) return found;
  }
  if (!wanted) return null;
  const others = present.filter((mod) => !byId || !fromEntry(mod));
  return others.find((mod) => textOf((catalogueOf(mod.id) || {}).name).trim() === wanted)
    || others.find((mod) => textOf(mod.name).trim() === wanted) || null;
}

export function isLoaded() {
  return loaded;
}

function stateOf(id) {
  const mod = mods.find((entry) => entry && entry.id === id);
  return mod ? mod.enabled === true : null;
}

function setNote(id, kind, text, extra, cause = "") {
  notes.set(id, { kind, text, extra, cause, at: Date.now(), enabled: stateOf(id) });
}

function liveNote(id) {
  const note = notes.get(id);
  if (!note) return null;
  const expired = (note.kind === "success" || note.kind === "info") && Date.now() - note.at > NOTE_LIFETIME_MS;
  if (expired || note.enabled !== stateOf(id)) {
    notes.delete(id);
    return null;
  }
  return note;
}

// Which account folders an enable or disable reached: the cached ones; folders on disk that the
// cache does not name were left alone.
async function coverage() {
  const result = await call("py_get_account_overview");
  if (!result.ok || !result.data) return null;
  const cached = Array.isArray(result.data.cached) ? result.data.cached : [];
  const present = Array.isArray(result.data.present) ? result.data.present : [];
  const byName = (a, b) => collator.compare(a, b);
  return { covered: [...cached].sort(byName), uncovered: present.filter((name) => !cached.includes(name)).sort(byName) };
}

// extra: the step that mends folders left out, a button (for the note under a mod or a message).
function coverageNote(enable, reach) {
  if (!reach) return { kind: "success", text: enable ? "已启用" : "已禁用，原文件已恢复" };
  const { covered, uncovered } = reach;
  const list = (names) => names.join("、");
  if (!enable) {
    return { kind: "success", text: `已禁用：${covered.length} 个账号文件夹的原文件已恢复` + (covered.length ? `（${list(covered)}）` : "") };
  }
  const mend = () => coverButton($("mods-message"));
  if (!covered.length) {
    return { kind: "warn", cause: "uncovered", extra: mend,
      text: "已启用，但账号缓存里没有账号文件夹，文件没有覆盖到任何账号。 " };
  }
  let text = `已启用：文件已覆盖到 ${covered.length} 个账号文件夹（${list(covered)}）。`;
  if (!uncovered.length) return { kind: "success", text };
  text += `\n未覆盖 ${uncovered.length} 个（不在账号缓存中）：${list(uncovered)}。 `;
  return { kind: "warn", cause: "uncovered", extra: mend, text };
}

// One call; answers {ok, status, text} for the summary of several.
async function toggleCall(id, enable) {
  const result = await call("py_toggle_mod", id, enable);
  const data = result.ok && result.data && typeof result.data === "object" ? result.data : null;
  if (!result.ok) return { ok: false, text: result.message };
  if (data && data.status === "conflict") {
    const names = (Array.isArray(data.conflicts) ? data.conflicts : []).map((entry) => `“${textOf(entry.name) || textOf(entry.id)}”`);
    return { ok: false, status: "conflict", conflicts: data.conflicts || [], text: `与已启用的 ${names.join("、")} 有文件冲突` };
  }
  if (data && (data.status === "ok" || data.status === "no_change")) {
    replaceMod(data.mod);
    if (enable && data.status === "ok") markBackupsRefreshed(id);
    return { ok: true, status: data.status, changes: data.game_changes };
  }
  return { ok: false, text: "程序返回了无法识别的结果，请刷新后重试" };
}

// An enable brings the mod's backups up to date with the game's files: its details say so
// without reading them all again.
function markBackupsRefreshed(id) {
  const info = details.get(id);
  if (!info) return;
  const now = new Date();
  info.backups_refreshed_at = new Date(now.getTime() - now.getTimezoneOffset() * 60000).toISOString().slice(0, 19);
}

// A note about an action, with what the game had changed in the account folders: a file kept
// or a backup gone stays on screen until closed; the files are listed on request.
function withGameChanges(note, ...changes) {
  const changed = gameChangesNote(...changes);
  if (!changed) return note;
  const kept = changed.kind === "warn" || changes.some((entry) => entry && entry.kept && Object.keys(entry.kept).length);
  const extra = () => [...(note.extra ? [note.extra()] : []), ...gameChangesDetails(changed)];
  return { ...note, kind: kept ? "warn" : note.kind, text: note.text + "\n" + changed.text, extra };
}

export function conflictList(entries) {
  return h("ul", {}, entries.map((entry) => h("li", {},
    `“${textOf(entry.name) || textOf(entry.id)}”（${textOf(entry.id)}）共用 ${(entry.files || []).length} 个文件：`,
    h("ul", {}, (Array.isArray(entry.files) ? entry.files : []).slice(0, 20).map((file) => h("li", { class: "path", text: textOf(file) }))))));
}

async function toggle(mod, enable, button) {
  const id = textOf(mod.id);
  notes.delete(id);
  const blocking = enable ? (conflicts.get(id) || []).filter((entry) => entry.enabled) : [];
  if (blocking.length) return switchTo(mod, blocking, button);
  await runBusy("toggle:" + id, button, enable ? "正在启用…" : "正在禁用…", async () => {
    const outcome = await toggleCall(id, enable);
    if (outcome.status === "conflict") {
      // The page's view of what is enabled was out of date: read afresh, the next click offers the switch.
      await load();
      setNote(id, "error", "无法启用：" + outcome.text + "。再点“启用”，可以先禁用它们再启用此 MOD。", () => conflictList(outcome.conflicts));
    } else if (!outcome.ok) {
      setNote(id, "error", (enable ? "启用失败：" : "禁用失败：") + outcome.text);
    } else if (outcome.status === "no_change") {
      setNote(id, "info", enable ? "已经是启用状态" : "已经是禁用状态");
    } else {
      const note = withGameChanges(coverageNote(enable, await coverage()), outcome.changes);
      setNote(id, note.kind, note.text, note.extra, note.cause);
    }
    update();
  });
}

// For other sections (the catalogue's cards): enables one mod of the library as its own button
// does, the switch offered on a conflict. Answers the note the mod's card got.
export async function enableFromElsewhere(id, button) {
  await ensureLoaded();
  const mod = mods.find((entry) => entry && entry.id === id);
  if (!mod) return { kind: "error", text: "MOD 库中找不到这个 MOD，请到 MOD 库刷新后查看" };
  await toggle(mod, true, button);
  const note = notes.get(id);
  return note ? { kind: note.kind, text: note.text } : { kind: "info", text: "未启用" };
}

// Disables the enabled mods that share files with this one, then enables it, after a
// confirmation naming them all.
async function switchTo(mod, blocking, button) {
  const id = textOf(mod.id);
  const others = blocking.map((entry) => `“${textOf(entry.name) || entry.id}”`).join("、");
  const confirmed = await openDialog({
    title: "切换 MOD",
    paragraphs: [`“${displayName(mod)}”与已启用的 ${others} 共用文件，不能同时启用。`,
      `要先禁用 ${others}（恢复${blocking.length > 1 ? "它们" : "它"}覆盖的原文件），再启用“${displayName(mod)}”吗？`],
    content: [conflictList(blocking)],
    okText: "禁用并启用此 MOD",
  });
  if (!confirmed) return;
  await runBusy("toggle:" + id, button, "正在切换…", async () => {
    const changes = [];
    for (const entry of blocking) {
      const outcome = await toggleCall(entry.id, false);
      changes.push(outcome.changes);
      if (!outcome.ok) {
        setNote(id, "error", `切换失败：未能禁用“${textOf(entry.name) || entry.id}”：${outcome.text}。“${displayName(mod)}”保持未启用。`);
        return update();
      }
    }
    const outcome = await toggleCall(id, true);
    if (!outcome.ok) {
      setNote(id, "error", `已禁用 ${others}，但启用“${displayName(mod)}”失败：${outcome.text}`);
    } else {
      const covered = coverageNote(true, await coverage());
      const note = withGameChanges({ ...covered, text: `已禁用 ${others}。` + covered.text }, ...changes, outcome.changes);
      setNote(id, note.kind, note.text, note.extra, note.cause);
    }
    update();
  });
}

async function remove(mod, button) {
  const id = textOf(mod.id);
  const name = displayName(mod);
  const paragraphs = [`确定要删除 MOD“${name}”（${id}）吗？它的存储副本和备份都会被删除。`];
  if (mod.enabled) paragraphs.push("它目前已启用：删除前会先恢复各账号文件夹中被它覆盖的原文件。");
  const confirmed = await openDialog({ title: "删除 MOD", paragraphs, okText: "删除", danger: true });
  if (!confirmed) return;
  notes.delete(id);
  await runBusy("delete-mod:" + id, button, "正在删除…", async () => {
    const result = await call("py_delete_mod", id);
    if (!result.ok) {
      setNote(id, "error", "删除失败：" + result.message);
      update();
      return;
    }
    selected.delete(id);
    const note = withGameChanges({ kind: "success", text: textOf(result.data && result.data.message) || `${name} 已删除` },
      result.data && result.data.game_changes);
    setMessage($("mods-message"), note.kind, note.text, ...(note.extra ? [note.extra()] : []));
    await load();
  });
}

// Enables or disables every selected mod, one call each, then says what worked in one line.
// Conflicts are said before an enable runs, with the switch offered.
async function applyToSelected(enable, button) {
  const chosen = visibleMods().filter((mod) => selected.has(mod.id));
  if (!chosen.length) return;
  const verb = enable ? "启用" : "禁用";
  const changing = chosen.filter((mod) => (mod.enabled === true) !== enable);
  const unchanged = chosen.length - changing.length;
  const plan = enable ? conflictPlan(mods, changing.map((mod) => mod.id)) : { accepted: changing, blocked: [], clashing: [] };
  const answer = await confirmPlan(plan, { title: "启用所选 MOD",
    paragraphs: [`所选的 ${chosen.length} 个 MOD 中有 ${changing.length} 个要启用。启用前先看看冲突：`] });
  if (!answer) return setMessage($("mods-message"), "info", "已取消，没有启用任何 MOD");
  for (const mod of chosen) notes.delete(mod.id);
  await runBusy("bulk", button, `正在${verb}…`, async () => {
    const changes = [];
    const outcome = await runPlan(plan, answer.switching, async (id, wanted) => {
      const result = await toggleCall(id, wanted);
      changes.push(result.changes);
      scheduleRender();
      return result;
    }, (index, total) => { button.textContent = `正在${verb} ${index}/${total}…`; }, enable);
    const { text, lines } = planSummary(outcome);
    let summary = `批量${verb}：${text}` + (unchanged ? `，${unchanged} 个原本已${verb}` : "") + "。";
    const changed = gameChangesNote(...changes);
    if (changed) {
      summary += changed.text;
      lines.push(...changed.lines);
    }
    const extra = [];
    if (enable && outcome.done) {
      const note = coverageNote(true, await coverage());
      if (note.kind === "warn") {
        summary += note.text.replace(/^已启用[：，]?/, "").replace(/^.*\n/s, " ");
        extra.push(note.extra());
      }
    }
    update();
    const kind = outcome.failed.length ? "error" : outcome.skipped.length || extra.length || changed ? "warn" : "success";
    setSummary($("mods-message"), kind, summary, lines);
    if (extra.length) $("mods-message").querySelector(".msg-text").append(...extra);
  });
}

function replaceMod(viewEntry) {
  if (!viewEntry || typeof viewEntry !== "object") return;
  const index = mods.findIndex((mod) => mod.id === viewEntry.id);
  if (index >= 0) mods[index] = viewEntry;
  else mods.push(viewEntry);
}

// Shows the other mod of a conflict, even when the current search or filter hides it.
function reveal(id) {
  const find = () => [...document.querySelectorAll("[data-mod-id]")].find((node) => node.dataset.modId === id);
  if (!find()) {
    view.search = "";
    view.filter = "all";
    $("mods-search").value = "";
    $("mods-filter").value = "all";
    update();
  }
  const node = find();
  if (!node) return;
  node.scrollIntoView({ block: "center", behavior: "smooth" });
  node.classList.add("is-flash");
  setTimeout(() => node.classList.remove("is-flash"), 1600);
  const focusable = node.querySelector("button");
  if (focusable) focusable.focus({ preventScroll: true });
}

// A mod may share files with many: the first few are named, the rest on request.
const FEW_CONFLICTS = 3;
const expandedConflicts = new Set();

function conflictMark(mod) {
  const entries = conflicts.get(mod.id) || [];
  if (!entries.length) return null;
  const active = entries.some((entry) => entry.enabled) || (mod.enabled && entries.length);
  const whole = expandedConflicts.has(mod.id) || entries.length <= FEW_CONFLICTS + 1;
  // The enabled ones first: they are what stops an enable.
  const ordered = [...entries.filter((entry) => entry.enabled), ...entries.filter((entry) => !entry.enabled)];
  const named = whole ? ordered : ordered.slice(0, FEW_CONFLICTS);
  const mark = h("div", { class: "conflict-mark" + (active ? " is-active" : "") },
    h("span", { class: "badge badge-warn", text: `冲突 ${entries.length}` }),
    h("span", { class: "conflict-with" }, "与 ", ...named.flatMap((entry, index) => [
      index ? "、" : "",
      h("button", { type: "button", class: "link-button", text: textOf(entry.name) || entry.id,
        title: `共用 ${entry.files.length} 个文件：${entry.files.slice(0, 10).join("，")}${entry.files.length > 10 ? "…" : ""}`,
        "aria-label": `查看冲突的 MOD ${textOf(entry.name) || entry.id}（共用 ${entry.files.length} 个文件）`,
        onclick: () => reveal(entry.id) }),
      entry.enabled ? h("span", { class: "muted", text: "（已启用）" }) : "",
    ]), whole ? "" : ` 等 ${entries.length} 个`, " 共用文件"));
  if (entries.length > FEW_CONFLICTS + 1) {
    const toggle = h("button", { type: "button", class: "link-button conflict-more", "aria-expanded": String(whole),
      text: whole ? "收起" : "查看全部" });
    toggle.addEventListener("click", () => {
      if (whole) expandedConflicts.delete(mod.id);
      else expandedConflicts.add(mod.id);
      const fresh = conflictMark(mod);
      mark.replaceWith(fresh);
      fresh.querySelector(".conflict-more").focus();
    });
    mark.append(toggle);
  }
  return mark;
}

function selectBox(mod) {
  const box = h("input", { type: "checkbox", class: "select-box", "aria-label": `选择 ${displayName(mod)}` });
  box.checked = selected.has(mod.id);
  box.addEventListener("change", () => {
    selectionChanged();
    if (box.checked) selected.add(mod.id);
    else selected.delete(mod.id);
    renderToolbarState();
  });
  return box;
}

function actionButtons(mod) {
  const id = textOf(mod.id);
  const enabled = mod.enabled === true;
  const toggleButton = keepBusy(h("button", {
    type: "button", class: "btn btn-sm " + (enabled ? "" : "btn-primary"),
    text: enabled ? "禁用" : "启用", "aria-label": `${enabled ? "禁用" : "启用"} ${displayName(mod)}`,
  }), "toggle:" + id, enabled ? "正在禁用…" : "正在启用…");
  toggleButton.addEventListener("click", () => toggle(mod, !enabled, toggleButton));
  const deleteButton = keepBusy(h("button", {
    type: "button", class: "btn btn-sm btn-danger", text: "删除", "aria-label": `删除 ${displayName(mod)}`,
  }), "delete-mod:" + id, "正在删除…");
  deleteButton.addEventListener("click", () => remove(mod, deleteButton));
  return [toggleButton, deleteButton];
}

function noteNode(mod) {
  const message = h("div", { class: "msg" });
  const note = liveNote(textOf(mod.id));
  if (note) setMessage(message, note.kind, note.text, ...(note.extra ? [note.extra()] : []));
  return message;
}

function stateBadge(mod) {
  const enabled = mod.enabled === true;
  return h("span", { class: "badge " + (enabled ? "badge-on" : ""), text: enabled ? "已启用" : "未启用" });
}

// Where a downloaded mod came from: "在线 MOD ID 1002（版本 1.2.0，2025-01-02 更新）".
function catalogueText(source) {
  const facts = [];
  if (textOf(source.version)) facts.push("版本 " + textOf(source.version));
  if (textOf(source.updated_at)) facts.push(textOf(source.updated_at).replace("T", " ").slice(0, 16) + " 更新");
  const entry = textOf(source.id) ? "在线 MOD ID " + textOf(source.id) : `在线 MOD“${textOf(source.name)}”`;
  return entry + (facts.length ? `（${facts.join("，")}）` : "");
}

function metaText(mod) {
  const info = details.get(mod.id) || {};
  const parts = [];
  if (info.version) parts.push("版本 " + info.version);
  if (info.size_bytes != null) parts.push(formatSize(info.size_bytes));
  if (info.uploaded_at) parts.push("导入于 " + textOf(info.uploaded_at).replace("T", " ").slice(0, 16));
  // The backups follow the game's updates: each enable brings them up to date.
  if (info.backups_refreshed_at) parts.push("备份更新于 " + textOf(info.backups_refreshed_at).replace("T", " ").slice(0, 16));
  const source = catalogueOf(mod.id);
  if (source) parts.push(catalogueText(source));
  return parts.join(" · ");
}

function card(mod) {
  const id = textOf(mod.id);
  const files = Array.isArray(mod.files) ? mod.files : [];
  const preview = typeof mod.preview_data === "string" && mod.preview_data.startsWith("data:image/")
    ? h("img", { class: "preview", src: mod.preview_data, alt: `${displayName(mod)} 的预览图` })
    : h("img", { class: "placeholder-img", src: "images/placeholder.svg", alt: "" });
  const meta = metaText(mod);
  return h("article", { class: "mod-card" + (mod.enabled === true ? " is-enabled" : "") + (selected.has(id) ? " is-selected" : ""), dataset: { modId: id }, "aria-label": displayName(mod) },
    h("div", { class: "mod-thumb" }, preview, selectBox(mod)),
    h("div", { class: "mod-body" },
      h("div", { class: "mod-title" },
        h("div", { class: "mod-heading" }, h("h3", { text: displayName(mod) }), h("div", { class: "mod-id", title: id, text: id })),
        stateBadge(mod)),
      conflictMark(mod),
      textOf(mod.description) ? h("p", { class: "mod-desc", title: textOf(mod.description) }, linkify(mod.description)) : null,
      meta ? h("div", { class: "mod-meta", text: meta }) : null,
      h("details", { class: "mod-files" },
        h("summary", { text: `${files.length} 个文件` }),
        h("ul", {}, files.map((file) => h("li", { text: textOf(file) }))))),
    noteNode(mod),
    h("div", { class: "mod-foot" }, ...actionButtons(mod)));
}

function listRow(mod) {
  const id = textOf(mod.id);
  const info = details.get(mod.id) || {};
  const row = h("tr", { class: mod.enabled === true ? "is-enabled" : "", dataset: { modId: id }, "aria-label": displayName(mod) },
    h("td", { class: "col-check" }, selectBox(mod)),
    h("td", { class: "cell-name" }, h("div", { class: "cell-clip" },
      h("span", { class: "clip clip-strong", title: displayName(mod), text: displayName(mod) }),
      h("span", { class: "clip mod-id", title: id, text: id }))),
    h("td", { class: "col-version" }, h("span", { class: "clip", title: textOf(info.version), text: textOf(info.version) || "—" })),
    h("td", { class: "num col-size", text: info.size_bytes != null ? formatSize(info.size_bytes) : "—" }),
    h("td", { class: "col-state" }, h("div", { class: "state-line" }, stateBadge(mod), conflictMark(mod))),
    h("td", { class: "col-actions" }, h("div", { class: "cell-actions" }, ...actionButtons(mod))));
  const message = noteNode(mod);
  if (!message.hasChildNodes()) return [row];
  return [row, h("tr", { class: "msg-row" }, h("td", { colspan: 6 }, message))];
}

function matches(mod) {
  const needle = view.search.trim().toLowerCase();
  if (needle && !displayName(mod).toLowerCase().includes(needle) && !textOf(mod.id).toLowerCase().includes(needle)) return false;
  if (view.filter === "enabled") return mod.enabled === true;
  if (view.filter === "disabled") return mod.enabled !== true;
  if (view.filter === "conflict") return conflicts.has(mod.id);
  return true;
}

function sorted(list) {
  const order = new Map(mods.map((mod, index) => [mod, index]));
  const size = (mod) => Number((details.get(mod.id) || {}).size_bytes) || 0;
  const compare = {
    "time-desc": (a, b) => order.get(b) - order.get(a),
    "time-asc": (a, b) => order.get(a) - order.get(b),
    name: (a, b) => collator.compare(displayName(a), displayName(b)),
    "size-desc": (a, b) => size(b) - size(a) || collator.compare(displayName(a), displayName(b)),
  }[view.sort] || (() => 0);
  return [...list].sort(compare);
}

function visibleMods() {
  return sorted(mods.filter((mod) => mod && typeof mod === "object" && matches(mod)));
}

function renderToolbarState() {
  const count = mods.filter((mod) => selected.has(mod.id)).length;
  $("mods-bulk").hidden = count === 0;
  $("mods-selected-count").textContent = `已选 ${count} 个`;
  const shown = visibleMods();
  const all = $("mods-select-all");
  all.checked = shown.length > 0 && shown.every((mod) => selected.has(mod.id));
  all.indeterminate = !all.checked && shown.some((mod) => selected.has(mod.id));
  for (const node of document.querySelectorAll("#mods-grid [data-mod-id]")) {
    node.classList.toggle("is-selected", selected.has(node.dataset.modId));
  }
}

// A selection holds only mods on show: those the search or filter hides (also after an action
// that moves them out of the filter) leave it, and the toolbar says so.
let leftSelection = 0;

function trimSelection(shown) {
  const visible = new Set(shown.map((mod) => mod.id));
  const hidden = [...selected].filter((id) => !visible.has(id));
  for (const id of hidden) selected.delete(id);
  leftSelection += hidden.length;
  if (hidden.length) $("mods-selection-note").textContent = `${leftSelection} 个已选的 MOD 不再显示，已取消选择`;
}

// The player's own change of the selection starts the count of those that left it again.
function selectionChanged() {
  leftSelection = 0;
  $("mods-selection-note").textContent = "";
}

function render() {
  // Whole now: cards waiting to be prepended are drawn with the rest.
  arrived = [];
  const list = mods.filter((mod) => mod && typeof mod === "object");
  const shown = visibleMods();
  trimSelection(shown);
  const grid = $("mods-grid");
  if (view.layout === "list") {
    grid.className = "mod-list card card-flush";
    grid.replaceChildren(h("table", { class: "table table-fixed mod-table" },
      h("thead", {}, h("tr", {},
        h("th", { class: "col-check" }, h("span", { class: "visually-hidden", text: "选择" })),
        h("th", { text: "名称 / ID" }), h("th", { class: "col-version", text: "版本" }), h("th", { class: "num col-size", text: "大小" }),
        h("th", { class: "col-state", text: "状态" }), h("th", { class: "col-actions", text: "操作" }))),
      h("tbody", {}, shown.flatMap(listRow))));
  } else {
    grid.className = "grid";
    grid.replaceChildren(...shown.map(card));
  }
  grid.hidden = shown.length === 0;
  $("mods-empty").hidden = !loaded || list.length > 0;
  $("mods-no-match").hidden = !loaded || !list.length || shown.length > 0;
  $("mods-toolbar").hidden = !loaded || !list.length;
  const enabled = list.filter((mod) => mod.enabled === true).length;
  const inConflict = list.filter((mod) => conflicts.has(mod.id)).length;
  $("mods-counter").textContent = loaded
    ? (shown.length !== list.length ? `显示 ${shown.length} / ` : "") + `共 ${list.length} 个 · 已启用 ${enabled}` + (inConflict ? ` · 冲突 ${inConflict}` : "")
    : "";
  for (const button of document.querySelectorAll("#mods-layout button")) {
    button.setAttribute("aria-pressed", String(button.dataset.layout === view.layout));
  }
  renderToolbarState();
}

// After a change of state: conflicts again, then the list.
function update() {
  conflicts = findConflicts(mods.filter((mod) => mod && typeof mod === "object" && mod.id != null));
  render();
  changed("library");
}

async function load() {
  const [result, more] = await Promise.all([call("py_get_mods"), call("py_get_mod_details")]);
  if (!result.ok) {
    setMessage($("mods-message"), "error", "读取 MOD 库失败：" + result.message);
    return;
  }
  mods = result.data && Array.isArray(result.data.mods) ? result.data.mods : [];
  details = new Map(more.ok && Array.isArray(more.data) ? more.data.filter((entry) => entry && entry.id).map((entry) => [entry.id, entry]) : []);
  for (const id of [...selected]) if (!mods.some((mod) => mod && mod.id === id)) selected.delete(id);
  loaded = true;
  update();
  // What the start-up recovery did after an unexpected exit; the first listing carries it.
  const notices = result.data && Array.isArray(result.data.recovery_notices) ? result.data.recovery_notices : [];
  if (notices.length > 0) setMessage($("mods-message"), "info", notices.map(String).join("；"));
}

export async function ensureLoaded() {
  if (!loaded) await load();
}

export async function reloadLibrary() {
  await load();
}

// The page draws the library at most this often during long work (an import of many files, a
// bulk enable); each draw of hundreds of cards costs more than an import of a small file.
const DRAW_EVERY_MS = 1000;
let drawTimer = null;
let lastDraw = 0;

function scheduleRender() {
  if (drawTimer) return;
  drawTimer = setTimeout(() => {
    drawTimer = null;
    lastDraw = Date.now();
    update();
  }, Math.max(0, DRAW_EVERY_MS - (Date.now() - lastDraw)));
}

// Mods just imported go to the top of the library as it is shown (newest first, nothing
// filtered), a batch at a time; in any other order they wait for the drawing at the end of the
// import. Drawing after every file would make an import of many small files wait on the page.
let arrived = [];

function showImported(mod) {
  const known = mods.some((entry) => entry && entry.id === mod.id);
  replaceMod(mod);
  if (known) arrived.push(null);
  else arrived.push(mod);
  if (drawTimer) return;
  drawTimer = setTimeout(drawArrived, Math.max(0, DRAW_EVERY_MS - (Date.now() - lastDraw)));
}

function drawArrived() {
  drawTimer = null;
  lastDraw = Date.now();
  const batch = arrived;
  arrived = [];
  const grid = $("mods-grid");
  const body = view.layout === "list" ? grid.querySelector("tbody") : grid;
  const unfiltered = !view.search.trim() && view.filter === "all" && view.sort === "time-desc";
  if (batch.includes(null) || !unfiltered || grid.hidden || !body) return update();
  body.prepend(...batch.reverse().flatMap((mod) => (view.layout === "list" ? listRow(mod) : [card(mod)])));
}

// Imports files; the new cards come a batch at a time, and the library is read and drawn whole
// once, at the end.
function importMods(files) {
  return importFiles(files, {
    imported: showImported,
    finished: async () => {
      clearTimeout(drawTimer);
      drawTimer = null;
      arrived = [];
      await load();
    },
  });
}

export function installPageDrop(showLibrary) {
  watchDrops(showLibrary, importMods);
}

function initToolbar() {
  $("mods-search").addEventListener("input", (event) => {
    view.search = event.target.value;
    render();
  });
  $("mods-filter").addEventListener("change", (event) => {
    view.filter = event.target.value;
    render();
  });
  $("mods-sort").value = view.sort;
  $("mods-sort").addEventListener("change", (event) => {
    view.sort = event.target.value;
    saveView();
    render();
  });
  for (const button of document.querySelectorAll("#mods-layout button")) {
    button.addEventListener("click", () => {
      view.layout = button.dataset.layout;
      saveView();
      render();
    });
  }
  $("mods-select-all").addEventListener("change", (event) => {
    selectionChanged();
    for (const mod of visibleMods()) {
      if (event.target.checked) selected.add(mod.id);
      else selected.delete(mod.id);
    }
    render();
  });
  $("mods-enable-selected").addEventListener("click", (event) => applyToSelected(true, event.currentTarget));
  $("mods-disable-selected").addEventListener("click", (event) => applyToSelected(false, event.currentTarget));
  $("mods-clear-selection").addEventListener("click", () => {
    selectionChanged();
    selected.clear();
    render();
  });
  // "/" or Ctrl+F in the library goes to the search box.
  document.addEventListener("keydown", (event) => {
    if ($("view-mods").hidden || document.querySelector("dialog[open]")) return;
    const typing = /^(INPUT|TEXTAREA|SELECT)$/.test(document.activeElement && document.activeElement.tagName);
    if ((event.key === "/" && !typing) || (event.key === "f" && (event.ctrlKey || event.metaKey))) {
      event.preventDefault();
      $("mods-search").focus();
      $("mods-search").select();
    }
  });
}

export function init() {
  $("mods-import").addEventListener("click", () => $("mods-file").click());
  $("mods-file").addEventListener("change", (event) => {
    const files = [...event.target.files];
    event.target.value = "";
    importMods(files);
  });
  $("mods-reload").addEventListener("click", (event) => runBusy("mods-reload", event.currentTarget, "", async () => {
    clearMessage($("mods-message"));
    await load();
  }));
  initToolbar();
  modList.init({ mods: () => mods, catalogueOf, toggleCall, reload: load, coverage, coverageNote });
  on("mods", load);
  // Notes that asked for the folders left out are answered once they are covered.
  on("covered", () => {
    for (const [id, note] of notes) if (note.cause === "uncovered") notes.delete(id);
  });
}

// Read again on each arrival: a download or a cover elsewhere changes the library.
export function show() {
  if (!isBusy("import") && !isBusy("bulk")) load();
}
