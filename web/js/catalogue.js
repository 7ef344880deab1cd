// Online catalogue: page by page (or straight to a page number), search by name, newest or
// oldest first, previews (local copies once cached, else the remote address), "已在库中" on
// what the library has, download into the library asking before a replace, and the project's
// website. A page that fails to load leaves the last shown page in place, with a retry.
import { call } from "./api.js";
import { h, setMessage, clearMessage, runBusy, keepBusy, linkify, followProgress, focusWasDropped } from "./ui.js";
import { changed, on } from "./state.js";
import { libraryMod, ensureLoaded, enableFromElsewhere, reloadLibrary } from "./mods.js";
import { confirmReplace } from "./mod-import.js";
import { textOf, first, identifier, entryName, entryKey, httpLink } from "./catalogue-entry.js";

const $ = (id) => document.getElementById(id);
const WEBSITE_OPENER = "http://127.0.0.1:5000/open_browser";
const query = { page: 1, name: "", sort: "desc" };
// The query whose answer is on screen: a failed load goes back to it.
let shownQuery = { ...query };
let reply = null;
let requestNumber = 0;
const notes = new Map();

function imageSource(entry) {
  const value = textOf(first(entry, ["Image_address", "image", "preview", "preview_url"]));
  return /^(https?:\/\/|data:image\/)/i.test(value) ? value : "";
}

function formatDate(value) {
  if (value == null || value === "") return "";
  if (typeof value === "number") return new Date(value * (value < 1e12 ? 1000 : 1)).toLocaleDateString("zh-CN");
  return textOf(value).replace("T", " ").slice(0, 16);
}

function metaLine(entry) {
  const parts = [];
  const author = first(entry, ["author", "uploader", "Author"]);
  if (author != null) parts.push(h("span", { text: "作者 " + textOf(author) }));
  const version = first(entry, ["version", "Version"]);
  if (version != null) parts.push(h("span", { text: "版本 " + textOf(version) }));
  const downloads = first(entry, ["downloads", "download_count", "Downloads"]);
  if (downloads != null) parts.push(h("span", { text: "下载 " + textOf(downloads) }));
  const date = formatDate(first(entry, ["updated_at", "created_at", "upload_time", "date", "time"]));
  if (date) parts.push(h("span", { text: date }));
  return parts.length ? h("div", { class: "mod-meta" }, parts) : null;
}

async function download(entry, button) {
  const key = entryKey(entry);
  const name = entryName(entry) || key;
  notes.delete(key);
  clearMessage(button.closest("article").querySelector(".msg"));
  const id = identifier(entry);
  // Asked before anything is downloaded: the library already has this id.
  const existing = libraryMod(id, entryName(entry));
  if (existing && !(await confirmReplace(existing, `在线版本“${name}”`))) {
    notes.set(key, { kind: "info", text: "已取消，MOD 库中的版本保持不变" });
    return render();
  }
  await runBusy("download:" + key, button, "正在下载…", async () => {
    const modName = entryName(entry) || null;
    const fetchMod = async (overwrite) => {
      // The back end names a download by the mod's id, or by its name when it has none.
      const stop = followProgress("download", id || modName, "download:" + key, "正在下载…");
      try {
        // The entry as listed: its update time and version stay with the mod.
        return await call("py_download_online_mod", id, modName, overwrite, entry);
      } finally {
        stop();
      }
    };
    let result = await fetchMod(Boolean(existing));
    // The package's own name may still meet a mod of the library: asked then, as an import asks.
    if (result.ok && result.data && result.data.status === "exists") {
      if (!(await confirmReplace(result.data.mod, `在线版本“${name}”`))) {
        notes.set(key, { kind: "info", text: "已取消，MOD 库中的版本保持不变" });
        return render();
      }
      result = await fetchMod(true);
    }
    if (!result.ok) notes.set(key, { kind: "error", text: "下载失败：" + result.message });
    else if (!result.data || result.data.status !== "ok") notes.set(key, { kind: "error", text: "程序返回了无法识别的结果，请到 MOD 库查看" });
    else {
      const mod = result.data.mod || {};
      notes.set(key, { kind: "success", text: `已下载到 MOD 库：“${textOf(mod.name) || textOf(mod.id) || name}”（未启用）。可以点“启用”。` });
      await reloadLibrary();
    }
    render();
  });
}

