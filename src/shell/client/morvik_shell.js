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

  // Every "py_" name is a call; the back end's table decides which exist and refuses the rest,
  // so the list of calls lives in one place.
  const api = new Proxy({}, {
    get(cache, name) {
      if (typeof name !== "string" || !name.startsWith("py_")) return undefined;
      if (!cache[name]) cache[name] = (...args) => (channel ? viaWindow(name, args) : viaHttp(name, args));
      return cache[name];
    },
  });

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
