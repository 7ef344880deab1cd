// Reading a catalogue entry, whose field names vary between catalogue versions.

export const textOf = (value) => (value == null ? "" : String(value));
const isSet = (value) => value != null && value !== "" && value !== false;

export function first(entry, keys) {
  for (const key of keys) if (isSet(entry[key])) return entry[key];
  return null;
}

// The same identifier the back end uses for the entry.
export function identifier(entry) {
  const value = first(entry, ["id", "ID", "mod_id"]);
  return value == null ? null : textOf(value);
}

export const entryName = (entry) => textOf(first(entry, ["name", "title", "mod_name", "Name"]));
export const entryKey = (entry) => identifier(entry) || entryName(entry);

export function httpLink(value) {
  const text = textOf(value);
  return /^https?:\/\//i.test(text) ? text : "";
}

export const detailLink = (entry) => httpLink(first(entry, ["url", "homepage", "link", "page_url"]));
