// The primary account of the folders section: set one folder as the primary account (saying
// what the account book gets), and keep only one folder (every folder that goes, in both
// places, with sizes). A folder that a book entry already records keeps that entry: the book
// never gets a second entry for it.
import { call } from "./api.js";
import { h, setMessage, rowMessage, runBusy, openDialog, formatSize } from "./ui.js";
import { changed } from "./state.js";
import { readBook, bookEntries, PRIMARY_NAME, EXAMPLE_NAME } from "./accounts.js";

const COLUMNS = 4;
const textOf = (value) => (value == null ? "" : String(value));
const isPrimaryEntry = (entry) => entry && (entry.name === PRIMARY_NAME || entry.name === EXAMPLE_NAME);
const describe = (entry) => `“${textOf(entry.name) || "（未命名）"}”（ID ${textOf(entry.id)}）`;

// The folders the book marks as primary: those of "主账号" entries and of the example record.
export function primaryFolders() {
  return new Set(bookEntries().filter(isPrimaryEntry).map((entry) => textOf(entry.original_file)).filter(Boolean));
}

// The book entries that record the folder, primary ones first.
function holdersOf(folder) {
  const holding = bookEntries().filter((entry) => entry && textOf(entry.original_file) === folder);
  return [...holding.filter(isPrimaryEntry), ...holding.filter((entry) => !isPrimaryEntry(entry))];
}

// What recording folder as the primary account writes into the book (the example record, or a
// new "主账号"), in words.
function primaryWriteNotes(folder) {
  const example = bookEntries().find((entry) => entry && entry.name === EXAMPLE_NAME);
  if (example) {
    return [`账号簿中的“${EXAMPLE_NAME}”（ID ${textOf(example.id)}）的账号文件夹将改为 ${folder}` +
      (textOf(example.original_file) ? `（原为 ${textOf(example.original_file)}）。` : "。")];
  }
  const existing = bookEntries().filter((entry) => entry && entry.name === PRIMARY_NAME);
  if (!existing.length) return [`账号簿中将新建一个名为“${PRIMARY_NAME}”的账号，账号文件夹为 ${folder}。`];
  return [`注意：账号簿中已有 ${existing.length} 个“${PRIMARY_NAME}”（账号文件夹 ${existing.map((entry) => textOf(entry.original_file) || "未填").join("、")}）。继续会再新建一个“${PRIMARY_NAME}”，账号文件夹为 ${folder}。`,
    `如果只想更换主账号的文件夹，请取消，然后在“账号簿”中编辑已有的“${PRIMARY_NAME}”。`];
}

// messages: the section's message element; after(): what the section does once the book changed.
export async function setPrimary(folder, row, button, { message, after }) {
  await readBook();
  const holders = holdersOf(folder);
  if (holders.length && isPrimaryEntry(holders[0])) {
    await openDialog({
      title: "设为主账号",
      paragraphs: [`${folder} 已经是主账号：账号簿中的${describe(holders[0])}记录了它。`, "账号簿不需要改动。"],
      okText: "好", cancelText: null,
    });
    return;
  }
  const keep = holders[0];
  const choice = await openDialog({
    title: "设为主账号",
    paragraphs: [`将 ${folder} 设为主账号。账号文件夹本身不会被改动。`,
      ...(keep ? [`账号簿中的${holders.map(describe).join("、")}已经记录了这个文件夹。可以保留它，不再新建账号。`] : [])],
    notes: primaryWriteNotes(folder),
    okText: keep ? `保留${describe(keep)}，不新建` : "设为主账号",
    alternatives: keep ? [{ text: "仍然设为主账号", value: "record" }] : [],
  });
  if (!choice) return;
  if (keep && choice !== "record") {
    setMessage(message, "info", `账号簿没有改动：${describe(keep)}继续记录 ${folder}。`);
    return;
  }
  await runBusy("primary:" + folder, button, "", async () => {
    const result = await call("py_set_primary_account", folder, false);
    if (!result.ok) return rowMessage(row, COLUMNS, "error", "设置主账号失败：" + result.message);
    const data = result.data || {};
    changed("accounts");
    await readBook();
    after();
    setMessage(message, "success", data.created
      ? `已设为主账号：账号簿中新建了“${PRIMARY_NAME}”，账号文件夹为 ${folder}`
      : `已设为主账号：账号簿中的“${EXAMPLE_NAME}”现在指向 ${folder}`);
  });
}

