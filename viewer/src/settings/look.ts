// The publication's look as the panel's controls choose it: a theme (the
// background and text colours), a font family and a line height. The
// choices are kept for the page's lifetime (never stored), so that the next
// publication opens as the controls show; the empty choice is the
// publication's own.

export type Theme = "light" | "sepia" | "dark";

export const THEMES: Record<Theme, { backgroundColor: string | null; textColor: string | null }> = {
  light: { backgroundColor: null, textColor: null },
  sepia: { backgroundColor: "#FAF4E8", textColor: "#5B4636" },
  dark: { backgroundColor: "#121212", textColor: "#E0E0E0" },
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

export const fontFamilyPreference = (value: string): string | null => (value === "" ? null : value);

export function lineHeightPreference(value: string): number | null {
  if (value === "") return null;
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? n : null;
}

/** The preferences a new navigator needs to show the kept choices; none for the defaults. */
export function keptPreferences(look: typeof lookState): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const theme = THEMES[look.theme];
  if (theme.backgroundColor !== null) {
    out.backgroundColor = theme.backgroundColor;
    out.textColor = theme.textColor;
  }
  const family = fontFamilyPreference(look.fontFamily);
  if (family !== null) out.fontFamily = family;
  const lineHeight = lineHeightPreference(look.lineHeight);
  if (lineHeight !== null) out.lineHeight = lineHeight;
  return out;
}
