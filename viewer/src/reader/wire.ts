// Attaches the reader's page-wide listeners once, when the reader loads.
import { installOpenFileButton } from "./open_file";
import { installPageTurns } from "./page_turns";
import { installPanelCloser } from "./panels";

if (typeof document !== "undefined") {
  installPageTurns();
  installPanelCloser();
  installOpenFileButton();
}
