// Reports each finding as the id of a harmless call, whose INFO line the test reads.
const PROBE_MOD =
  "UEsDBBQAAAAIALt1j10FKkyHHQAAACEAAAARAAAAUHJvYmVNb2QvbW9kLmpzb26rVspLzE1VslJQCijKT0pV0lFQKqkoAfELwPxaAFBLAwQUAAAACAC7dY9dQ7636AMAAAABAAAAEwAAAFByb2JlTW9kLzAwMDAvYS50eHRLBABQSwECFAMUAAAACAC7dY9dBSpMhx0AAAAhAAAAEQAAAAAAAAAAAAAAgAEAAAAAUHJvYmVNb2QvbW9kLmpzb25QSwECFAMUAAAACAC7dY9dQ7636AMAAAABAAAAEwAAAAAAAAAAAAAAgAFMAAAAUHJvYmVNb2QvMDAwMC9hLnR4dFBLBQYAAAAAAgACAIAAAACAAAAAAAA=";

(async () => {
  const api = window.morvik.api;
  const report = (text) => api.py_delete_account("probe:" + text);
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  await new Promise((resolve) => window.addEventListener("load", resolve, { once: true }));

  const first = await api.py_get_default_address();
  await report("answered:" + first.status);
  try {
    await api.py_save_default_address();
    await report("mismatch-accepted");
  } catch (error) {
    await report("mismatch-refused:" + error.message);
  }
  // A mod package is one long text: 64 MiB must cross the channel and be answered.
  const large = await api.py_upload_mod("large.rar", "QUFB".repeat(16 * 1024 * 1024));
  await report("large-answered:" + large.status + ":" + large.message);
  // A small mod (ProbeMod/mod.json and ProbeMod/0000/a.txt): its import reports progress.
  const seen = [];
  const stop = window.morvik.on("progress", (event) => seen.push(event));
  const imported = await api.py_upload_mod("probe.zip", PROBE_MOD);
  stop();
  const last = seen[seen.length - 1] || {};
  await report(`progress:${imported.status}:${imported.data && imported.data.status}:${last.task}:${last.subject}:${last.done}/${last.total}`);
  // The local server opens the website for this page, which sends its header.
  try {
    const opened = await fetch("http://127.0.0.1:5000/open_browser", { headers: { "X-Morvik-Page": "open" }, cache: "no-store" });
    await report("website:" + opened.status);
  } catch (error) {
    await report("website-failed:" + error.message);
  }
  await pause(700);
  location.href = "https://example.invalid/navigated?a=1&b=%22x%22";
  await pause(700);
  location.href = "file:///etc/hostname";
  await pause(700);
  location.href = "morvik://other/index.html";
  await pause(700);
  await report("still-here:" + location.href);
  await report("done");
})();
