// Conflicts worked out in the page from the file lists it already has: two mods conflict when
// they list the same file under "0000" (the same exact text, as the back end compares them).

// Map of mod id -> [{id, name, enabled, files}] of every other mod that shares files with it.
export function findConflicts(mods) {
  const owners = new Map();
  for (const mod of mods) {
    for (const file of new Set(Array.isArray(mod.files) ? mod.files : [])) {
      if (!owners.has(file)) owners.set(file, []);
      owners.get(file).push(mod);
    }
  }
  const shared = new Map();
  for (const [file, list] of owners) {
    if (list.length < 2) continue;
    for (const mod of list) {
      for (const other of list) {
        if (other === mod) continue;
        if (!shared.has(mod.id)) shared.set(mod.id, new Map());
        const byOther = shared.get(mod.id);
        if (!byOther.has(other.id)) byOther.set(other.id, { id: other.id, name: other.name, enabled: other.enabled === true, files: [] });
        byOther.get(other.id).files.push(file);
      }
    }
  }
  const result = new Map();
  for (const [id, byOther] of shared) {
    result.set(id, [...byOther.values()].map((entry) => ({ ...entry, files: entry.files.sort() })));
  }
  return result;
}

// What enabling the mods of wantedIds (in order) would meet, before anything runs:
// accepted: mods that share no file with an enabled mod or an earlier wanted one;
// blocked: [{mod, blockers}] mods that share files only with enabled mods (blockers), which a
//   switch may disable first;
// clashing: [{mod, rival}] mods that share files with an earlier wanted mod: only that one is enabled.
export function conflictPlan(mods, wantedIds) {
  const byId = new Map(mods.filter((mod) => mod && mod.id != null).map((mod) => [mod.id, mod]));
  const wanted = new Set(wantedIds);
  const filesOf = (mod) => new Set(Array.isArray(mod.files) ? mod.files : []);
  const holder = new Map();
  for (const mod of byId.values()) {
    if (mod.enabled === true && !wanted.has(mod.id)) for (const file of filesOf(mod)) holder.set(file, mod);
  }
  const claimed = new Map();
  const plan = { accepted: [], blocked: [], clashing: [] };
  for (const id of wantedIds) {
    const mod = byId.get(id);
    if (!mod) continue;
    const files = [...filesOf(mod)];
    const rival = files.map((file) => claimed.get(file)).find(Boolean);
    if (rival) {
      plan.clashing.push({ mod, rival });
      continue;
    }
    for (const file of files) claimed.set(file, mod);
    const blockers = [...new Set(files.map((file) => holder.get(file)).filter(Boolean))];
    if (blockers.length) plan.blocked.push({ mod, blockers });
    else plan.accepted.push(mod);
  }
  return plan;
}
