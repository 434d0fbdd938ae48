// The back end's events the page subscribes to at start-up, and what each does.
import { listen } from "../shell/bridge";
import { openDeepLink } from "./deep_link";
import { rememberOpenError } from "../chrome/error_text";
import { navigatePage } from "./page_nav";
import * as progress from "../chrome/progress";
import { setStatus, statusText } from "../chrome/status";

export const OPEN_FAILED_LATER_TEXT = "책을 열지 못했습니다. 잠시 후 다시 시도해 주세요.";

interface OpenProgress {
  phase?: unknown;
  finished?: unknown;
  done?: unknown;
  total?: unknown;
}

interface OpenError {
  detail?: unknown;
  userMessage?: unknown;
}

const isEmpty = (p: unknown) => p === null || p === undefined || p === "";

export function onOpenProgress(p: OpenProgress): void {
  // The download's events, arriving after its command has answered.
  if (!progress.downloadAwaited()) return;
  if (p.phase === "download") {
    if (p.finished === true) {
      progress.downloaded();
      return;
    }
    const done = typeof p.done === "number" ? p.done : 0;
    const total = typeof p.total === "number" ? p.total : null;
    progress.download(done, total);
    if (statusText() !== "다운로드 중") setStatus("다운로드 중");
    return;
  }
  setStatus("여는 중");
  if (!progress.downloading()) progress.step(0);
}

export function onOpenError(p: OpenError): void {
  const message = typeof p.userMessage === "string" && p.userMessage !== "" ? p.userMessage : null;
  if (message) rememberOpenError(message);
  console.error("open-error", p.detail);
  progress.end(false);
  setStatus(message ?? OPEN_FAILED_LATER_TEXT);
}

/** Registers the start-up subscriptions, each awaited before the next. */
export async function subscribeStartupEvents(): Promise<void> {
  await listen<OpenProgress>("open-progress", (p) => {
    if (!isEmpty(p) && typeof p === "object") onOpenProgress(p);
  });
  await listen<unknown>("open-manifest", (p) => {
    if (typeof p === "string" && p !== "") void openDeepLink(p);
  });
  await listen<OpenError>("open-error", (p) => {
    if (!isEmpty(p) && typeof p === "object") onOpenError(p);
  });
  await listen<unknown>("open-page", (p) => {
    if (typeof p === "string" && p !== "") navigatePage(p);
  });
}
