// Start-up of the page: section navigation, first load, page-wide drop of mod zips.
import { isShellAvailable } from "./api.js";
import { state } from "./state.js";
import * as settings from "./settings.js";
import * as accounts from "./accounts.js";
import * as folders from "./folders.js";
import * as mods from "./mods.js";
import * as catalogue from "./catalogue.js";
import "./notices.js";

const sections = { settings, accounts, folders, mods, catalogue };
const shown = new Set();

function showView(name) {
  if (!(name in sections)) name = "settings";
  for (const button of document.querySelectorAll(".nav-item")) {
    if (button.dataset.view === name) button.setAttribute("aria-current", "page");
    else button.removeAttribute("aria-current");
  }
  for (const view of document.querySelectorAll(".view")) view.hidden = view.id !== "view-" + name;
  if (history.replaceState) history.replaceState(null, "", "#" + name);
  document.querySelector(".content").scrollTop = 0;
  const first = !shown.has(name);
  shown.add(name);
  if (sections[name].show) sections[name].show(first);
}

// The sidebar folds to its icons: by itself below NARROW, or when the player asks; the
// player's choice holds for the window size it was made at.
const NARROW = window.matchMedia("(max-width: 1100px)");

function initSidebarFold() {
  const button = document.getElementById("sidebar-fold");
  const choice = { narrow: null, wide: null };
  const apply = () => {
    const wanted = choice[NARROW.matches ? "narrow" : "wide"];
    const folded = wanted == null ? NARROW.matches : wanted;
    document.body.classList.toggle("sidebar-folded", folded);
    button.setAttribute("aria-pressed", String(folded));
    button.setAttribute("aria-label", folded ? "展开侧边栏" : "收起侧边栏");
    button.title = folded ? "展开侧边栏" : "收起侧边栏";
    button.querySelector("[aria-hidden]").textContent = folded ? "»" : "«";
  };
  button.addEventListener("click", () => {
    choice[NARROW.matches ? "narrow" : "wide"] = !document.body.classList.contains("sidebar-folded");
    apply();
  });
  NARROW.addEventListener("change", apply);
  for (const item of document.querySelectorAll(".nav-item")) item.title = item.textContent.trim();
  apply();
}

function initNavigation() {
  initSidebarFold();
  const buttons = [...document.querySelectorAll(".nav-item")];
  for (const button of buttons) {
    button.addEventListener("click", () => showView(button.dataset.view));
    // Up and down arrows move between sections, as in a desktop sidebar.
    button.addEventListener("keydown", (event) => {
      if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
      event.preventDefault();
      const next = buttons[(buttons.indexOf(button) + (event.key === "ArrowDown" ? 1 : buttons.length - 1)) % buttons.length];
      next.focus();
      showView(next.dataset.view);
    });
  }
  window.addEventListener("hashchange", () => {
    const name = location.hash.slice(1);
    if (name in sections && document.getElementById("view-" + name).hidden) showView(name);
  });
}

async function start() {
  initNavigation();
  for (const section of Object.values(sections)) section.init();
  const requested = location.hash.slice(1);
  if (!(await isShellAvailable())) {
    document.getElementById("shell-missing").hidden = false;
    showView(requested || "settings");
    return;
  }
  // The program's version comes with its shell client.
  const version = document.getElementById("app-version");
  if (window.morvik.version) {
    version.textContent = "版本 " + window.morvik.version;
    version.hidden = false;
  }
  await settings.loadSettings();
  showView(requested || (state.settings.default_address ? "mods" : "settings"));
}

// Elsewhere than the mod library a dropped file would make the window navigate to it.
window.addEventListener("dragover", (event) => event.preventDefault());
window.addEventListener("drop", (event) => event.preventDefault());
mods.installPageDrop(() => showView("mods"));

start();
