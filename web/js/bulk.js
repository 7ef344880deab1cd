// Enabling several mods at once (the selection, or an imported list): what conflicts is said
// before anything runs, with the switch offered; afterwards one summary line, the details on request.
import { h, openDialog, detailsToggle } from "./ui.js";

const textOf = (value) => (value == null ? "" : String(value));
const nameOf = (mod) => `“${textOf(mod && mod.name) || textOf(mod && mod.id)}”`;
// Longer lists show this many and the rest on request.
const FEW = 6;

function shortList(lines) {
  const shown = lines.slice(0, FEW);
  const rest = lines.slice(FEW);
  return h("div", {}, h("ul", {}, shown.map((line) => h("li", { text: line }))),
    rest.length ? h("p", {}, `以及另外 ${rest.length} 个`, ...detailsToggle(rest, "展开全部")) : null);
}

// Asks first when the plan meets conflicts, or always when told to (the list import names what it
// enables). Answers null when cancelled, else {switching}: whether blocking mods go first.
export async function confirmPlan(plan, { title, paragraphs = [], items = [], okText, always = false }) {
  if (!always && !plan.blocked.length && !plan.clashing.length) return { switching: false };
  const content = [];
  const switching = h("input", { type: "checkbox", id: "plan-switch" });
  if (plan.blocked.length) {
    content.push(h("h3", { class: "dialog-sub", text: `${plan.blocked.length} 个与已启用的 MOD 共用文件，不能同时启用：` }),
      shortList(plan.blocked.map(({ mod, blockers }) => `${nameOf(mod)} 与 ${blockers.map(nameOf).join("、")}（已启用）`)),
      h("label", { class: "check-line", for: "plan-switch" }, switching,
        h("span", { text: "先禁用这些已启用的 MOD（恢复它们覆盖的原文件），再启用上面的 MOD" })));
  }
  if (plan.clashing.length) {
    content.push(h("h3", { class: "dialog-sub", text: `${plan.clashing.length} 个与要启用的其他 MOD 共用文件，不会启用：` }),
      shortList(plan.clashing.map(({ mod, rival }) => `${nameOf(mod)}（与 ${nameOf(rival)} 共用文件，只启用 ${nameOf(rival)}）`)));
  }
  const confirmed = await openDialog({ title, paragraphs, items, content, wide: true, okText: okText || "开始启用" });
  return confirmed ? { switching: switching.checked } : null;
}

// Runs the plan one call at a time (a disable too: a plan of accepted mods only, switched off);
// progress(done, total) says where it is. Answers {done, skipped: [lines], failed: [lines]}.
export async function runPlan(plan, switching, toggleCall, progress, enable = true) {
  const outcome = { done: 0, skipped: [], failed: [] };
  for (const { mod, rival } of plan.clashing) outcome.skipped.push(`${nameOf(mod)}：与 ${nameOf(rival)} 共用文件，未启用`);
  const steps = [...plan.accepted.map((mod) => ({ mod, blockers: [] })), ...plan.blocked];
  const disabled = new Set();
  for (const [index, { mod, blockers }] of steps.entries()) {
    progress(index + 1, steps.length);
    if (blockers.length && !switching) {
      outcome.skipped.push(`${nameOf(mod)}：与已启用的 ${blockers.map(nameOf).join("、")} 共用文件，未启用`);
      continue;
    }
    let stopped = null;
    for (const blocker of blockers.filter((entry) => !disabled.has(entry.id))) {
      const off = await toggleCall(blocker.id, false);
      if (!off.ok) {
        stopped = `未能先禁用 ${nameOf(blocker)}：${off.text}`;
        break;
      }
      disabled.add(blocker.id);
    }
    const result = stopped ? { ok: false, text: stopped } : await toggleCall(mod.id, enable);
    if (result.ok) outcome.done += 1;
    else outcome.failed.push(`${nameOf(mod)}：${result.text}`);
  }
  if (disabled.size) outcome.switched = disabled.size;
  return outcome;
}

// "成功 5 个，跳过 2 个，失败 1 个" and the lines behind it.
export function planSummary(outcome) {
  const parts = [`成功 ${outcome.done} 个`];
  if (outcome.switched) parts.push(`为此禁用了 ${outcome.switched} 个冲突的 MOD`);
  if (outcome.skipped.length) parts.push(`因冲突跳过 ${outcome.skipped.length} 个`);
  if (outcome.failed.length) parts.push(`失败 ${outcome.failed.length} 个`);
  return { text: parts.join("，"), lines: [...outcome.failed, ...outcome.skipped] };
}
