// Settings: the LocalData folder (typed, picked in the window's folder dialog, or chosen from
// the usual game places found on this machine) and the LocalSave folder found beside it, the
// LocalSave synchronisation switch, and the account cache, shown on arrival and refreshed on request.
import { call } from "./api.js";
import { h, setMessage, setCausedMessage, clearCause, clearMessage, requiredText, runBusy } from "./ui.js";
import { state, applySettings, applyCachedFolders, on, changed } from "./state.js";
import { coverButton } from "./cover.js";

const $ = (id) => document.getElementById(id);

function render() {
  const { default_address: localData, local_save_address: localSave, sync_game_settings: sync } = state.settings;
  $("settings-current-localdata").textContent = localData || "未设置";
  $("settings-current-localsave").textContent = localSave || "未设置";
  $("sidebar-localdata").textContent = localData || "未设置";
  $("sidebar-localdata").title = localData || "";
  $("settings-sync").checked = sync;
  const input = $("settings-localdata");
  if (document.activeElement !== input && !input.value) input.value = localData;
}

function renderCache(names) {
  const sorted = [...names].sort((a, b) => a.localeCompare(b, "zh-CN"));
  const present = state.presentFolders ? new Set(state.presentFolders) : null;
  const gone = present ? sorted.filter((name) => !present.has(name)) : [];
  $("settings-cache-summary").textContent = state.settings.default_address
    ? `缓存中有 ${names.length} 个账号文件夹` + (gone.length ? `，其中 ${gone.length} 个已不存在` : "")
    : "尚未设置 LocalData 文件夹";
  $("settings-cache-list").replaceChildren(...sorted.map((name) => {
    const missing = present && !present.has(name);
    return h("li", { class: "chip" + (missing ? " chip-missing" : ""), title: missing ? "这个文件夹已不存在，请刷新账号缓存" : name },
      name, missing ? h("span", { class: "visually-hidden", text: "（已不存在）" }) : null);
  }));
  const uncached = present ? [...present].filter((name) => !names.includes(name)).sort() : [];
  const box = $("settings-uncached");
  box.hidden = !uncached.length;
  box.replaceChildren(
    h("p", { text: `LocalData 中有 ${uncached.length} 个文件夹不在账号缓存中，已启用的 MOD 还没有覆盖到${uncached.length > 1 ? "它们" : "它"}：` }),
    h("ul", { class: "chips" }, uncached.map((name) => h("li", { class: "chip chip-uncached", text: name }))),
    h("div", { class: "form-row" }, coverButton($("settings-cache-message"))));
}

// The account cache and the folders on disk, read without changing either.
export async function loadOverview() {
  const result = await call("py_get_account_overview");
  if (!result.ok || !result.data) return;
  applyCachedFolders(Array.isArray(result.data.cached) ? result.data.cached : [], Array.isArray(result.data.present) ? result.data.present : []);
}

export async function loadSettings() {
  const result = await call("py_get_default_address");
  if (result.ok) applySettings(result.data);
  else setMessage($("settings-message"), "error", "读取设置失败：" + result.message);
  await loadOverview();
  return result.ok;
}

async function saveValue(value) {
  const message = $("settings-message");
  await runBusy("settings-save", $("settings-save"), "正在保存…", async () => {
    const result = await call("py_save_default_address", value);
    if (!result.ok) {
      // The game's own folder, typed for its LocalData folder: the one inside is offered.
      const inside = await call("py_find_local_data_below", value);
      const found = inside.ok && Array.isArray(inside.data) ? inside.data.filter((entry) => entry && typeof entry.path === "string") : [];
      if (found.length) {
        setMessage(message, "warn", `“${value}”不是 LocalData 文件夹。请从下方选择在它里面找到的 LocalData 文件夹。`);
        renderFound(found, `在“${value}”里找到 ${found.length} 个 LocalData 文件夹：`);
        $("settings-found").querySelector("button")?.focus();
      } else {
        setMessage(message, "error", result.message);
      }
      return;
    }
    applySettings(result.data);
    $("settings-localdata").value = state.settings.default_address;
    $("settings-found").hidden = true;
    setMessage(message, "success", "已保存。找到的 LocalSave 文件夹：" + (state.settings.local_save_address || "未找到") + "。");
    await loadOverview();
  });
}

async function saveAddress(event) {
  event.preventDefault();
  const value = requiredText($("settings-localdata"), $("settings-message"), "请输入 LocalData 文件夹的路径，或点“浏览…”选择");
  if (value) await saveValue(value);
}

