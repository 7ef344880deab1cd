// The shell client script: one promise-returning function per back-end call.
//   window.morvik.api.py_get_mods().then(result => ...)
// Each promise resolves with the call's result object ({status, data} or
// {status, message}) and rejects with an Error when the call could not be
// delivered (unknown call, arguments that do not fit, transport failure).
// In the program's window the calls travel over the web-view's message channel;
// in an ordinary browser (the test bridge) they are posted to /api/<name>.
(function () {
  "use strict";
  if (window.morvik && window.morvik.api) return;

  const CALLS = [
    "py_save_account", "py_delete_account", "py_get_accounts", "py_save_default_address",
    "py_set_sync_game_settings", "py_get_default_address", "py_rename_file",
    "py_get_folder_names_from_default_address", "py_scan_account_folders", "py_set_primary_account",
    "py_get_quick_account_folders", "py_quick_create_account", "py_modify_remark", "py_upload_mod",
    "py_query_online_mods", "py_download_online_mod", "py_get_mods", "py_toggle_mod", "py_delete_mod",
    // Beside the call table: the page's fuller views, the account edit, file dialogs, export.
    "py_get_account_overview", "py_edit_account", "py_preview_keep_only", "py_get_mod_details",
    "py_export_mod_list", "py_find_game_folders", "py_choose_path",
  ];

  const handlers = new Map();
  const pending = new Map();
  let nextId = 1;
  // WebKitGTK's message handler on Linux, WebView2's web-message channel on Windows.
  const channel = (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.morvik) ||
    (window.chrome && window.chrome.webview);

  function viaWindow(name, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        channel.postMessage(JSON.stringify({ id, name, args }));
      } catch (error) {
        // Arguments JSON cannot carry (a cycle, a BigInt) never leave the page.
        pending.delete(id);
        reject(new Error("参数无法转换为 JSON: " + (error && error.message ? error.message : String(error))));
      }
    });
  }

  async function viaHttp(name, args) {
    const response = await fetch("/api/" + encodeURIComponent(name), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(text || ("HTTP " + response.status));
    return JSON.parse(text);
  }

  const api = {};
  for (const name of CALLS) {
    api[name] = (...args) => (channel ? viaWindow(name, args) : viaHttp(name, args));
  }

  window.morvik = {
    api,
    // The program's version, filled in by the build.
    version: "@PROJECT_VERSION@".startsWith("@") ? "" : "@PROJECT_VERSION@",
    // The window shell answers a call: {id, result} or {id, error}.
    _reply(message) {
      const waiter = message && pending.get(message.id);
      if (!waiter) return;
      pending.delete(message.id);
      if ("error" in message) waiter.reject(new Error(message.error));
      else waiter.resolve(message.result);
    },
    // Events from the back end (progress of long work): on("progress", fn).
    on(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      return () => handlers.get(event).delete(handler);
    },
    _emit(event, payload) {
      for (const handler of handlers.get(event) || []) handler(payload);
    },
  };
  window.dispatchEvent(new Event("morvikready"));
})();
