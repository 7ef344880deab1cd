// The back end's and the system's texts in the player's words, each with what to do next.
// The technical detail stays in the program's log (the back end logs every failure), and in
// the page's console for failures that never reached it.

const ZIP_PROBLEM = "这个文件不是有效的 zip 压缩包，或者已经损坏。请重新下载该 MOD 后再导入。";
const LOCKED = "没有权限修改文件，文件可能正被游戏或其他程序占用。请关闭游戏后重试。";
const GENERIC = "操作未能完成，详细原因已写入程序日志。请重试；如果问题一直出现，请把日志发给开发者。";

const lastPart = (path) => String(path).split(/[\\/]/).filter(Boolean).pop() || String(path);

// What a mod package must hold, for the refusals of one that does not.
const PACKAGE_SHAPE = "MOD 压缩包里要有一个描述文件（.json，写明 MOD 的名称）和一个名为 0000 的文件夹（放要覆盖到游戏里的文件），两者放在压缩包的同一层。";
const PACKAGE_NEXT = "请确认下载的是完整的 MOD 压缩包；如果问题仍在，请联系 MOD 作者。";
const CATALOGUE_DOWN = "暂时无法连接在线 MOD 目录。请检查网络后点“重试”；如果一直失败，可能是目录服务暂时不可用，请稍后再试。";

// Our own texts that name a path or say too little: [pattern, words of the match].
const OWN = [
  [/^(.*?)未在压缩包中找到描述 JSON 文件$/s, (m) => `${m[1]}这个压缩包里没有 MOD 的描述文件，不是可以导入的 MOD。${PACKAGE_SHAPE}${PACKAGE_NEXT}`],
  [/^(.*?)未在压缩包中找到 0000 文件夹$/s, (m) => `${m[1]}这个压缩包里没有 0000 文件夹，不是可以导入的 MOD。${PACKAGE_SHAPE}${PACKAGE_NEXT}`],
  [/^(.*?)0000 文件夹内没有可用的文件$/s, (m) => `${m[1]}这个 MOD 的 0000 文件夹是空的，没有可以覆盖到游戏的文件。${PACKAGE_NEXT}`],
  [/^(.*?)0000 文件夹必须直接位于mod根目录下: (.*)$/s, (m) => `${m[1]}这个 MOD 的 0000 文件夹（${m[2]}）没有和描述文件放在同一层。${PACKAGE_SHAPE}请把它们放到一起重新打包，或联系 MOD 作者。`],
  [/^(.*?)描述文件(不是合法的 JSON 格式|的内容必须是一个 JSON 对象|缺少 name 和 txt 字段)$/s, (m) => `${m[1]}这个 MOD 的描述文件（.json）写得不对，读不出 MOD 的名称。${PACKAGE_NEXT}`],
  [/^(.*?)仅支持上传zip格式的mod文件$/s, (m) => `${m[1]}只能导入 zip 格式的 MOD 压缩包（文件名以 .zip 结尾）。如果 MOD 是其他格式（例如 .rar、.7z），请先解压后重新打包成 zip。`],
  [/^无法连接在线MOD接口，请稍后重试$/, () => CATALOGUE_DOWN],
  [/^在线MOD接口(返回了无效的数据|响应格式异常)$/, () => "在线 MOD 目录返回的内容无法识别。请稍后点“重试”；如果一直如此，请把程序日志发给开发者。"],
  [/^获取在线MOD信息失败$/, () => "在线 MOD 目录没有给出结果。请稍后点“重试”。"],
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
