// Account folders the account cache lacks, in one step: the cache is refreshed and every enabled
// mod is laid over the new folders, backups first. Offered wherever such folders are named.
import { call } from "./api.js";
import { h, setMessage, clearCause, runBusy } from "./ui.js";
import { applyCachedFolders, changed } from "./state.js";

export const COVER_LABEL = "加入账号缓存并应用已启用的 MOD";

// Runs the step; says what happened in message. Answers true when it went through.
export async function coverNewAccounts(button, message) {
  return runBusy("cover-accounts", button, "正在应用…", async () => {
    const result = await call("py_cover_new_accounts");
    if (!result.ok) {
      setMessage(message, "error", "未能完成，账号文件夹和账号缓存保持原样：" + result.message);
      return false;
    }
    const data = result.data || {};
    const added = Array.isArray(data.added) ? data.added.map(String) : [];
    const mods = Array.isArray(data.mods) ? data.mods : [];
    const cached = Array.isArray(data.cached) ? data.cached : [];
    applyCachedFolders(cached, cached);
    clearCause("uncovered");
    let text = added.length ? `已把 ${added.join("、")} 加入账号缓存` : "账号缓存已刷新，没有新的账号文件夹";
    if (added.length) {
      text += mods.length
        ? `，并应用了 ${mods.length} 个已启用的 MOD（${mods.map((mod) => `“${String(mod.name || mod.id)}”`).join("、")}），原文件已先备份。`
        : "。目前没有已启用的 MOD。";
    }
    setMessage(message, "success", text);
    changed("covered");
    changed("folders");
    changed("mods");
    return true;
  });
}

export function coverButton(message, className = "btn btn-sm btn-primary") {
  const button = h("button", { type: "button", class: className, text: COVER_LABEL });
  button.addEventListener("click", () => coverNewAccounts(button, message));
  return button;
}
