// The theme buttons and the font family and line height choices of the
// settings panel: each choice is submitted to the navigator through the
// relayout queue and kept for the next publication.
import { isTheme, lookState, fontFamilyPreference, lineHeightPreference, THEMES, themeBackground, type Theme } from "./look";
import { submitPreferences } from "./relayout_queue";

export function showTheme(theme: Theme): void {
  // The style sheet paints the chrome after it (the dark theme darkens the whole window).
  document.documentElement.dataset.theme = theme;
  const container = document.getElementById("reader-container");
  if (container) container.style.background = themeBackground(theme);
  for (const b of document.querySelectorAll<HTMLElement>(".vs-opt[data-theme]")) {
    b.classList.toggle("active", b.dataset.theme === theme);
  }
}

export function chooseTheme(theme: Theme): void {
  lookState.theme = theme;
  void submitPreferences({ ...THEMES[theme] });
  showTheme(theme);
}

let installed = false;

export function installLookControls(): void {
  if (installed) return;
  installed = true;
  for (const b of document.querySelectorAll<HTMLElement>(".vs-opt[data-theme]")) {
    b.addEventListener("click", () => {
      if (isTheme(b.dataset.theme)) chooseTheme(b.dataset.theme);
    });
  }
  const family = document.getElementById("font-family-sel") as HTMLSelectElement | null;
  family?.addEventListener("change", () => {
    lookState.fontFamily = family.value;
    void submitPreferences({ fontFamily: fontFamilyPreference(family.value) }, { veil: true });
  });
  const lineHeight = document.getElementById("line-height-sel") as HTMLSelectElement | null;
  lineHeight?.addEventListener("change", () => {
    lookState.lineHeight = lineHeight.value;
    void submitPreferences({ lineHeight: lineHeightPreference(lineHeight.value) }, { veil: true });
  });
}
