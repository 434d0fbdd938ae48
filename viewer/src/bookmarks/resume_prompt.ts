// The resume prompt (#resume-ask): at the end of opening a book the stored
// resume point is offered when it lies past the very start; the prompt shows
// its page once every item's screens are counted, and answers with
// "이어보기" (go there) or "처음부터" (stay).
import { goToLocator } from "../book/go_to";
import { resumeHooks } from "../book/feature_hooks";
import { moveHooks } from "../book/move_hooks";
import { readerState } from "../book/state";
import { setStatus } from "../chrome/status";
import { recordUsage } from "../shell/usage";
import { onPageDisplayRefreshed } from "../pages/display";
import { allCountsKnown, pageCounting } from "../pages/model";
import { pageOfPoint, parseResumePoint, resumePromptText, worthOffering } from "./reading_point";
import { dismissResumePrompt, resumeKey, resumeState, scheduleResumeSave } from "./resume_save";
import { refreshBookmarkButton } from "./scraps";

const ask = () => document.getElementById("resume-ask");

/** Hidden and not pending: the state before a book's opening decides. */
export function resetResumePrompt(): void {
  resumeState.pending = false;
  const el = ask();
  if (el) el.hidden = true;
}

/** At the end of opening a book: offer the stored point when it is past the very start. */
export function offerResume(): void {
  const point = parseResumePoint(readerState.savedResume);
  const offered = point !== null && worthOffering(point, readerState.readingOrder[0]);
  resumeState.pending = offered;
  const el = ask();
  if (el) el.hidden = true;
  if (offered) tryShowResumePrompt();
}

/** Shows the prompt once every count is known and the stored point has a page; later tries do nothing. */
export function tryShowResumePrompt(): void {
  const el = ask();
  if (!resumeState.pending || !el || !el.hidden || !allCountsKnown()) return;
  const point = parseResumePoint(readerState.savedResume);
  const page = point ? pageOfPoint(point, pageCounting()) : null;
  if (page === null) return;
  const text = document.getElementById("resume-ask-text");
  if (text) text.textContent = resumePromptText(page);
  el.hidden = false;
  recordUsage("resume_shown");
}

/** Goes to the resume point of the given text (by default what is stored now). */
export async function returnToResumePoint(text: string | null = storedNow()): Promise<void> {
  const point = parseResumePoint(text);
  if (!point) return;
  await goToLocator({
    href: point.href,
    type: point.type ?? "application/xhtml+xml",
    locations: { progression: point.progression, position: point.position },
  });
}

function storedNow(): string | null {
  try {
    return localStorage.getItem(resumeKey(readerState.bookId));
  } catch {
    return null;
  }
}

let installed = false;

export function installResumePrompt(): void {
  if (installed) return;
  installed = true;
  moveHooks.dismissResumePrompt = dismissResumePrompt;
  resumeHooks.pending = () => resumeState.pending;
  resumeHooks.returnToResumePoint = () => returnToResumePoint();
  resumeHooks.placeShown = () => {
    scheduleResumeSave();
    refreshBookmarkButton();
  };
  onPageDisplayRefreshed(tryShowResumePrompt);
  document.getElementById("resume-ask-yes")?.addEventListener("click", () => {
    recordUsage("resume", { a: "yes" });
    dismissResumePrompt();
    void returnToResumePoint(readerState.savedResume);
  });
  document.getElementById("resume-ask-no")?.addEventListener("click", () => {
    recordUsage("resume", { a: "no" });
    dismissResumePrompt();
    setStatus("완료");
  });
}
