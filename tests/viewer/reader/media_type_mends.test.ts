// The mended media types: links of one type share one parsed media type,
// and what each answers is what the toolkit's own parse answers.
import { describe, expect, it } from "vitest";
import { Link, MediaType } from "@readium/shared";
import { mendMediaTypes } from "../../../viewer/src/reader/media_type_mends";

const TYPES = [
  ["application/xhtml+xml", true],
  ["text/html", true],
  ["text/html; charset=utf-8", true],
  ["TEXT/HTML", true],
  ["image/svg+xml", false],
  ["image/jpeg", false],
  ["application/xml", false],
] as const;

describe("media types once mended", () => {
  const own = TYPES.map(([type]) => MediaType.parse({ mediaType: type }));
  mendMediaTypes();

  it.each(TYPES.map(([type, html], i) => [type, html, i] as const))("%s: HTML %s, as the toolkit parses it", (type, html, i) => {
    const links = [new Link({ href: "a.xhtml", type }), new Link({ href: "b.xhtml", type })];
    expect(links[0].mediaType).toBe(links[1].mediaType);
    expect(links[0].mediaType.string).toBe(own[i].string);
    expect(links.map((l) => l.mediaType.isHTML)).toEqual([html, html]);
    expect(own[i].isHTML).toBe(html);
  });

  it("links of different types, or of none, answer their own", () => {
    const xhtml = new Link({ href: "a.xhtml", type: "application/xhtml+xml" });
    const svg = new Link({ href: "b.svg", type: "image/svg+xml" });
    expect(xhtml.mediaType).not.toBe(svg.mediaType);
    expect([xhtml.mediaType.isHTML, svg.mediaType.isHTML]).toEqual([true, false]);
    expect(new Link({ href: "c" }).mediaType.string).toBe(MediaType.BINARY.string);
  });
});
