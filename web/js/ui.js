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

// A message next to the control that caused it. Errors are announced at once.
export function setMessage(element, kind, text, ...extra) {
  if (!element) return;
  element.className = "msg msg-" + kind;
  element.setAttribute("role", kind === "error" ? "alert" : "status");
  element.replaceChildren(document.createTextNode(text), ...extra);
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
  if (button) {
    button.dataset.busyKey = key;
    markBusy(button, busyText);
  }
  try {
    return await work();
  } finally {
    running.delete(key);
    for (const node of document.querySelectorAll("[data-busy-key]")) {
      if (node.dataset.busyKey === key) markIdle(node);
    }
  }
}

// One modal dialog for confirmations and short text input.
// Resolves true (confirm), the entered text (input) or null (cancelled).
// paragraphs come first, then the list of items, then notes.
export function openDialog({ title, paragraphs = [], items = [], notes = [], input = null, okText = "确定", danger = false }) {
  const dialog = document.getElementById("dialog");
  const okButton = document.getElementById("dialog-ok");
  const cancelButton = document.getElementById("dialog-cancel");
  const field = document.getElementById("dialog-field");
  const inputElement = document.getElementById("dialog-input");
  const errorElement = document.getElementById("dialog-error");

  document.getElementById("dialog-title").textContent = title;
  const body = document.getElementById("dialog-body");
  body.replaceChildren(...paragraphs.map((text) => h("p", { text })));
  if (items.length) body.append(h("ul", {}, items.map((item) => h("li", { text: item }))));
  body.append(...notes.map((text) => h("p", { text })));
  okButton.textContent = okText;
  okButton.className = "btn " + (danger ? "btn-danger-solid" : "btn-primary");
  clearMessage(errorElement);
  field.hidden = !input;
  if (input) {
    document.getElementById("dialog-field-label").textContent = input.label;
    inputElement.value = input.value || "";
    inputElement.placeholder = input.placeholder || "";
  }

  return new Promise((resolve) => {
    const finish = (value) => {
      dialog.removeEventListener("cancel", onCancel);
      dialog.removeEventListener("submit", onSubmit);
      cancelButton.removeEventListener("click", onCancelClick);
      if (dialog.open) dialog.close();
      resolve(value);
    };
    const onCancel = (event) => { event.preventDefault(); finish(null); };
    const onCancelClick = () => finish(null);
    const onSubmit = (event) => {
      event.preventDefault();
      if (!input) return finish(true);
      const value = inputElement.value.trim();
      const problem = input.validate ? input.validate(value) : (value ? "" : "请输入内容");
      if (problem) {
        setMessage(errorElement, "error", problem);
        inputElement.focus();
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
    } else {
      (danger ? cancelButton : okButton).focus();
    }
  });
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
