// The positions a book is read with: a fixed-layout book's, one a page, are
// made from its reading order without reading the position list (long, for a
// long book: a position per kilobyte of each page); a reflowable book's are
// the list's.
import { describe, expect, it } from "vitest";
import { HttpFetcher, Manifest, Publication } from "@readium/shared";
import { readingPositions } from "../../../viewer/src/reader/fixed_layout";

const BASE = "epub://localhost/0123456789abcdef0123456789abcdef/";
const XHTML = "application/xhtml+xml";
const EPUB = "https://readium.org/webpub-manifest/profiles/epub";

function publication(layout: "fixed" | "reflowable", readingOrder: { href: string; type?: string }[]) {
  const asked: string[] = [];
  // The back end's list: three positions for the first item, one for each other.
  const list = readingOrder.flatMap((l, i) => (i === 0 ? [0, 1, 2] : [0]).map((k) => ({ href: l.href, type: l.type, locations: { progression: k / 3 } })));
  const positions = { total: list.length, positions: list.map((p, n) => ({ ...p, locations: { ...p.locations, position: n + 1 } })) };
  const fetch = async (input: RequestInfo | URL) => {
    asked.push(String(input));
    return new Response(JSON.stringify(positions), { headers: { "content-type": "application/vnd.readium.position-list+json" } });
  };
  const manifest = Manifest.deserialize({
    metadata: { title: "T", layout, conformsTo: EPUB },
    links: [{ href: "positions.json", rel: "http://readium.org/position-list", type: "application/vnd.readium.position-list+json" }],
    readingOrder,
  })!;
  manifest.setSelfLink(BASE + "manifest.json");
  return { pub: new Publication({ manifest, fetcher: new HttpFetcher(fetch as never, BASE + "manifest.json") }), asked };
}

const shape = (positions: { href: string; type: string; locations: { position?: number; progression?: number; totalProgression?: number } }[]) =>
  positions.map((p) => [p.href, p.type, p.locations.position, p.locations.progression, p.locations.totalProgression]);

describe("the positions a book is read with", () => {
  it("a fixed-layout book has one an item, at its start and numbered from 1, without reading the list", async () => {
    const { pub, asked } = publication("fixed", [
      { href: "p/1.xhtml", type: XHTML },
      // The toolkit reads no position without a media type from the list: neither is one made.
      { href: "p/2.xhtml" },
      { href: "p/3.xhtml", type: XHTML },
      { href: "p/4.svg", type: "image/svg+xml" },
    ]);
    expect(shape(await readingPositions(pub))).toEqual([
      ["p/1.xhtml", XHTML, 1, 0, 0],
      ["p/3.xhtml", XHTML, 2, 0, 1 / 3],
      ["p/4.svg", "image/svg+xml", 3, 0, 2 / 3],
    ]);
    expect(asked).toEqual([]);
  });

  it("a reflowable book has the list's, each of them", async () => {
    const { pub, asked } = publication("reflowable", [{ href: "c1.xhtml", type: XHTML }, { href: "c2.xhtml", type: XHTML }]);
    expect(shape(await readingPositions(pub)).map((p) => p.slice(0, 4))).toEqual([
      ["c1.xhtml", XHTML, 1, 0],
      ["c1.xhtml", XHTML, 2, 1 / 3],
      ["c1.xhtml", XHTML, 3, 2 / 3],
      ["c2.xhtml", XHTML, 4, 0],
    ]);
    expect(asked).toEqual([BASE + "positions.json"]);
  });
});
