// Attaches the reader's page-wide listeners once, when the reader loads.
import { installOpenFileButton } from "./open_file";
import { installPageTurns } from "./page_turns";
import { installPanelCloser } from "../chrome/panels";
import { installReadingKeys } from "./reading_keys";
import { installResumePrompt } from "../bookmarks/resume_prompt";
import { installScraps } from "../bookmarks/scraps";
import { installContents } from "../contents/panel";
import { installSearch } from "../search/run";
import { installHighlights } from "../highlights/install";
import { installContinuousView } from "../scroll/enter_leave";

if (typeof document !== "undefined") {
  installPageTurns();
  installReadingKeys();
  installPanelCloser();
  installOpenFileButton();
  installScraps();
  installResumePrompt();
  installContents();
  installSearch();
  installHighlights();
  installContinuousView();
}
