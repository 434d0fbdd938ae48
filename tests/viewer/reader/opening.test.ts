// The opening operation's promise and its usage report: an overtaken opening
// settles with the recognisable "superseded" error, and the download road
// opens the downloaded copy as part of the same opening.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("@readium/navigator", () => ({ EpubNavigator: class {} }));
// Each test loads the reader's opening code afresh, which takes a while on a busy machine.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });

const PAGE = "app://localhost/index.html";
const BASE = "epub://localhost/0123456789abcdef0123456789abcdef/";

// A fetch whose answers the test releases one by one.
function heldFetch() {
  const pending: { url: string; answer: (res: Response) => void }[] = [];
  const fetch = vi.fn(
    (url: string) => new Promise<Response>((resolve) => pending.push({ url, answer: resolve })),
  );
  return { fetch, pending };
}

// Enough of an element for the status line, the progress bar and the tear-down.
const element = () => ({
  hidden: true,
  textContent: "",
  style: { width: "", transition: "" },
  offsetWidth: 0,
  replaceChildren() {},
  setAttribute() {},
  removeAttribute() {},
  getBoundingClientRect: () => ({ width: 0 }),
  classList: { remove() {}, add() {}, toggle() {}, contains: () => false },
});

let opener: typeof import("../../../viewer/src/reader/open");
let failure: typeof import("../../../viewer/src/chrome/failure");
let usage: typeof import("../../../viewer/src/shell/usage");
let recorded: { name: string; fields: Record<string, unknown> }[];
let bridge: (cmd: string, args: unknown) => unknown;

beforeEach(async () => {
  vi.resetModules();
  const elements = new Map<string, ReturnType<typeof element>>();
  vi.stubGlobal("document", {
    getElementById: (id: string) => elements.get(id) ?? elements.set(id, element()).get(id),
    body: element(),
  });
  bridge = () => null;
  vi.stubGlobal("window", {
    location: { href: PAGE },
    webkit: {
      messageHandlers: {
        brindalvoke: {
          postMessage: async (message: string) => {
            const { cmd, args } = JSON.parse(message);
            return JSON.stringify({ ok: true, value: await bridge(cmd, args) });
          },
        },
      },
    },
  });
  vi.stubGlobal("localStorage", { getItem: () => null, setItem() {}, removeItem() {} });
  opener = await import("../../../viewer/src/reader/open");
  failure = await import("../../../viewer/src/chrome/failure");
  usage = await import("../../../viewer/src/shell/usage");
  recorded = [];
  usage.setUsageRecorder((name, fields) => recorded.push({ name, fields }));
});

afterEach(async () => {
  // The progress bar draws its end a moment later.
  await new Promise((r) => setTimeout(r, 300));
  vi.unstubAllGlobals();
});

const json = (body: unknown, headers: Record<string, string> = {}) =>
  new Response(JSON.stringify(body), { status: 200, headers: { "content-type": "application/json", ...headers } });

const settled = (p: Promise<unknown>) =>
  Promise.race([
    p.then(() => "resolved", (e: unknown) => e),
    new Promise((r) => setTimeout(() => r("still pending"), 2000)),
  ]);

describe("overtaken openings", () => {
  it("the older opening rejects as superseded once a newer one started", async () => {
    const net = heldFetch();
    vi.stubGlobal("fetch", net.fetch);
    const first = opener.openManifest("epub://localhost/a/manifest.json", "library");
    const second = opener.openManifest("epub://localhost/b/manifest.json", "library");
    await vi.waitFor(() => expect(net.pending.length).toBe(2));
    // The newer one fails on its own; then the older one's manifest arrives.
    net.pending[1].answer(new Response("gone", { status: 404 }));
    await expect(second).rejects.toThrow(opener.MANIFEST_FETCH_FAILED);
    net.pending[0].answer(json({ metadata: { title: "A" }, readingOrder: [] }));
    const outcome = await settled(first);
    expect(outcome).toBeInstanceOf(Error);
    expect(failure.isSuperseded(outcome)).toBe(true);
  });

  it("an older opening that fails after a newer one started fails as superseded, not with its own text", async () => {
    const net = heldFetch();
    vi.stubGlobal("fetch", net.fetch);
    const first = opener.openManifest("epub://localhost/a/manifest.json", "library");
    const second = opener.openManifest("epub://localhost/b/manifest.json", "library");
    await vi.waitFor(() => expect(net.pending.length).toBe(2));
    net.pending[0].answer(new Response("gone", { status: 500 }));
    expect(failure.isSuperseded(await settled(first))).toBe(true);
    net.pending[1].answer(new Response("gone", { status: 404 }));
    await expect(second).rejects.toThrow(opener.MANIFEST_FETCH_FAILED);
  });
});

describe("the download road", () => {
  it("opens the downloaded copy nested: one book_open, and its failure reported once", async () => {
    const net = heldFetch();
    vi.stubGlobal("fetch", net.fetch);
    const calls: { cmd: string; args: unknown }[] = [];
    bridge = (cmd, args) => {
      calls.push({ cmd, args });
      return cmd === "open_epub_url" ? BASE : null;
    };
    const opening = opener.openManifest("https://books.example/pub/manifest.json", "deeplink");
    await vi.waitFor(() => expect(net.pending.length).toBe(1));
    net.pending[0].answer(json({ metadata: {}, readingOrder: [] }, { "x-local-openable": "1", "x-content-sha256": "ab12" }));
    await vi.waitFor(() => expect(net.pending.length).toBe(2));
    expect(calls.find((c) => c.cmd === "open_epub_url")?.args).toEqual({ url: "https://books.example/pub/file", sha: "ab12" });
    expect(net.pending[1].url).toBe(BASE + "manifest.json");
    net.pending[1].answer(new Response("gone", { status: 404 }));
    await expect(opening).rejects.toThrow(opener.MANIFEST_FETCH_FAILED);
    expect(recorded.filter((r) => r.name === "book_open")).toEqual([{ name: "book_open", fields: { source: "deeplink" } }]);
    const fails = recorded.filter((r) => r.name === "book_open_fail");
    expect(fails).toHaveLength(1);
    expect(fails[0].fields.reason).toBe("http");
  });
});

describe("the tear-down", () => {
  it("goes on when the navigator shown never finishes letting go of its frames", async () => {
    const { readerState } = await import("../../../viewer/src/book/state");
    // A frame that left its chapter never answers the navigator's destroy.
    readerState.navigator = { destroy: () => new Promise(() => {}) } as never;
    const title = document.getElementById("book-title") as unknown as { textContent: string };
    title.textContent = "Old book";
    const net = heldFetch();
    vi.stubGlobal("fetch", net.fetch);
    const opening = opener.openManifest("epub://localhost/b/manifest.json", "library");
    opening.catch(() => {});
    await vi.waitFor(() => expect(net.pending.length).toBe(1));
    net.pending[0].answer(json({ metadata: { title: "New" }, readingOrder: [] }));
    // The old book's title goes with the rest of its view.
    await vi.waitFor(() => expect(title.textContent).toBe(""), { timeout: opener.NAVIGATOR_DESTROY_WAIT_MS + 3000 });
    expect(readerState.navigator).toBe(null);
  });
});
