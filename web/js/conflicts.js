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
