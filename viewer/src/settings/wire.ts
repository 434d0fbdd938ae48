// Attaches the view settings once, when the page loads, and tells the reader
// what to do when it creates a navigator and when it has shown a book.
import { layoutHooks } from "../book/layout_hooks";
import { asksToScroll } from "../book/scrolled_flow";
import { readerState } from "../book/state";
import { applyColumnRule } from "./column_rule";
import { installFontSize } from "./font_size";
import { keptPreferences, lookState } from "./look";
import { installLookControls } from "./look_controls";
import { installOverflowMenu } from "./overflow_menu";
import { refreshViewButtonsOverFrames } from "./view_buttons";
import { installViewMode, showContinuous } from "./view_mode";
import { navigatorCreated, viewState } from "./view_state";
import { installWindowResize } from "./window_resize";
import { installWipeButton } from "./wipe";

if (typeof document !== "undefined") {
  layoutHooks.navigatorCreated = navigatorCreated;
  // A new publication shows the look the controls show, and the view mode.
  layoutHooks.constructionPreferences = () => keptPreferences(lookState);
  layoutHooks.bookShown = () => {
    // A book that asks to be scrolled is shown in one scrolled column whatever
    // the view mode; the mode chosen stays for the books after it.
    if (viewState.mode === "scroll" || asksToScroll(readerState.publication?.metadata.otherMetadata)) showContinuous({ resume: true });
    else applyColumnRule();
    refreshViewButtonsOverFrames();
  };
  installOverflowMenu();
  installViewMode();
  installFontSize();
  installLookControls();
  installWipeButton();
  installWindowResize();
  // The narrow-window notice from the first frame on.
  applyColumnRule();
}