function card(entry) {
  const key = entryKey(entry);
  const name = entryName(entry) || "（未命名）";
  const source = imageSource(entry);
  const image = h("img", { class: source ? "preview" : "placeholder-img", alt: source ? `${name} 的预览图` : "", loading: "lazy",
    src: source || "images/placeholder.svg", referrerpolicy: "no-referrer" });
  image.addEventListener("error", () => {
    image.className = "placeholder-img";
    image.alt = "";
    image.src = "images/placeholder.svg";
  }, { once: true });
  const description = first(entry, ["description", "txt", "desc", "intro", "Description"]);
  const link = httpLink(first(entry, ["url", "homepage", "link", "page_url"]));
  const id = identifier(entry);
  const inLibrary = libraryMod(id, entryName(entry));
  const button = keepBusy(h("button", { type: "button", class: "btn btn-sm " + (inLibrary ? "" : "btn-primary"),
    text: inLibrary ? "重新下载…" : "下载到 MOD 库", "aria-label": `${inLibrary ? "重新下载" : "下载"} ${name}` }),
  "download:" + key, "正在下载…");
  button.addEventListener("click", () => download(entry, button));
  // What the library has and has not switched on can be switched on from here.
  const enable = inLibrary && inLibrary.enabled !== true ? keepBusy(h("button", { type: "button", class: "btn btn-sm btn-primary",
    text: "启用", "aria-label": `启用 ${name}` }), "toggle:" + inLibrary.id, "正在启用…") : null;
  if (enable) enable.addEventListener("click", () => enableHere(entry, inLibrary.id, enable));
  if (!key) {
    button.disabled = true;
    button.title = "目录中缺少此 MOD 的标识，无法下载";
  }
  const message = h("div", { class: "msg" });
  const note = notes.get(key);
  if (note) setMessage(message, note.kind, note.text);
  return h("article", { class: "mod-card", dataset: { key }, "aria-label": name },
    h("div", { class: "mod-thumb" }, image),
    h("div", { class: "mod-body" },
      h("div", { class: "mod-title" },
        h("div", { class: "mod-heading" }, h("h3", { text: name }), key && key !== name ? h("div", { class: "mod-id", title: key, text: "ID " + key }) : null),
        inLibrary ? h("div", { class: "badges" }, h("span", { class: "badge badge-info", title: "MOD 库中已有", text: "已在库中" }),
          inLibrary.enabled === true ? h("span", { class: "badge badge-on", text: "已启用" }) : null) : null),
      description != null ? h("p", { class: "mod-desc", title: textOf(description) }, linkify(description)) : null,
      metaLine(entry)),
    message,
    h("div", { class: "mod-foot" },
      link ? h("a", { class: "link", href: link, target: "_blank", rel: "noopener noreferrer", text: "详情 ↗" }) : h("span"),
      h("div", { class: "cell-actions" }, button, enable)));
}

async function enableHere(entry, id, button) {
  const key = entryKey(entry);
  const note = await enableFromElsewhere(id, button);
  notes.set(key, note);
  render();
  // The card is drawn again without the button that had the focus.
  if (focusWasDropped()) cardOf(key)?.querySelector(".mod-foot button")?.focus();
}

function cardOf(key) {
  return [...document.querySelectorAll("#catalogue-grid article")].find((node) => node.dataset.key === key) || null;
}

function totalPages() {
  if (!reply) return null;
  for (const key of ["total_pages", "pages", "page_count", "last_page"]) {
    const value = Number(reply[key]);
    if (Number.isInteger(value) && value > 0) return value;
  }
  const total = Number(reply.total);
  const size = Number(reply.per_page ?? reply.page_size ?? reply.limit);
  if (Number.isFinite(total) && size > 0) return Math.max(1, Math.ceil(total / size));
  return null;
}

function entries() {
  return reply && Array.isArray(reply.data) ? reply.data.filter((entry) => entry && typeof entry === "object") : [];
}

function renderPager(busy = false) {
  const pages = totalPages();
  const list = entries();
  $("catalogue-page").textContent = pages ? `第 ${shownQuery.page} / ${pages} 页` : `第 ${shownQuery.page} 页`;
  $("catalogue-prev").disabled = busy || shownQuery.page <= 1;
  const size = Number(reply && (reply.per_page ?? reply.page_size ?? reply.limit));
  $("catalogue-next").disabled = busy || (pages ? shownQuery.page >= pages : !list.length || (size > 0 && list.length < size));
  const jump = $("catalogue-jump-page");
  jump.max = pages || "";
  jump.disabled = busy;
  $("catalogue-jump").disabled = busy;
}

