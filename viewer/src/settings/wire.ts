// Attaches the view settings once, when the page loads, and tells the reader
// what to do when it creates a navigator and when it has shown a book.
import { layoutHooks } from "../reader/layout_hooks";
import { applyColumnRule } from "./column_rule";
import { installOverflowMenu } from "./overflow_menu";
import { refreshViewButtonsOverFrames } from "./view_buttons";
import { navigatorCreated } from "./view_state";
import { installWindowResize } from "./window_resize";

if (typeof document !== "undefined") {
  layoutHooks.navigatorCreated = navigatorCreated;
  layoutHooks.bookShown = () => {
    applyColumnRule();
    refreshViewButtonsOverFrames();
  };
  installOverflowMenu();
  installWindowResize();
  // The narrow-window notice from the first frame on.
  applyColumnRule();
}
