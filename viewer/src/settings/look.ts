// The publication's look as the panel's controls choose it: a theme (the
// background and text colours), a font family and a line height. The
// choices are kept for the page's lifetime (never stored), so that the next
// publication opens as the controls show; the empty choice is the
// publication's own.

export type Theme = "light" | "sepia" | "dark";

export interface ThemeColors {
  backgroundColor: string | null;
  textColor: string | null;
  /** Links keep the book's colours (the text colour passes them by), dark blue on the night page: light ones there. */
  linkColor: string | null;
  visitedColor: string | null;
}

export const THEMES: Record<Theme, ThemeColors> = {
  light: { backgroundColor: null, textColor: null, linkColor: null, visitedColor: null },
  sepia: { backgroundColor: "#FAF4E8", textColor: "#5B4636", linkColor: null, visitedColor: null },
  dark: { backgroundColor: "#121212", textColor: "#E0E0E0", linkColor: "#8AB4F8", visitedColor: "#C58AF9" },
};

/** What `#reader-container` shows behind the text. */
export const themeBackground = (theme: Theme): string => THEMES[theme].backgroundColor ?? "#fff";

export const isTheme = (value: unknown): value is Theme => typeof value === "string" && value in THEMES;

export const lookState = {
  theme: "light" as Theme,
  /** The `font-family-sel` value; "" is the publication's own. */
  fontFamily: "",
  /** The `line-height-sel` value; "" is the publication's own. */
  lineHeight: "",
};

/**
 * The Korean faces Linux has (fonts-noto-cjk) for each generic family: the
 * chosen families (Batang, Malgun Gothic) come from another system, and
 * without these the text would fall to whatever the generic family gives.
 */
const KOREAN_FALLBACKS: Record<string, string> = {
  serif: "'Noto Serif CJK KR'",
  "sans-serif": "'Noto Sans CJK KR'",
};

/** A choice's families with the Korean face of its generic family put just before that generic family. */
export function fontStack(value: string): string {
  const families = value.split(",").map((f) => f.trim());
  const generic = families[families.length - 1];
  const fallback = KOREAN_FALLBACKS[generic];
  if (fallback === undefined || families.includes(fallback)) return value;
  return [...families.slice(0, -1), fallback, generic].join(", ");
}

export const fontFamilyPreference = (value: string): string | null => (value === "" ? null : fontStack(value));

export function lineHeightPreference(value: string): number | null {
  if (value === "") return null;
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? n : null;
}

/** The preferences a new navigator needs to show the kept choices; none for the defaults. */
export function keptPreferences(look: typeof lookState): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [name, colour] of Object.entries(THEMES[look.theme])) if (colour !== null) out[name] = colour;
  const family = fontFamilyPreference(look.fontFamily);
  if (family !== null) out.fontFamily = family;
  const lineHeight = lineHeightPreference(look.lineHeight);
  if (lineHeight !== null) out.lineHeight = lineHeight;
  return out;
}
