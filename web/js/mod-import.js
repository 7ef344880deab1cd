// Import of mod packages: by the file picker or by dropping zips anywhere on the page, one file
// after another (the next one read while the back end imports this one), a replace asked for
// when the mod exists, and one summary line at the end with each file's line on request.
import { call } from "./api.js";
import { setMessage, setSummary, clearMessage, runBusy, openDialog, readAsDataUrl, followProgress } from "./ui.js";
import { gameChangesNote } from "./game-changes.js";

const $ = (id) => document.getElementById(id);
const textOf = (value) => (value == null ? "" : String(value));
export const displayName = (mod) => textOf(mod && mod.name) || textOf(mod && mod.id) || "（未命名）";
// The progress line under the toolbar changes at most this often.
const TELL_EVERY_MS = 1000;

// The one question asked whenever a package's mod is already in the library.
export async function confirmReplace(existing, source) {
  const name = displayName(existing);
  const paragraphs = [`MOD 库中已有“${name}”（${textOf(existing && existing.id)}）。要用 ${source} 替换它吗？`];
  if (existing && existing.enabled) paragraphs.push("它目前已启用：替换前会先恢复各账号文件夹中被它覆盖的原文件，新版本导入后为未启用状态。");
  else paragraphs.push("旧版本的文件和备份将被删除，新版本导入后为未启用状态。");
  return openDialog({ title: "替换已有 MOD", paragraphs, okText: "替换", danger: true });
}

// Imports one package, its content read already (reading), or read now; answers its line
// {kind, text, details, mod} for the summary; a replaced mod's note says what the game had
// changed under its files.
async function importOne(file, reading = readAsDataUrl(file)) {
  let content;
  try {
    content = await reading;
  } catch (error) {
    console.warn("读取文件失败:", file.name, error);
    return { kind: "error", text: `${file.name}：无法读取这个文件，请确认它没有被移动或占用后重试` };
  }
  let result = await call("py_upload_mod", file.name, content, false);
  if (result.ok && result.data && result.data.status === "exists") {
    if (!(await confirmReplace(result.data.mod, file.name))) {
      return { kind: "info", text: `${file.name}：已取消，MOD 库中的版本保持不变` };
    }
    result = await call("py_upload_mod", file.name, content, true);
  }
  if (!result.ok) return { kind: "error", text: `${file.name}：导入失败：${result.message}` };
  if (!result.data || result.data.status !== "ok") return { kind: "error", text: `${file.name}：程序返回了无法识别的结果，请刷新后查看` };
  const changed = gameChangesNote(result.data.game_changes);
  return { kind: "success", text: `${file.name}：已导入“${displayName(result.data.mod)}”（未启用）` + (changed ? "。" + changed.text : ""),
    details: changed ? changed.lines : [], mod: result.data.mod };
}

// "已导入 198 个，2 个失败", the lines of each file behind "展开详情" (failures first).
function importSummary(lines) {
  const count = (kind) => lines.filter((line) => line.kind === kind).length;
  const failed = count("error");
  const kind = failed ? "error" : count("success") ? "success" : "info";
  if (lines.length === 1) return { kind, text: lines[0].text, details: lines[0].details || [] };
  const parts = [`已导入 ${count("success")} 个`];
  if (failed) parts.push(`${failed} 个失败`);
  if (count("info")) parts.push(`${count("info")} 个已取消`);
  const ordered = [...lines.filter((line) => line.kind === "error"), ...lines.filter((line) => line.kind !== "error")];
  return { kind, text: parts.join("，") + (failed ? "。" : "（均为未启用）。"), details: ordered.map(({ kind: lineKind, text }) => ({ kind: lineKind, text })) };
}

const queue = [];

// Imports the files in turn; a running import picks up files added meanwhile.
// imported(mod): a mod is in the library now; finished(): once after the last file, before the summary.
export async function importFiles(files, { imported, finished }) {
  if (!files.length) return;
  queue.push(...files);
  const button = $("mods-import");
  await runBusy("import", button, "正在导入…", async () => {
    const lines = [];
    let done = 0;
    clearMessage($("mods-message"));
    let ahead = null;
    let told = 0;
    while (queue.length) {
      const file = queue.shift();
      const reading = ahead && ahead.file === file ? ahead.reading : readAsDataUrl(file);
      reading.catch(() => {});
      ahead = queue.length ? { file: queue[0], reading: readAsDataUrl(queue[0]) } : null;
      ahead?.reading.catch(() => {});
      const total = done + queue.length + 1;
      const label = total > 1 ? `正在导入 ${done + 1}/${total}：${file.name}…` : `正在导入 ${file.name}…`;
      button.textContent = label;
      if (total > 1 && Date.now() - told >= TELL_EVERY_MS) {
        told = Date.now();
        setMessage($("mods-message"), "info", `正在导入第 ${done + 1} 个，共 ${total} 个：${file.name}`);
      }
      const stop = followProgress("import", file.name, "import", label);
      try {
        const line = await importOne(file, reading);
        lines.push(line);
        if (line.mod) imported(line.mod);
      } finally {
        stop();
      }
      done += 1;
    }
    await finished();
    const summary = importSummary(lines);
    setSummary($("mods-message"), summary.kind, summary.text, summary.details);
  });
}

// Files dropped anywhere on the page: the library comes to the front and imports them.
export function watchDrops(showLibrary, importDropped) {
  const overlay = $("drop-overlay");
  let depth = 0;
  const hasFiles = (event) => event.dataTransfer && [...event.dataTransfer.types].includes("Files");
  window.addEventListener("dragenter", (event) => {
    if (!hasFiles(event)) return;
    depth += 1;
    overlay.hidden = false;
  });
  window.addEventListener("dragleave", () => {
    depth = Math.max(0, depth - 1);
    if (!depth) overlay.hidden = true;
  });
  window.addEventListener("drop", (event) => {
    depth = 0;
    overlay.hidden = true;
    if (!hasFiles(event)) return;
    const files = [...event.dataTransfer.files];
    if (!files.length) return;
    showLibrary();
    importDropped(files);
  });
}
