// The resume prompt (#resume-ask): at the end of opening a book the stored
// resume point is offered when it lies past the very start, and answers with
// "이어보기" (go there) or "처음부터" (stay). The prompt shows as soon as its
// page has a number, without waiting for the whole book to be counted (a
// large book takes long, and a reader who turned a page meanwhile would
// lose the point for good); until the answer its number follows the counts
// as they come in, with "≈" while it rests on estimates, so that it names
// the page "이어보기" opens.
import { goToLocator } from "../book/go_to";
import { resumeHooks } from "../book/feature_hooks";
import { moveHooks } from "../book/move_hooks";
import { readerState } from "../book/state";
import { setStatus } from "../chrome/status";
import { recordUsage } from "../shell/usage";
import { onPageDisplayRefreshed } from "../pages/display";
import { pageCounting } from "../pages/model";
import { pageOfPoint, pageOfPointMeasured, parseResumePoint, resumePromptText, worthOffering } from "./reading_point";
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

/**
 * Shows the prompt once the stored point has a page, and keeps its number in
 * step with the counts until the answer. Not while a relayout is under way:
 * an opening's first counts and pages per screen belong to the layout the
 * navigator starts in, which the window's column rule is about to change.
 */
export function tryShowResumePrompt(): void {
  const el = ask();
  if (!resumeState.pending || !el || readerState.relayoutPending) return;
  const point = parseResumePoint(readerState.savedResume);
  const counting = pageCounting();
  const page = point ? pageOfPoint(point, counting) : null;
  if (point === null || page === null) return;
  const text = document.getElementById("resume-ask-text");
  const wanted = resumePromptText(page, pageOfPointMeasured(point, counting));
  if (text && text.textContent !== wanted) text.textContent = wanted;
  if (!el.hidden) return;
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
