// What the game or the player changed in the account folders, as the replies of enable,
// disable, delete and import tell it ("game_changes"): one plain line, the files on request.
import { detailsToggle } from "./ui.js";

const listOf = (value) => (Array.isArray(value) ? value : []);

// "acc1：data/a.txt" for every file of every account.
function filesOf(byAccount) {
  if (!byAccount || typeof byAccount !== "object") return [];
  return Object.entries(byAccount).flatMap(([account, files]) => listOf(files).map((file) => `${account}：${file}`));
}

// {kind, text, lines} for one reply's changes or several together, or null when nothing was
// changed. kind is "warn" when an original could not be put back, else "info".
export function gameChangesNote(...replies) {
  const all = replies.filter((changes) => changes && typeof changes === "object");
  const kept = all.flatMap((changes) => filesOf(changes.kept));
  const refreshed = all.flatMap((changes) => filesOf(changes.refreshed));
  const warnings = all.flatMap((changes) => listOf(changes.warnings)).filter((warning) => warning && typeof warning === "object");
  const texts = [];
  const lines = [];
  if (kept.length) {
    texts.push(`游戏更新过的 ${kept.length} 个文件已保留，未用旧备份覆盖`);
    lines.push(...kept.map((line) => "已保留 " + line));
  }
  if (refreshed.length) {
    texts.push(`游戏更新过的 ${refreshed.length} 个文件已存为新的备份，禁用时恢复的是更新后的版本`);
    lines.push(...refreshed.map((line) => "已更新备份 " + line));
  }
  for (const warning of warnings) {
    texts.push(String(warning.message || "有原文件的备份不见了"));
    lines.push(...listOf(warning.files).map((file) => `无法恢复 ${warning.account}：${file}`));
  }
  if (!texts.length) return null;
  return { kind: warnings.length ? "warn" : "info", text: texts.join("；") + "。", lines };
}

// The files behind a note, under "查看文件".
export function gameChangesDetails(note) {
  return note && note.lines.length ? detailsToggle(note.lines, "查看文件") : [];
}
