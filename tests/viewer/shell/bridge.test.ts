import { afterEach, beforeEach, describe, expect, it } from "vitest";

type Post = (message: string) => Promise<unknown>;

// The bridge reads window.webkit at call time, so a stub window is enough.
function installWindow(post?: Post) {
  (globalThis as { window?: unknown }).window = post
    ? { webkit: { messageHandlers: { brindalvoke: { postMessage: post } } } }
    : {};
}

describe("bridge", () => {
  let sent: { cmd: string; args: Record<string, unknown> }[];
  beforeEach(() => {
    sent = [];
  });
  const realFetch = globalThis.fetch;
  afterEach(() => {
    delete (globalThis as { window?: unknown }).window;
    globalThis.fetch = realFetch;
  });

  // The page's scheme as the back end serves raw answers: each ticket once.
  function serveAnswers(answers: Record<string, Uint8Array>) {
    const fetched: string[] = [];
    globalThis.fetch = (async (input: string | URL | Request) => {
      const path = String(input);
      fetched.push(path);
      const ticket = path.startsWith("/.answers/") ? path.slice("/.answers/".length) : "";
      const bytes = answers[ticket];
      delete answers[ticket];
      return bytes ? new Response(bytes.slice().buffer as ArrayBuffer) : new Response(null, { status: 404 });
    }) as typeof fetch;
    return fetched;
  }

  async function load(answer: (cmd: string) => unknown) {
    installWindow(async (message) => {
      const req = JSON.parse(message);
      sent.push(req);
      return answer(req.cmd);
    });
    return import("../../../viewer/src/shell/bridge");
  }

  it("resolves with the value and rejects with the error text itself", async () => {
    const bridge = await load((cmd) =>
      cmd === "library_list"
        ? JSON.stringify({ ok: true, value: [{ file: "a.epub" }] })
        : cmd === "tts_synthesize"
          ? JSON.stringify({ ok: true, bytes: "0123456789abcdef0123456789abcdef" })
          : cmd === "initial_page"
            ? JSON.stringify({ ok: true, value: null })
            : JSON.stringify({ ok: false, error: "Command nope not found" }),
    );
    const fetched = serveAnswers({ "0123456789abcdef0123456789abcdef": new Uint8Array([82, 73, 70, 70]) });
    expect(bridge.isShell()).toBe(true);
    await expect(bridge.invoke("library_list")).resolves.toEqual([{ file: "a.epub" }]);
    await expect(bridge.invoke("initial_page")).resolves.toBeNull();
    const wav = await bridge.invoke<ArrayBuffer>("tts_synthesize", { id: "v", text: "t", speed: 1, lang: "ko" });
    expect(wav).toBeInstanceOf(ArrayBuffer);
    expect(new Uint8Array(wav)).toEqual(new Uint8Array([82, 73, 70, 70]));
    expect(fetched).toEqual(["/.answers/0123456789abcdef0123456789abcdef"]);
    await expect(bridge.invoke("nope")).rejects.toBe("Command nope not found");
    expect(sent[0]).toEqual({ cmd: "library_list", args: {} });
    expect(sent[2]).toEqual({ cmd: "tts_synthesize", args: { id: "v", text: "t", speed: 1, lang: "ko" } });
  });

  it("raw bytes that can no longer be read reject with a text", async () => {
    const bridge = await load(() => JSON.stringify({ ok: true, bytes: "ffffffffffffffffffffffffffffffff" }));
    serveAnswers({});
    await expect(bridge.invoke("tts_synthesize")).rejects.toBe("tts_synthesize: the answer could not be read (HTTP 404)");
  });

  // With "shared":true the web process extension holds the bytes; the scheme
  // is read only when it has none (it answers null) or is not there at all.
  const TICKET = "0123456789abcdef0123456789abcdef";
  it.each([
    { name: "shared, the extension has the bytes", shared: true, extension: "bytes", from: "extension" },
    { name: "shared, the extension could not take them", shared: true, extension: "null", from: "scheme" },
    { name: "shared, the extension throws", shared: true, extension: "throws", from: "scheme" },
    { name: "shared, but no extension in this web process", shared: true, extension: "none", from: "scheme" },
    { name: "not shared: the extension is not asked", shared: false, extension: "bytes", from: "scheme" },
  ])("raw bytes: $name", async ({ shared, extension, from }) => {
    const bridge = await load(() => JSON.stringify({ ok: true, bytes: TICKET, ...(shared ? { shared: true } : {}) }));
    const asked: string[] = [];
    if (extension !== "none") {
      (globalThis as unknown as { window: Window }).window.__brindalvokeAnswerBytes = (ticket, done) => {
        asked.push(ticket);
        if (extension === "throws") throw new Error("gone");
        // Later, as the extension answers from the web process's main loop.
        setTimeout(() => done(extension === "bytes" ? new Uint8Array([1, 2, 3]).buffer : null), 0);
      };
    }
    const fetched = serveAnswers({ [TICKET]: new Uint8Array([82, 73, 70, 70]) });
    const got = await bridge.invoke<ArrayBuffer>("tts_synthesize");
    expect([...new Uint8Array(got)]).toEqual(from === "extension" ? [1, 2, 3] : [82, 73, 70, 70]);
    expect(fetched).toEqual(from === "extension" ? [] : ["/.answers/" + TICKET]);
    expect(asked).toEqual(shared && extension !== "none" ? [TICKET] : []);
  });

  // An ArrayBuffer reply is what WebKitGTK turns into an empty object.
  it.each([["not json"], [JSON.stringify(5)], [JSON.stringify({ ok: false })], [42], [{}], [new ArrayBuffer(4)]])(
    "a malformed reply %j rejects with a text",
    async (reply) => {
      const bridge = await load(() => reply);
      await expect(bridge.invoke("x")).rejects.toBe("invalid reply from the back end");
    },
  );

  it("rejects outside the shell without posting", async () => {
    installWindow();
    const bridge = await import("../../../viewer/src/shell/bridge");
    expect(bridge.isShell()).toBe(false);
    await expect(bridge.invoke("initial_page")).rejects.toMatch(/not available/);
  });

  it("listen registers through the framework and delivers parsed payloads until unlistened", async () => {
    const bridge = await load(() => JSON.stringify({ ok: true, value: 77 }));
    const got: unknown[] = [];
    const unlisten = await bridge.listen("open-progress", (p) => got.push(p));
    expect(sent[0].cmd).toBe("plugin:event|listen");
    expect(sent[0].args.event).toBe("open-progress");
    const entry = (globalThis as unknown as { window: Window }).window.__brindalvokeEvent!;
    entry("open-progress", JSON.stringify({ phase: "open" }));
    entry("open-manifest", JSON.stringify("https://h/m.json"));
    entry("open-progress", "");
    unlisten();
    entry("open-progress", JSON.stringify({ phase: "download" }));
    expect(got).toEqual([{ phase: "open" }, null]);
    await new Promise((r) => setTimeout(r, 0));
    expect(sent[1]).toEqual({ cmd: "plugin:event|unlisten", args: { event: "open-progress", eventId: 77 } });
  });

  it("a refused subscription rejects and delivers nothing", async () => {
    const bridge = await load(() => JSON.stringify({ ok: false, error: "Command plugin:event|listen not allowed by ACL" }));
    const got: unknown[] = [];
    await expect(bridge.listen("open-page", (p) => got.push(p))).rejects.toBe(
      "Command plugin:event|listen not allowed by ACL",
    );
    (globalThis as unknown as { window: Window }).window.__brindalvokeEvent!("open-page", '"https://x"');
    expect(got).toEqual([]);
  });
});
