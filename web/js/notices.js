// What the program asks the player to hear beside an answer, such as a damaged file set aside
// and what took its place: one dialog at a time, with the repair the program offers.
import { call } from "./api.js";
import { openDialog } from "./ui.js";
import { reloadLibrary } from "./mods.js";

const pending = [];
let showing = false;

async function repairModStore() {
  const result = await call("py_repair_mod_store");
  if (!result.ok) {
    await openDialog({ title: "修复 MOD 库失败", paragraphs: [result.message], cancelText: null });
    return;
  }
  const added = Array.isArray(result.data.added) ? result.data.added : [];
  await reloadLibrary();
  await openDialog({
    title: "MOD 库已修复",
    paragraphs: [added.length ? `已从保存的 MOD 文件找回 ${added.length} 个 MOD：` : "没有找到需要找回的 MOD。"],
    items: added.map((mod) => `${mod.name || mod.id}${mod.enabled ? "（已启用）" : ""}`),
    cancelText: null,
  });
}

const ACTIONS = { repair_mod_store: { okText: "修复 MOD 库", run: repairModStore } };

async function showNext() {
  if (showing) return;
  showing = true;
  while (pending.length) {
    const notice = pending.shift();
    const action = ACTIONS[notice.action];
    const chosen = await openDialog({
      title: "文件已损坏",
      paragraphs: [String(notice.message)],
      okText: action ? action.okText : "知道了",
      cancelText: action ? "稍后" : null,
    });
    if (action && chosen !== null) await action.run();
  }
  showing = false;
}

window.addEventListener("morviknotices", (event) => {
  for (const notice of event.detail) if (notice && notice.message) pending.push(notice);
  showNext();
});
