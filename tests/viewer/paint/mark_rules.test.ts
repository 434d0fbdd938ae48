// The painter's ::highlight rules: every mark (the four highlight colours,
// the search hits, the sentence read aloud) sets its own text colour, one
// that keeps a contrast of at least 4.5:1 with the mark's background, so
// that no theme's or book's text colour ends up pale on pale.
import { describe, expect, it } from "vitest";
import { highlightRulesText } from "../../../viewer/src/paint/painter";

const luminance = (hex: string) => {
  const lin = (c: number) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  const [r, g, b] = [1, 3, 5].map((i) => lin(parseInt(hex.slice(i, i + 2), 16) / 255));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const contrast = (a: string, b: string) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

const rules = [...highlightRulesText().matchAll(/::highlight\(([\w-]+)\)\s*\{([^}]*)\}/g)].map(([, name, body]) => ({
  name,
  background: /background-color:\s*(#[0-9a-f]{6})/i.exec(body)?.[1],
  text: /(?:^|[;\s])color:\s*(#[0-9a-f]{6})/i.exec(body)?.[1],
}));

describe("the marks' colours", () => {
  it("cover the four highlight colours, the search hits and the spoken sentence", () => {
    expect(rules.map((r) => r.name)).toEqual(["hl-0", "hl-1", "hl-2", "hl-3", "search", "tts"]);
  });

  it.each(rules)("$name paints its text at 4.5:1 or more against its background", ({ background, text }) => {
    expect(background).toBeDefined();
    expect(text).toBeDefined();
    expect(contrast(text!, background!)).toBeGreaterThanOrEqual(4.5);
  });
});