async function browse(button) {
  await runBusy("settings-browse", button, "", async () => {
    const current = $("settings-localdata").value.trim() || state.settings.default_address;
    const result = await call("py_choose_path", { kind: "folder", title: "选择游戏的 LocalData 文件夹", start: current });
    if (!result.ok) return setMessage($("settings-message"), "error", "无法打开文件夹对话框：" + result.message);
    if (!result.data || !result.data.path) return;
    $("settings-localdata").value = result.data.path;
    await saveValue(result.data.path);
  });
}

function renderFound(found, heading = `在常见的游戏位置找到 ${found.length} 个 LocalData 文件夹：`) {
  const box = $("settings-found");
  if (!found.length) {
    box.hidden = true;
    return;
  }
  box.hidden = false;
  box.replaceChildren(h("p", { text: heading }),
    h("ul", { class: "found-list" }, found.map((entry) => {
      const use = h("button", { type: "button", class: "btn btn-sm btn-primary", text: "使用此文件夹", "aria-label": `使用 ${entry.path}` });
      use.addEventListener("click", () => {
        $("settings-localdata").value = entry.path;
        saveValue(entry.path);
      });
      return h("li", {}, h("span", { class: "path clip", title: entry.path, text: entry.path }),
        h("span", { class: "muted", text: `${Number(entry.accounts) || 0} 个账号文件夹` + (entry.local_save ? "" : "，旁边没有 LocalSave") }), use);
    })));
}

// Run by itself on a first start (automatic): then it says that it looked, found or not.
async function detect(button, automatic = false) {
  const message = $("settings-message");
  await runBusy("settings-detect", button, "正在查找…", async () => {
    if (automatic) setMessage(message, "info", "正在常见的 Steam 安装位置查找游戏…");
    const result = await call("py_find_game_folders");
    if (!result.ok) return setMessage(message, "error", "查找游戏位置失败：" + result.message);
    const found = Array.isArray(result.data) ? result.data.filter((entry) => entry && typeof entry.path === "string") : [];
    renderFound(found);
    if (found.length) {
      if (automatic) setMessage(message, "info", `已自动查找常见的 Steam 安装位置，找到 ${found.length} 个 LocalData 文件夹，见下方。`);
      else clearMessage(message);
    } else {
      setCausedMessage(message, "no-localdata", "warn", (automatic ? "已自动查找常见的 Steam 安装位置，" : "在常见的 Steam 安装位置") +
        "没有找到游戏的 LocalData 文件夹。请点“浏览…”选择，或直接输入路径后点“保存”。");
    }
  });
}

async function toggleSync() {
  const input = $("settings-sync");
  const wanted = input.checked;
  const message = $("settings-sync-message");
  input.disabled = true;
  clearMessage(message);
  const result = await call("py_set_sync_game_settings", wanted);
  input.disabled = false;
  if (!result.ok) {
    input.checked = !wanted;
    setMessage(message, "error", result.message);
    return;
  }
  applySettings(result.data);
  setMessage(message, "success", state.settings.sync_game_settings
    ? "已开启：重命名账号文件夹时会同步重命名 LocalSave 中的同名文件夹"
    : "已关闭：重命名账号文件夹时不再改动 LocalSave");
}

export async function refreshCache(button) {
  const message = $("settings-cache-message");
  return runBusy("refresh-cache", button, "正在刷新…", async () => {
    const result = await call("py_get_folder_names_from_default_address");
    if (!result.ok) {
      setMessage(message, "error", result.message);
      return false;
    }
    const names = Array.isArray(result.data) ? result.data : [];
    applyCachedFolders(names, names);
    if (!state.settings.default_address) setCausedMessage(message, "no-localdata", "warn", "尚未设置 LocalData 文件夹，没有可缓存的账号文件夹。请先在上方选择游戏的 LocalData 文件夹。");
    else setMessage(message, "success", `账号缓存已刷新，共 ${names.length} 个账号文件夹`);
    changed("folders");
    return true;
  });
}

// Everything shown is read again on each arrival: a rename or a quick create elsewhere changes it.
export async function show(first) {
  if (!first) return loadSettings();
  // The window's folder dialog, where there is one; the bridge has none.
  const probe = await call("py_choose_path", { kind: "probe" });
  $("settings-browse").hidden = !(probe.ok && probe.data && probe.data.available);
  if (!state.settings.default_address) detect($("settings-detect"), true);
}

export function init() {
  $("settings-form").addEventListener("submit", saveAddress);
  $("settings-browse").addEventListener("click", (event) => browse(event.currentTarget));
  $("settings-detect").addEventListener("click", (event) => detect(event.currentTarget));
  $("settings-sync").addEventListener("change", toggleSync);
  $("settings-refresh-cache").addEventListener("click", (event) => refreshCache(event.currentTarget));
  on("settings", () => {
    render();
    // A warning about the missing folder goes once there is one.
    if (state.settings.default_address) clearCause("no-localdata");
  });
  on("cache", () => renderCache(state.cachedFolders));
}
