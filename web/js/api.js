// The one way the page reaches the back end: the shell client script's
// window.morvik.api.py_<name>(...). Every outcome becomes {ok, data} or {ok, message},
// so no caller has to tell a refused call from an error result. Failure texts reach the
// caller in the player's words (messages.js).
import { userMessage } from "./messages.js";

const READY_TIMEOUT_MS = 5000;
let readyPromise = null;

function shellReady() {
  if (readyPromise) return readyPromise;
  readyPromise = new Promise((resolve) => {
    if (window.morvik && window.morvik.api) return resolve(true);
    const timer = setTimeout(() => resolve(false), READY_TIMEOUT_MS);
    window.addEventListener("morvikready", () => {
      clearTimeout(timer);
      resolve(true);
    }, { once: true });
  });
  return readyPromise;
}

export async function isShellAvailable() {
  return shellReady();
}

export async function call(name, ...args) {
  if (!(await shellReady())) {
    return { ok: false, message: "未能连接程序后端，请通过 morvik 程序打开此页面" };
  }
  const fn = window.morvik.api[name];
  if (typeof fn !== "function") {
    console.warn("后端没有提供此功能:", name);
    return { ok: false, message: "当前版本的程序不支持此功能，请更新 morvik。", missing: true };
  }
  let result;
  try {
    result = await fn(...args);
  } catch (error) {
    const reason = error && error.message ? String(error.message) : String(error);
    console.warn("请求未能送达后端:", name, reason);
    // The transport's own refusals are ours and in Chinese; anything else is put in words.
    const said = /[\u4e00-\u9fff]/.test(reason) ? `（${reason}）` : "";
    return { ok: false, message: `请求未能送达程序后端${said}，请重试；如果一直失败，请重新启动 morvik。` };
  }
  // A damaged file set aside on the way: notices.js tells the player, whatever the call.
  if (result && Array.isArray(result.notices) && result.notices.length) {
    window.dispatchEvent(new CustomEvent("morviknotices", { detail: result.notices }));
  }
  if (result && result.status === "success") return { ok: true, data: result.data };
  if (result && result.status === "error") {
    const message = result.message == null || result.message === "" ? "操作失败（后端未给出原因）" : String(result.message);
    return { ok: false, message: userMessage(message) };
  }
  return { ok: false, message: "后端返回了无法识别的结果" };
}
