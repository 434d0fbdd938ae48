// Attaches the highlight panel and menu to the page once, and reads the
// current colour, when the reader loads.
import { installHighlightMenu } from "./menu";
import { installHighlightPanel } from "./panel";
import { readCurrentColor } from "./store";

export function installHighlights(): void {
  readCurrentColor();
  installHighlightPanel();
  installHighlightMenu();
}
