// The About screen (#about): name, version, copyright and licence texts.

export function initAbout(): void {
  document.getElementById("about-close")?.addEventListener("click", hideAbout);
}

export function showAbout(): void {
  const el = document.getElementById("about");
  if (el) el.hidden = false;
}

export function hideAbout(): void {
  const el = document.getElementById("about");
  if (el) el.hidden = true;
}