function sizeList(entries) {
  return h("ul", { class: "size-list" }, entries.map((entry) => h("li", { class: entry.is_large ? "is-large" : "" },
    h("span", { class: "clip", title: textOf(entry.name), text: textOf(entry.name) }),
    h("span", { class: "size", text: formatSize(entry.size_bytes) }),
    entry.is_large ? h("span", { class: "badge badge-warn", text: "≥ 10 GB" }) : null)));
}

const total = (entries) => entries.reduce((sum, entry) => sum + (Number(entry.size_bytes) || 0), 0);

function previewContent(data, fromData, fromSave) {
  return [
    h("h3", { class: "dialog-sub", text: `LocalData（${textOf(data.local_data)}）：${fromData.length} 个，共 ${formatSize(total(fromData))}` }),
    fromData.length ? sizeList(fromData) : h("p", { class: "muted", text: "没有其他文件夹。" }),
    h("h3", { class: "dialog-sub", text: data.local_save ? `LocalSave（${textOf(data.local_save)}）：${fromSave.length} 个，共 ${formatSize(total(fromSave))}` : "LocalSave：未找到，不会改动" }),
    data.local_save ? (fromSave.length ? sizeList(fromSave) : h("p", { class: "muted", text: "没有其他文件夹。" })) : null,
  ].filter(Boolean);
}

export async function keepOnly(folder, row, button, { message, after }) {
  let preview;
  await runBusy("keep:" + folder, button, "", async () => {
    // Measured afresh so that the confirmation names exactly what is on disk now.
    [preview] = await Promise.all([call("py_preview_keep_only", folder), readBook()]);
  });
  if (!preview || !preview.ok) return rowMessage(row, COLUMNS, "error", "无法列出要回收的文件夹：" + (preview ? preview.message : ""));
  const data = preview.data || {};
  const fromData = Array.isArray(data.local_data_folders) ? data.local_data_folders : [];
  const fromSave = Array.isArray(data.local_save_folders) ? data.local_save_folders : [];
  const large = [...fromData, ...fromSave].filter((entry) => entry.is_large).length;
  const keeper = holdersOf(folder)[0];
  const bookNotes = keeper
    ? [`账号簿不变：${describe(keeper)}已经记录了 ${folder}，不会再新建账号。`]
    : primaryWriteNotes(folder);
  const confirmed = await openDialog({
    title: "只保留此账号",
    paragraphs: [`只保留 ${folder}，把下面列出的文件夹移入回收站（可以从回收站还原）。${folder} 本身在两处都保留。`],
    content: previewContent(data, fromData, fromSave),
    notes: [...(large ? [`其中 ${large} 个文件夹超过 10 GB，请确认不再需要。`] : []), ...bookNotes],
    okText: `移入回收站（${fromData.length + fromSave.length} 个）`, danger: true, wide: true,
  });
  if (!confirmed) return;
  await runBusy("keep:" + folder, button, "", async () => {
    const result = keeper ? await call("py_keep_only_account", folder, keeper.id) : await call("py_set_primary_account", folder, true);
    if (!result.ok) return rowMessage(row, COLUMNS, "error", "操作失败：" + result.message);
    const answer = result.data || {};
    const gone = Array.isArray(answer.deleted_folders) ? answer.deleted_folders : [];
    const goneSave = Array.isArray(answer.deleted_local_save) ? answer.deleted_local_save : [];
    const missed = fromData.map((entry) => entry.name).filter((name) => !gone.includes(name));
    changed("accounts");
    await after();
    setMessage(message, missed.length ? "warn" : "success",
      `已只保留 ${folder}` + (keeper ? "" : "，并设为主账号") + `。移入回收站：LocalData ${gone.length} 个` +
      (gone.length ? `（${gone.join("、")}）` : "") + `，LocalSave ${goneSave.length} 个` +
      (goneSave.length ? `（${goneSave.join("、")}）` : "") + "。" +
      (missed.length ? `\n以下文件夹未能移入回收站（可能正被游戏占用，请关闭游戏后重试）：${missed.join("、")}` : ""));
  });
}
