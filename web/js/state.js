// What the sections share: the settings as last answered by the back end, and
// change notices ("settings", "accounts", "folders", "mods") between sections.

export const state = {
  settings: { default_address: "", local_save_address: "", sync_game_settings: false },
  cachedFolders: [],
};

const bus = new EventTarget();

export function on(topic, handler) {
  bus.addEventListener(topic, () => handler());
}

export function changed(topic) {
  bus.dispatchEvent(new Event(topic));
}

export function applySettings(payload) {
  if (!payload || typeof payload !== "object") return;
  state.settings = {
    default_address: typeof payload.default_address === "string" ? payload.default_address : "",
    local_save_address: typeof payload.local_save_address === "string" ? payload.local_save_address : "",
    sync_game_settings: payload.sync_game_settings === true,
  };
  changed("settings");
}

export function applyCachedFolders(names) {
  state.cachedFolders = Array.isArray(names) ? names.filter((name) => typeof name === "string") : [];
  changed("cache");
}
