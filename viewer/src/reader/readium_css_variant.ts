// Which of Readium CSS's sets of style sheets a reflowable publication is
// dressed in. Readium CSS keeps one set for vertical writing: a publication
// read right to left whose language is Chinese, Japanese or Korean is set
// in vertical-rl, its lines running down the screen and following each
// other to the left, with the settings that make no sense there (a column
// count, a line length across the screen) left out. Every other publication
// keeps the default set the navigator carries.
import verticalAfter from "@readium/css/css/dist/cjk-vertical/ReadiumCSS-after.css?raw";
import verticalBefore from "@readium/css/css/dist/cjk-vertical/ReadiumCSS-before.css?raw";
import verticalDefault from "@readium/css/css/dist/cjk-vertical/ReadiumCSS-default.css?raw";

export type ReadiumCssVariant = "default" | "vertical";

const VERTICAL_LANGUAGES = ["zh", "ja", "ko"];

export function readiumCssVariant(readingProgression: string | undefined, languages: readonly string[] | undefined): ReadiumCssVariant {
  if (readingProgression !== "rtl") return "default";
  const primary = (languages ?? []).map((l) => l.toLowerCase().split("-")[0]);
  return primary.some((l) => VERTICAL_LANGUAGES.includes(l)) ? "vertical" : "default";
}

/** The vertical set's style sheets by the names the navigator gives its own. */
export const VERTICAL_SHEETS: Readonly<Record<string, string>> = {
  "readium-css-before": verticalBefore,
  "readium-css-default": verticalDefault,
  "readium-css-after": verticalAfter,
};
