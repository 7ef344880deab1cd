// Small DOM helpers shared by the sections. Text is always set as text, never as HTML.

// h("button", {class: "btn", onclick: fn, "aria-label": "..."}, "text", childNode)
export function h(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value == null || value === false) continue;
    if (key === "class") node.className = value;
    else if (key === "text") node.textContent = value;
    else if (key === "dataset") Object.assign(node.dataset, value);
    else if (key.startsWith("on") && typeof value === "function") node.addEventListener(key.slice(2), value);
    else if (key in node && typeof value !== "string") node[key] = value;
    else node.setAttribute(key, value === true ? "" : String(value));
  }
  for (const child of children.flat()) {
    if (child == null || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// A message next to the control that caused it. Errors and warnings are announced at once and
// stay until dismissed; success and information fade after a while.
const FADE_AFTER_MS = 8000;
const fadeTimers = new WeakMap();

export function setMessage(element, kind, text, ...extra) {
  if (!element) return;
  clearTimeout(fadeTimers.get(element));
  delete element.dataset.cause;
  element.className = "msg msg-" + kind;
  element.setAttribute("role", kind === "error" ? "alert" : "status");
  const body = h("span", { class: "msg-text" }, text, ...extra);
  if (kind === "error" || kind === "warn") {
    const close = h("button", { type: "button", class: "msg-close", "aria-label": "关闭此消息", title: "关闭", text: "×" });
    close.addEventListener("click", () => clearMessage(element));
    element.replaceChildren(body, close);
  } else {
    element.replaceChildren(body);
    fadeTimers.set(element, setTimeout(() => {
      element.classList.add("msg-fading");
      fadeTimers.set(element, setTimeout(() => clearMessage(element), 600));
    }, FADE_AFTER_MS));
  }
}

// A message that stands only while its cause does: clearCause(cause) takes it away, wherever it is.
export function setCausedMessage(element, cause, kind, text, ...extra) {
  setMessage(element, kind, text, ...extra);
  if (element) element.dataset.cause = cause;
}

export function clearCause(cause) {
  for (const element of document.querySelectorAll(".msg[data-cause]")) {
    if (element.dataset.cause === cause) clearMessage(element);
  }
}

// One line that sums up many, with the lines themselves on request ("展开详情"). A line is a
// text, or {kind, text}: lines of what went well do not take the colour of a failure's summary.
export function detailsToggle(lines, label = "展开详情") {
  const list = h("ul", { class: "msg-details", hidden: true }, lines.map((line) => (typeof line === "string"
    ? h("li", { text: line }) : h("li", { class: line.kind === "error" ? "" : "is-fine", text: line.text }))));
  const button = h("button", { type: "button", class: "link-button", "aria-expanded": "false", text: label });
  button.addEventListener("click", () => {
    list.hidden = !list.hidden;
    button.setAttribute("aria-expanded", String(!list.hidden));
    button.textContent = list.hidden ? label : "收起详情";
  });
  return [" ", button, list];
}

export function setSummary(element, kind, summary, lines = []) {
  setMessage(element, kind, summary, ...(lines.length ? detailsToggle(lines) : []));
}

// The trimmed text of a field that must be filled; otherwise says so and returns "".
export function requiredText(input, message, problem) {
  const value = input.value.trim();
  if (!value) {
    setMessage(message, "error", problem);
    input.focus();
  }
  return value;
}

// A message in a table row of its own, right under the row it is about.
export function rowMessage(row, columns, kind, text) {
  let next = row.nextElementSibling;
  if (!next || !next.classList.contains("msg-row")) {
    next = h("tr", { class: "msg-row" }, h("td", { colspan: columns }, h("div", { class: "msg" })));
    row.after(next);
  }
  setMessage(next.querySelector(".msg"), kind, text);
}

export function clearMessage(element) {
  if (!element) return;
  clearTimeout(fadeTimers.get(element));
  element.className = "msg";
  element.removeAttribute("role");
  element.replaceChildren();
}

// Long work: the button shows a spinner and cannot be pressed again until the work ends.
// Work is keyed so that a button drawn again while its work runs is drawn busy too.
const running = new Set();

export function isBusy(key) {
  return running.has(key);
}

function markBusy(button, busyText) {
  if (!button.dataset.idleText) button.dataset.idleText = button.textContent;
  button.disabled = true;
  button.setAttribute("aria-busy", "true");
  if (busyText) button.textContent = busyText;
}

function markIdle(button) {
  button.disabled = false;
  button.removeAttribute("aria-busy");
  if (button.dataset.idleText) button.textContent = button.dataset.idleText;
}

// Progress the back end reports for long work (the program's window sends it; the test
// bridge does not) shown on the busy controls of that work. Returns the way to stop.
export function followProgress(task, subject, busyKey, label) {
  const events = window.morvik && window.morvik.on ? window.morvik : null;
  if (!events) return () => {};
  return events.on("progress", (event) => {
    if (!event || event.task !== task || event.subject !== subject) return;
    const done = Number(event.done) || 0;
    const total = Number(event.total) || 0;
    const amount = total > 0 ? `${Math.min(100, Math.floor((done * 100) / total))}%`
      : event.unit === "bytes" ? formatSize(done) : String(done);
    for (const node of document.querySelectorAll("[data-busy-key]")) {
      if (node.dataset.busyKey === busyKey && node.disabled) node.textContent = `${label} ${amount}`;
    }
  });
}

// Draws a freshly made button busy when its work is still running.
export function keepBusy(button, key, busyText) {
  button.dataset.busyKey = key;
  if (running.has(key)) markBusy(button, busyText);
  return button;
}

export async function runBusy(key, button, busyText, work) {
  if (running.has(key)) return undefined;
  running.add(key);
  const hadFocus = button && document.activeElement === button;
  if (button) {
    button.dataset.busyKey = key;
    markBusy(button, busyText);
  }
  try {
    return await work();
  } finally {
    running.delete(key);
    let fresh = null;
    for (const node of document.querySelectorAll("[data-busy-key]")) {
      if (node.dataset.busyKey !== key) continue;
      markIdle(node);
      fresh = fresh || node;
    }
    // A disabled button loses the focus, and a redrawn one never had it: it comes back to the
    // control (or the one drawn in its place) unless the player has moved on meanwhile.
    if (hadFocus && focusWasDropped()) (fresh || (button.isConnected ? button : null))?.focus();
  }
}

export function focusWasDropped() {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected;
}

// One modal dialog for confirmations, short text input and small forms.
// Resolves true (confirm), the entered text (input), an object of the values by name (fields)
// or null (cancelled). Body order: paragraphs, items, content (nodes), notes.
// action(value), when given, runs on OK while the dialog stays open: a text it answers is
// shown in the dialog as the error and the dialog stays; anything else closes it.
// alternatives: further buttons [{text, value}] that close the dialog with their value;
// cancelText null leaves only the dialog's own buttons (Escape still closes it with null).
export function openDialog({ title, paragraphs = [], items = [], content = [], notes = [], input = null, fields = null,
  okText = "确定", cancelText = "取消", danger = false, wide = false, action = null, alternatives = [] }) {
  const dialog = document.getElementById("dialog");
  const okButton = document.getElementById("dialog-ok");
  const cancelButton = document.getElementById("dialog-cancel");
  const field = document.getElementById("dialog-field");
  const inputElement = document.getElementById("dialog-input");
  const errorElement = document.getElementById("dialog-error");
  const fieldBox = document.getElementById("dialog-fields");

  document.getElementById("dialog-title").textContent = title;
  dialog.classList.toggle("dialog-wide", wide);
  const body = document.getElementById("dialog-body");
  body.replaceChildren(...paragraphs.map((text) => h("p", { text })));
  if (items.length) body.append(h("ul", {}, items.map((item) => h("li", { text: item }))));
  body.append(...content);
  body.append(...notes.map((text) => h("p", { text })));
  // The text of a dialog before this one must never come back after a busy spell.
  delete okButton.dataset.idleText;
  okButton.textContent = okText;
  okButton.className = "btn " + (danger ? "btn-danger-solid" : "btn-primary");
  cancelButton.hidden = cancelText == null;
  cancelButton.textContent = cancelText || "取消";
  for (const old of dialog.querySelectorAll(".dialog-alternative")) old.remove();
  const extraButtons = alternatives.map((choice) => h("button", { type: "button", class: "btn dialog-alternative", text: choice.text }));
  okButton.before(...extraButtons);
  clearMessage(errorElement);
  field.hidden = !input;
  if (input) {
    document.getElementById("dialog-field-label").textContent = input.label;
    inputElement.value = input.value || "";
    inputElement.placeholder = input.placeholder || "";
  }
  const inputs = new Map();
  fieldBox.replaceChildren(...(fields || []).map((entry) => {
    const control = h("input", { type: entry.type || "text", value: entry.value || "", maxlength: entry.maxlength || null,
      list: entry.list || null, spellcheck: "false", autocomplete: "off", name: entry.name });
    inputs.set(entry.name, { control, entry });
    return h("label", { class: "field" }, h("span", { class: "field-label", text: entry.label }), control);
  }));
  fieldBox.hidden = !fields;

  const collect = () => {
    if (input) return inputElement.value.trim();
    if (!fields) return true;
    const values = {};
    for (const [name, { control, entry }] of inputs) values[name] = entry.type === "password" ? control.value : control.value.trim();
    return values;
  };
  const problemOf = (value) => {
    if (input) return input.validate ? input.validate(value) : (value ? "" : "请输入内容");
    for (const [name, { control, entry }] of inputs) {
      const problem = entry.validate ? entry.validate(value[name]) : "";
      if (problem) return { problem, control };
    }
    return "";
  };

  return new Promise((resolve) => {
    let working = false;
    const opener = document.activeElement;
    const finish = (value) => {
      dialog.removeEventListener("cancel", onCancel);
      dialog.removeEventListener("submit", onSubmit);
      cancelButton.removeEventListener("click", onCancelClick);
      if (dialog.open) dialog.close();
      if (opener && opener.isConnected && focusWasDropped()) opener.focus();
      resolve(value);
    };
    extraButtons.forEach((button, index) => button.addEventListener("click", () => { if (!working) finish(alternatives[index].value); }));
    const onCancel = (event) => { event.preventDefault(); if (!working) finish(null); };
    const onCancelClick = () => { if (!working) finish(null); };
    const onSubmit = async (event) => {
      event.preventDefault();
      if (working) return;
      const value = collect();
      const found = problemOf(value);
      if (found) {
        setMessage(errorElement, "error", found.problem || found);
        (found.control || inputElement).focus();
        return;
      }
      if (!action) return finish(value);
      working = true;
      markBusy(okButton, "");
      let problem;
      try {
        problem = await action(value);
      } finally {
        working = false;
        markIdle(okButton);
      }
      if (typeof problem === "string" && problem) {
        setMessage(errorElement, "error", problem);
        return;
      }
      finish(value);
    };
    dialog.addEventListener("cancel", onCancel);
    dialog.addEventListener("submit", onSubmit);
    cancelButton.addEventListener("click", onCancelClick);
    dialog.showModal();
    if (input) {
      inputElement.focus();
      inputElement.select();
    } else if (fields && inputs.size) {
      inputs.values().next().value.control.focus();
    } else {
      (danger ? cancelButton : okButton).focus();
    }
  });
}

// A button that copies text to the clipboard and says so on itself for a moment.
export function copyButton(text, what) {
  const button = h("button", { type: "button", class: "btn btn-ghost btn-sm btn-copy", text: "复制", "aria-label": `复制${what}` });
  button.addEventListener("click", async () => {
    let copied = true;
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      copied = copyBySelection(text);
    }
    button.textContent = copied ? "已复制" : "复制失败";
    setTimeout(() => { button.textContent = "复制"; }, 1500);
  });
  return button;
}

// Where the clipboard interface is refused (an origin the web-view does not trust).
function copyBySelection(text) {
  const area = h("textarea", { class: "visually-hidden", readonly: true });
  area.value = text;
  document.body.append(area);
  area.select();
  let copied = false;
  try {
    copied = document.execCommand("copy");
  } catch {
    copied = false;
  }
  area.remove();
  return copied;
}

// A row's menu of actions: one button that opens a list; Escape or a click elsewhere closes it.
// actions: [{label, onClick, danger, disabled, note, busyKey}]; a note (why an action cannot
// be used now) shows as text under it.
export function actionMenu(label, actions) {
  const button = h("button", { type: "button", class: "btn btn-sm menu-button", "aria-haspopup": "menu", "aria-expanded": "false", "aria-label": label, text: "更多 ▾" });
  const list = h("div", { class: "menu", role: "menu", hidden: true });
  const wrap = h("div", { class: "menu-wrap" }, button, list);
  const close = () => {
    list.hidden = true;
    button.setAttribute("aria-expanded", "false");
    document.removeEventListener("mousedown", outside, true);
  };
  const outside = (event) => { if (!wrap.contains(event.target)) close(); };
  for (const action of actions) {
    const item = h("button", { type: "button", role: "menuitem", class: "menu-item" + (action.danger ? " menu-danger" : ""),
      disabled: action.disabled || null }, h("span", { class: "menu-label", text: action.label }),
    action.note ? h("span", { class: "menu-note", text: action.note }) : null);
    if (action.busyKey) keepBusy(item, action.busyKey, "");
    item.addEventListener("click", () => { close(); button.focus(); action.onClick(button); });
    list.append(item);
  }
  button.addEventListener("click", () => {
    if (!list.hidden) return close();
    list.hidden = false;
    button.setAttribute("aria-expanded", "true");
    // Opens upwards when the row is near the bottom of the window.
    const room = window.innerHeight - button.getBoundingClientRect().bottom;
    list.classList.toggle("menu-up", room < list.offsetHeight + 12);
    document.addEventListener("mousedown", outside, true);
    const first = list.querySelector(".menu-item:not(:disabled)");
    if (first) first.focus();
  });
  wrap.addEventListener("keydown", (event) => {
    const items = [...list.querySelectorAll(".menu-item:not(:disabled)")];
    if (event.key === "Escape" && !list.hidden) { event.stopPropagation(); close(); button.focus(); }
    if ((event.key === "ArrowDown" || event.key === "ArrowUp") && !list.hidden && items.length) {
      event.preventDefault();
      const at = items.indexOf(document.activeElement);
      items[(at + (event.key === "ArrowDown" ? 1 : items.length - 1)) % items.length].focus();
    }
  });
  return wrap;
}

// A table cell for a name that may be long: cut with an ellipsis, whole on hover and to screen readers.
export function nameCell(text, className = "", ...after) {
  const value = text == null ? "" : String(text);
  return h("td", { class: "cell-name " + className },
    h("div", { class: "cell-clip" }, h("span", { class: "clip", title: value, text: value }), ...after));
}

// A name whose end tells it apart (a folder id like 76561198000012345): cut in the middle, so
// its last characters always show. Whole in the title and to screen readers.
export function middleClip(text, tail = 6) {
  const value = text == null ? "" : String(text);
  if (value.length <= tail + 4) return h("span", { class: "clip", title: value, text: value });
  return h("span", { class: "clip-middle", title: value, "aria-label": value },
    h("span", { class: "clip-head", "aria-hidden": "true", text: value.slice(0, -tail) }),
    h("span", { class: "clip-tail", "aria-hidden": "true", text: value.slice(-tail) }));
}

// Column widths of a fixed table by what its cells hold: each column asks for its widest cell
// (within its bounds); when the table is too narrow, the columns give in the order of their
// "gives" (lower first; the widest of a rank first), never below their minimum. Room left over
// goes to the flexible columns in proportion.
// columns: one {min, max, gives} per column, or {fixed} for a column that keeps its width.
export function fitColumns(table, columns) {
  const cols = [...table.querySelectorAll("colgroup col")];
  const rows = [...table.querySelectorAll("tbody tr")].filter((row) => !row.classList.contains("msg-row"));
  const available = table.parentElement.clientWidth;
  if (!available || cols.length !== columns.length) return;
  const widths = columns.map((column, index) => {
    if (column.fixed) return column.fixed;
    let widest = column.min;
    for (const row of rows) {
      const cell = row.children[index];
      if (cell) widest = Math.max(widest, naturalWidth(cell));
    }
    return Math.min(column.max, widest);
  });
  const total = () => widths.reduce((sum, width) => sum + width, 0);
  const ranks = [...new Set(columns.filter((column) => !column.fixed).map((column) => column.gives || 0))].sort((a, b) => a - b);
  for (const rank of ranks) {
    const excess = total() - available;
    if (excess <= 0) break;
    const giving = columns.map((column, index) => index).filter((index) => !columns[index].fixed && (columns[index].gives || 0) === rank);
    // One common width for the rank's columns that brings the table within the window.
    const at = (level) => giving.reduce((sum, index) => sum + Math.min(widths[index], Math.max(level, columns[index].min)), 0);
    const target = giving.reduce((sum, index) => sum + widths[index], 0) - excess;
    let low = 0;
    let high = Math.max(...giving.map((index) => widths[index]));
    for (let step = 0; step < 24; step += 1) {
      const middle = (low + high) / 2;
      if (at(middle) > target) high = middle;
      else low = middle;
    }
    for (const index of giving) widths[index] = Math.min(widths[index], Math.max(low, columns[index].min));
  }
  const left = available - total();
  const share = widths.reduce((sum, width, index) => sum + (columns[index].fixed ? 0 : width), 0);
  cols.forEach((col, index) => {
    const grow = left > 0 && share && !columns[index].fixed ? (left * widths[index]) / share : 0;
    col.style.width = `${Math.floor(widths[index] + grow)}px`;
  });
}

// The width a cell's content asks for on one line, padding included.
function naturalWidth(cell) {
  const style = getComputedStyle(cell);
  const padding = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
  let width = 0;
  for (const child of cell.children) width = Math.max(width, contentWidth(child));
  if (!cell.children.length) width = cell.scrollWidth - padding;
  return Math.ceil(width + padding + 1);
}

function contentWidth(node) {
  if (node.classList.contains("cell-clip")) {
    const gap = parseFloat(getComputedStyle(node).columnGap) || 0;
    return [...node.children].reduce((sum, child) => sum + contentWidth(child), 0) + gap * Math.max(0, node.children.length - 1);
  }
  if (node.classList.contains("clip-middle")) return [...node.children].reduce((sum, child) => sum + child.scrollWidth, 0);
  return Math.max(node.scrollWidth, node.getBoundingClientRect().width);
}

export function formatSize(bytes) {
  const value = Number(bytes);
  if (!Number.isFinite(value) || value < 0) return "—";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let size = value;
  let unit = 0;
  while (size >= 1024 && unit < units.length - 1) {
    size /= 1024;
    unit += 1;
  }
  return (unit === 0 ? String(size) : size.toFixed(size >= 100 ? 0 : size >= 10 ? 1 : 2)) + " " + units[unit];
}

// Text from a mod or the catalogue, with its http(s) addresses as links that open outside.
const URL_PATTERN = /https?:\/\/[^\s<>"'，。；、）)]+/g;

export function linkify(text) {
  const fragment = document.createDocumentFragment();
  const source = text == null ? "" : String(text);
  let last = 0;
  for (const match of source.matchAll(URL_PATTERN)) {
    fragment.append(source.slice(last, match.index));
    fragment.append(h("a", { href: match[0], target: "_blank", rel: "noopener noreferrer", text: match[0] }));
    last = match.index + match[0].length;
  }
  fragment.append(source.slice(last));
  return fragment;
}

// Reads a dropped or picked file as a data URL, the form the import takes.
export function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error || new Error("读取文件失败"));
    reader.readAsDataURL(file);
  });
}

export function readAsText(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error || new Error("读取文件失败"));
    reader.readAsText(file, "utf-8");
  });
}
