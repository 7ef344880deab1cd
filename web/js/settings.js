// Settings: the LocalData folder (and the LocalSave folder found beside it), the
// LocalSave synchronisation switch, and the refresh of the account cache.
import { call } from "./api.js";
import { h, setMessage, clearMessage, requiredText, runBusy } from "./ui.js";
import { state, applySettings, applyCachedFolders, on } from "./state.js";

const $ = (id) => document.getElementById(id);

function render() {
  const { default_address: localData, local_save_address: localSave, sync_game_settings: sync } = state.settings;
  $("settings-current-localdata").textContent = localData || "未设置";
  $("settings-current-localsave").textContent = localSave || "未设置";
  $("sidebar-localdata").textContent = localData || "未设置";
  $("settings-sync").checked = sync;
  const input = $("settings-localdata");
  if (document.activeElement !== input && !input.value) input.value = localData;
}

function renderCache(names) {
  $("settings-cache-summary").textContent = `共 ${names.length} 个账号文件夹`;
  const sorted = [...names].sort((a, b) => a.localeCompare(b, "zh-CN"));
  $("settings-cache-list").replaceChildren(...sorted.map((name) => h("li", { class: "chip", text: name })));
}

export async function loadSettings() {
  const result = await call("py_get_default_address");
  if (result.ok) applySettings(result.data);
  else setMessage($("settings-message"), "error", "读取设置失败：" + result.message);
  return result.ok;
}

async function saveAddress(event) {
  event.preventDefault();
  const message = $("settings-message");
  const value = requiredText($("settings-localdata"), message, "请输入 LocalData 文件夹的路径");
  if (!value) return;
  await runBusy("settings-save", $("settings-save"), "正在保存…", async () => {
    const result = await call("py_save_default_address", value);
    if (!result.ok) {
      setMessage(message, "error", result.message);
      return;
    }
    applySettings(result.data);
    $("settings-localdata").value = state.settings.default_address;
    setMessage(message, "success", "已保存。找到的 LocalSave 文件夹：" + (state.settings.local_save_address || "无"));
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
    applyCachedFolders(names);
    if (!state.settings.default_address) setMessage(message, "warn", "尚未设置 LocalData 文件夹，没有可缓存的账号文件夹");
    else setMessage(message, "success", `账号缓存已刷新，共 ${names.length} 个账号文件夹`);
    return true;
  });
}

export function init() {
  $("settings-form").addEventListener("submit", saveAddress);
  $("settings-sync").addEventListener("change", toggleSync);
  $("settings-refresh-cache").addEventListener("click", (event) => refreshCache(event.currentTarget));
  on("settings", render);
  on("cache", () => renderCache(state.cachedFolders));
}
