// The two colour rows: the panel's (`highlight-colors`, a radio group) and
// the menu's (`highlight-menu-colors`). Picking a colour makes it current for
// the next highlight; it changes no highlight already made.
import { HIGHLIGHT_PALETTE } from "../paint/palette";
import { currentColor, setCurrentColor } from "./store";

function swatch(color: string, n: number, role: string, onPick: () => void): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "swatch";
  button.setAttribute("role", role);
  button.style.background = color;
  button.setAttribute("aria-label", `색 ${n}`);
  button.setAttribute("aria-checked", color === currentColor() ? "true" : "false");
  button.addEventListener("click", (e) => {
    e.stopPropagation();
    setCurrentColor(color);
    onPick();
  });
  return button;
}

export function renderPanelColors(): void {
  const row = document.getElementById("highlight-colors");
  if (!row) return;
  row.replaceChildren(...HIGHLIGHT_PALETTE.map((c, i) => swatch(c, i + 1, "radio", renderPanelColors)));
}

export function renderMenuColors(): void {
  const row = document.getElementById("highlight-menu-colors");
  if (!row) return;
  row.replaceChildren(
    ...HIGHLIGHT_PALETTE.map((c, i) =>
      swatch(c, i + 1, "menuitemradio", () => {
        renderMenuColors();
        renderPanelColors();
      }),
    ),
  );
}
