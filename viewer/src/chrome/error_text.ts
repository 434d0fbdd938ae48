// The sentence shown when opening a publication fails: a recent "open-error"
// message from the back end wins, then a Korean error text as it is, else a
// generic sentence (lower-level English texts are not shown to readers).

export const OPEN_FAILED_TEXT = "책을 열지 못했습니다. 잠시 후 다시 시도해 주세요.";
export const REMEMBER_MS = 5000;

interface RememberedOpenError {
  text: string;
  at: number;
}

let remembered: RememberedOpenError | null = null;

/** Keeps the last non-empty "userMessage" of an "open-error" event. Never cleared. */
export function rememberOpenError(text: string, now = Date.now()): void {
  if (text !== "") remembered = { text, at: now };
}

export function rememberedOpenError(): RememberedOpenError | null {
  return remembered;
}

export function errorMessage(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (err && typeof err === "object" && typeof (err as { message?: unknown }).message === "string") {
    return (err as { message: string }).message;
  }
  try {
    return String(err);
  } catch {
    return "";
  }
}

const HANGUL_SYLLABLE = /[\uAC00-\uD7A3]/;

export function openErrorText(err: unknown, now = Date.now()): string {
  if (remembered && now - remembered.at <= REMEMBER_MS) return remembered.text;
  const message = errorMessage(err);
  return HANGUL_SYLLABLE.test(message) ? message : OPEN_FAILED_TEXT;
}

/** The raw text shown behind "error: ": an error's name and message, else the value as text. */
export function rawErrorText(err: unknown): string {
  if (err instanceof Error) return `${err.name}: ${err.message}`;
  return errorMessage(err);
}