function render() {
  const list = entries();
  $("catalogue-grid").replaceChildren(...list.map(card));
  $("catalogue-empty").hidden = !reply || list.length > 0;
  $("catalogue-empty").textContent = shownQuery.name ? `没有名称包含“${shownQuery.name}”的 MOD。` : "这一页没有 MOD。";
  renderPager();
}

// A pager button is disabled while its page loads, and may stay so (the last page): the focus
// comes back to it, or to the other one.
function keepPagerFocus(button) {
  if (!button || (document.activeElement !== button && !focusWasDropped())) return;
  const target = !button.disabled ? button : [$("catalogue-prev"), $("catalogue-next")].find((other) => !other.disabled);
  (target || $("catalogue-page")).focus();
}

async function load(button) {
  const mine = ++requestNumber;
  const message = $("catalogue-message");
  const wanted = { ...query };
  // A newer request wins: an older answer that arrives late is dropped.
  await runBusy("catalogue-query:" + mine, button || $("catalogue-go"), "", async () => {
    renderPager(true);
    $("catalogue-grid").setAttribute("aria-busy", "true");
    const [result] = await Promise.all([call("py_query_online_mods", wanted.page, wanted.name || null, wanted.sort), ensureLoaded()]);
    if (mine !== requestNumber) return;
    $("catalogue-grid").removeAttribute("aria-busy");
    if (!result.ok) {
      // Back to what is on screen: the pager and the search say what the grid shows.
      Object.assign(query, shownQuery);
      $("catalogue-sort").value = shownQuery.sort;
      const retry = h("button", { type: "button", class: "btn btn-sm", text: "重试" });
      retry.addEventListener("click", () => {
        Object.assign(query, wanted);
        load();
      });
      setMessage(message, "error", `加载第 ${wanted.page} 页失败：${result.message} `, retry);
      renderPager();
      return;
    }
    clearMessage(message);
    reply = result.data && typeof result.data === "object" ? result.data : {};
    shownQuery = { ...wanted };
    render();
    $("view-catalogue").closest(".content").scrollTop = 0;
  });
  if (mine === requestNumber) {
    renderPager();
    keepPagerFocus(button);
  }
}

function goToPage(page) {
  const pages = totalPages();
  const wanted = Math.max(1, Math.min(pages || Infinity, Math.trunc(Number(page)) || 1));
  if (wanted === shownQuery.page && reply) return;
  query.page = wanted;
  load();
}

async function openWebsite(event) {
  event.preventDefault();
  const message = $("website-message");
  try {
    // The header tells the local server the request is the program's own page's.
    const reply = await fetch(WEBSITE_OPENER, { headers: { "X-Morvik-Page": "open" }, cache: "no-store" });
    if (reply.status === 429) return setMessage(message, "info", "刚刚已经请求打开项目网站，请稍候查看浏览器");
    if (!reply.ok) return setMessage(message, "error", "无法打开项目网站：本地服务拒绝了请求，请重新启动 morvik 后再试");
    setMessage(message, "success", "已请求在默认浏览器中打开项目网站");
  } catch {
    setMessage(message, "error", "无法打开项目网站：本地服务（127.0.0.1:5000）没有响应");
  }
}

export function init() {
  $("catalogue-form").addEventListener("submit", (event) => {
    event.preventDefault();
    query.name = $("catalogue-search").value.trim();
    query.page = 1;
    load();
  });
  $("catalogue-sort").addEventListener("change", () => {
    query.sort = $("catalogue-sort").value === "asc" ? "asc" : "desc";
    query.page = 1;
    load();
  });
  $("catalogue-prev").addEventListener("click", (event) => {
    if (shownQuery.page <= 1) return;
    query.page = shownQuery.page - 1;
    load(event.currentTarget);
  });
  $("catalogue-next").addEventListener("click", (event) => {
    query.page = shownQuery.page + 1;
    load(event.currentTarget);
  });
  $("catalogue-jump-form").addEventListener("submit", (event) => {
    event.preventDefault();
    goToPage($("catalogue-jump-page").value);
  });
  // The marks follow the library: a download, an import or a delete elsewhere.
  on("library", () => { if (reply) render(); });
  $("website-link").addEventListener("click", openWebsite);
}

// The page of the catalogue stays; what the library has is read again on each arrival.
export function show(firstTime) {
  if (firstTime) load();
  else reloadLibrary().then(() => { if (reply) render(); });
}
