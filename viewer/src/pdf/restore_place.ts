// Putting a rebuilt annotation back exactly where it was stored. pdf.js does
// not read back every rectangle it writes the same way: a typed note came
// back 10 points higher each time its PDF was opened again, and was then
// saved there.
import { SAME_PLACE_SLACK } from "./annotation_list";
import type { EditorLike } from "./editor_types";

const PROBE = 1e-3;

function isRect(value: unknown): value is number[] {
  return Array.isArray(value) && value.length === 4 && value.every((n) => typeof n === "number" && Number.isFinite(n));
}

/** Moves the editor so that the rectangle it would be saved with starts where `stored` does. */
export function placeAsStored(editor: EditorLike, stored: unknown): void {
  if (!isRect(stored) || typeof editor.getPDFRect !== "function") return;
  const rect = () => editor.getPDFRect!();
  const now = rect();
  if (!isRect(now)) return;
  const off = [stored[0] - now[0], stored[1] - now[1]];
  if (Math.abs(off[0]) <= SAME_PLACE_SLACK && Math.abs(off[1]) <= SAME_PLACE_SLACK) return;
  // The rectangle's corner follows the editor's by a fixed map (scaled, and
  // turned with the page): measure it, then solve for the move.
  const { x, y } = editor;
  editor.x = x + PROBE;
  const dx = rect();
  editor.x = x;
  editor.y = y + PROBE;
  const dy = rect();
  editor.y = y;
  const a = (dx[0] - now[0]) / PROBE;
  const b = (dy[0] - now[0]) / PROBE;
  const c = (dx[1] - now[1]) / PROBE;
  const d = (dy[1] - now[1]) / PROBE;
  const det = a * d - b * c;
  if (!Number.isFinite(det) || Math.abs(det) < 1e-6) return;
  editor.x = x + (off[0] * d - b * off[1]) / det;
  editor.y = y + (a * off[1] - c * off[0]) / det;
  editor.fixAndSetPosition?.();
}
