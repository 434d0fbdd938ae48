// Failure sentences of an opening, and the short reason a failed opening is
// reported with in usage events.

export const MANIFEST_FETCH_FAILED = "서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.";
/** The manifest's server redirected to an address the web view does not load (file:, data:, …). */
export const REDIRECT_REFUSED_TEXT = "링크를 열지 않았습니다. 서버가 열 수 없는 주소로 넘겼습니다.";
export const DOWNLOAD_FAILED = "책을 내려받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.";
export const NO_POSITIONS = "no position list — navigator cannot operate";
/**
 * A publication that will never open, however often it is tried: its file is
 * damaged, or of a kind this reader does not show. The back end answers the
 * same sentence for a file that cannot be parsed.
 */
export const DAMAGED_TEXT = "책 파일이 손상됐거나 지원하지 않는 형식이라 열 수 없습니다.";
/** The open book's file was moved away or replaced (the back end's 410 says it too). */
export const BOOK_GONE_TEXT = "책 파일이 옮겨졌거나 바뀌어 더 이상 읽을 수 없습니다. 서재에서 다시 골라 주세요.";
/** Part of the back end's sentence asking for the local-network permission. */
export const LOCAL_NETWORK_HINT = "로컬 네트워크 항목";

export type FailureReason = "server" | "download" | "http" | "other";

export function failureReason(message: string): FailureReason {
  if (message.includes("받지 못했습니다") || message.includes("서버가 켜")) return "server";
  if (message.includes("내려받지")) return "download";
  if (/HTTP\s*[45]/.test(message)) return "http";
  return "other";
}

const HANGUL = /[\uac00-\ud7a3]/;
const DIGEST_MISMATCH = /^받은 파일 해시가 다르다: /;
const HTTP_REFUSED = /^HTTP (\d{3}(?: [^]*?)?) for /;

/**
 * The sentence a failed download of a remote publication ends with. "Check
 * that the server is on" fits only a server that could not be reached: a
 * server that answered, and the program's own refusals (too large, cut
 * short, a full disk, busy, too slow), are told as they were. The back end
 * words those in Korean, shown as they are; the digest check's and an HTTP
 * refusal's texts are for the log, and get a sentence here.
 */
export function downloadFailureText(backEndText: string): string {
  if (DIGEST_MISMATCH.test(backEndText))
    return "받은 책 파일이 서버가 알린 해시와 달라 열지 않았습니다. 잠시 후 다시 시도해 주세요.";
  const refused = HTTP_REFUSED.exec(backEndText);
  if (refused) return `서버가 책 파일을 주지 않았습니다(HTTP ${refused[1]}).`;
  if (backEndText.includes("리다이렉트")) return "서버가 책 파일을 따라갈 수 없는 주소로 넘겨 받지 않았습니다.";
  return HANGUL.test(backEndText) ? backEndText : DOWNLOAD_FAILED;
}

/** What the back end said of a publication resource that failed. */
export interface ReadFault {
  sentence: string;
  /** The book's file went away or was replaced. */
  gone: boolean;
}

const FAILED_REQUEST = /^http (?:GET|HEAD) request for (\S+) failed with HTTP status code \d+/;
const FAILED_PARSE = /^Failed parsing item /;

/**
 * The error an opening fails with when the navigator could not show its first
 * chapter: the back end's word on the chapter that failed (`faultOf` its
 * address), a chapter the navigator could not parse as damaged, anything
 * else as it was (the page error-text rule then says to try again).
 */
export function chapterFailure(err: unknown, faultOf: (url: string) => ReadFault | undefined): unknown {
  const message = err instanceof Error ? err.message : typeof err === "string" ? err : "";
  const failed = FAILED_REQUEST.exec(message);
  const fault = failed ? faultOf(failed[1]) : undefined;
  if (fault) return new Error(fault.sentence);
  if (FAILED_PARSE.test(message)) return new Error(DAMAGED_TEXT);
  return err;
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
