// What the sections share: the settings as last answered by the back end, and
// change notices ("settings", "accounts", "folders", "mods") between sections.

export const state = {
  settings: { default_address: "", local_save_address: "", sync_game_settings: false },
  cachedFolders: [],
  // Account folders on disk as last read (null: not read yet); the cache is compared with them.
  presentFolders: null,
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

// The account cache's names, and the folders on disk when they were read with it.
export function applyCachedFolders(names, present = undefined) {
  const texts = (list) => list.filter((name) => typeof name === "string");
  state.cachedFolders = Array.isArray(names) ? texts(names) : [];
  if (Array.isArray(present)) state.presentFolders = texts(present);
  changed("cache");
}
