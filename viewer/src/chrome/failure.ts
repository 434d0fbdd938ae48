// Failure sentences of an opening, and the short reason a failed opening is
// reported with in usage events.

export const MANIFEST_FETCH_FAILED = "서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.";
export const DOWNLOAD_FAILED = "책을 내려받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.";
export const NO_POSITIONS = "no position list — navigator cannot operate";
/** Part of the back end's sentence asking for the local-network permission. */
export const LOCAL_NETWORK_HINT = "로컬 네트워크 항목";

export type FailureReason = "server" | "download" | "http" | "other";

export function failureReason(message: string): FailureReason {
  if (message.includes("받지 못했습니다") || message.includes("서버가 켜")) return "server";
  if (message.includes("내려받지")) return "download";
  if (/HTTP\s*[45]/.test(message)) return "http";
  return "other";
}

/** The sentence a failed download of a remote publication ends with. */
export function downloadFailureText(backEndText: string): string {
  return backEndText.includes(LOCAL_NETWORK_HINT) ? backEndText : DOWNLOAD_FAILED;
}

/**
 * An opening that a newer one overtook: it stops at its next step and leaves
 * the status line, the progress bar and the reader to the newer one. Its
 * callers drop it without a word.
 */
export class OpeningSuperseded extends Error {
  constructor() {
    super("superseded by a newer opening");
    this.name = "OpeningSuperseded";
  }
}

export function isSuperseded(e: unknown): boolean {
  return e instanceof OpeningSuperseded || (e instanceof Error && e.name === "OpeningSuperseded");
}
