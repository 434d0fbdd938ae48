// The font size buttons: a step of 10 % up or down, kept within 70 % … 400 %,
// each step queued as a relayout. The navigator holds the size; the label
// shows it as a whole percentage.
import { readerState } from "../book/state";
import { recordUsage } from "../shell/usage";
import { queueRelayout } from "./relayout_queue";

export const FONT_STEP = 0.1;
export const FONT_MIN = 0.7;
export const FONT_MAX = 4;

/** The size after one step (direction +1 or −1): rounded to two decimals, then kept within bounds. */
export function steppedFontSize(current: number | null | undefined, direction: 1 | -1): number {
  const from = typeof current === "number" && Number.isFinite(current) && current > 0 ? current : 1;
  const next = Math.round((from + direction * FONT_STEP) * 100) / 100;
  return Math.min(Math.max(next, FONT_MIN), FONT_MAX);
}

/** 1.3 reads "130%". */
export function fontSizeLabel(size: number): string {
  return `${Math.round(size * 100)}%`;
}

function navigatorFontSize(): number | undefined {
  try {
    return readerState.navigator?.settings.fontSize ?? undefined;
  } catch {
    return undefined;
  }
}

export function showFontSize(size: number | undefined = navigatorFontSize()): void {
  const label = document.getElementById("font-size-label");
  if (label) label.textContent = fontSizeLabel(size || 1);
}

export function stepFontSize(direction: 1 | -1): Promise<void> {
  return queueRelayout(async () => {
    const nav = readerState.navigator;
    if (!nav) return;
    const size = steppedFontSize(navigatorFontSize(), direction);
    await nav.submitPreferences({ fontSize: size } as never);
    recordUsage("font_change", { size });
    showFontSize(navigatorFontSize() ?? size);
  }, { veil: true });
}

let installed = false;

export function installFontSize(): void {
  if (installed) return;
  installed = true;
  document.getElementById("font-inc-btn")?.addEventListener("click", () => void stepFontSize(1));
  document.getElementById("font-dec-btn")?.addEventListener("click", () => void stepFontSize(-1));
}
