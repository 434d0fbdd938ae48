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
  afterEach(() => {
    delete (globalThis as { window?: unknown }).window;
  });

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
          ? new Uint8Array([82, 73, 70, 70]).buffer
          : cmd === "initial_page"
            ? JSON.stringify({ ok: true, value: null })
            : JSON.stringify({ ok: false, error: "Command nope not found" }),
    );
    expect(bridge.isShell()).toBe(true);
    await expect(bridge.invoke("library_list")).resolves.toEqual([{ file: "a.epub" }]);
    await expect(bridge.invoke("initial_page")).resolves.toBeNull();
    const wav = await bridge.invoke<ArrayBuffer>("tts_synthesize", { id: "v", text: "t", speed: 1, lang: "ko" });
    expect(new Uint8Array(wav)).toEqual(new Uint8Array([82, 73, 70, 70]));
    await expect(bridge.invoke("nope")).rejects.toBe("Command nope not found");
    expect(sent[0]).toEqual({ cmd: "library_list", args: {} });
    expect(sent[2]).toEqual({ cmd: "tts_synthesize", args: { id: "v", text: "t", speed: 1, lang: "ko" } });
  });

  it.each([["not json"], [JSON.stringify(5)], [JSON.stringify({ ok: false })], [42]])(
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
