// The publication's fetch: what it keeps of failed resources, and a book
// whose file went away reported as soon as any read meets it.
import { afterEach, describe, expect, it, vi } from "vitest";
import { BOOK_GONE_TEXT, DAMAGED_TEXT } from "../../../viewer/src/chrome/failure";
import { publicationFetch } from "../../../viewer/src/reader/publication_fetch";

const BASE = "epub://localhost/0123456789abcdef0123456789abcdef/";

function answering(answers: Record<string, Response>) {
  vi.stubGlobal("fetch", vi.fn(async (input: string) => answers[input].clone()));
}

afterEach(() => vi.unstubAllGlobals());

describe("publication fetch", () => {
  it("keeps the back end's word on each failed resource and passes every answer on unchanged", async () => {
    answering({
      [BASE + "ok.xhtml"]: new Response("<p>ok</p>"),
      [BASE + "damaged.xhtml"]: new Response("CRC-32 mismatch", { status: 404, headers: { "x-read-fault": "publication" } }),
      [BASE + "system.xhtml"]: new Response("Too many open files (os error 24)", { status: 404, headers: { "x-read-fault": "system" } }),
      [BASE + "plain404.xhtml"]: new Response("no", { status: 404 }),
    });
    const gone = vi.fn();
    const reads = publicationFetch(gone);
    for (const name of ["ok.xhtml", "damaged.xhtml", "system.xhtml", "plain404.xhtml"]) {
      const res = await reads.fetch(BASE + name);
      expect(res.ok).toBe(name === "ok.xhtml");
      expect((await res.text()).length).toBeGreaterThan(0);
    }
    expect(reads.faultOf(BASE + "damaged.xhtml")).toEqual({ sentence: DAMAGED_TEXT, gone: false });
    for (const name of ["ok.xhtml", "system.xhtml", "plain404.xhtml"]) expect(reads.faultOf(BASE + name)).toBeUndefined();
    expect(gone).not.toHaveBeenCalled();
  });

  it.each([
    ["the back end's sentence", "파일이 사라졌습니다.", "파일이 사라졌습니다."],
    ["the page's own sentence when the body has none", "gone", BOOK_GONE_TEXT],
  ])("a 410 reports the book gone with %s", async (_, body, sentence) => {
    answering({ [BASE + "ch.xhtml"]: new Response(body, { status: 410 }) });
    const gone = vi.fn();
    const reads = publicationFetch(gone);
    const res = await reads.fetch(new URL(BASE + "ch.xhtml").href, { method: "GET" });
    expect(res.status).toBe(410);
    expect(await res.text()).toBe(body);  // still readable by the caller
    expect(gone).toHaveBeenCalledWith(sentence);
    expect(reads.faultOf(BASE + "ch.xhtml")).toEqual({ sentence, gone: true });
  });
});
