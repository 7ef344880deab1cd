// Online catalogue: page by page, search by name, ascending or descending order,
// previews (local copies once cached, else the remote address), download into the
// library with the same replace question as an import, and the project's website.
import { call } from "./api.js";
import { h, setMessage, clearMessage, runBusy, keepBusy, linkify, followProgress } from "./ui.js";
import { changed } from "./state.js";
import { confirmReplace } from "./mods.js";

const $ = (id) => document.getElementById(id);
const WEBSITE_OPENER = "http://127.0.0.1:5000/open_browser";
const query = { page: 1, name: "", sort: "desc" };
let reply = null;
let requestNumber = 0;
const notes = new Map();

const textOf = (value) => (value == null ? "" : String(value));
const isSet = (value) => value != null && value !== "" && value !== false;
const first = (entry, keys) => {
  for (const key of keys) if (isSet(entry[key])) return entry[key];
  return null;
};

// The same identifier the back end uses for the entry.
function identifier(entry) {
  const value = first(entry, ["id", "ID", "mod_id"]);
  return value == null ? null : textOf(value);
}

const entryName = (entry) => textOf(first(entry, ["name", "title", "mod_name", "Name"]));
const entryKey = (entry) => identifier(entry) || entryName(entry);

function imageSource(entry) {
  const value = textOf(first(entry, ["Image_address", "image", "preview", "preview_url"]));
  return /^(https?:\/\/|data:image\/)/i.test(value) ? value : "";
}

function httpLink(value) {
  const text = textOf(value);
  return /^https?:\/\//i.test(text) ? text : "";
}

function formatDate(value) {
  if (!isSet(value)) return "";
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
  await runBusy("download:" + key, button, "正在下载…", async () => {
    const id = identifier(entry);
    const modName = entryName(entry) || null;
    const fetchMod = async (overwrite) => {
      // The back end names a download by the mod's id, or by its name when it has none.
      const stop = followProgress("download", id || modName, "download:" + key, "正在下载…");
      try {
        return await call("py_download_online_mod", id, modName, overwrite);
      } finally {
        stop();
      }
    };
    let result = await fetchMod(false);
    if (result.ok && result.data && result.data.status === "exists") {
      if (!(await confirmReplace(result.data.mod, `在线版本“${name}”`))) {
        notes.set(key, { kind: "info", text: "已取消，MOD 库中的版本保持不变" });
        return render();
      }
      result = await fetchMod(true);
    }
    if (!result.ok) notes.set(key, { kind: "error", text: "下载失败：" + result.message });
    else if (!result.data || result.data.status !== "ok") notes.set(key, { kind: "error", text: "后端返回了无法识别的结果" });
    else {
      const mod = result.data.mod || {};
      notes.set(key, { kind: "success", text: `已下载到 MOD 库：“${textOf(mod.name) || textOf(mod.id) || name}”（未启用）` });
      changed("mods");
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
  const button = keepBusy(h("button", { type: "button", class: "btn btn-sm btn-primary", text: "下载到 MOD 库", "aria-label": `下载 ${name}` }),
    "download:" + key, "正在下载…");
  button.addEventListener("click", () => download(entry, button));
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
      h("div", { class: "mod-title" }, h("div", {}, h("h3", { text: name }), key && key !== name ? h("div", { class: "mod-id", text: "ID " + key }) : null)),
      description != null ? h("p", { class: "mod-desc", title: textOf(description) }, linkify(description)) : null,
      metaLine(entry)),
    message,
    h("div", { class: "mod-foot" },
      link ? h("a", { class: "link", href: link, target: "_blank", rel: "noopener noreferrer", text: "详情 ↗" }) : h("span"),
      button));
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

function render() {
  const list = entries();
  $("catalogue-grid").replaceChildren(...list.map(card));
  $("catalogue-empty").hidden = !reply || list.length > 0;
  $("catalogue-empty").textContent = query.name ? `没有名称包含“${query.name}”的 MOD。` : "这一页没有 MOD。";
  const pages = totalPages();
  $("catalogue-page").textContent = pages ? `第 ${query.page} / ${pages} 页` : `第 ${query.page} 页`;
  $("catalogue-prev").disabled = query.page <= 1;
  const size = Number(reply && (reply.per_page ?? reply.page_size ?? reply.limit));
  $("catalogue-next").disabled = pages ? query.page >= pages : !list.length || (size > 0 && list.length < size);
}

async function load(button) {
  const mine = ++requestNumber;
  const message = $("catalogue-message");
  // A newer request wins: an older answer that arrives late is dropped.
  await runBusy("catalogue-query:" + mine, button || $("catalogue-go"), button ? "" : "正在加载…", async () => {
    $("catalogue-prev").disabled = true;
    $("catalogue-next").disabled = true;
    const result = await call("py_query_online_mods", query.page, query.name || null, query.sort);
    if (mine !== requestNumber) return;
    if (!result.ok) {
      setMessage(message, "error", "加载在线 MOD 失败：" + result.message);
      render();
      return;
    }
    clearMessage(message);
    reply = result.data && typeof result.data === "object" ? result.data : {};
    render();
    $("view-catalogue").closest(".content").scrollTop = 0;
  });
  if (mine === requestNumber) render();
}

async function openWebsite(event) {
  event.preventDefault();
  const message = $("website-message");
  try {
    await fetch(WEBSITE_OPENER, { mode: "no-cors", cache: "no-store" });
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
    if (query.page <= 1) return;
    query.page -= 1;
    load(event.currentTarget);
  });
  $("catalogue-next").addEventListener("click", (event) => {
    query.page += 1;
    load(event.currentTarget);
  });
  $("website-link").addEventListener("click", openWebsite);
}

export function show(firstTime) {
  if (firstTime) load();
}
