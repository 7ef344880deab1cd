// The back end's and the system's texts in the player's words, each with what to do next.
// The technical detail stays in the program's log (the back end logs every failure), and in
// the page's console for failures that never reached it.

const ZIP_PROBLEM = "这个文件不是有效的 zip 压缩包，或者已经损坏。请重新下载该 MOD 后再导入。";
const LOCKED = "没有权限修改文件，文件可能正被游戏或其他程序占用。请关闭游戏后重试。";
const GENERIC = "操作未能完成，详细原因已写入程序日志。请重试；如果问题一直出现，请把日志发给开发者。";

const lastPart = (path) => String(path).split(/[\\/]/).filter(Boolean).pop() || String(path);

// Our own texts that name a path or say too little: [pattern, words of the match].
const OWN = [
  [/^默认地址路径不存在或不是文件夹: (.*)$/s, (m) => `找不到文件夹“${m[1]}”。请检查路径，或点“浏览…”选择，或点“查找游戏位置”。`],
  [/^默认地址路径不存在: (.*)$/s, (m) => `设置中的 LocalData 文件夹“${m[1]}”已不存在。请到“设置”重新选择游戏的 LocalData 文件夹。`],
  [/^未找到 LocalSave 文件夹: (.*)$/s, (m) => `在 LocalData 旁边没有找到 LocalSave 文件夹（${m[1]}）。请确认选择的是游戏的 LocalData 文件夹。`],
  [/^目标文件已存在: (.*)$/s, (m) => `已经有名为“${lastPart(m[1])}”的文件夹。请换一个名称。`],
];

// Texts of the archive reader, the file system and the network: [pattern, words].
const SYSTEM = [
  [/not a zip archive|zip archive inconsistent|premature end of file|crc error|compression method not supported|invalid or uninitialized zip|multi-disk zip/i, ZIP_PROBLEM],
  [/encrypt|wrong password|password required/i, "这个压缩包设置了密码，无法导入。请使用没有密码的 MOD 压缩包。"],
  [/no space left|disk full|not enough space/i, "磁盘空间不足。请清理磁盘空间后重试。"],
  [/permission denied|operation not permitted|access is denied|read-only file system|resource busy|being used by another process/i, LOCKED],
  [/no such file or directory|cannot find the (file|path)/i, "找不到需要的文件或文件夹，它可能已被移动或删除。请刷新后重试。"],
  [/directory not empty/i, "文件夹里还有文件，无法完成操作。请关闭游戏后重试。"],
  [/file exists/i, "同名的文件或文件夹已经存在。请换一个名称，或先移走已有的文件夹。"],
  [/timed? ?out/i, "连接超时。请检查网络后重试。"],
  [/could not resolve|couldn't connect|connection refused|failed to fetch|networkerror/i, "无法连接。请检查网络或确认程序仍在运行后重试。"],
];

const hasChinese = (text) => /[\u4e00-\u9fff]/.test(text);

// A message for the player from a failure text; texts of our own that need no help pass unchanged.
export function userMessage(text) {
  const raw = text == null ? "" : String(text);
  for (const [pattern, words] of OWN) {
    const match = raw.match(pattern);
    if (match) return words(match);
  }
  for (const [pattern, words] of SYSTEM) {
    if (!pattern.test(raw)) continue;
    console.warn("原始错误信息:", raw);
    // Our own lead-in ("导入失败：") stays in front of the words.
    const lead = raw.match(/^([^A-Za-z]*[\u4e00-\u9fff][^A-Za-z]*?[:：]\s*)/);
    return (lead ? lead[1] : "") + words;
  }
  if (/[A-Za-z]{3,}/.test(raw) && !hasChinese(raw)) {
    console.warn("原始错误信息:", raw);
    return GENERIC;
  }
  return raw;
}
