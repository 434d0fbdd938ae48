// @vitest-environment jsdom
// The book's search keeps 100 results and says when the book holds more:
// the panel tells the reader under the list, and only then.
import { beforeEach, describe, expect, it } from "vitest";
import type { Publication } from "@readium/shared";
import { searchBook } from "../../../viewer/src/search/book_search";
import { renderResults } from "../../../viewer/src/search/run";

const chapter = (words: number) =>
  `<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body><p>${"a whale swims. ".repeat(words)}</p></body></html>`;

// A stand-in publication: one chapter per count of "whale" in it.
function book(counts: number[]) {
  const items = counts.map((_, i) => ({ href: `c${i}.xhtml`, mediaType: { string: "application/xhtml+xml" } }));
  const publication = {
    readingOrder: { items },
    get: (link: { href: string }) => ({ readAsString: async () => chapter(counts[Number(link.href.slice(1, -6))]) }),
  } as unknown as Publication;
  const positions = items.map((l, i) => ({ href: l.href, locations: { position: i + 1 } }));
  return { publication, positions };
}

describe("a search that finds more than the list keeps", () => {
  it.each([
    [[60, 50], 100, true],
    [[60, 40], 100, false],
    [[100, 0, 1], 100, true],
    [[3], 3, false],
  ])("hits per chapter %j: %i results, cut %s", async (counts, length, cut) => {
    const { publication, positions } = book(counts);
    const results = await searchBook(publication, positions, "Whale");
    expect(results.hits).toHaveLength(length);
    expect(results.cut).toBe(cut);
  });
});

describe("the result panel", () => {
  beforeEach(() => {
    document.body.innerHTML = `<aside id="search-panel" class="floating-panel" hidden><ul id="search-list"></ul><p id="search-more" hidden></p></aside>`;
  });
  const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ where: `위치 ${i + 1}`, snippet: "a whale", go: () => {} }));
  const note = () => document.getElementById("search-more")!;

  it("says under a cut list that only the first 100 are shown, and nothing under a whole one", () => {
    renderResults(rows(100), "whale", true);
    expect(note().hidden).toBe(false);
    expect(note().textContent).toBe("결과가 많아 앞의 100개만 보여 줍니다.");
    expect(document.querySelectorAll("#search-list li")).toHaveLength(100);
    renderResults(rows(7), "whale", false);
    expect(note().hidden).toBe(true);
    expect(note().textContent).toBe("");
  });
});
