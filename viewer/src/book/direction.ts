// Reading direction: from the manifest's reading progression, else from a
// single right-to-left language. The page has no direction control of its own.

export type Direction = "ltr" | "rtl";

const RTL_LANGUAGES = new Set(["ar", "fa", "he"]);

function singleLanguage(language: unknown): string | null {
  if (typeof language === "string") return language;
  if (Array.isArray(language) && language.length === 1 && typeof language[0] === "string") return language[0];
  return null;
}

/** The publication's own direction, or null when it states none. */
export function publicationDirection(metadata: unknown): Direction | null {
  const m = (metadata ?? {}) as { readingProgression?: unknown; language?: unknown };
  if (m.readingProgression === "rtl" || m.readingProgression === "ltr") return m.readingProgression;
  const language = singleLanguage(m.language);
  if (language === null) return null;
  const primary = language.split("-")[0].toLowerCase();
  return RTL_LANGUAGES.has(primary) ? "rtl" : null;
}

let direction: Direction = "ltr";

export function setDirection(d: Direction): void {
  direction = d;
}

export function isRtl(): boolean {
  return direction === "rtl";
}
